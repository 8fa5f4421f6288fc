// Fuzz target: the registry's cache file reader. The input is the body of a cache, between the
// magic line and the digest that the target adds (a file whose digest fails is refused before
// its body is read). Plug-in records of modules in the plug-in directory "/p" go into a fresh
// registry; a cache that reads is written again, and that file reads back to the same
// plug-ins.

#include <pmf/pmf.h>
#include <pmf/pmfregistry_private.h>

#include <glib/gstdio.h>

#include <set>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

namespace {

const std::vector<std::string> kPluginDirs = {"/p"};

std::string digest_of(const std::string &bytes) {
  GChecksum *checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar *>(bytes.data()), bytes.size());
  guint8 digest[32];
  gsize length = sizeof(digest);
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  return std::string(reinterpret_cast<const char *>(digest), length);
}

std::set<std::string> plugin_names(PmfRegistry *registry) {
  std::set<std::string> names;
  GList *plugins = pmf_registry_get_plugin_list(registry);
  for (GList *item = plugins; item; item = item->next)
    names.insert(pmf_plugin_get_name(PMF_PLUGIN(item->data)));
  pmf_plugin_list_free(plugins);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  std::string contents = "PMFREGISTRY\n";
  contents.append(reinterpret_cast<const char *>(data), size);
  contents += digest_of(contents);
  pmf::fuzz::TempFile file(reinterpret_cast<const std::uint8_t *>(contents.data()),
                           contents.size());
  auto *registry = PMF_REGISTRY(pmf_object_ref_sink(g_object_new(PMF_TYPE_REGISTRY, nullptr)));
  pmf::detail::SetAsideRecords set_aside;
  if (pmf::detail::read_registry_cache(registry, file.path(), kPluginDirs, set_aside)) {
    const std::string again = file.path() + ".again";
    PMF_FUZZ_CHECK(pmf::detail::write_registry_cache(registry, again, {}));
    auto *reread = PMF_REGISTRY(pmf_object_ref_sink(g_object_new(PMF_TYPE_REGISTRY, nullptr)));
    pmf::detail::SetAsideRecords none;
    PMF_FUZZ_CHECK(pmf::detail::read_registry_cache(reread, again, kPluginDirs, none));
    PMF_FUZZ_CHECK(none.empty() && plugin_names(reread) == plugin_names(registry));
    g_unlink(again.c_str());
    pmf::fuzz::release_last_ref(reread);
  }
  pmf::fuzz::release_last_ref(registry);
  return 0;
}
