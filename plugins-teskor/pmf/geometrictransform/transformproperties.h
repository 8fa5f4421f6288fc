// The properties of the transforms, described by tables: each row names a field of the
// element's instance structure, so that installing, setting, reading and defaulting them is
// written once for every transform. A change marks the map for a rebuild.
//
// Threads: set_transform_property and get_transform_property run on any thread and take the
// object lock, which guards every field a table names; the base class builds the map holding it.
#pragma once

#include <glib-object.h>

#include <cstddef>
#include <span>

namespace pmf::geometrictransform {

enum class PropertyKind { kDouble, kInt, kUInt, kEnum };

struct TransformProperty {
  PropertyKind kind;
  const char *name, *nick, *blurb;
  double minimum, maximum, default_value;  // the default's number for an enumeration
  std::size_t offset;                      // of the gdouble, gint, guint or enum field
  bool controllable;
  GType (*enum_type)();  // kEnum only
};

// Installs |properties| on |klass| with ids from 1 in table order.
void install_transform_properties(GObjectClass *klass,
                                  std::span<const TransformProperty> properties);

// Gives every field of |properties| its default (instance set-up).
void set_transform_defaults(gpointer instance, std::span<const TransformProperty> properties);

// Sets or reads the property |prop_id| of |properties|; false when the table has no such id.
// A new value marks the map of the transform |object| for a rebuild.
bool set_transform_property(GObject *object, std::span<const TransformProperty> properties,
                            guint prop_id, const GValue *value);
bool get_transform_property(GObject *object, std::span<const TransformProperty> properties,
                            guint prop_id, GValue *value);

}  // namespace pmf::geometrictransform
