// Fuzz target: the MPL2 line routine over hostile lines. The input, cut at its first NUL, is
// one line; the text returned must be valid markup of its own making.

#include "tests/fuzz/fuzz_support.h"

#include <string>

#include "plugins-vellam/pmf/subparse/mpl2parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  const std::string line(reinterpret_cast<const char *>(data), size);
  ParserState state = {};
  gchar *text = parse_mpl2(&state, line.c_str());
  PMF_FUZZ_CHECK(state.state == 1);
  if (text) {
    // Only the routine's own tags stand in the text unescaped.
    for (const gchar *p = strchr(text, '<'); p; p = strchr(p + 1, '<'))
      PMF_FUZZ_CHECK(g_str_has_prefix(p, "<i>") || g_str_has_prefix(p, "</i>"));
    g_free(text);
  }
  return 0;
}
