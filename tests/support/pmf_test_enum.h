// Checks of enumeration properties: the values an element offers by nick and number.
#pragma once

#include <glib-object.h>
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>

namespace pmf::test {

using EnumNick = std::pair<const char *, int>;

// Whether the enumeration property |property| of |object| has exactly the values |nicks|
// (each nick with its number).
inline ::testing::AssertionResult enum_property_has_values(gpointer object, const char *property,
                                                           std::span<const EnumNick> nicks) {
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), property);
  if (!pspec || !G_IS_PARAM_SPEC_ENUM(pspec))
    return ::testing::AssertionFailure() << "no enumeration property \"" << property << "\"";
  GEnumClass *enum_class = G_PARAM_SPEC_ENUM(pspec)->enum_class;
  if (enum_class->n_values != nicks.size()) {
    return ::testing::AssertionFailure()
           << enum_class->n_values << " values, expected " << nicks.size();
  }
  for (const auto &[nick, value] : nicks) {
    const GEnumValue *found = g_enum_get_value_by_nick(enum_class, nick);
    if (!found || found->value != value)
      return ::testing::AssertionFailure() << "\"" << nick << "\" is not " << value;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace pmf::test
