// A plug-in and its features as a byte record: what the cache file holds for each module and
// what the scanner program reports for each module it loaded.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmfplugin_private.h>
#include <pmf/pmfrecord_private.h>
#include <pmf/pmfregistry.h>

#include <optional>
#include <string>
#include <vector>

namespace pmf::detail {

struct PluginRecord {
  PluginDetails details;
  std::optional<std::string> filename;
  FileStamp stamp;
  bool blacklisted = false;
  std::vector<PluginDependency> dependencies;
  guint64 dependency_stamp = 0;
  // New features, in no registry yet, naming the plug-in.
  std::vector<ObjectRef<PmfPluginFeature>> features;
};

// Writes |plugin| and its features in |registry|.
void write_plugin_record(RecordWriter &out, PmfRegistry *registry, PmfPlugin *plugin);

// Reads a record written by write_plugin_record. Nothing when it is malformed in any way:
// a field that does not fit, a text that is not UTF-8, a feature of an unknown kind, or bytes
// left over.
std::optional<PluginRecord> read_plugin_record(RecordReader &in);

// Adds the plug-in of |record| to |registry| as known from a cache (not loaded), with the
// features whose names are free. False, adding nothing, when the registry has a plug-in of the
// same name.
bool add_plugin_record(PmfRegistry *registry, PluginRecord record);

// A record for a module that failed to load: named after its file, blacklisted, no features.
PluginRecord failed_plugin_record(const gchar *filename, FileStamp stamp);

}  // namespace pmf::detail
