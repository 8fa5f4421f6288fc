/* "decklinksrc": video (UYVY frames of the configured mode) and 48 kHz 16-bit stereo audio
 * captured from a DeckLink card through the SDK. The SDK's capture thread hands each frame
 * to the element's own task through a one-frame slot; frames that arrive while one is
 * pending are dropped and counted.
 *
 * Threads: the application thread (properties, state changes), the SDK's capture thread
 * (the delegate) and the element's task. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-teskor/sys/decklink/pmfdecklink.h"

G_BEGIN_DECLS

#define PMF_TYPE_DECKLINK_SRC (pmf_decklink_src_get_type())
#define PMF_DECKLINK_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DECKLINK_SRC, PmfDecklinkSrc))
#define PMF_IS_DECKLINK_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_DECKLINK_SRC))

typedef struct _PmfDecklinkSrc PmfDecklinkSrc;
typedef struct _PmfDecklinkSrcClass PmfDecklinkSrcClass;

struct _PmfDecklinkSrc {
  PmfElement element;

  /*< private >*/
  PmfPad *audiosrcpad;
  PmfPad *videosrcpad;
  PmfCaps *audio_caps; /* task only, made on first use */

  /* From start to stop (application thread). */
  pmf::decklink::IDeckLink *decklink;
  pmf::decklink::IDeckLinkInput *input;

  /* Guards the slot (video_frame, audio_frame, video_frame_num), dropped_frames, frame_num
   * and stop; cond signals a new frame or stop. */
  pmf::Mutex mutex;
  GCond cond;
  int dropped_frames PMF_GUARDED_BY(mutex);
  int dropped_frames_old; /* task only */
  gboolean stop PMF_GUARDED_BY(mutex);
  pmf::decklink::IDeckLinkVideoInputFrame *video_frame PMF_GUARDED_BY(mutex);
  pmf::decklink::IDeckLinkAudioInputPacket *audio_frame PMF_GUARDED_BY(mutex);
  guint64 video_frame_num PMF_GUARDED_BY(mutex); /* the pending frame's own number */

  PmfTask *task;
  PmfRecMutex task_mutex;

  guint64 num_audio_samples; /* task only */
  PmfCaps *video_caps;       /* task only, made on first use */
  guint64 frame_num PMF_GUARDED_BY(mutex);
  gboolean segment_sent; /* task only: the new segment went before the first buffer */

  int fps_n, fps_d, width, height;
  gboolean interlaced;
  guint32 bmd_mode;
  gboolean copy_data;

  /* Properties: set by the application thread, read at start and by the task. */
  PmfDecklinkModeEnum mode;
  PmfDecklinkConnectionEnum connection;
  PmfDecklinkAudioConnectionEnum audio_connection;
  int subdevice;
};

struct _PmfDecklinkSrcClass {
  PmfElementClass parent_class;
};

GType pmf_decklink_src_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_decklink_src_debug_category);

G_END_DECLS
