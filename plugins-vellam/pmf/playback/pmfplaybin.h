/* PmfPlayBin ("playbin"): the player of the first generation, sharing "playbin2"'s
 * machinery: "uri" (set while the bin is in NULL or READY), "audio-sink" (an element, or a
 * bin with a ghost pad "sink"), "video-sink" (also reachable as "video_sink"), position and
 * duration queries, flushing and accurate seeks, state-changed and end-of-stream messages.
 * "stream-info" lists the current URI's streams (PmfStreamInfo). */
#pragma once

#include "plugins-vellam/pmf/playback/pmfplaybin2.h"

G_BEGIN_DECLS

typedef struct _PmfPlayBin PmfPlayBin;
typedef struct _PmfPlayBinClass PmfPlayBinClass;

#define PMF_TYPE_PLAY_BIN (pmf_play_bin_get_type())
#define PMF_PLAY_BIN(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PLAY_BIN, PmfPlayBin))
#define PMF_IS_PLAY_BIN(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PLAY_BIN))

struct _PmfPlayBin {
  PmfPlayBin2 parent;
};

struct _PmfPlayBinClass {
  PmfPlayBin2Class parent_class;
};

GType pmf_play_bin_get_type(void);

/* Registers "playbin" (rank none) with |plugin|; FALSE when that fails. */
gboolean pmf_play_bin_plugin_init(PmfPlugin *plugin);

G_END_DECLS
