// The coreelements module, loaded from its file: its descriptor, the seventeen factories with
// their ranks and element types, and the elements' debug categories.

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

namespace {

// The module is loaded once, from the path in PMF_TEST_CORE_ELEMENTS_MODULE, and the tests share
// the plugin through a static pointer. One test reads the descriptor from that pointer. The others
// go by name: each factory and each debug category is looked up globally, so they rely on the load
// having happened first. This table drives the factory test, where a row's name is the lookup key
// and its rank and type name are the expected values, so a new element needs a row here to be
// checked.
struct Row {
  const char *name;
  guint rank;
  const char *type_name;
};

// In the module's table order.
constexpr Row kRows[] = {
    {"capsfilter", PMF_RANK_NONE, "PmfCapsFilter"},
    {"fakesrc", PMF_RANK_NONE, "PmfFakeSrc"},
    {"fakesink", PMF_RANK_NONE, "PmfFakeSink"},
    {"fdsrc", PMF_RANK_NONE, "PmfFdSrc"},
    {"fdsink", PMF_RANK_NONE, "PmfFdSink"},
    {"filesrc", PMF_RANK_PRIMARY, "PmfFileSrc"},
    {"funnel", PMF_RANK_NONE, "PmfFunnel"},
    {"identity", PMF_RANK_NONE, "PmfIdentity"},
    {"input-selector", PMF_RANK_NONE, "PmfInputSelector"},
    {"output-selector", PMF_RANK_NONE, "PmfOutputSelector"},
    {"queue", PMF_RANK_NONE, "PmfQueue"},
    {"queue2", PMF_RANK_NONE, "PmfQueue2"},
    {"filesink", PMF_RANK_PRIMARY, "PmfFileSink"},
    {"tee", PMF_RANK_NONE, "PmfTee"},
    {"typefind", PMF_RANK_NONE, "PmfTypeFindElement"},
    {"multiqueue", PMF_RANK_NONE, "PmfMultiQueue"},
    {"valve", PMF_RANK_NONE, "PmfValve"},
};

class CoreElementsTest : public testing::Test {
 protected:
  // Googletest calls this once, before the first test of the suite. The loader's message goes into
  // the failure text, with an empty string when no error was set.
  static void SetUpTestSuite() {
    GError *error = nullptr;
    plugin_ = pmf_plugin_load_file(PMF_TEST_CORE_ELEMENTS_MODULE, &error);
    ASSERT_TRUE(plugin_) << (error ? error->message : "");
  }
  // Gives back the reference from the load. The pointer is still null when the load failed, hence
  // the check.
  static void TearDownTestSuite() {
    if (plugin_)
      pmf_object_unref(plugin_);
  }
  static PmfPlugin *plugin_;
};

// Starts null, so that the teardown can tell whether a plugin was ever loaded.
PmfPlugin *CoreElementsTest::plugin_ = nullptr;

TEST_F(CoreElementsTest, DescribesItselfAsTheCoreElements) {
  EXPECT_STREQ(pmf_plugin_get_name(plugin_), "coreelements");
  EXPECT_STREQ(pmf_plugin_get_description(plugin_), "standard Plumora elements");
  EXPECT_STREQ(pmf_plugin_get_version(plugin_), "0.10.35.1");
  EXPECT_STREQ(pmf_plugin_get_license(plugin_), "LGPL");
  EXPECT_STREQ(pmf_plugin_get_source(plugin_), "plumora");
  EXPECT_STREQ(pmf_plugin_get_package(plugin_), "Plumora");
  EXPECT_STREQ(pmf_plugin_get_release_date_string(plugin_), "2012-01-13T18:59Z");
}

// Works from the table towards the module: each listed name must be found.
TEST_F(CoreElementsTest, RegistersFileSourceAndSinkAsPrimaryAndTheRestAtRankNone) {
  for (const Row &row : kRows) {
    pmf::ObjectRef<PmfElementFactory> factory(pmf::kAdopt, pmf_element_factory_find(row.name));
    // Stops the test here, since the checks below need a factory to read from.
    ASSERT_TRUE(factory) << row.name;
    PmfPluginFeature *feature = PMF_PLUGIN_FEATURE(factory.get());
    // Ties the factory to this module: an element of the same name from another plugin would fail
    // here.
    EXPECT_STREQ(pmf_plugin_feature_get_plugin_name(feature), "coreelements") << row.name;
    EXPECT_EQ(pmf_plugin_feature_get_rank(feature), row.rank) << row.name;
    // The type is compared by its registered name, so the test needs none of the elements'
    // headers.
    EXPECT_STREQ(g_type_name(pmf_element_factory_get_element_type(factory.get())), row.type_name)
        << row.name;
  }
}

// Loading the module creates every element's category, before any element is made.
TEST_F(CoreElementsTest, CreatesTheElementsDebugCategoriesWhenLoaded) {
  struct Category {
    const char *name;
    const char *description;
  };
  constexpr Category kCategories[] = {
      {"capsfilter", "caps filter element"},
      {"fakesrc", "fake source element"},
      {"fakesink", "fake sink element"},
      {"fdsrc", "file descriptor source element"},
      {"fdsink", "file descriptor sink element"},
      {"filesrc", "file source element"},
      {"funnel", "funnel element"},
      {"identity", "identity element"},
      {"input-selector", "input selector element"},
      {"output-selector", "output selector element"},
      {"queue", "Simple data queue"},
      {"queue2", "Queue element with buffering"},
      {"filesink", "file sink element"},
      {"tee", "tee element"},
      {"typefind", "type finding element"},
      {"multiqueue", "multiqueue element"},
      {"valve", "valve element"},
  };
  for (const Category &c : kCategories) {
    PmfDebugCategory *category = _pmf_debug_get_category(c.name);
    // A category that does not exist ends the test with its name, before its description is read.
    ASSERT_NE(category, nullptr) << c.name;
    EXPECT_STREQ(pmf_debug_category_get_description(category), c.description) << c.name;
  }
}

}  // namespace
