/* PmfOggAviParse ("oggaviparse"): Vorbis stored in AVI as an Ogg stream ("application/x-ogg-avi",
 * the WAVE format tags of the Ogg Vorbis modes). The caps' "codec_data" holds, after 22 bytes of
 * the format's extension, the sizes of the three Vorbis headers as 32-bit little-endian numbers
 * and then the headers themselves: they become the "streamheader" of the "audio/x-vorbis" source
 * caps and go out first. The chunks that follow are Ogg pages, read with libogg; each Vorbis
 * packet goes out as a buffer, the first of each chunk with the chunk's time and each packet
 * that ends a page with its granule position in OFFSET_END.
 *
 * Threads: upstream's streaming thread runs the setcaps, chain and event functions; the state
 * is reset on state changes while no data flows. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_OGG_AVI_PARSE (pmf_ogg_avi_parse_get_type())
#define PMF_OGG_AVI_PARSE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OGG_AVI_PARSE, PmfOggAviParse))

typedef struct _PmfOggAviParse PmfOggAviParse;
typedef struct _PmfOggAviParseClass PmfOggAviParseClass;

struct _PmfOggAviParse {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
};

struct _PmfOggAviParseClass {
  PmfElementClass parent_class;
};

GType pmf_ogg_avi_parse_get_type(void);

/* Registers "oggaviparse" with |plugin|. */
gboolean pmf_ogg_avi_parse_plugin_init(PmfPlugin *plugin) noexcept;

G_END_DECLS
