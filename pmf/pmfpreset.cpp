// PmfPreset and its default implementation: one key file per element type, a group per
// preset holding its property values as text and its meta data under "_meta/" keys.

#include <pmf/pmfpreset.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmfinfo.h>
#include <pmf/pmfobject.h>
#include <pmf/pmfvalue.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Saves, loads, renames and deletes named sets of property values, with notes beside them, in key
// files on disk. The public functions check their arguments and dispatch through the interface
// table, whose entries start out as the default functions here. A default function that works on
// presets reads the whole key file afresh under g_files_lock; one that changes a preset edits that
// copy in memory and writes it all back before releasing the lock. Property getters and setters
// run outside the lock. Default save and load ask the interface for the property list, so an
// element overriding it changes what they handle.
PMF_DEBUG_CATEGORY_STATIC(preset_debug);
#define PMF_CAT_DEFAULT preset_debug

namespace {

using pmf::GCharPtr;
using pmf::GErrorPtr;
using pmf::StrvPtr;

// Keeps meta data apart from property values inside one group: a GObject property name starts with
// a letter, so no property can have a key that begins like this.
constexpr const char kMetaPrefix[] = "_meta/";

// Guards every read-modify-write of the key files.
pmf::StaticMutex g_files_lock;

// Lets a unique_ptr own the single reference that g_key_file_new returns, so early returns release
// the key file.
struct KeyFileDeleter {
  void operator()(GKeyFile *file) const noexcept { g_key_file_unref(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// A preset name becomes a group header, "[name]" on a line of its own, so brackets and line ends
// would break the file's syntax. NULL and "" are refused as well.
bool valid_name(const gchar *name) {
  return name && *name && !strpbrk(name, "[]\r\n");
}

// A tag becomes part of a key, where '=' would end the key early and brackets mark a locale, as in
// "key[de]".
bool valid_tag(const gchar *tag) {
  return tag && *tag && !strpbrk(tag, "=[]\r\n");
}

// Whether |spec|'s property takes |value| as it is.
bool valid_for(GParamSpec *spec, const GValue *value) {
  // g_param_value_validate corrects the value it is given and returns TRUE if it had to. Working
  // on a copy leaves the caller's value untouched: with a range of 0 to 10, a 12 becomes 10 in the
  // copy, the call returns TRUE and this function answers false.
  pmf::ScopedValue copy(G_VALUE_TYPE(value));
  g_value_copy(value, copy.get());
  return !g_param_value_validate(spec, copy.get());
}

std::string directory() {
  // The environment is consulted on each call, and a variable that is set but empty counts as
  // unset.
  if (const gchar *dir = g_getenv("PMF_PRESET_DIR"); dir && *dir)
    return dir;
  GCharPtr dir(g_build_filename(g_get_user_data_dir(), "plumora-0.10", "presets", nullptr));
  return dir.get();
}

// The key file of |preset|'s element type.
std::string file_of(PmfPreset *preset) {
  // The name is that of the instance's actual type, so a subclass does not share its parent's
  // file: an object of type "Foo" uses "Foo.prs".
  const std::string name = std::string(G_OBJECT_TYPE_NAME(preset)) + ".prs";
  GCharPtr path(g_build_filename(directory().c_str(), name.c_str(), nullptr));
  return path.get();
}

// The key file of |preset|'s type as stored (empty when there is none or it cannot be read).
KeyFilePtr load_file_locked(PmfPreset *preset) PMF_REQUIRES(g_files_lock) {
  // The flag to keep comments matters because callers write this same object back; without it,
  // each save would strip the comments from the file.
  KeyFilePtr file(g_key_file_new());
  const std::string path = file_of(preset);
  GError *error = nullptr;
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) {
    GErrorPtr owned(error);
    // A missing file is the normal state before the first save, so it passes without a warning and
    // the caller gets a key file with no groups.
    if (!g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT))
      PMF_WARNING_OBJECT(preset, "cannot read presets from %s: %s", path.c_str(), error->message);
  }
  return file;
}

// Replaces the whole file with the contents of the key file. The caller must hold the lock from
// its load up to here, or a change made by another thread in between would be lost.
bool store_file_locked(PmfPreset *preset, GKeyFile *file) PMF_REQUIRES(g_files_lock) {
  const std::string path = file_of(preset);
  if (g_mkdir_with_parents(directory().c_str(), 0755) != 0) {
    PMF_WARNING_OBJECT(preset, "cannot make the preset directory %s: %s", directory().c_str(),
                       g_strerror(errno));
    return false;
  }
  gsize length = 0;
  GCharPtr data(g_key_file_to_data(file, &length, nullptr));
  GError *error = nullptr;
  // GLib writes a temporary file and renames it over the old one, so a failed write leaves the
  // earlier presets in place.
  if (!g_file_set_contents(path.c_str(), data.get(), gssize(length), &error)) {
    GErrorPtr owned(error);
    PMF_WARNING_OBJECT(preset, "cannot write presets to %s: %s", path.c_str(), error->message);
    return false;
  }
  return true;
}

// The element's own properties that can be read and written after construction: those its
// framework base types (object, element) add are not part of a preset.
gchar **default_get_property_names(PmfPreset *preset) noexcept {
  guint count = 0;
  GParamSpec **specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(preset), &count);
  GPtrArray *names = g_ptr_array_new();
  for (guint i = 0; i < count; i++) {
    const GParamSpec *spec = specs[i];
    // The type test asks whether PMF_TYPE_OBJECT is, or derives from, the owner type, so it drops
    // properties declared by PMF_TYPE_OBJECT and by its ancestors, GObject included.
    // Construct-only properties go because a load could not set them.
    if ((spec->flags & G_PARAM_READWRITE) != G_PARAM_READWRITE ||
        (spec->flags & G_PARAM_CONSTRUCT_ONLY) || g_type_is_a(PMF_TYPE_OBJECT, spec->owner_type))
      continue;
    g_ptr_array_add(names, g_strdup(spec->name));
  }
  g_free(specs);
  // The terminating NULL makes the array a string vector; with no matching property the result is
  // an empty vector, not NULL.
  g_ptr_array_add(names, nullptr);
  return reinterpret_cast<gchar **>(g_ptr_array_free(names, FALSE));
}

gchar **default_get_preset_names(PmfPreset *preset) noexcept {
  pmf::MutexGuard guard(&g_files_lock);
  KeyFilePtr file = load_file_locked(preset);
  gsize count = 0;
  gchar **groups = g_key_file_get_groups(file.get(), &count);
  // GLib returns an allocated, empty vector for a file without groups; it is freed here because
  // callers expect NULL for "no presets".
  if (count == 0) {
    g_strfreev(groups);
    return nullptr;
  }
  // Sorts by byte value, so "Zoo" comes before "apple". The range stops at count and leaves the
  // terminating NULL last.
  std::sort(groups, groups + count,
            [](const gchar *a, const gchar *b) { return strcmp(a, b) < 0; });
  return groups;
}

gboolean default_load_preset(PmfPreset *preset, const gchar *name) noexcept {
  if (!valid_name(name))
    return FALSE;
  KeyFilePtr file;
  {
    // The lock covers only the read. The key file is a private copy from then on, and property
    // setters, which may run element code, are called without the lock.
    pmf::MutexGuard guard(&g_files_lock);
    file = load_file_locked(preset);
  }
  if (!g_key_file_has_group(file.get(), name)) {
    PMF_DEBUG_OBJECT(preset, "no preset named '%s'", name);
    return FALSE;
  }
  StrvPtr properties(pmf_preset_get_property_names(preset));
  for (gchar **property = properties.get(); property && *property; property++) {
    // Reads the raw text, matching the raw write in default_save_preset. A property without a key
    // in the preset keeps its present value.
    GCharPtr text(g_key_file_get_value(file.get(), name, *property, nullptr));
    if (!text)
      continue;
    GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(preset), *property);
    pmf::ScopedValue value(spec->value_type);
    // Each value is checked just before it is set, so a bad third value stops the load with the
    // first two already applied.
    if (!pmf_value_deserialize(value.get(), text.get()) || !valid_for(spec, value.get())) {
      PMF_WARNING_OBJECT(preset, "preset '%s': '%s' is no value for \"%s\"", name, text.get(),
                         *property);
      return FALSE;
    }
    g_object_set_property(G_OBJECT(preset), *property, value.get());
  }
  return TRUE;
}

