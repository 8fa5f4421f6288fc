/* PmfOFA: passes 16-bit audio through unchanged and, from its first 135 seconds (or all of a
 * shorter stream, at its end), computes a MusicIP fingerprint with libofa, published as the
 * tag "ofa-fingerprint" and the property "fingerprint". A flush or a new segment starts
 * collecting again. Factory name "ofa". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>
#include <pmf/base/pmfadapter.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

typedef struct _PmfOFA PmfOFA;
typedef struct _PmfOFAClass PmfOFAClass;

#define PMF_TYPE_OFA (pmf_ofa_get_type())
#define PMF_OFA(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OFA, PmfOFA))

/* The tag the fingerprint is published as. */
#define PMF_TAG_OFA_FINGERPRINT "ofa-fingerprint"

struct _PmfOFA {
  PmfAudioFilter audiofilter;

  /*< private >*/
  PmfAdapter *adapter; /* copies of the audio collected; streaming thread */
  gchar *fingerprint PMF_GUARDED_BY(pmf::object_lock(this)); /* the last, or none */
  gboolean record; /* still collecting; streaming thread */
};

struct _PmfOFAClass {
  PmfAudioFilterClass audiofilter_class;
};

GType pmf_ofa_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_ofa_debug);

G_END_DECLS
