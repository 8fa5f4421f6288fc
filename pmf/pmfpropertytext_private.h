// Setting an object's property from the text a user wrote. Internal to the core.
#pragma once

#include <glib-object.h>

namespace pmf::detail {

// Sets property |name| of |object| from |text|, read as the property's type: numbers with
// the property's range checked, booleans ("true", "yes", "1" ...), enums and flags by name,
// nick or number, caps and fractions in their string form, strings as they are. FALSE with
// PMF_PARSE_ERROR_NO_SUCH_PROPERTY when the object has no such property, or
// PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY when the text does not fit it or it cannot be set
// after construction. The thread that may set the property.
bool set_property_from_text(GObject *object, const gchar *name, const gchar *text, GError **error);

}  // namespace pmf::detail
