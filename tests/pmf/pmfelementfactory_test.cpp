// Element factories of a module loaded into the test process: details, lists by kind and
// rank, caps filters, making elements, URIs and registration conflicts.

#include "tests/support/pmf_test_log.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The two literals are joined at compile time, so the directory macro must expand to a string
// literal.
constexpr const char *kModule = PMF_TEST_GOOD_PLUGIN_DIR "/libpmftestelements.so";

// Takes over the list and frees it, so a caller must not use the list afterwards. The names are
// copied into the set first. A set has no order of its own to report; tests that check the order
// cannot use this.
std::set<std::string> names_of(GList *features) {
  std::set<std::string> names;
  for (GList *item = features; item; item = item->next)
    names.insert(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(item->data)));
  pmf_plugin_feature_list_free(features);
  return names;
}

// Only the test module's factories, so that modules of the build tree do not matter.
std::set<std::string> test_names(std::set<std::string> names) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "testdecoder" gives 0 and is kept, "appdecoder" gives npos and is dropped.
  std::set<std::string> own;
  for (const std::string &name : names) {
    if (name.rfind("test", 0) == 0)
      own.insert(name);
  }
  return own;
}

class ElementFactoryTest : public testing::Test {
 protected:
  // Runs once per suite, and again for the parameterised suite derived from this one. Loading the
  // module twice is fine, since the second load returns the same plug-in.
  static void SetUpTestSuite() {
    GError *error = nullptr;
    PmfPlugin *plugin = pmf_plugin_load_file(kModule, &error);
    ASSERT_NE(plugin, nullptr) << (error ? error->message : "");
    // The factories stay registered without this reference, and the tests find them by name.
    pmf_object_unref(plugin);
  }
};

TEST_F(ElementFactoryTest, KeepsWhatTheElementClassSays) {
  PmfElementFactory *factory = pmf_element_factory_find("testdecoder");
  ASSERT_NE(factory, nullptr);
  EXPECT_STREQ(pmf_element_factory_get_longname(factory), "Test decoder");
  EXPECT_STREQ(pmf_element_factory_get_klass(factory), "Codec/Decoder/Audio");
  EXPECT_STREQ(pmf_element_factory_get_description(factory), "For the tests");
  EXPECT_STREQ(pmf_element_factory_get_author(factory), "Plumora developers");
  // The braces turn the enum value into a guint, so both sides of the comparison have the same
  // type.
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), guint{PMF_RANK_SECONDARY});
  EXPECT_STREQ(pmf_plugin_feature_get_plugin_name(PMF_PLUGIN_FEATURE(factory)), "testelements");
  ASSERT_EQ(pmf_element_factory_get_num_pad_templates(factory), 2u);
  // Points into the factory's own list, so it is not freed. The count was asserted above, so the
  // list has a first entry, and that one is the sink template.
  auto *sink = static_cast<PmfStaticPadTemplate *>(
      pmf_element_factory_get_static_pad_templates(factory)->data);
  EXPECT_STREQ(sink->name_template, "sink");
  EXPECT_EQ(sink->direction, PMF_PAD_SINK);
  // A factory whose elements handle no URIs reports an unknown type, null protocols and no
  // interface. The second factory below is the opposite case.
  EXPECT_EQ(pmf_element_factory_get_uri_type(factory), PMF_URI_UNKNOWN);
  EXPECT_EQ(pmf_element_factory_get_uri_protocols(factory), nullptr);
  EXPECT_FALSE(pmf_element_factory_has_interface(factory, "PmfURIHandler"));
  pmf_object_unref(factory);

  factory = pmf_element_factory_find("testurisrc");
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(pmf_element_factory_get_uri_type(factory), PMF_URI_SRC);
  // Asserted because the next check reads the first entry of the array.
  ASSERT_NE(pmf_element_factory_get_uri_protocols(factory), nullptr);
  EXPECT_STREQ(pmf_element_factory_get_uri_protocols(factory)[0], "testproto");
  EXPECT_TRUE(pmf_element_factory_has_interface(factory, "PmfURIHandler"));
  pmf_object_unref(factory);
}

