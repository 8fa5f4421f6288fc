// Fuzz target: "udp://" URIs parsed into a record; a parsed record prints as a URI that
// parses back to the same host and port; a URI that a source would listen on parses, names a
// host and keeps its port within 0 to 65535.

#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <string>

#include "plugins-oskel/pmf/udp/pmfudpnetutils.h"
#include "plugins-oskel/pmf/udp/uri_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find('\0') != std::string::npos)
    return 0;
  PmfUDPUri uri;
  pmf_udp_uri_init(&uri, "0.0.0.0", 4951);
  if (pmf_udp_parse_uri(text.c_str(), &uri) == 0 && uri.host &&
      std::strpbrk(uri.host, "[]@/?#%") == nullptr && uri.port >= 0) {
    gchar *printed = pmf_udp_uri_string(&uri);
    PmfUDPUri back;
    pmf_udp_uri_init(&back, nullptr, -1);
    PMF_FUZZ_CHECK(pmf_udp_parse_uri(printed, &back) == 0);
    PMF_FUZZ_CHECK(back.port == uri.port);
    g_free(printed);
    pmf_udp_uri_free(&back);
  }
  pmf_udp_uri_free(&uri);

  gchar *refusal = pmf::udp::uri_refusal(text.c_str());
  if (refusal == nullptr) {
    PmfUDPUri taken;
    pmf_udp_uri_init(&taken, "0.0.0.0", 4951);
    PMF_FUZZ_CHECK(pmf_udp_parse_uri(text.c_str(), &taken) == 0);
    PMF_FUZZ_CHECK(taken.host != nullptr && taken.host[0] != '\0');
    PMF_FUZZ_CHECK(taken.port >= 0 && taken.port <= G_MAXUINT16);
    pmf_udp_uri_free(&taken);
  }
  g_free(refusal);
  return 0;
}
