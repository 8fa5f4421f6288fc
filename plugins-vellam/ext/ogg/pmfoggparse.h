/* PmfOggParse ("oggparse"): cuts an Ogg physical stream into its pages, one buffer each, over
 * libogg's sync layer (page sync and CRC). The header pages of each chain (the first pages of
 * its logical streams and the pages of their codec headers) go out first, flagged IN_CAPS and
 * listed in the "streamheader" of the source caps, so that a muxer or a network sink downstream
 * can give them to every new reader. A data page is timed from its granule position (the end of
 * its last packet) with the position in OFFSET_END and its byte offset in OFFSET; pages of video
 * that hold no key frame are delta units. Bytes that are no page are dropped, and the next page
 * after them is a discontinuity. A chained file gives each chain's headers and caps anew.
 *
 * Threads: everything runs on upstream's streaming thread, in the chain and event functions;
 * the state is reset on state changes while no data flows. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_OGG_PARSE (pmf_ogg_parse_get_type())
#define PMF_OGG_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OGG_PARSE, PmfOggParse))

typedef struct _PmfOggParse PmfOggParse;
typedef struct _PmfOggParseClass PmfOggParseClass;

struct _PmfOggParse {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
};

struct _PmfOggParseClass {
  PmfElementClass parent_class;
};

GType pmf_ogg_parse_get_type(void);

/* Registers "oggparse" with |plugin|. */
gboolean pmf_ogg_parse_plugin_init(PmfPlugin *plugin) noexcept;

G_END_DECLS
