/* "decodebin2" (PmfDecodeBin2): decodes whatever arrives on its "sink" pad into raw streams,
 * plugging parsers, demuxers and decoders from the registry.
 *
 * A "typefind" inside finds the type of the stream ("sink-caps" set: those caps are taken
 * without type finding). For each new pad, decoding stops at "caps" (the raw caps by default)
 * or when "autoplug-continue" answers FALSE; otherwise the candidates of
 * "autoplug-factories", reordered by "autoplug-sort", are offered one by one to
 * "autoplug-select" (try, expose the pad, or skip the candidate) and tried in order. A
 * candidate that cannot reach READY or link is taken out again and the next one tried; the
 * errors it posted meanwhile stay inside the bin. A factory is never plugged right behind an
 * element of the same factory. Behind each demuxer (an element that makes its pads as it
 * finds streams) comes a "multiqueue" sized by "max-size-bytes", "-buffers" and "-time" (0:
 * the bin's own choice), posting buffering messages when "use-buffering" is set.
 *
 * A pad that nothing decodes gives "unknown-type" and a missing-decoder message, and is
 * still exposed when "expose-all-streams" is set. Decoded pads are held back until every
 * stream found so far is decoded or given up and every demuxer has all its pads (its
 * no-more-pads, its end of stream or a full multiqueue), then exposed together as "src%d":
 * "pad-added" and "new-decoded-pad" (pad, last) per pad, then "no-more-pads" once. "drained"
 * follows once every exposed stream reached end of stream. Children that have a
 * "subtitle-encoding" property get the bin's.
 *
 * "decodebin" is the same bin under the older name. */
#pragma once

#include <pmf/pmf.h>

#include "plugins-vellam/pmf/playback/pmfplay-enum.h"

G_BEGIN_DECLS

typedef struct _PmfDecodeBin2 PmfDecodeBin2;
typedef struct _PmfDecodeBin2Class PmfDecodeBin2Class;
typedef struct _PmfDecodeBin2Private PmfDecodeBin2Private;

#define PMF_TYPE_DECODE_BIN2 (pmf_decode_bin2_get_type())
#define PMF_DECODE_BIN2(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_DECODE_BIN2, PmfDecodeBin2))
#define PMF_IS_DECODE_BIN2(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_DECODE_BIN2))

struct _PmfDecodeBin2 {
  PmfBin bin;

  /*< private >*/
  PmfDecodeBin2Private *priv;
};

struct _PmfDecodeBin2Class {
  PmfBinClass parent_class;

  /* signals */
  void (*new_decoded_pad)(PmfElement *element, PmfPad *pad, gboolean last);
  void (*unknown_type)(PmfElement *element, PmfPad *pad, PmfCaps *caps);
  gboolean (*autoplug_continue)(PmfElement *element, PmfPad *pad, PmfCaps *caps);
  GValueArray *(*autoplug_factories)(PmfElement *element, PmfPad *pad, PmfCaps *caps);
  GValueArray *(*autoplug_sort)(PmfElement *element, PmfPad *pad, PmfCaps *caps,
                                GValueArray *factories);
  PmfAutoplugSelectResult (*autoplug_select)(PmfElement *element, PmfPad *pad, PmfCaps *caps,
                                             PmfElementFactory *factory);
  void (*drained)(PmfElement *element);
};

GType pmf_decode_bin2_get_type(void);

/* "decodebin": the same bin under its older name. */
#define PMF_TYPE_DECODE_BIN (pmf_decode_bin_get_type())
GType pmf_decode_bin_get_type(void);

/* Registers "decodebin2" and "decodebin" (both rank 0) with |plugin|; FALSE when one fails. */
gboolean pmf_decode_bin_plugin_init(PmfPlugin *plugin);

G_END_DECLS
