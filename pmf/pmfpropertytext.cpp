// Properties set from their text form, for pipeline descriptions and for applications that
// take property settings from their users.

#include <pmf/pmfpropertytext_private.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmfchildproxy.h>
#include <pmf/pmfobject.h>
#include <pmf/pmfparse.h>
#include <pmf/pmfutils.h>
#include <pmf/pmfvalue.h>

#include <cstring>

namespace pmf::detail {

namespace {

// The name that messages give |object|: its own name for framework objects, else its type.
GCharPtr object_label(GObject *object) {
  if (PMF_IS_OBJECT(object)) {
    if (gchar *name = pmf_object_get_name(PMF_OBJECT(object)))
      return GCharPtr(name);
  }
  return GCharPtr(g_strdup(G_OBJECT_TYPE_NAME(object)));
}

bool could_not_set(GObject *object, const gchar *name, const gchar *text, const gchar *why,
                   GError **error) {
  g_set_error(error, PMF_PARSE_ERROR, PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY,
              "could not set property \"%s\" in element \"%s\" to \"%s\": %s", name,
              object_label(object).get(), text, why);
  return false;
}

}  // namespace

bool set_property_from_text(GObject *object, const gchar *name, const gchar *text, GError **error) {
  // "child::property" names a property of a child.
  if (std::strstr(name, "::") && PMF_IS_CHILD_PROXY(object)) {
    PmfObject *target = nullptr;
    GParamSpec *child_pspec = nullptr;
    if (!pmf_child_proxy_lookup(PMF_OBJECT(object), name, &target, &child_pspec)) {
      g_set_error(error, PMF_PARSE_ERROR, PMF_PARSE_ERROR_NO_SUCH_PROPERTY,
                  "no property \"%s\" in element \"%s\"", name, object_label(object).get());
      return false;
    }
    const bool set = set_property_from_text(G_OBJECT(target), child_pspec->name, text, error);
    pmf_object_unref(target);
    return set;
  }
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), name);
  if (!pspec) {
    g_set_error(error, PMF_PARSE_ERROR, PMF_PARSE_ERROR_NO_SUCH_PROPERTY,
                "no property \"%s\" in element \"%s\"", name, object_label(object).get());
    return false;
  }
  if (!(pspec->flags & G_PARAM_WRITABLE))
    return could_not_set(object, name, text, "the property is read-only", error);
  if (pspec->flags & G_PARAM_CONSTRUCT_ONLY)
    return could_not_set(object, name, text, "the property can only be set at construction", error);

  ScopedValue value(G_PARAM_SPEC_VALUE_TYPE(pspec));
  if (G_VALUE_HOLDS_STRING(value.get())) {
    g_value_set_string(value.get(), text);
  } else if (!pmf_value_deserialize(value.get(), text)) {
    GCharPtr why(g_strdup_printf("not a valid %s", g_type_name(G_PARAM_SPEC_VALUE_TYPE(pspec))));
    return could_not_set(object, name, text, why.get(), error);
  }
  // Validation moves a value outside the property's range to the nearest allowed one and
  // says so: refuse rather than set something the user did not write.
  if (g_param_value_validate(pspec, value.get()))
    return could_not_set(object, name, text, "the value is out of the property's range", error);
  g_object_set_property(object, name, value.get());
  return true;
}

}  // namespace pmf::detail

void pmf_util_set_object_arg(GObject *object, const gchar *name, const gchar *value) {
  g_return_if_fail(G_IS_OBJECT(object));
  g_return_if_fail(name != nullptr);
  g_return_if_fail(value != nullptr);
  GError *error = nullptr;
  if (!pmf::detail::set_property_from_text(object, name, value, &error)) {
    g_warning("%s", error->message);
    g_error_free(error);
  }
}
