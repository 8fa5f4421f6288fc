/* PmfBPMDetect: estimates the tempo of 32-bit float audio (mono or stereo, 8 kHz or more)
 * with libsoundtouch's BPM detector, fed every buffer; the audio passes unchanged. Once the
 * estimate settles (two estimates a buffer apart within 1 of each other, away from the one last
 * sent) and at end of stream, a tag list with "beats-per-minute" (double) goes downstream and
 * to the bus. New caps and flushes start the estimate afresh. Factory name "bpmdetect". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfBPMDetect PmfBPMDetect;
typedef struct _PmfBPMDetectClass PmfBPMDetectClass;
typedef struct _PmfBPMDetectPrivate PmfBPMDetectPrivate;

#define PMF_TYPE_BPM_DETECT (pmf_bpm_detect_get_type())
#define PMF_BPM_DETECT(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BPM_DETECT, PmfBPMDetect))

struct _PmfBPMDetect {
  PmfAudioFilter element;

  /*< private >*/
  PmfBPMDetectPrivate *priv;
};

struct _PmfBPMDetectClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_bpm_detect_get_type(void);

/* The tag "beats-per-minute" (double), registered by the module's init. */
#define PMF_TAG_BEATS_PER_MINUTE "beats-per-minute"

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_bpm_detect_debug);

G_END_DECLS
