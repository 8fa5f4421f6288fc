// The state of what a plug-in depends on, boiled down to one number: the registry scans the
// plug-in again when it changes.

#include <pmf/pmfplugin_private.h>

#include <algorithm>
#include <string_view>

namespace pmf::detail {

namespace {

// FNV-1a, 64 bits: stable across runs, which the cache needs.
class Digest {
 public:
  // The separator after the text keeps neighbouring texts apart: "ab" then "c" gives another
  // digest than "a" then "bc".
  void add(std::string_view bytes) {
    for (unsigned char byte : bytes) {
      value_ ^= byte;
      value_ *= 0x100000001b3ull;
    }
    add_separator();
  }
  // Feeds eight bytes, lowest first, so the result does not depend on the machine's byte order.
  void add(guint64 number) {
    for (int i = 0; i < 8; ++i) {
      value_ ^= (number >> (8 * i)) & 0xff;
      value_ *= 0x100000001b3ull;
    }
  }
  guint64 value() const { return value_; }

 private:
  void add_separator() { add(guint64{0xff}); }
  guint64 value_ = 0xcbf29ce484222325ull;
};

// Compares whole file names, not patterns; an empty list lets each entry through.
bool name_matches(const PluginDependency &dependency, const gchar *name) {
  if (dependency.names.empty())
    return true;
  return std::find(dependency.names.begin(), dependency.names.end(), name) !=
         dependency.names.end();
}

void add_directory(Digest &digest, const PluginDependency &dependency, const std::string &path) {
  digest.add(path);
  GDir *dir = g_dir_open(path.c_str(), 0, nullptr);
  if (!dir) {
    // A directory that cannot be opened leaves a zero after its path, so the digest changes once
    // it can be.
    digest.add(guint64{0});
    return;
  }
  std::vector<std::string> entries;
  while (const gchar *entry = g_dir_read_name(dir)) {
    if (name_matches(dependency, entry))
      entries.emplace_back(entry);
  }
  g_dir_close(dir);
  // The directory is read in no fixed order; unsorted, the digest could change with the files
  // untouched.
  std::sort(entries.begin(), entries.end());
  for (const std::string &entry : entries) {
    GCharPtr full(g_build_filename(path.c_str(), entry.c_str(), nullptr));
    digest.add(entry);
    // An entry that is not a regular file has no stamp: it counts by its name and two zeros.
    auto stamp = stamp_file(full.get());
    digest.add(stamp ? static_cast<guint64>(stamp->mtime) : 0);
    digest.add(stamp ? stamp->size : 0);
  }
}

}  // namespace

guint64 dependency_stamp(const std::vector<PluginDependency> &dependencies) {
  Digest digest;
  for (const PluginDependency &dependency : dependencies) {
    for (const std::string &var : dependency.env_vars) {
      const gchar *value = g_getenv(var.c_str());
      digest.add(var);
      // An unset variable and an empty one digest alike.
      digest.add(value ? value : "");
      // A variable names directories to watch as well.
      if (value) {
        StrvPtr dirs(g_strsplit(value, G_SEARCHPATH_SEPARATOR_S, -1));
        for (gchar **dir = dirs.get(); *dir; ++dir) {
          // Skips empty parts: "/a::/b" splits into "/a", "" and "/b", and the middle one names no
          // directory.
          if (**dir)
            add_directory(digest, dependency, *dir);
        }
      }
    }
    for (const std::string &path : dependency.paths)
      add_directory(digest, dependency, path);
  }
  return digest.value();
}

}  // namespace pmf::detail