TEST_F(ElementFactoryTest, MakesElementsThatKnowTheirFactory) {
  PmfElement *element = pmf_element_factory_make("testdecoder", "dec");
  ASSERT_NE(element, nullptr);
  // A new element is floating. Sinking it makes the test its owner, so that the unref below frees
  // it.
  pmf_object_ref_sink(element);
  gchar *name = pmf_object_get_name(PMF_OBJECT(element));
  EXPECT_STREQ(name, "dec");
  g_free(name);
  // The factory is borrowed from the element: it is not released here and is not used after the
  // element is gone.
  PmfElementFactory *factory = pmf_element_get_factory(element);
  ASSERT_NE(factory, nullptr);
  EXPECT_STREQ(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(factory)), "testdecoder");
  EXPECT_EQ(pmf_element_factory_get_element_type(factory), G_OBJECT_TYPE(element));
  pmf_object_unref(element);

  // Without a name the element gets a default one.
  element = pmf_element_factory_make("testparser", nullptr);
  ASSERT_NE(element, nullptr);
  pmf_object_ref_sink(element);
  EXPECT_NE(PMF_OBJECT_NAME(element), nullptr);
  pmf_object_unref(element);

  // An unknown factory name gives null.
  EXPECT_EQ(pmf_element_factory_make("no-such-factory", nullptr), nullptr);
}

// One row of the table: the kinds asked for, the lowest rank accepted and the test factories that
// should be left. The label becomes the name of the test.
struct KindCase {
  const char *label;
  PmfElementFactoryListType type;
  PmfRank minrank;
  std::set<std::string> expected;
};

class ElementFactoryKindTest : public ElementFactoryTest,
                               public testing::WithParamInterface<KindCase> {};

