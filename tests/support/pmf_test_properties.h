// Checks of the properties an element class installs, for module tests.
#pragma once

#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <string>

namespace pmf::test {

// The element |factory| makes has the readable and writable property |property|, controllable
// when |controllable|, whose default shows as |default_value| (g_strdup_value_contents); and
// the element can be brought to READY.
inline void expect_property(const char *factory, const char *property, const char *default_value,
                            bool controllable = true) {
  PmfElement *element = pmf_element_factory_make(factory, nullptr);
  ASSERT_NE(element, nullptr) << factory;
  pmf_object_ref_sink(element);
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), property);
  EXPECT_NE(pspec, nullptr) << factory << " " << property;
  if (pspec) {
    EXPECT_EQ((pspec->flags & G_PARAM_READWRITE) == G_PARAM_READWRITE, true) << property;
    EXPECT_EQ((pspec->flags & PMF_PARAM_CONTROLLABLE) != 0, controllable) << property;
    gchar *shown = g_strdup_value_contents(g_param_spec_get_default_value(pspec));
    EXPECT_EQ(std::string(shown), default_value) << factory << " " << property;
    g_free(shown);
  }
  EXPECT_EQ(pmf_element_set_state(element, PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS) << factory;
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_object_unref(element);
}

}  // namespace pmf::test