gboolean default_save_preset(PmfPreset *preset, const gchar *name) noexcept {
  if (!valid_name(name))
    return FALSE;
  // Values are read before the file lock is taken: property getters may take locks of their
  // own.
  std::vector<std::pair<std::string, std::string>> values;
  // Asked through the interface, so an element's own property list is respected here as it is in
  // default_load_preset.
  StrvPtr properties(pmf_preset_get_property_names(preset));
  for (gchar **property = properties.get(); property && *property; property++) {
    GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(preset), *property);
    pmf::ScopedValue value(spec->value_type);
    g_object_get_property(G_OBJECT(preset), *property, value.get());
    // A value its own property would refuse (an element may start outside the range it
    // takes) could not be loaded again.
    if (!valid_for(spec, value.get())) {
      PMF_DEBUG_OBJECT(preset, "\"%s\" holds a value it does not take, not saved", *property);
      continue;
    }
    GCharPtr text(pmf_value_serialize(value.get()));
    if (!text) {
      PMF_DEBUG_OBJECT(preset, "\"%s\" has no text form, not saved", *property);
      continue;
    }
    values.emplace_back(*property, text.get());
  }
  // The file is loaded only now, under the same lock as the write, so presets saved by other
  // threads while the values were collected are kept.
  pmf::MutexGuard guard(&g_files_lock);
  KeyFilePtr file = load_file_locked(preset);
  // A new save replaces the values and keeps the meta data.
  gsize count = 0;
  // For a preset that does not exist yet, GLib returns NULL and count stays 0, so the loop below
  // does nothing.
  StrvPtr keys(g_key_file_get_keys(file.get(), name, &count, nullptr));
  for (gsize i = 0; i < count; i++)
    if (!g_str_has_prefix(keys.get()[i], kMetaPrefix))
      g_key_file_remove_key(file.get(), name, keys.get()[i], nullptr);
  // Old property keys are gone by now, so a property skipped above is absent from the preset
  // rather than left with its earlier value.
  for (const auto &[property, text] : values)
    g_key_file_set_value(file.get(), name, property.c_str(), text.c_str());
  if (values.empty())
    g_key_file_set_comment(file.get(), name, nullptr, " no properties", nullptr);
  return store_file_locked(preset, file.get());
}

