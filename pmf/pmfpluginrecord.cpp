// Writing plug-ins with their features as byte records, and reading them back.

#include <pmf/pmfpluginrecord_private.h>

#include <pmf/pmfinfo.h>
#include <pmf/pmfpluginfeature_private.h>
#include <pmf/pmfregistry_private.h>

// Flattens a plug-in, its dependencies and its features into bytes and rebuilds them. The bytes
// carry no field names, so write_plugin_record() and read_plugin_record() must keep the same
// fields in the same order and width, as must write_feature() and read_feature(). While reading,
// errors gather in the RecordReader, which is checked before each loop step and once more at the
// end. What was read stays outside any registry until add_plugin_record() puts it there.
#define PMF_CAT_DEFAULT pmf::detail::registry_debug

namespace pmf::detail {

namespace {

void put_strings(RecordWriter &out, const std::vector<std::string> &strings) {
  out.put_u32(static_cast<guint32>(strings.size()));
  for (const std::string &string : strings)
    out.put_string(string.c_str());
}

// A null array gives an empty list; the caller learns of a failed read from the reader, not from
// the result.
std::vector<std::string> get_strings(RecordReader &in) {
  std::vector<std::string> strings;
  StrvPtr strv = in.get_strv();
  for (gchar **s = strv.get(); s && *s; ++s)
    strings.emplace_back(*s);
  return strings;
}

std::string get_text(RecordReader &in) {
  GCharPtr text = in.get_string();
  return text ? text.get() : "";
}

// The kind's own data goes into a nested record, so read_feature() can check that the kind's
// load() used exactly the bytes its save() wrote.
void write_feature(RecordWriter &out, const FeatureKind *kind, PmfPluginFeature *feature) {
  RecordWriter kind_data;
  kind->save(feature, kind_data);
  out.put_string(G_OBJECT_TYPE_NAME(feature));
  out.put_string(PMF_PLUGIN_FEATURE_NAME(feature));
  out.put_u32(pmf_plugin_feature_get_rank(feature));
  out.put_record(kind_data);
}

ObjectRef<PmfPluginFeature> read_feature(RecordReader &in, const gchar *plugin_name) {
  GCharPtr type_name = in.get_string();
  GCharPtr name = in.get_string();
  guint32 rank = in.get_u32();
  RecordReader kind_data = in.get_record();
  // Tested before the names are used. An empty name is refused as well.
  if (!in.ok() || !*name.get())
    return {};
  const FeatureKind *kind = find_feature_kind(type_name.get());
  if (!kind) {
    PMF_WARNING("feature %s is of the unknown kind %s", name.get(), type_name.get());
    return {};
  }
  auto *created = g_object_new(kind->get_type(), "name", name.get(), nullptr);
  // The new object's reference is sunk and adopted, so the early return below releases the object.
  ObjectRef<PmfPluginFeature> feature(kAdopt, PMF_PLUGIN_FEATURE(pmf_object_ref_sink(created)));
  plugin_feature_set_plugin_name(feature.get(), plugin_name);
  pmf_plugin_feature_set_rank(feature.get(), rank);
  if (!kind->load(feature.get(), kind_data) || !kind_data.finished())
    return {};
  return feature;
}

}  // namespace

void write_plugin_record(RecordWriter &out, PmfRegistry *registry, PmfPlugin *plugin) {
  const PluginDetails &details = plugin_details(plugin);
  for (const std::string *text :
       {&details.name, &details.description, &details.version, &details.license, &details.source,
        &details.package, &details.origin})
    out.put_string(text->c_str());
  // A missing date is written as null, which the reader keeps apart from an empty text.
  out.put_string(details.release_datetime ? details.release_datetime->c_str() : nullptr);
  out.put_string(pmf_plugin_get_filename(plugin));
  FileStamp stamp = plugin_file_stamp(plugin);
  // The sign survives the trip through the unsigned field: -1 is written as 18446744073709551615
  // and cast back to -1 on reading.
  out.put_u64(static_cast<guint64>(stamp.mtime));
  out.put_u64(stamp.size);
  out.put_u8(plugin_has_flag(plugin, PMF_PLUGIN_FLAG_BLACKLISTED) ? 1 : 0);

  std::vector<PluginDependency> dependencies = plugin_dependencies(plugin);
  out.put_u32(static_cast<guint32>(dependencies.size()));
  for (const PluginDependency &dependency : dependencies) {
    put_strings(out, dependency.env_vars);
    put_strings(out, dependency.paths);
    put_strings(out, dependency.names);
    out.put_u32(dependency.flags);
  }
  out.put_u64(plugin_dependency_stamp(plugin));

  // Features of kinds the registry cannot write (an application's own) are left out.
  GList *features = pmf_registry_get_feature_list_by_plugin(registry, details.name.c_str());
  // The count has to precede the features but is known only after the walk, so each is first
  // written to a buffer of its own. With five features, one of them of no known kind, the count is
  // 4.
  std::vector<RecordWriter> written;
  for (GList *item = features; item; item = item->next) {
    auto *feature = PMF_PLUGIN_FEATURE(item->data);
    if (const FeatureKind *kind = feature_kind_of(feature))
      write_feature(written.emplace_back(), kind, feature);
  }
  pmf_plugin_feature_list_free(features);
  out.put_u32(static_cast<guint32>(written.size()));
  for (const RecordWriter &feature : written)
    out.put_record(feature);
}

std::optional<PluginRecord> read_plugin_record(RecordReader &in) {
  PluginRecord record;
  PluginDetails &details = record.details;
  for (std::string *text : {&details.name, &details.description, &details.version, &details.license,
                            &details.source, &details.package, &details.origin})
    *text = get_text(in);
  if (GCharPtr release = in.get_nullable_string())
    details.release_datetime = release.get();
  if (GCharPtr filename = in.get_nullable_string())
    record.filename = filename.get();
  record.stamp.mtime = static_cast<gint64>(in.get_u64());
  record.stamp.size = in.get_u64();
  guint8 blacklisted = in.get_u8();
  // The writer stores only 0 or 1, so another value means the record is malformed.
  if (blacklisted > 1)
    in.fail();
  record.blacklisted = blacklisted == 1;

  guint32 n_dependencies = in.get_u32();
  // Each dependency takes at least 16 bytes: a larger count is a lie.
  if (n_dependencies > in.remaining() / 16)
    in.fail();
  // The 16 bytes are three empty string lists, a 4-byte count each, and 4 bytes of flags. With 40
  // bytes left, at most 2 dependencies are accepted. Testing ok() on each step ends the loop at
  // the first bad read.
  for (guint32 i = 0; in.ok() && i < n_dependencies; ++i) {
    PluginDependency dependency;
    dependency.env_vars = get_strings(in);
    dependency.paths = get_strings(in);
    dependency.names = get_strings(in);
    dependency.flags = in.get_u32();
    record.dependencies.push_back(std::move(dependency));
  }
  record.dependency_stamp = in.get_u64();

  guint32 n_features = in.get_u32();
  // The same kind of bound at 4 bytes a feature: 10 bytes left allow at most 2, so a false count
  // cannot keep the loop running.
  if (n_features > in.remaining() / 4)
    in.fail();
  for (guint32 i = 0; in.ok() && i < n_features; ++i) {
    RecordReader feature_data = in.get_record();
    // The features need the plug-in's name, which is why it is read before them.
    ObjectRef<PmfPluginFeature> feature = read_feature(feature_data, details.name.c_str());
    // One bad feature spoils the whole record. The null reference may still be pushed below, since
    // the loop then stops and the record is dropped.
    if (!feature || !feature_data.finished())
      in.fail();
    record.features.push_back(std::move(feature));
  }
  if (!in.finished() || details.name.empty())
    return std::nullopt;
  return record;
}

bool add_plugin_record(PmfRegistry *registry, PluginRecord record) {
  // Points into record.filename, which must therefore stay in place while the other members are
  // moved out.
  const gchar *filename = record.filename ? record.filename->c_str() : nullptr;
  ObjectRef<PmfPlugin> plugin = new_plugin(std::move(record.details), filename, record.stamp);
  // Flags, dependencies and stamp are set before the plug-in is added, so the registry gets it
  // complete.
  plugin_set_flag(plugin.get(), PMF_PLUGIN_FLAG_CACHED);
  if (record.blacklisted)
    plugin_set_flag(plugin.get(), PMF_PLUGIN_FLAG_BLACKLISTED);
  plugin_set_dependencies(plugin.get(), std::move(record.dependencies));
  plugin_set_dependency_stamp(plugin.get(), record.dependency_stamp);
  if (!pmf_registry_add_plugin(registry, plugin.get()))
    return false;
  // The result is ignored on purpose: a feature whose name is taken is skipped and the others are
  // still added.
  for (ObjectRef<PmfPluginFeature> &feature : record.features)
    pmf_registry_add_feature(registry, feature.get());
  return true;
}

// Needs a filename that is not null. For /usr/lib/libfoo.so the record is named libfoo.so,
// extension included.
PluginRecord failed_plugin_record(const gchar *filename, FileStamp stamp) {
  PluginRecord record;
  GCharPtr basename(g_path_get_basename(filename));
  record.details.name = basename.get();
  record.filename = filename;
  record.stamp = stamp;
  record.blacklisted = true;
  // Computed from the empty dependency list, not left at the default of 0.
  record.dependency_stamp = dependency_stamp(record.dependencies);
  return record;
}

}  // namespace pmf::detail
