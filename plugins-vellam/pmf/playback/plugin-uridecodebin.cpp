// The uridecodebin module: the URI decode bin and the decoding bins it plugs.

#include <pmf/pmf.h>

#include "plugins-vellam/pmf/playback/pmfuridecodebin.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  return pmf_uri_decode_bin_plugin_init(plugin);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "uridecodebin", "URI Decoder bin", plugin_init, "0.10.35.1", "LGPL",
                  "pmf-plugins-vellam", "Plumora Vellam", "http://example.org/",
                  "2012-01-13T19:02Z");
