/* "oggmux": Ogg over libavformat (libpmfavmux). Request pads "sink_%d" take Vorbis, Theora,
 * Opus, FLAC, Speex and VP8 with their headers in "streamheader"; each becomes a logical
 * stream whose header pages come first, with granule positions by the codec's rules, and the
 * pages of all streams are interleaved by time. "max-delay" bounds how far one stream may run
 * ahead of the others, "max-page-delay" how long a page collects packets before it goes out. */
#pragma once

#include <pmf/avmux/pmfavmux.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

#define PMF_TYPE_OGG_MUX (pmf_ogg_mux_get_type())
#define PMF_OGG_MUX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OGG_MUX, PmfOggMux))

typedef struct _PmfOggMux PmfOggMux;
typedef struct _PmfOggMuxClass PmfOggMuxClass;

struct _PmfOggMux {
  PmfAVMux parent;

  /*< private >*/
  /* nanoseconds */
  guint64 max_delay PMF_GUARDED_BY(pmf::object_lock(this));
  guint64 max_page_delay PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfOggMuxClass {
  PmfAVMuxClass parent_class;
};

GType pmf_ogg_mux_get_type(void);

/* Registers "oggmux" with |plugin|. */
gboolean pmf_ogg_mux_plugin_init(PmfPlugin *plugin) noexcept;

PMF_DEBUG_CATEGORY_EXTERN(pmf_ogg_mux_debug);

G_END_DECLS
