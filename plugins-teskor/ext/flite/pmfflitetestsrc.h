/* PmfFliteTestSrc: a channel-test source of 16-bit audio at 48000 Hz in which each channel in
 * turn speaks its number and position ("zero, front left", then "one, front right" on a
 * stereo output), synthesised by Flite, the other channels silent meanwhile. Factory name
 * "flitetestsrc". */
#pragma once

#include <pmf/audio/multichannel.h>
#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfbasesrc.h>

G_BEGIN_DECLS

#define PMF_TYPE_FLITE_TEST_SRC (pmf_flite_test_src_get_type())
#define PMF_FLITE_TEST_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FLITE_TEST_SRC, PmfFliteTestSrc))
#define PMF_IS_FLITE_TEST_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FLITE_TEST_SRC))

typedef struct _PmfFliteTestSrc PmfFliteTestSrc;
typedef struct _PmfFliteTestSrcClass PmfFliteTestSrcClass;

/* The streaming thread owns everything between start and stop; "samplesperbuffer" is set by
 * the application and read by the streaming thread. */
struct _PmfFliteTestSrc {
  PmfBaseSrc parent;

  /*< private >*/
  PmfAdapter *adapter; /* synthesised audio not pushed yet, from start to stop */
  gint samplerate;
  gint n_channels;
  PmfAudioChannelPosition *layout; /* one position per channel */
  gint samples_per_buffer;
  gint channel;   /* the channel that speaks next */
  gpointer voice; /* the Flite voice (cst_voice) */
};

struct _PmfFliteTestSrcClass {
  PmfBaseSrcClass parent_class;
};

GType pmf_flite_test_src_get_type(void);

/* The element's debug category, created at class set-up. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_flite_test_src_debug);

G_END_DECLS