gboolean default_rename_preset(PmfPreset *preset, const gchar *old_name,
                               const gchar *new_name) noexcept {
  if (!valid_name(old_name) || !valid_name(new_name))
    return FALSE;
  pmf::MutexGuard guard(&g_files_lock);
  KeyFilePtr file = load_file_locked(preset);
  if (!g_key_file_has_group(file.get(), old_name))
    return FALSE;
  // Must come before the removal of new_name: with equal names, that step would delete the very
  // group to be copied.
  if (strcmp(old_name, new_name) == 0)
    return TRUE;
  // Clears the target first, so that keys found only in the replaced preset do not mix with the
  // copied ones.
  g_key_file_remove_group(file.get(), new_name, nullptr);
  gsize count = 0;
  StrvPtr keys(g_key_file_get_keys(file.get(), old_name, &count, nullptr));
  for (gsize i = 0; i < count; i++) {
    // Copies raw text, meta data keys included, so escaped characters are neither decoded nor
    // escaped twice.
    GCharPtr text(g_key_file_get_value(file.get(), old_name, keys.get()[i], nullptr));
    g_key_file_set_value(file.get(), new_name, keys.get()[i], text.get());
  }
  if (count == 0)
    g_key_file_set_comment(file.get(), new_name, nullptr, " no properties", nullptr);
  g_key_file_remove_group(file.get(), old_name, nullptr);
  return store_file_locked(preset, file.get());
}

gboolean default_delete_preset(PmfPreset *preset, const gchar *name) noexcept {
  if (!valid_name(name))
    return FALSE;
  pmf::MutexGuard guard(&g_files_lock);
  KeyFilePtr file = load_file_locked(preset);
  // Removal fails for an unknown preset, and the function then returns without rewriting the file.
  if (!g_key_file_remove_group(file.get(), name, nullptr))
    return FALSE;
  return store_file_locked(preset, file.get());
}

gboolean default_set_meta(PmfPreset *preset, const gchar *name, const gchar *tag,
                          const gchar *value) noexcept {
  if (!valid_name(name) || !valid_tag(tag))
    return FALSE;
  const std::string key = std::string(kMetaPrefix) + tag;
  pmf::MutexGuard guard(&g_files_lock);
  KeyFilePtr file = load_file_locked(preset);
  if (!g_key_file_has_group(file.get(), name))
    return FALSE;
  // g_key_file_set_string escapes line ends and the like, and default_get_meta undoes that with
  // g_key_file_get_string. Removing a tag that is absent still counts as success if the file can
  // be written.
  if (value)
    g_key_file_set_string(file.get(), name, key.c_str(), value);
  else
    g_key_file_remove_key(file.get(), name, key.c_str(), nullptr);
  return store_file_locked(preset, file.get());
}

