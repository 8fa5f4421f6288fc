// Checks of what plug-in modules register, read from the registry: a module's record, its
// factories and ranks, and elements whose processing is not built yet.
#pragma once

#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace pmf::test {

// What the descriptor of module |name| says.
struct ModuleRecord {
  const char *name;
  const char *description;
  const char *version;
  const char *source;
  const char *package;
  const char *release;
};

inline void expect_module(const ModuleRecord &record) {
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), record.name);
  ASSERT_NE(plugin, nullptr) << record.name;
  EXPECT_STREQ(pmf_plugin_get_description(plugin), record.description);
  EXPECT_STREQ(pmf_plugin_get_version(plugin), record.version);
  EXPECT_STREQ(pmf_plugin_get_license(plugin), "LGPL");
  EXPECT_STREQ(pmf_plugin_get_source(plugin), record.source);
  EXPECT_STREQ(pmf_plugin_get_package(plugin), record.package);
  EXPECT_STREQ(pmf_plugin_get_release_date_string(plugin), record.release);
  pmf_object_unref(plugin);
}

// The factory |name| is registered by |module| with |rank|.
inline void expect_factory(const char *name, guint rank, const char *module) {
  PmfElementFactory *factory = pmf_element_factory_find(name);
  ASSERT_NE(factory, nullptr) << name;
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), rank) << name;
  EXPECT_STREQ(pmf_plugin_feature_get_plugin_name(PMF_PLUGIN_FEATURE(factory)), module) << name;
  pmf_object_unref(factory);
}

// The module |name| is registered with |description| under |license| (expect_module checks
// the rest of the record of an LGPL module).
inline void expect_module_license(const char *name, const char *description, const char *license) {
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), name);
  ASSERT_NE(plugin, nullptr) << name;
  EXPECT_STREQ(pmf_plugin_get_description(plugin), description);
  EXPECT_STREQ(pmf_plugin_get_license(plugin), license);
  pmf_object_unref(plugin);
}

// As expect_factory, and the factory's long name, classification and description.
inline void expect_factory_details(const char *name, guint rank, const char *module,
                                   const char *longname, const char *klass,
                                   const char *description) {
  expect_factory(name, rank, module);
  PmfElementFactory *factory = pmf_element_factory_find(name);
  ASSERT_NE(factory, nullptr) << name;
  EXPECT_STREQ(pmf_element_factory_get_longname(factory), longname);
  EXPECT_STREQ(pmf_element_factory_get_klass(factory), klass);
  EXPECT_STREQ(pmf_element_factory_get_description(factory), description);
  pmf_object_unref(factory);
}

// An element of |name| has the always pads |pads| (by default a "sink" and a "src" pad), and its
// first state change fails with a CORE NOT_IMPLEMENTED error whose text names it.
inline void expect_unbuilt(const char *name,
                           std::initializer_list<const char *> pads = {"sink", "src"}) {
  PmfElement *element = pmf_element_factory_make(name, NULL);
  ASSERT_NE(element, nullptr) << name;
  pmf_object_ref_sink(element);
  for (const char *pad_name : pads) {
    PmfPad *pad = pmf_element_get_static_pad(element, pad_name);
    EXPECT_NE(pad, nullptr) << name << " " << pad_name;
    if (pad)
      pmf_object_unref(pad);
  }
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(element, bus);
  EXPECT_EQ(pmf_element_set_state(element, PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE) << name;
  bool named = false;
  while (PmfMessage *message = pmf_bus_pop(bus)) {
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
      GError *error = nullptr;
      pmf_message_parse_error(message, &error, NULL);
      EXPECT_EQ(error->domain, PMF_CORE_ERROR);
      EXPECT_EQ(error->code, PMF_CORE_ERROR_NOT_IMPLEMENTED);
      named =
          std::string(error->message).find(std::string("\"") + name + "\"") != std::string::npos;
      g_error_free(error);
    }
    pmf_message_unref(message);
  }
  EXPECT_TRUE(named) << name;
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_element_set_bus(element, NULL);
  pmf_object_unref(bus);
  pmf_object_unref(element);
}

// The element factories of |module|, in the order the module registered them, are |names|.
inline void expect_factory_order(const char *module, std::initializer_list<const char *> names) {
  GList *features = pmf_registry_get_feature_list_by_plugin(pmf_registry_get_default(), module);
  std::vector<std::string> registered;
  for (GList *l = features; l; l = l->next) {
    if (PMF_IS_ELEMENT_FACTORY(l->data))
      registered.emplace_back(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(l->data)));
  }
  pmf_plugin_feature_list_free(features);
  EXPECT_EQ(registered, std::vector<std::string>(names.begin(), names.end())) << module;
}

// Gives every decoder of the registry's modules rank none, for the rest of the process, so that
// elements that pick decoders by rank see only those a test registers afterwards.
inline void hide_registry_decoders() {
  GList *decoders =
      pmf_element_factory_list_get_elements(PMF_ELEMENT_FACTORY_TYPE_DECODER, PMF_RANK_NONE);
  for (GList *l = decoders; l; l = l->next)
    pmf_plugin_feature_set_rank(PMF_PLUGIN_FEATURE(l->data), PMF_RANK_NONE);
  pmf_plugin_feature_list_free(decoders);
}

}  // namespace pmf::test
