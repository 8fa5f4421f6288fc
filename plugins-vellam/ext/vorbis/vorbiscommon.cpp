// The header packets of a Vorbis stream in caps.
#include "plugins-vellam/ext/vorbis/vorbiscommon.h"

#include <pmf/base/pmfstreamheader.h>

namespace pmf::vorbis {

// Stores a stream's header packets in caps and reads them back, so that elements can exchange the
// headers through negotiation as well as in the data flow.
PmfCaps *caps_with_headers(gint rate, gint channels, const std::vector<PmfBuffer *> &headers) {
  PmfCaps *caps = pmf_caps_new_simple("audio/x-vorbis", "rate", G_TYPE_INT, rate, "channels",
                                      G_TYPE_INT, channels, nullptr);
  pmf_base_caps_set_streamheader(caps, headers.data(), guint(headers.size()));
  return caps;
}

std::vector<PmfBuffer *> headers_of_caps(const PmfCaps *caps) {
  std::vector<PmfBuffer *> headers;
  for (guint i = 0; i < pmf_base_caps_get_n_streamheaders(caps); i++) {
    // Entries that yield no buffer are skipped, so positions in the result may differ from those
    // in the caps.
    if (PmfBuffer *header = pmf_base_caps_get_streamheader(caps, i))
      headers.push_back(header);
  }
  return headers;
}

}  // namespace pmf::vorbis
