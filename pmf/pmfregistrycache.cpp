// The registry's cache file: what each module of the plug-in path registers, so that modules
// load only when used.
//
// Layout: the magic line "PMFREGISTRY\n", a record holding the format version, the library
// version and one nested plug-in record per module (those in the registry first, then those
// set aside), then the SHA-256 digest of everything before it. A file that fails any check is
// ignored as a whole and rebuilt.

#include <pmf/cxx/ref.h>
#include <pmf/pmfconfig.h>
#include <pmf/pmfinfo.h>
#include <pmf/pmfpluginrecord_private.h>
#include <pmf/pmfregistry_private.h>

#include <glib/gstdio.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

#define PMF_CAT_DEFAULT pmf::detail::registry_debug

namespace pmf::detail {

namespace {

constexpr std::string_view kMagic = "PMFREGISTRY\n";
constexpr guint32 kFormatVersion = 1;
constexpr gsize kDigestSize = 32;
// A cache is a few hundred kilobytes; anything far larger is not ours.
constexpr gsize kMaxCacheSize = 64u << 20;

std::string digest_of(const char *data, gsize size) {
  GChecksum *checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar *>(data), size);
  guint8 digest[kDigestSize];
  gsize length = sizeof(digest);
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  return std::string(reinterpret_cast<const char *>(digest), length);
}

bool lies_in(const std::optional<std::string> &filename, const std::vector<std::string> &dirs) {
  if (!filename)
    return false;
  GCharPtr dir(g_path_get_dirname(filename->c_str()));
  return std::find(dirs.begin(), dirs.end(), dir.get()) != dirs.end();
}

}  // namespace

std::string registry_cache_path() {
  if (const gchar *path = g_getenv("PMF_REGISTRY"))
    return path;
  GCharPtr path(g_build_filename(g_get_user_cache_dir(), "plumora-0.10", "registry.bin", nullptr));
  return path.get();
}

bool read_registry_cache(PmfRegistry *registry, const std::string &path,
                         const std::vector<std::string> &dirs, SetAsideRecords &set_aside) {
  gchar *contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &size, nullptr)) {
    PMF_INFO("no registry cache at %s", path.c_str());
    return false;
  }
  GCharPtr owned(contents);
  if (size > kMaxCacheSize || size < kMagic.size() + kDigestSize ||
      std::string_view(contents, kMagic.size()) != kMagic ||
      digest_of(contents, size - kDigestSize) !=
          std::string_view(contents + size - kDigestSize, kDigestSize)) {
    PMF_WARNING("the registry cache %s is damaged: it is rebuilt", path.c_str());
    return false;
  }
  RecordReader in(contents + kMagic.size(), size - kMagic.size() - kDigestSize);
  guint32 format = in.get_u32();
  GCharPtr library = in.get_string();
  guint32 n_plugins = in.get_u32();
  if (!in.ok() || format != kFormatVersion || g_strcmp0(library.get(), PMF_PACKAGE_VERSION)) {
    PMF_INFO("the registry cache %s is of another version: it is rebuilt", path.c_str());
    return false;
  }
  std::vector<std::pair<PluginRecord, std::string_view>> records;
  for (guint32 i = 0; i < n_plugins && in.ok(); ++i) {
    RecordReader plugin_data = in.get_record();
    std::optional<PluginRecord> record = read_plugin_record(plugin_data);
    if (!record)
      in.fail();
    else
      records.emplace_back(std::move(*record), plugin_data.bytes());
  }
  if (!in.finished()) {
    PMF_WARNING("the registry cache %s is malformed: it is rebuilt", path.c_str());
    return false;
  }
  for (auto &[record, bytes] : records) {
    // A module outside today's plug-in path is not to be used, whatever the cache says.
    std::optional<std::string> filename = record.filename;
    FileStamp stamp = record.stamp;
    if (lies_in(filename, dirs) && add_plugin_record(registry, std::move(record)))
      continue;
    if (filename)
      set_aside.try_emplace(*filename, SetAsideRecord{stamp, std::string(bytes)});
  }
  PMF_INFO("read the registry cache %s", path.c_str());
  return true;
}

bool write_registry_cache(PmfRegistry *registry, const std::string &path,
                          const SetAsideRecords &set_aside) {
  RecordWriter body;
  body.put_u32(kFormatVersion);
  body.put_string(PMF_PACKAGE_VERSION);
  GList *plugins = pmf_registry_get_plugin_list(registry);
  std::vector<RecordWriter> written;
  std::set<std::string_view> filenames;
  for (GList *item = plugins; item; item = item->next) {
    auto *plugin = PMF_PLUGIN(item->data);
    // Only modules on the plug-in path belong in the cache.
    if (const gchar *filename = pmf_plugin_get_filename(plugin)) {
      write_plugin_record(written.emplace_back(), registry, plugin);
      filenames.insert(filename);
    }
  }
  std::vector<std::string_view> kept;
  for (const auto &[filename, record] : set_aside) {
    // A record whose module is gone or changed would never be taken again.
    if (!filenames.count(filename) && stamp_file(filename.c_str()) == record.stamp)
      kept.push_back(record.bytes);
  }
  body.put_u32(static_cast<guint32>(written.size() + kept.size()));
  for (const RecordWriter &plugin : written)
    body.put_record(plugin);
  for (std::string_view plugin : kept)
    body.put_record(plugin);
  pmf_plugin_list_free(plugins);

  std::string contents(kMagic);
  contents += body.bytes();
  contents += digest_of(contents.data(), contents.size());

  GCharPtr dir(g_path_get_dirname(path.c_str()));
  GError *error = nullptr;
  if (g_mkdir_with_parents(dir.get(), 0700) != 0 ||
      !g_file_set_contents_full(path.c_str(), contents.data(), static_cast<gssize>(contents.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error)) {
    PMF_WARNING("cannot write the registry cache %s: %s", path.c_str(),
                error ? error->message : g_strerror(errno));
    if (error)
      g_error_free(error);
    return false;
  }
  PMF_INFO("wrote the registry cache %s", path.c_str());
  return true;
}

}  // namespace pmf::detail
