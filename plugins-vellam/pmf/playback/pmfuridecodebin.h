/* "uridecodebin" (PmfURIDecodeBin): decodes a URI into raw streams, each exposed as a pad
 * "src%d".
 *
 * Going from READY to PAUSED it makes a source element for the URI's scheme, named
 * "source", and looks at its pads: raw pads are exposed as they are (behind a "queue2" of
 * their own for "cdda://"); other pads get a "decodebin2" each; network streams get a
 * "typefind" first, and once their type is known a "queue2" (a download to a temporary file
 * when "download" is set and the container suits) in front of the decoding bin, the state
 * change completing only then. The decoding bins' auto-plugging signals are re-emitted by
 * this bin, "no-more-pads" comes once every dynamic child gave its own, and position,
 * duration, latency and seeking queries are answered from all exposed pads together.
 * Redirect messages of sources list their locations by how well their bitrate suits the
 * "connection-speed". */
#pragma once

#include <pmf/pmf.h>

#include "plugins-vellam/pmf/playback/pmfplay-enum.h"

G_BEGIN_DECLS

typedef struct _PmfURIDecodeBin PmfURIDecodeBin;
typedef struct _PmfURIDecodeBinClass PmfURIDecodeBinClass;
typedef struct _PmfURIDecodeBinPrivate PmfURIDecodeBinPrivate;

#define PMF_TYPE_URI_DECODE_BIN (pmf_uri_decode_bin_get_type())
#define PMF_URI_DECODE_BIN(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_URI_DECODE_BIN, PmfURIDecodeBin))
#define PMF_IS_URI_DECODE_BIN(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_URI_DECODE_BIN))

struct _PmfURIDecodeBin {
  PmfBin parent_instance;

  /*< private >*/
  PmfURIDecodeBinPrivate *priv;
};

struct _PmfURIDecodeBinClass {
  PmfBinClass parent_class;

  /* signals */
  void (*unknown_type)(PmfElement *element, PmfPad *pad, PmfCaps *caps);
  gboolean (*autoplug_continue)(PmfElement *element, PmfPad *pad, PmfCaps *caps);
  GValueArray *(*autoplug_factories)(PmfElement *element, PmfPad *pad, PmfCaps *caps);
  GValueArray *(*autoplug_sort)(PmfElement *element, PmfPad *pad, PmfCaps *caps,
                                GValueArray *factories);
  PmfAutoplugSelectResult (*autoplug_select)(PmfElement *element, PmfPad *pad, PmfCaps *caps,
                                             PmfElementFactory *factory);
  void (*drained)(PmfElement *element);
};

GType pmf_uri_decode_bin_get_type(void);

/* The uridecodebin module's initialisation: registers the decoding bins, then
 * "uridecodebin" (rank 0); FALSE when a registration fails. */
gboolean pmf_uri_decode_bin_plugin_init(PmfPlugin *plugin);

G_END_DECLS