gboolean default_get_meta(PmfPreset *preset, const gchar *name, const gchar *tag,
                          gchar **value) noexcept {
  *value = nullptr;
  if (!valid_name(name) || !valid_tag(tag))
    return FALSE;
  const std::string key = std::string(kMetaPrefix) + tag;
  pmf::MutexGuard guard(&g_files_lock);
  // A missing file, preset or tag ends the same way: NULL in the caller's pointer and FALSE.
  KeyFilePtr file = load_file_locked(preset);
  *value = g_key_file_get_string(file.get(), name, key.c_str(), nullptr);
  return *value != nullptr;
}

}  // namespace

G_DEFINE_INTERFACE(PmfPreset, pmf_preset, G_TYPE_OBJECT)

static void pmf_preset_default_init(PmfPresetInterface *iface) {
  // Runs when the interface is first initialised, before an implementing type can use it, so the
  // debug category exists by the time the default functions log.
  PMF_DEBUG_CATEGORY_INIT(preset_debug, "preset", 0, "preset interface");
  // These entries are the starting point for each implementing type, which may replace some of
  // them in its own interface init and keep the rest.
  iface->get_preset_names = default_get_preset_names;
  iface->get_property_names = default_get_property_names;
  iface->load_preset = default_load_preset;
  iface->save_preset = default_save_preset;
  iface->rename_preset = default_rename_preset;
  iface->delete_preset = default_delete_preset;
  iface->set_meta = default_set_meta;
  iface->get_meta = default_get_meta;
}

gchar **pmf_preset_get_preset_names(PmfPreset *preset) {
  g_return_val_if_fail(PMF_IS_PRESET(preset), nullptr);
  // Dispatches through the instance's interface table, as the functions below do, so an element's
  // replacement is called instead of the default.
  return PMF_PRESET_GET_INTERFACE(preset)->get_preset_names(preset);
}

gchar **pmf_preset_get_property_names(PmfPreset *preset) {
  g_return_val_if_fail(PMF_IS_PRESET(preset), nullptr);
  return PMF_PRESET_GET_INTERFACE(preset)->get_property_names(preset);
}

gboolean pmf_preset_load_preset(PmfPreset *preset, const gchar *name) {
  g_return_val_if_fail(PMF_IS_PRESET(preset), FALSE);
  g_return_val_if_fail(name != nullptr, FALSE);
  return PMF_PRESET_GET_INTERFACE(preset)->load_preset(preset, name);
}

gboolean pmf_preset_save_preset(PmfPreset *preset, const gchar *name) {
  g_return_val_if_fail(PMF_IS_PRESET(preset), FALSE);
  g_return_val_if_fail(name != nullptr, FALSE);
  return PMF_PRESET_GET_INTERFACE(preset)->save_preset(preset, name);
}

gboolean pmf_preset_rename_preset(PmfPreset *preset, const gchar *old_name, const gchar *new_name) {
  g_return_val_if_fail(PMF_IS_PRESET(preset), FALSE);
  g_return_val_if_fail(old_name != nullptr && new_name != nullptr, FALSE);
  return PMF_PRESET_GET_INTERFACE(preset)->rename_preset(preset, old_name, new_name);
}

gboolean pmf_preset_delete_preset(PmfPreset *preset, const gchar *name) {
  g_return_val_if_fail(PMF_IS_PRESET(preset), FALSE);
  g_return_val_if_fail(name != nullptr, FALSE);
  return PMF_PRESET_GET_INTERFACE(preset)->delete_preset(preset, name);
}

gboolean pmf_preset_set_meta(PmfPreset *preset, const gchar *name, const gchar *tag,
                             const gchar *value) {
  g_return_val_if_fail(PMF_IS_PRESET(preset), FALSE);
  // value is left out of the check because NULL is a valid request: it removes the tag.
  g_return_val_if_fail(name != nullptr && tag != nullptr, FALSE);
  return PMF_PRESET_GET_INTERFACE(preset)->set_meta(preset, name, tag, value);
}

gboolean pmf_preset_get_meta(PmfPreset *preset, const gchar *name, const gchar *tag,
                             gchar **value) {
  g_return_val_if_fail(PMF_IS_PRESET(preset), FALSE);
  g_return_val_if_fail(name != nullptr && tag != nullptr && value != nullptr, FALSE);
  return PMF_PRESET_GET_INTERFACE(preset)->get_meta(preset, name, tag, value);
}
