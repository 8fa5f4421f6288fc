/* PmfAviSubtitle ("avisubtitle"): the subtitle chunks of AVI files ("application/x-subtitle-avi",
 * GAB2: a name and a whole SubRip file) to SubRip text ("application/x-subtitle"). The file's
 * text, converted to UTF-8, goes out one cue per buffer, each still SubRip text (number, times,
 * lines), timed from its time line; the name becomes a title tag. Since upstream has the chunk
 * only once, a seek in time is answered here: the cues from the new start go out again after
 * the flush and a new segment.
 *
 * Threads: upstream's streaming thread runs the chain function; seeks come from the application
 * thread. The sink pad's stream lock serialises the two: it guards the cues and every push. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_AVI_SUBTITLE (pmf_avi_subtitle_get_type())
#define PMF_AVI_SUBTITLE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AVI_SUBTITLE, PmfAviSubtitle))

typedef struct _PmfAviSubtitle PmfAviSubtitle;
typedef struct _PmfAviSubtitleClass PmfAviSubtitleClass;

struct _PmfAviSubtitle {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
};

struct _PmfAviSubtitleClass {
  PmfElementClass parent_class;
};

GType pmf_avi_subtitle_get_type(void);

G_END_DECLS
