/* "decklinksink": video and audio played out of a DeckLink card through the SDK. Video frames
 * are copied into SDK frames and scheduled at the mode's rate, at most 3 ahead; audio gathers
 * in one pending buffer (at most a second of it) that the SDK's audio thread takes from.
 *
 * Threads: the streaming threads of the two pads, the SDK's completion and audio threads and
 * the application thread (state changes). */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-teskor/sys/decklink/pmfdecklink.h"

G_BEGIN_DECLS

#define PMF_TYPE_DECKLINK_SINK (pmf_decklink_sink_get_type())
#define PMF_DECKLINK_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DECKLINK_SINK, PmfDecklinkSink))
#define PMF_IS_DECKLINK_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_DECKLINK_SINK))

typedef struct _PmfDecklinkSink PmfDecklinkSink;
typedef struct _PmfDecklinkSinkClass PmfDecklinkSinkClass;

struct _PmfDecklinkSink {
  PmfElement element;

  /*< private >*/
  PmfPad *videosinkpad;
  PmfPad *audiosinkpad;

  /* cond signals a completion or stop. */
  pmf::Mutex mutex;
  GCond cond;
  int queued_frames PMF_GUARDED_BY(mutex);
  gboolean stop PMF_GUARDED_BY(mutex);
  /* audio_cond wakes an audio chain that waits for room. Taken before |mutex|. */
  pmf::Mutex audio_mutex;
  GCond audio_cond;
  /* the audio not yet taken by the SDK */
  PmfBuffer *audio_buffer PMF_GUARDED_BY(audio_mutex);

  /* From start to stop (application thread); used by the chains and the SDK callbacks. */
  pmf::decklink::IDeckLink *decklink;
  pmf::decklink::IDeckLinkOutput *output;
  gpointer callback; /* the Output callback object, owned */

  guint32 display_mode;
  gboolean video_enabled;
  gboolean sched_started; /* video streaming thread */
  int num_frames;         /* video streaming thread */

  PmfDecklinkModeEnum mode;
};

struct _PmfDecklinkSinkClass {
  PmfElementClass parent_class;
};

GType pmf_decklink_sink_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_decklink_sink_debug_category);

G_END_DECLS
