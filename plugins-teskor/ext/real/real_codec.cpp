// The RealPlayer codec libraries: record helpers and the library search.
#include "plugins-teskor/ext/real/real_codec.h"

#include <pmf/pmf.h>

namespace pmf::real {

// A null list gives an empty vector, so open_first() with null paths or names tries nothing and
// returns null. "a::b:" gives "a" and "b".
std::vector<std::string> split_list(const gchar *list) {
  std::vector<std::string> out;
  if (!list)
    return out;
  gchar **parts = g_strsplit(list, ":", -1);
  for (gchar **p = parts; *p; ++p)
    if (**p)
      out.emplace_back(*p);
  g_strfreev(parts);
  return out;
}

std::vector<guint32> custom_message_data(guint width, guint height, const guint8 *codec_data,
                                         std::size_t size) {
  // Must come before the allocation: size - 6 is unsigned and would wrap below 6, and sizes 6 and
  // 7 would leave no room for both width and height.
  if (size < 8)
    return {};
  // size - 6 words: width and height, size - 8 bytes, and room to spare as the codecs expect.
  std::vector<guint32> data(size - 6, 0);
  data[0] = width;
  data[1] = height;
  // With size 10 there are four words: bytes 8 and 9 land in words 2 and 3, after width and
  // height.
  for (std::size_t i = 8; i < size; ++i)
    data[i - 6] = guint32(codec_data[i]) * 4;
  return data;
}

bool rv_input_layout(const guint8 *data, std::size_t size, RVInputLayout *out) {
  if (!data || size == 0)
    return false;
  const guint32 count = data[0];
  // A count byte of 2 means three descriptors, 24 bytes; a 100-byte buffer then leaves 75 bytes of
  // coded data.
  const std::size_t table = 8 * (std::size_t(count) + 1);
  // Checked before the subtraction below, which would otherwise wrap. A buffer that ends right
  // after its table passes, with data_size 0.
  if (size - 1 < table)
    return false;
  *out = {count, table, size - 1 - table};
  return true;
}

PmfCaps *versions_caps(const gchar *name, const gchar *field, const VersionFound *versions,
                       std::size_t count) {
  PmfCaps *caps = pmf_caps_new_empty();
  GValue list = G_VALUE_INIT, v = G_VALUE_INIT;
  g_value_init(&list, PMF_TYPE_LIST);
  g_value_init(&v, G_TYPE_INT);
  for (std::size_t i = 0; i < count; ++i)
    if (versions[i].valid) {
      g_value_set_int(&v, versions[i].version);
      pmf_value_list_append_value(&list, &v);
    }
  // With no valid version the caps stay without a structure, rather than getting one whose list is
  // empty.
  if (pmf_value_list_get_size(&list) > 0) {
    PmfStructure *s = pmf_structure_new_empty(name);
    pmf_structure_set_value(s, field, &list);
    pmf_caps_append_structure(caps, s);
  }
  g_value_unset(&v);
  g_value_unset(&list);
  return caps;
}

GModule *open_first(const gchar *paths, const gchar *names, std::string *dir,
                    PmfDebugCategory *category, GObject *object, const gchar *trying,
                    int missing_level) {
  for (const std::string &d : split_list(paths)) {
    for (const std::string &name : split_list(names)) {
      gchar *path = g_strconcat(d.c_str(), "/", name.c_str(), nullptr);
      PMF_CAT_DEBUG_OBJECT(category, object, "%s %s", trying, path);
      // Tested apart from opening so that an absent file is logged at the caller's level, while
      // one that exists but fails to open is an error. Either way the search goes on.
      if (!g_file_test(path, G_FILE_TEST_EXISTS)) {
        PMF_CAT_LEVEL_LOG(category, PmfDebugLevel(missing_level), object, "%s does not exist",
                          path);
        g_free(path);
        continue;
      }
      GModule *module = g_module_open(path, G_MODULE_BIND_LAZY);
      if (!module) {
        PMF_CAT_ERROR_OBJECT(category, object, "Could not open codec library '%s': %s", path,
                             g_module_error());
        g_free(path);
        continue;
      }
      g_free(path);
      *dir = d;
      // The caller now holds the module reference; *dir is written only on this path and keeps its
      // old value when null is returned.
      return module;
    }
  }
  return nullptr;
}

}  // namespace pmf::real