TEST_P(ElementFactoryKindTest, ListsFactoriesOfTheKindAndRank) {
  const KindCase &c = GetParam();
  // The list goes straight to names_of, which frees it, and factories of other modules are then
  // filtered out.
  EXPECT_EQ(test_names(names_of(pmf_element_factory_list_get_elements(c.type, c.minrank))),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ElementFactoryKindTest,
    testing::Values(
        KindCase{"decoders", PMF_ELEMENT_FACTORY_TYPE_DECODER, PMF_RANK_NONE, {"testdecoder"}},
        KindCase{"decodable",
                 PMF_ELEMENT_FACTORY_TYPE_DECODABLE,
                 PMF_RANK_NONE,
                 {"testdecoder", "testparser"}},
        KindCase{"decodable of marginal rank",
                 PMF_ELEMENT_FACTORY_TYPE_DECODABLE,
                 PMF_RANK_MARGINAL,
                 {"testdecoder"}},
        KindCase{
            "above the decoder's rank", PMF_ELEMENT_FACTORY_TYPE_DECODABLE, PMF_RANK_PRIMARY, {}},
        KindCase{"video sinks",
                 PMF_ELEMENT_FACTORY_TYPE_SINK | PMF_ELEMENT_FACTORY_TYPE_MEDIA_VIDEO,
                 PMF_RANK_NONE,
                 {"testvideosink"}},
        KindCase{"audio sinks",
                 PMF_ELEMENT_FACTORY_TYPE_SINK | PMF_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO,
                 PMF_RANK_NONE,
                 {}},
        KindCase{"sources", PMF_ELEMENT_FACTORY_TYPE_SRC, PMF_RANK_NONE, {"testurisrc"}},
        KindCase{"demuxers are not muxers", PMF_ELEMENT_FACTORY_TYPE_MUXER, PMF_RANK_NONE, {}},
        KindCase{"audio of any kind",
                 PMF_ELEMENT_FACTORY_TYPE_ANY | PMF_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO,
                 PMF_RANK_NONE,
                 {"testdecoder", "testparser"}}),
    [](const testing::TestParamInfo<KindCase> &param) {
      // GoogleTest allows just letters, digits and underscores in these names, so "above the
      // decoder's rank" becomes "above_the_decoder_s_rank". Labels must still differ after the
      // replacement.
      std::string name = param.param.label;
      for (char &c : name) {
        if (!g_ascii_isalnum(c))
          c = '_';
      }
      return name;
    });

struct FilterCase {
  const char *caps;
  PmfPadDirection direction;
  gboolean subsetonly;
  std::set<std::string> expected;
};

TEST_F(ElementFactoryTest, FiltersByTheCapsOfTheirTemplates) {
  // Without subsetonly it is enough that the caps overlap a template: rates 50 to 200 match,
  // although the template does not cover them all. With subsetonly the whole range must fit, so 50
  // to 200 finds nothing while 50 to 60 does. The direction picks which templates are compared, so
  // the same rate of 50 finds other factories for source pads.
  const FilterCase cases[] = {
      {"audio/x-test, rate=(int)440", PMF_PAD_SINK, FALSE, {}},
      {"audio/x-other", PMF_PAD_SINK, FALSE, {}},
      {"audio/x-test, rate=(int)50", PMF_PAD_SINK, FALSE, {"testdecoder", "testparser"}},
      {"audio/x-test, rate=(int)[ 50, 200 ]", PMF_PAD_SINK, FALSE, {"testdecoder", "testparser"}},
      {"audio/x-test, rate=(int)[ 50, 200 ]", PMF_PAD_SINK, TRUE, {}},
      {"audio/x-test, rate=(int)[ 50, 60 ]", PMF_PAD_SINK, TRUE, {"testdecoder", "testparser"}},
      {"audio/x-test, rate=(int)50", PMF_PAD_SRC, FALSE, {"testurisrc"}},
      {"video/x-raw-yuv", PMF_PAD_SINK, FALSE, {"testvideosink"}},
  };
  // One list serves all the cases: filtering leaves it intact and returns a new list, which
  // names_of frees. This one is freed after the loop.
  GList *all = pmf_element_factory_list_get_elements(PMF_ELEMENT_FACTORY_TYPE_ANY, PMF_RANK_NONE);
  for (const FilterCase &c : cases) {
    SCOPED_TRACE(c.caps);
    PmfCaps *caps = pmf_caps_from_string(c.caps);
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(
        test_names(names_of(pmf_element_factory_list_filter(all, caps, c.direction, c.subsetonly))),
        c.expected);
    pmf_caps_unref(caps);
  }
  pmf_plugin_feature_list_free(all);
}

TEST_F(ElementFactoryTest, SortsByRankThenName) {
  GList *list = pmf_element_factory_list_get_elements(PMF_ELEMENT_FACTORY_TYPE_ANY, PMF_RANK_NONE);
  // Sorting relinks the list and may put another node first, so the returned head has to replace
  // the old one.
  list = g_list_sort(list, pmf_plugin_feature_rank_compare_func);
  std::vector<std::string> order;
  for (GList *item = list; item; item = item->next) {
    // Picks the test factories by prefix as test_names does, but into a vector, because a set
    // would sort them by name and hide the order being checked.
    std::string name = pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(item->data));
    if (name.rfind("test", 0) == 0)
      order.push_back(name);
  }
  pmf_plugin_feature_list_free(list);
  // Higher ranks come first. By name alone "testdecoder" would lead and "testparser" would be
  // second, so the places of "testurisrc" and "testparser" show that rank goes before name.
  EXPECT_EQ(order,
            (std::vector<std::string>{"testurisrc", "testdecoder", "testvideosink", "testparser"}));
}

