// Fuzz target: the channels file's line parser and the settings of every channel it keeps.
// The input is the file's text.

#include "tests/fuzz/fuzz_support.h"

#include <string>

#include "plugins-teskor/sys/dvb/parsechannels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  const std::string text(reinterpret_cast<const char *>(data), size);
  GHashTable *channels = g_hash_table_new_full(
      g_str_hash, g_str_equal, g_free, reinterpret_cast<GDestroyNotify>(g_hash_table_destroy));
  gchar **lines = g_strsplit(text.c_str(), "\n", 0);
  for (gchar **line = lines; *line != nullptr; line++)
    pmf::dvb::parse_channels_conf_line(*line, channels);
  g_strfreev(lines);
  GHashTableIter iter;
  gpointer params = nullptr;
  g_hash_table_iter_init(&iter, channels);
  while (g_hash_table_iter_next(&iter, nullptr, &params)) {
    auto settings = pmf::dvb::channel_settings(static_cast<GHashTable *>(params), "0");
    if (settings)
      PMF_FUZZ_CHECK(settings->front().name == "program-numbers");
  }
  g_hash_table_destroy(channels);
  return 0;
}
