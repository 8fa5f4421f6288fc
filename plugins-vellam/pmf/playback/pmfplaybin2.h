/* PmfPlayBin2 ("playbin2"): plays a URI. It is a pipeline holding a "uridecodebin" for the
 * "uri" (named "uridecodebin"), a stream selector for each kind of stream the URI has (audio,
 * video, text) and a play sink ("playsink") that renders them: "audio-sink", "video-sink" and
 * "text-sink" go to the play sink. The play sink's pads are requested once the URI decode bin
 * has exposed all its streams; until then the selectors hold the data.
 *
 * "source" is the source element the URI decode bin made for the current URI; its
 * notification reaches the application as "deep-notify::source". "appsrc://" makes an
 * application source, which the application feeds.
 *
 * Gapless: when the current URI is drained the bin emits "about-to-finish" in the streaming
 * thread; a "uri" set in the handler is played next, its streams following on in running
 * time without a gap (a new URI decode bin whose pads wait at the selectors). Without one,
 * end of stream goes on to the sinks.
 *
 * Queries and seeks go to the sinks, as in any pipeline.
 *
 * Threads: properties from any thread; the URI decode bins' signals in their threads;
 * `lock` in the private part guards the groups, the selectors and the URI. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfPlayBin2 PmfPlayBin2;
typedef struct _PmfPlayBin2Class PmfPlayBin2Class;
typedef struct _PmfPlayBin2Private PmfPlayBin2Private;

#define PMF_TYPE_PLAY_BIN2 (pmf_play_bin2_get_type())
#define PMF_PLAY_BIN2(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PLAY_BIN2, PmfPlayBin2))
#define PMF_IS_PLAY_BIN2(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PLAY_BIN2))

struct _PmfPlayBin2 {
  PmfPipeline pipeline;

  /*< private >*/
  PmfPlayBin2Private *priv;
};

struct _PmfPlayBin2Class {
  PmfPipelineClass parent_class;

  /* signals */
  void (*about_to_finish)(PmfPlayBin2 *playbin);
};

GType pmf_play_bin2_get_type(void);

/* The stream information of the current URI's streams, in the order they came (transfer
 * full: an array of PmfStreamInfo references that it releases when freed). */
GPtrArray *pmf_play_bin2_get_stream_info(PmfPlayBin2 *playbin);

/* Registers "playbin2" (rank none) with |plugin|; FALSE when that fails. */
gboolean pmf_play_bin2_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_play_bin2_debug);

G_END_DECLS