TEST_F(ElementFactoryTest, MakesElementsFromURIs) {
  EXPECT_TRUE(pmf_uri_protocol_is_supported(PMF_URI_SRC, "testproto"));
  // The case of the protocol does not matter, but the direction does: the same protocol is unknown
  // for sinks.
  EXPECT_TRUE(pmf_uri_protocol_is_supported(PMF_URI_SRC, "TESTPROTO"));
  EXPECT_FALSE(pmf_uri_protocol_is_supported(PMF_URI_SINK, "testproto"));
  EXPECT_FALSE(pmf_uri_protocol_is_supported(PMF_URI_SRC, "otherproto"));

  PmfElement *element = pmf_element_make_from_uri(PMF_URI_SRC, "testproto://there", "source");
  ASSERT_NE(element, nullptr);
  // The element comes back floating, as from the factory, so the caller has to sink it to own it.
  EXPECT_TRUE(PMF_OBJECT_IS_FLOATING(element));
  pmf_object_ref_sink(element);
  EXPECT_STREQ(pmf_uri_handler_get_uri(PMF_URI_HANDLER(element)), "testproto://there");
  EXPECT_STREQ(PMF_OBJECT_NAME(element), "source");
  pmf_object_unref(element);

  // The protocol is supported, as checked above, so it is this particular URI that makes the call
  // return null.
  EXPECT_EQ(pmf_element_make_from_uri(PMF_URI_SRC, "testproto://refuse-me", nullptr), nullptr);
  EXPECT_EQ(pmf_element_make_from_uri(PMF_URI_SINK, "testproto://there", nullptr), nullptr);
  EXPECT_EQ(pmf_element_make_from_uri(PMF_URI_SRC, "not a uri", nullptr), nullptr);
}

TEST_F(ElementFactoryTest, RegistersApplicationElementsAndRefusesClashes) {
  PmfRegistry *registry = pmf_registry_get_default();
  // Kept to see that the registry changes this number when a feature is added, so that holders of
  // an older list can tell it is out of date.
  guint32 cookie = pmf_registry_get_feature_list_cookie(registry);
  int added = 0;
  gulong handler = g_signal_connect(
      registry, "feature-added",
      G_CALLBACK(+[](PmfRegistry *, PmfPluginFeature *, int *count) { ++*count; }), &added);
  // The type can be found by name because the fixture has loaded the module that registers it.
  GType decoder = g_type_from_name("PmfTestDecoder");
  ASSERT_NE(decoder, G_TYPE_INVALID);

  // A null plug-in registers the element for the application itself, which is why the factory has
  // no plug-in name further down.
  ASSERT_TRUE(pmf_element_register(nullptr, "appdecoder", PMF_RANK_NONE, decoder));
  EXPECT_EQ(added, 1);
  EXPECT_NE(pmf_registry_get_feature_list_cookie(registry), cookie);
  // Again with the same type: only the rank changes.
  EXPECT_TRUE(pmf_element_register(nullptr, "appdecoder", PMF_RANK_PRIMARY, decoder));
  // Still one: the existing factory is updated in place, so no second "feature-added" is sent.
  EXPECT_EQ(added, 1);
  PmfElementFactory *factory = pmf_element_factory_find("appdecoder");
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), guint{PMF_RANK_PRIMARY});
  EXPECT_EQ(pmf_plugin_feature_get_plugin_name(PMF_PLUGIN_FEATURE(factory)), nullptr);

  // Another type under a taken name, or a plug-in's name taken by the application.
  PMF_EXPECT_WARNING(EXPECT_FALSE(pmf_element_register(nullptr, "appdecoder", PMF_RANK_NONE,
                                                       g_type_from_name("PmfTestParser"))));
  // The type is the right one for this name, but the name belongs to the plug-in, so the
  // application is refused. The next call fails harder, with a critical, because its type is no
  // element type.
  PMF_EXPECT_WARNING(
      EXPECT_FALSE(pmf_element_register(nullptr, "testdecoder", PMF_RANK_NONE, decoder)));
  PMF_EXPECT_CRITICAL(
      EXPECT_FALSE(pmf_element_register(nullptr, "notanelement", PMF_RANK_NONE, G_TYPE_OBJECT)));

  // The registry outlives the test while the counter is a local variable, so the handler must not
  // stay connected.
  g_signal_handler_disconnect(registry, handler);
  // Takes the application's factory out again so that later tests find the registry as before. The
  // test's own reference keeps the factory valid until the unref below.
  pmf_registry_remove_feature(registry, PMF_PLUGIN_FEATURE(factory));
  EXPECT_EQ(pmf_element_factory_find("appdecoder"), nullptr);
  pmf_object_unref(factory);
}

