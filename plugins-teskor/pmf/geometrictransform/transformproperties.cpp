// The table-driven properties of the transforms.

#include "plugins-teskor/pmf/geometrictransform/transformproperties.h"

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-teskor/pmf/geometrictransform/pmfgeometrictransform.h"

#include <cstring>

namespace pmf::geometrictransform {
namespace {

// Serves GObject properties from a constant table in which each row names a field by kind and byte
// offset. A class init installs the rows, an instance init stores their defaults, and later the
// accessors look a row up by id and copy the value between the GValue and the field under the
// object lock. A setter that really changes a field also asks the base class for a new map. The
// field's C type must match the row's kind, as nothing here can check it.
template <typename T>
T read_field(gconstpointer instance, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char *>(instance) + offset, sizeof value);
  return value;
}

// Stores |value| in the field; true when that changed it.
template <typename T>
bool write_field(gpointer instance, std::size_t offset, T value) {
  // Storing an equal value reports no change, which spares the caller a needless remap.
  if (read_field<T>(instance, offset) == value)
    return false;
  std::memcpy(static_cast<char *>(instance) + offset, &value, sizeof value);
  return true;
}

// Property ids start at 1 because GObject reserves 0. With three rows, id 3 gives the row at index
// 2, while 0 and 4 give null.
const TransformProperty *find(std::span<const TransformProperty> properties, guint prop_id) {
  return prop_id >= 1 && prop_id <= properties.size() ? &properties[prop_id - 1] : nullptr;
}

}  // namespace

void install_transform_properties(GObjectClass *klass,
                                  std::span<const TransformProperty> properties) {
  guint id = 1;
  for (const TransformProperty &p : properties) {
    // With G_PARAM_STATIC_STRINGS GObject keeps the pointers instead of copying the text, so the
    // names and blurbs must outlive the class.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                (p.controllable ? PMF_PARAM_CONTROLLABLE : 0));
    GParamSpec *spec = nullptr;
    switch (p.kind) {
      case PropertyKind::kDouble:
        spec = g_param_spec_double(p.name, p.nick, p.blurb, p.minimum, p.maximum, p.default_value,
                                   flags);
        break;
      case PropertyKind::kInt:
        spec = g_param_spec_int(p.name, p.nick, p.blurb, gint(p.minimum), gint(p.maximum),
                                gint(p.default_value), flags);
        break;
      case PropertyKind::kUInt:
        spec = g_param_spec_uint(p.name, p.nick, p.blurb, guint(p.minimum), guint(p.maximum),
                                 guint(p.default_value), flags);
        break;
      case PropertyKind::kEnum:
        // Only rows of this kind need enum_type; the others may leave it null. It is called here,
        // since an enum's GType exists only at run time.
        spec =
            g_param_spec_enum(p.name, p.nick, p.blurb, p.enum_type(), gint(p.default_value), flags);
        break;
    }
    // The ids rise in row order, and find() relies on exactly this numbering.
    g_object_class_install_property(klass, id++, spec);
  }
}

void set_transform_defaults(gpointer instance, std::span<const TransformProperty> properties) {
  for (const TransformProperty &p : properties) {
    switch (p.kind) {
      case PropertyKind::kDouble:
        write_field<gdouble>(instance, p.offset, p.default_value);
        break;
      case PropertyKind::kInt:
      case PropertyKind::kEnum:
        // The explicit type matters: deduced from default_value it would be double, and the copy
        // would write 8 bytes over a 4-byte field.
        write_field<gint>(instance, p.offset, gint(p.default_value));
        break;
      case PropertyKind::kUInt:
        write_field<guint>(instance, p.offset, guint(p.default_value));
        break;
    }
  }
}

bool set_transform_property(GObject *object, std::span<const TransformProperty> properties,
                            guint prop_id, const GValue *value) {
  const TransformProperty *p = find(properties, prop_id);
  if (!p)
    return false;
  // Held until the return, so the new value and the remap request appear together to a map
  // function running under the same lock.
  MutexGuard guard(pmf::object_lock(object));
  bool changed = false;
  switch (p->kind) {
    case PropertyKind::kDouble:
      changed = write_field(object, p->offset, g_value_get_double(value));
      break;
    case PropertyKind::kInt:
      changed = write_field(object, p->offset, g_value_get_int(value));
      break;
    case PropertyKind::kUInt:
      changed = write_field(object, p->offset, g_value_get_uint(value));
      break;
    case PropertyKind::kEnum:
      changed = write_field(object, p->offset, g_value_get_enum(value));
      break;
  }
  // A plain cast, so that the analysis sees the lock held on |object|.
  if (changed)
    pmf_geometric_transform_set_need_remap(reinterpret_cast<PmfGeometricTransform *>(object));
  // True means that the id was known, even if the value stayed the same; false makes the caller
  // warn about an invalid id.
  return true;
}

bool get_transform_property(GObject *object, std::span<const TransformProperty> properties,
                            guint prop_id, GValue *value) {
  const TransformProperty *p = find(properties, prop_id);
  if (!p)
    return false;
  MutexGuard guard(pmf::object_lock(object));
  switch (p->kind) {
    case PropertyKind::kDouble:
      g_value_set_double(value, read_field<gdouble>(object, p->offset));
      break;
    case PropertyKind::kInt:
      g_value_set_int(value, read_field<gint>(object, p->offset));
      break;
    case PropertyKind::kUInt:
      g_value_set_uint(value, read_field<guint>(object, p->offset));
      break;
    case PropertyKind::kEnum:
      // Enum fields are stored as gint, matching what the setter and the defaults write.
      g_value_set_enum(value, read_field<gint>(object, p->offset));
      break;
  }
  return true;
}

}  // namespace pmf::geometrictransform
