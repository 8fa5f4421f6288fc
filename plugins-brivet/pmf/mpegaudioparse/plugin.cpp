// The mpegaudioparse module: the Xing muxer, then the MPEG audio parser.

#include <pmf/pmf.h>

#include "plugins-brivet/pmf/mpegaudioparse/debug.h"
#include "plugins-brivet/pmf/mpegaudioparse/pmfmp3parse.h"
#include "plugins-brivet/pmf/mpegaudioparse/pmfxingmux.h"

namespace {

gboolean plugin_init(PmfPlugin *plugin) noexcept {
  PMF_DEBUG_CATEGORY_INIT(pmf_mp3parse_debug, "mp3parse", 0, "MPEG Audio Parser");
  if (!pmf_element_register(plugin, "xingmux", PMF_RANK_NONE, PMF_TYPE_XING_MUX)) return FALSE;
  return pmf_element_register(plugin, "mp3parse", PMF_RANK_PRIMARY + 1, PMF_TYPE_MP3PARSE);
}

}  // namespace

PMF_PLUGIN_DEFINE(0, 10, "mpegaudioparse", "MPEG-1 layer 1/2/3 audio stream elements",
                  plugin_init, "0.10.18.1", "LGPL", "pmf-plugins-brivet", "Plumora Brivet",
                  "http://example.org/", "2012-01-13T19:31Z");