TEST_F(ElementFactoryTest, FeatureFilterStopsAtTheFirstMatchWhenAsked) {
  auto is_test_factory = +[](PmfPluginFeature *feature, gpointer) -> gboolean {
    // The type is checked first because the filter is offered other kinds of features too.
    // g_strcmp0 copes with the null plug-in name of features that the application registered.
    return PMF_IS_ELEMENT_FACTORY(feature) &&
           g_strcmp0(pmf_plugin_feature_get_plugin_name(feature), "testelements") == 0;
  };
  PmfRegistry *registry = pmf_registry_get_default();
  // Stopping at the first match leaves one feature, but which one is not fixed, so just the count
  // is checked.
  EXPECT_EQ(names_of(pmf_registry_feature_filter(registry, is_test_factory, TRUE, nullptr)).size(),
            1u);
  EXPECT_EQ(names_of(pmf_registry_feature_filter(registry, is_test_factory, FALSE, nullptr)),
            (std::set<std::string>{"testdecoder", "testparser", "testurisrc", "testvideosink"}));
  EXPECT_EQ(names_of(pmf_registry_get_feature_list_by_plugin(registry, "testelements")).size(), 4u);
}

TEST_F(ElementFactoryTest, LoadingTheModuleAgainGivesTheSamePlugin) {
  PmfPlugin *again = pmf_plugin_load_file(kModule, nullptr);
  ASSERT_NE(again, nullptr);
  PmfPlugin *by_name = pmf_plugin_load_by_name("testelements");
  // Both ways of loading give the same object, each with a reference of its own, hence the two
  // unrefs at the end.
  EXPECT_EQ(again, by_name);
  EXPECT_TRUE(pmf_plugin_is_loaded(again));
  EXPECT_STREQ(pmf_plugin_get_release_date_string(again), "2012-01-13T18:59Z");
  // The plug-in keeps the path it was loaded from, spelled exactly as it was passed in.
  EXPECT_STREQ(pmf_plugin_get_filename(again), kModule);
  pmf_object_unref(by_name);
  pmf_object_unref(again);
}

// Uses no fixture, because these loads do not depend on the test module. The file that does not
// exist and the files that are no plug-ins are reported with the same error code.
TEST(PluginLoadTest, RefusesModulesThatAreNoPlugins) {
  const struct {
    const char *file;
    PmfPluginError code;
  } cases[] = {
      {PMF_TEST_FAILING_PLUGIN_DIR "/libpmfbaddesc.so", PMF_PLUGIN_ERROR_MODULE},
      {PMF_TEST_FAILING_PLUGIN_DIR "/no-such-module.so", PMF_PLUGIN_ERROR_MODULE},
      {PMF_TEST_PROBE, PMF_PLUGIN_ERROR_MODULE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    // Starts as null for each file, as GLib requires of an error that is passed in to be set.
    GError *error = nullptr;
    EXPECT_EQ(pmf_plugin_load_file(c.file, &error), nullptr);
    // Asserted because the next check reads the message and the error is then freed.
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(g_error_matches(error, PMF_PLUGIN_ERROR, c.code)) << error->message;
    g_error_free(error);
  }
}

}  // namespace
