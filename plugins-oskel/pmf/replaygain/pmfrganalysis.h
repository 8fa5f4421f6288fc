/* PmfRgAnalysis: the ReplayGain 1.0 analysis of mono or stereo audio (32-bit floats or 16-bit
 * integers at the rates of the equal-loudness filter); the audio passes unchanged. At each
 * track's end of stream a tag list with "replaygain-track-gain", "replaygain-track-peak" and
 * "replaygain-reference-level" goes downstream and to the bus; with "num-tracks" above 0 the
 * tracks count down, and the list of the last one adds "replaygain-album-gain" and
 * "replaygain-album-peak". A track already tagged with its gain and peak (and the album's when
 * counting an album) is skipped unless "forced". "reference-level" (dB) moves the gains;
 * "message" also posts the results as an element message "rganalysis". New caps and flushes
 * start the track afresh (the album stays). Factory name "rganalysis". */
#pragma once

#include <pmf/audio/pmfaudiofilter.h>

G_BEGIN_DECLS

typedef struct _PmfRgAnalysis PmfRgAnalysis;
typedef struct _PmfRgAnalysisClass PmfRgAnalysisClass;
typedef struct _PmfRgAnalysisPrivate PmfRgAnalysisPrivate;

#define PMF_TYPE_RG_ANALYSIS (pmf_rg_analysis_get_type())
#define PMF_RG_ANALYSIS(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RG_ANALYSIS, PmfRgAnalysis))

struct _PmfRgAnalysis {
  PmfAudioFilter element;

  /*< private >*/
  PmfRgAnalysisPrivate *priv;
};

struct _PmfRgAnalysisClass {
  PmfAudioFilterClass parent_class;
};

GType pmf_rg_analysis_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_rg_analysis_debug);

G_END_DECLS
