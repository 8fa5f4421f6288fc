/* PmfPlaySink ("playsink"): the sink stage of the player bins. Each requested pad
 * ("audio_sink", "video_sink", "text_sink", one of each) feeds one stream of a stream
 * synchronizer, behind which it builds the stream's chain:
 *   audio: the audio converter bin (converters and volume on) ! "audio-sink" (by default
 *          an "autoaudiosink");
 *   video: [the subtitle overlay's "video_sink" ... "src" !] the video converter bin !
 *          "video-sink" (by default an "autovideosink");
 *   text:  "text-sink" when one is set; else the subtitle overlay's "subtitle_sink" when there
 *          is video and a "subtitleoverlay" can be made (it goes in front of the video
 *          converter bin); else a "fakesink" that drops the text without holding preroll.
 * Pads are best requested before data flows (the player bins do so once they know all the
 * streams of a URI), so that a text pad can still put the overlay into the video chain.
 * Going down to READY takes every chain out again; the sinks that were set stay set.
 *
 * Threads: pads are requested and released, properties set and state changed from the
 * application thread (or a player bin's callback); `lock` in the private part guards the
 * records of the chains and the sinks set. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfPlaySink PmfPlaySink;
typedef struct _PmfPlaySinkClass PmfPlaySinkClass;
typedef struct _PmfPlaySinkPrivate PmfPlaySinkPrivate;

#define PMF_TYPE_PLAY_SINK (pmf_play_sink_get_type())
#define PMF_PLAY_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PLAY_SINK, PmfPlaySink))
#define PMF_IS_PLAY_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PLAY_SINK))

struct _PmfPlaySink {
  PmfBin bin;

  /*< private >*/
  PmfPlaySinkPrivate *priv;
};

struct _PmfPlaySinkClass {
  PmfBinClass parent_class;
};

GType pmf_play_sink_get_type(void);

/* Registers "playsink" (rank none) with |plugin|; FALSE when that fails. */
gboolean pmf_play_sink_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_play_sink_debug);

G_END_DECLS
