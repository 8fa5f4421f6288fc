/* PmfAudioCascadeFilter: the abstract base of the module's designed recursive filters. It runs
 * float audio (32- or 64-bit, any channels) in place through a cascade of second-order
 * sections in double that the subclass designs for the stream's rate; the state is forgotten
 * on a flush and on new caps. A subclass calls pmf_audio_cascade_filter_redesign, holding the
 * object lock, whenever a setting of its design changes; the next buffer then runs on the new
 * design. */
#pragma once

#include "plugins-oskel/pmf/audiofx/biquad.h"

#include <pmf/audio/pmfaudiofilter.h>

#include <vector>

G_BEGIN_DECLS

typedef struct _PmfAudioCascadeFilter PmfAudioCascadeFilter;
typedef struct _PmfAudioCascadeFilterClass PmfAudioCascadeFilterClass;
typedef struct _PmfAudioCascadeFilterPrivate PmfAudioCascadeFilterPrivate;

#define PMF_TYPE_AUDIO_CASCADE_FILTER (pmf_audio_cascade_filter_get_type())
#define PMF_AUDIO_CASCADE_FILTER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_CASCADE_FILTER, PmfAudioCascadeFilter))
#define PMF_AUDIO_CASCADE_FILTER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_AUDIO_CASCADE_FILTER, PmfAudioCascadeFilterClass))
#define PMF_AUDIO_CASCADE_FILTER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_AUDIO_CASCADE_FILTER, PmfAudioCascadeFilterClass))

struct _PmfAudioCascadeFilter {
  PmfAudioFilter element;

  /*< private >*/
  PmfAudioCascadeFilterPrivate *priv;
};

struct _PmfAudioCascadeFilterClass {
  PmfAudioFilterClass parent_class;

  /* The sections for |rate| (Hz). Streaming thread, object lock held. */
  std::vector<pmf::audiofx::Biquad> (*design)(PmfAudioCascadeFilter *filter, gint rate);
};

GType pmf_audio_cascade_filter_get_type(void);

/* Marks the design as changed. Any thread, object lock held. */
void pmf_audio_cascade_filter_redesign(PmfAudioCascadeFilter *filter);

G_END_DECLS
