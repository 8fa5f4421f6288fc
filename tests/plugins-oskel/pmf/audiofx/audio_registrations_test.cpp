// The registrations of the audio effect, ReplayGain, pitch and tempo modules through the
// registry: each module registers its factories in its order at rank 0 with its description,
// version and package; the elements that are built start, the others fail their first state
// change.
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pmf::audiofx::test {
namespace {

// One row of expectations per module. The name serves both as the registry's lookup key and as the
// test case's suffix, so it must be unique and hold only characters googletest accepts there.
struct Module {
  const char *name;
  const char *description;
  const char *version;
  const char *package;
  std::vector<std::string> factories;  // in registration order
  // Subset of the factories expected to reach READY; a name listed above but left out here is
  // expected to fail that change instead.
  std::vector<std::string> built;
};

const Module kModules[] = {
    {"audiofx",
     "Audio effects plugin",
     "0.10.30.1",
     "Plumora Oskel",
     {"audiopanorama", "audioinvert", "audiokaraoke", "audioamplify", "audiodynamic",
      "audiocheblimit", "audiochebband", "audioiirfilter", "audiowsinclimit", "audiowsincband",
      "audiofirfilter", "audioecho"},
     {"audiopanorama", "audioinvert", "audiokaraoke", "audioamplify", "audiodynamic",
      "audiocheblimit", "audiochebband", "audioiirfilter", "audiowsinclimit", "audiowsincband",
      "audiofirfilter", "audioecho"}},
    {"replaygain",
     "ReplayGain volume normalization",
     "0.10.30.1",
     "Plumora Oskel",
     {"rganalysis", "rglimiter", "rgvolume"},
     {"rganalysis", "rglimiter", "rgvolume"}},
    {"soundtouch",
     "Audio Pitch Controller & BPM Detection",
     "0.10.22.1",
     "Plumora Teskor",
     {"pitch", "bpmdetect"},
     {"pitch", "bpmdetect"}},
    {"scaletempo",
     "Scale audio tempo in sync with playback rate",
     "0.10.22.1",
     "Plumora",
     {"scaletempo"},
     {"scaletempo"}},
};

class AudioModule : public testing::TestWithParam<Module> {};

TEST_P(AudioModule, FactoriesInOrderAndTheirFirstStateChange) {
  const Module &module = GetParam();
  // The lookup hands over a reference, given back only after the string comparisons, as those read
  // text through the plugin.
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), module.name);
  ASSERT_NE(plugin, nullptr) << module.name;
  EXPECT_STREQ(pmf_plugin_get_description(plugin), module.description);
  EXPECT_STREQ(pmf_plugin_get_version(plugin), module.version);
  EXPECT_STREQ(pmf_plugin_get_package(plugin), module.package);
  EXPECT_STREQ(pmf_plugin_get_license(plugin), "LGPL");
  pmf_object_unref(plugin);

  GList *features =
      pmf_registry_get_feature_list_by_plugin(pmf_registry_get_default(), module.name);
  std::vector<std::string> names;
  // Names are copied into strings, so they outlive the feature list freed below.
  for (GList *l = features; l; l = l->next)
    names.push_back(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(l->data)));
  pmf_plugin_feature_list_free(features);
  // Comparing whole vectors catches a missing, extra or repeated factory as well as a changed
  // order: rgvolume ahead of rglimiter would fail the replaygain row.
  EXPECT_EQ(names, module.factories);

  for (const std::string &name : module.factories) {
    PmfElementFactory *factory = pmf_element_factory_find(name.c_str());
    ASSERT_NE(factory, nullptr) << name;
    EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), 0u) << name;
    // Creation must succeed for each listed factory, built or not; the two kinds part only at the
    // state change.
    PmfElement *element = pmf_element_factory_create(factory, nullptr);
    ASSERT_NE(element, nullptr) << name;
    const bool built =
        std::find(module.built.begin(), module.built.end(), name) != module.built.end();
    // A new element starts in NULL, so asking for READY is its first state change.
    EXPECT_EQ(pmf_element_set_state(element, PMF_STATE_READY),
              built ? PMF_STATE_CHANGE_SUCCESS : PMF_STATE_CHANGE_FAILURE)
        << name;
    // Taken back to NULL whatever the result was, before the reference is dropped, so that no
    // element is disposed of while in READY.
    pmf_element_set_state(element, PMF_STATE_NULL);
    pmf_object_unref(element);
    pmf_object_unref(factory);
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, AudioModule, testing::ValuesIn(kModules),
                         [](const testing::TestParamInfo<Module> &param_info) {
                           // Gives cases names such as
                           // Modules/AudioModule.FactoriesInOrderAndTheirFirstStateChange/replaygain
                           // in place of an index.
                           return std::string(param_info.param.name);
                         });

}  // namespace
}  // namespace pmf::audiofx::test
