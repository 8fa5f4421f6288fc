// Building graphs from descriptions: which elements, properties, bins and links each construct
// makes, the partial graphs and errors of faulty descriptions, delayed links from pads that
// appear later, ghost pads of bins made from descriptions, and a pipeline that runs.

#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_registry.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ElementRef = pmf::ObjectRef<PmfElement>;
using PadRef = pmf::ObjectRef<PmfPad>;

// --- test elements: a demuxer whose pads appear later, and URI handlers -----------------------

PmfStaticPadTemplate demux_sink =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
// A "sometimes" template gives the element no pad when it is made, so a link from such a pad has
// to wait until add_demux_pad() creates one.
PmfStaticPadTemplate demux_src =
    PMF_STATIC_PAD_TEMPLATE("src_%s", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

void demux_class_init(gpointer klass, gpointer) noexcept {
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &demux_sink);
  pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(klass), &demux_src);
}

// The template is looked up in |klass|, the class passed in for the type being made.
// demux_class_init() has run by then, since GObject sets up a class before its first instance.
void demux_init(GTypeInstance *instance, gpointer klass) noexcept {
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(PMF_ELEMENT_CLASS(klass), "sink");
  pmf_element_add_pad(PMF_ELEMENT(instance), pmf_pad_new_from_template(templ, "sink"));
}

// "testdemux": an always "sink" pad and sometimes "src_%s" pads that the test adds.
GType demux_get_type() {
  // A type name can be registered only once in a process, so the result is kept in a static that
  // is initialised on the first call.
  static const GType type = g_type_register_static_simple(
      PMF_TYPE_ELEMENT, "ParseTestDemux", sizeof(PmfElementClass), demux_class_init,
      sizeof(PmfElement), demux_init, static_cast<GTypeFlags>(0));
  return type;
}

void add_demux_pad(PmfElement *demux, const gchar *name) {
  // The template is found under its literal name "src_%s", while the pad gets the full name, such
  // as "src_0". The tests look at the links right after this helper returns, so a delayed link has
  // to be made while the pad is being added.
  PmfPadTemplate *templ =
      pmf_element_class_get_pad_template(PMF_ELEMENT_GET_CLASS(demux), "src_%s");
  ASSERT_TRUE(pmf_element_add_pad(demux, pmf_pad_new_from_template(templ, name)));
}

// The interface's get_type takes no argument that could tell a source from a sink, so the answer
// is fixed at compile time, with one function for each URI type.
template <PmfURIType kType>
PmfURIType uri_type() noexcept {
  return kType;
}

gchar **uri_protocols() noexcept {
  // The list ends with a null pointer and lives as long as the process. The cast only fits the
  // interface's signature: the strings are literals and must not be written to or freed.
  static const gchar *protocols[] = {"testuri", nullptr};
  return const_cast<gchar **>(protocols);
}

const gchar *uri_get(PmfURIHandler *handler) noexcept {
  // The string still belongs to the object. It is good until the next uri_set() or the end of the
  // object, and is null before a URI has been set.
  return static_cast<const gchar *>(g_object_get_data(G_OBJECT(handler), "uri"));
}

gboolean uri_set(PmfURIHandler *handler, const gchar *uri) noexcept {
  // Storing under the same key frees the previous copy through g_free, so the URI can be set
  // repeatedly without a leak.
  g_object_set_data_full(G_OBJECT(handler), "uri", g_strdup(uri), g_free);
  return TRUE;
}

template <PmfURIType kType>
void uri_handler_init(gpointer iface, gpointer) noexcept {
  auto *handler = static_cast<PmfURIHandlerInterface *>(iface);
  handler->get_type = uri_type<kType>;
  handler->get_protocols = uri_protocols;
  handler->get_uri = uri_get;
  handler->set_uri = uri_set;
}

// A subclass of |parent| that handles "testuri://" URIs of |kType|.
template <PmfURIType kType>
GType uri_element_type(GType parent, const gchar *name) {
  // The subclass adds no fields of its own, so it takes over the parent's class and instance
  // sizes, which GObject does not allow a subclass to go below.
  GTypeQuery query;
  g_type_query(parent, &query);
  GType type =
      g_type_register_static_simple(parent, name, query.class_size, nullptr, query.instance_size,
                                    nullptr, static_cast<GTypeFlags>(0));
  // Each kType has its own copy of this static, so the source and sink types get different
  // interface set-up functions. The type itself is registered anew on every call, so the caller
  // has to call once for each name and keep the result.
  static const GInterfaceInfo info = {uri_handler_init<kType>, nullptr, nullptr};
  g_type_add_interface_static(type, PMF_TYPE_URI_HANDLER, &info);
  return type;
}

// "capsfilter": a pass-through filter with a "caps" property that the tests read back.
void capsfilter_set_property(GObject *object, guint, const GValue *value, GParamSpec *) noexcept {
  // The object keeps its own copy of the caps, and setting new ones releases the old. The property
  // id is ignored because this class installs a single property.
  g_object_set_data_full(object, "caps", g_value_dup_boxed(value),
                         reinterpret_cast<GDestroyNotify>(pmf_caps_unref));
}

void capsfilter_get_property(GObject *object, guint, GValue *value, GParamSpec *) noexcept {
  // The value receives its own copy or reference, so whoever reads the property has to release
  // what it gets. Before any caps are set it is null.
  g_value_set_boxed(value, g_object_get_data(object, "caps"));
}

void capsfilter_class_init(gpointer klass, gpointer) noexcept {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  // The accessors have to be in place first: GObject refuses to install a readable or writable
  // property in a class that lacks the matching function.
  object_class->set_property = capsfilter_set_property;
  object_class->get_property = capsfilter_get_property;
  g_object_class_install_property(
      object_class, 1,
      g_param_spec_boxed("caps", "caps", "What may pass", PMF_TYPE_CAPS, G_PARAM_READWRITE));
}

GType capsfilter_get_type() {
  GTypeQuery query;
  g_type_query(pmf::test::test_filter_get_type(), &query);
  // Data handling is inherited from the test filter, and nothing in this class compares the caps
  // with the stream. They are only stored, so that a test can see what the parser set.
  static const GType type = g_type_register_static_simple(
      pmf::test::test_filter_get_type(), "ParseTestCapsFilter", query.class_size,
      capsfilter_class_init, query.instance_size, nullptr, static_cast<GTypeFlags>(0));
  return type;
}

class PmfParse : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Types register once per process, however often the suite is set up.
    static const GType uri_src =
        uri_element_type<PMF_URI_SRC>(pmf::test::test_src_get_type(), "ParseTestUriSrc");
    static const GType uri_sink =
        uri_element_type<PMF_URI_SINK>(pmf::test::test_sink_get_type(), "ParseTestUriSink");
    const struct {
      const gchar *name;
      GType type;
    } factories[] = {
        {"testsrc", pmf::test::test_src_get_type()},
        {"testfilter", pmf::test::test_filter_get_type()},
        {"checksink", pmf::test::test_sink_get_type()},
        {"testtee", pmf::test::test_tee_get_type()},
        {"testdemux", demux_get_type()},
        {"capsfilter", capsfilter_get_type()},
        {"testurisrc", uri_src},
        {"testurisink", uri_sink},
    };
    // The stand-in "capsfilter" replaces the core elements module of the build tree.
    pmf::test::forget_plugin("coreelements");
    for (const auto &factory : factories) {
      ASSERT_TRUE(pmf_element_register(nullptr, factory.name, PMF_RANK_NONE, factory.type));
    }
  }
};

// Takes over the floating reference pmf_parse_* hands out.
ElementRef adopt(PmfElement *element) {
  // A null result passes through as an empty reference, so callers can test it directly. Otherwise
  // sinking turns the floating reference into a real one, and the returned ElementRef owns exactly
  // that one.
  if (element)
    pmf_object_ref_sink(element);
  return ElementRef(pmf::kAdopt, element);
}

// Both members can be set at once: a faulty description may still give a partial graph, so an
// error does not imply an empty |top|.
struct Parsed {
  ElementRef top;
  pmf::GErrorPtr error;
};

Parsed launch(const char *description) {
  // GLib expects an error pointer to be null before a call that may fill it. Ownership of what
  // comes back passes to the GErrorPtr below.
  GError *error = nullptr;
  ElementRef top = adopt(pmf_parse_launch(description, &error));
  return {std::move(top), pmf::GErrorPtr(error)};
}

std::string name_of(gpointer object) {
  // The getter hands out a copy of the name, which the GCharPtr frees after it has been turned
  // into a string.
  pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT(object)));
  return name ? name.get() : "(unnamed)";
}

ElementRef child(PmfElement *top, const char *name) {
  // A description of a single element has no bin around it, so |top| itself is the only candidate.
  // It gets a new reference here, whereas the bin lookup below already returns one that is
  // adopted.
  if (!PMF_IS_BIN(top))
    return ElementRef(pmf::kNewRef, name_of(top) == name ? top : nullptr);
  return ElementRef(pmf::kAdopt, pmf_bin_get_by_name(PMF_BIN(top), name));
}

// "element.pad" of the pad at the far end of the link from |element_name|'s pad |pad_name|,
// through any ghost pads on the way; "(unlinked)" when there is none.
std::string peer_of(PmfElement *top, const char *element_name, const char *pad_name) {
  ElementRef element = child(top, element_name);
  if (!element)
    return std::string("(no element ") + element_name + ")";
  PadRef pad(pmf::kAdopt, pmf_element_get_static_pad(element.get(), pad_name));
  if (!pad)
    return std::string("(no pad ") + pad_name + ")";
  PadRef peer(pmf::kAdopt, pmf_pad_get_peer(pad.get()));
  // Each turn crosses one ghost pad: it steps to the pad on the proxy's other side and takes that
  // pad's peer. With "a ! ( f ) ! b", a.src meets the bin's ghost pad first and the loop goes on
  // to f.sink. Nested bins take more turns.
  while (peer && PMF_IS_PROXY_PAD(peer.get())) {
    PadRef other(pmf::kAdopt, PMF_PAD_CAST(pmf_proxy_pad_get_internal(PMF_PROXY_PAD(peer.get()))));
    peer.reset(other ? pmf_pad_get_peer(other.get()) : nullptr);
  }
  if (!peer)
    return "(unlinked)";
  ElementRef parent(pmf::kAdopt, pmf_pad_get_parent_element(peer.get()));
  return name_of(parent.get()) + "." + name_of(peer.get());
}

// --- the constructs --------------------------------------------------------------------------

struct GraphCase {
  const char *description;
  // "element.pad>element.pad" for each link that must exist.
  std::vector<const char *> links;
};

// Links are written from the source side, and peer_of() looks through ghost pads, so an expected
// link names the real elements even where it crosses a bin. Request pads taken without a name are
// expected to count up from src0.
const GraphCase kGraphCases[] = {
    {"testsrc name=a ! checksink name=b", {"a.src>b.sink"}},
    {"testsrc name=a ! testfilter name=f ! checksink name=b", {"a.src>f.sink", "f.src>b.sink"}},
    // References, named before or after the element, with and without pads.
    {"checksink name=b testsrc name=a ! b.", {"a.src>b.sink"}},
    {"testsrc name=a ! b.sink checksink name=b", {"a.src>b.sink"}},
    {"a. ! checksink name=b testsrc name=a", {"a.src>b.sink"}},
    {"a.src ! f. testsrc name=a testfilter name=f f. ! checksink name=b",
     {"a.src>f.sink", "f.src>b.sink"}},
    // Request pads, chosen or named.
    {"testsrc name=a ! testtee name=t t. ! checksink name=b t. ! checksink name=c",
     {"a.src>t.sink", "t.src0>b.sink", "t.src1>c.sink"}},
    {"testtee name=t ! checksink name=b t.src5 ! checksink name=c",
     {"t.src0>b.sink", "t.src5>c.sink"}},
    // Bins: linked through their first and last children, and references into them.
    {"testsrc name=a ! ( testfilter name=f ) ! checksink name=b", {"a.src>f.sink", "f.src>b.sink"}},
    {"bin.( name=inner testsrc name=a ) ( checksink name=b ) a. ! b.", {"a.src>b.sink"}},
    {"pipeline.( testsrc name=a ! checksink name=b )", {"a.src>b.sink"}},
    // URIs: a reader at the start of a chain, a writer elsewhere.
    {"testuri://in name=a ! testuri://out name=b", {"a.src>b.sink"}},
};

TEST_F(PmfParse, EachConstructMakesItsGraph) {
  for (const GraphCase &c : kGraphCases) {
    Parsed parsed = launch(c.description);
    ASSERT_TRUE(parsed.top) << c.description;
    // The message is streamed only if the check fails, which means that there is an error, so a
    // null error is not dereferenced here.
    EXPECT_EQ(parsed.error, nullptr) << c.description << ": " << parsed.error->message;
    for (const char *link : c.links) {
      const std::string text = link;
      // For "a.src>b.sink" the text before ">" is "a.src", which splits into element "a" and pad
      // "src". The text after it, "b.sink", is compared with peer_of() as a whole.
      const std::string from = text.substr(0, text.find('>'));
      const std::string element = from.substr(0, from.find('.'));
      const std::string pad = from.substr(from.find('.') + 1);
      EXPECT_EQ(peer_of(parsed.top.get(), element.c_str(), pad.c_str()),
                text.substr(text.find('>') + 1))
          << c.description << ": " << link;
    }
  }
}

TEST_F(PmfParse, TheTopIsAPipelineUnlessTheDescriptionHoldsOneElementOrBin) {
  Parsed pipeline = launch("testsrc ! checksink");
  EXPECT_TRUE(PMF_IS_PIPELINE(pipeline.top.get()));

  Parsed element = launch("testsrc name=a");
  ASSERT_TRUE(element.top);
  // Compares the exact type rather than asking for a kind, so an element wrapped in a bin would
  // fail. The same check on the bin below tells a plain bin from a pipeline.
  EXPECT_EQ(G_OBJECT_TYPE(element.top.get()), pmf::test::test_src_get_type());
  EXPECT_EQ(name_of(element.top.get()), "a");

  Parsed bin = launch("( testsrc ! checksink name=k )");
  ASSERT_TRUE(bin.top);
  EXPECT_EQ(G_OBJECT_TYPE(bin.top.get()), PMF_TYPE_BIN);
  EXPECT_TRUE(child(bin.top.get(), "k"));

  // What the calls hand out is floating, as a new element is, so that a bin can take it.
  PmfElement *floating = pmf_parse_launch("checksink", nullptr);
  ASSERT_NE(floating, nullptr);
  EXPECT_TRUE(g_object_is_floating(floating));
  ElementRef outer = adopt(pmf_bin_new(nullptr));
  // The outer bin takes over the floating reference, so the test does not release |floating|
  // itself.
  EXPECT_TRUE(pmf_bin_add(PMF_BIN(outer.get()), floating));
}

TEST_F(PmfParse, PropertiesAreTypedFromTheirSpecs) {
  Parsed parsed = launch(
      "testurisrc name=a num-buffers=7 is-live=yes buffer-size=0x10 ! "
      "testuri://out name=b");
  ASSERT_TRUE(parsed.top);
  EXPECT_EQ(parsed.error, nullptr);
  ElementRef a = child(parsed.top.get(), "a");
  gint num_buffers = 0;
  gboolean is_live = FALSE;
  guint buffer_size = 0;
  // g_object_get() writes through untyped pointers, so each variable must have the C type of its
  // property. The starting values differ from the expected ones, which shows up a property that
  // was not set: "yes" has to become TRUE and 0x10 has to become 16.
  g_object_get(a.get(), "num-buffers", &num_buffers, "is-live", &is_live, "buffer-size",
               &buffer_size, nullptr);
  EXPECT_EQ(num_buffers, 7);
  EXPECT_TRUE(is_live);
  EXPECT_EQ(buffer_size, 16u);
  ElementRef b = child(parsed.top.get(), "b");
  // No property names the URI in the description. The parser picked a sink that handles the
  // protocol and handed it the URI through uri_set().
  EXPECT_STREQ(pmf_uri_handler_get_uri(PMF_URI_HANDLER(b.get())), "testuri://out");
}

// The element |element_name|'s pad |pad_name| is linked to: the caps filter, |caps| that it
// lets through, and where the filter leads.
void expect_filtered_link(PmfElement *top, const char *element_name, const char *pad_name,
                          const char *caps, const char *leads_to) {
  ElementRef element = child(top, element_name);
  PadRef pad(pmf::kAdopt, pmf_element_get_static_pad(element.get(), pad_name));
  PadRef peer(pmf::kAdopt, pmf_pad_get_peer(pad.get()));
  // Ends this helper only; the calling test goes on. It also keeps the code below from asking a
  // missing peer for its parent.
  ASSERT_TRUE(peer) << element_name << "." << pad_name << " is not linked";
  ElementRef filter(pmf::kAdopt, pmf_pad_get_parent_element(peer.get()));
  ASSERT_EQ(G_OBJECT_TYPE(filter.get()), capsfilter_get_type());
  PmfCaps *filter_caps = nullptr;
  g_object_get(filter.get(), "caps", &filter_caps, nullptr);
  // Reading the property produced caps that the caller owns, so they are adopted here to be
  // released on return.
  pmf::CapsRef owned(pmf::kAdopt, filter_caps);
  pmf::CapsRef expected(pmf::kAdopt, pmf_caps_from_string(caps));
  EXPECT_TRUE(filter_caps && pmf_caps_is_equal(filter_caps, expected.get()));
  // The parser chose the filter's name, so it is read back in order to follow the link out of the
  // filter's "src" pad.
  const std::string filter_name = name_of(filter.get());
  EXPECT_EQ(peer_of(top, filter_name.c_str(), "src"), leads_to);
}

TEST_F(PmfParse, CapsBetweenTwoElementsLinkThemThroughACapsFilter) {
  Parsed parsed = launch("testsrc name=a ! video/x-raw-yuv,width=320 ! checksink name=b");
  ASSERT_TRUE(parsed.top);
  EXPECT_EQ(parsed.error, nullptr) << parsed.error->message;
  expect_filtered_link(parsed.top.get(), "a", "src", "video/x-raw-yuv,width=320", "b.sink");

  // Across bins, and from a pad that appears later.
  parsed = launch(
      "testsrc name=a ! audio/x-raw-int ! ( checksink name=b )  "
      "testdemux name=d ! video/x-raw-rgb ! checksink name=c");
  ASSERT_TRUE(parsed.top);
  EXPECT_EQ(parsed.error, nullptr) << parsed.error->message;
  expect_filtered_link(parsed.top.get(), "a", "src", "audio/x-raw-int", "b.sink");
  // Nothing can be linked from the demuxer until it has a pad, so this filtered link is checked
  // only after "src_0" has been added.
  ElementRef demux = child(parsed.top.get(), "d");
  add_demux_pad(demux.get(), "src_0");
  expect_filtered_link(parsed.top.get(), "d", "src_0", "video/x-raw-rgb", "c.sink");

  // A filtered link that cannot be made leaves no filter behind.
  parsed = launch("checksink name=a ! video/x-raw-yuv ! checksink name=b");
  ASSERT_TRUE(parsed.top);
  EXPECT_TRUE(g_error_matches(parsed.error.get(), PMF_PARSE_ERROR, PMF_PARSE_ERROR_LINK));
  // Two sinks cannot be linked as there is no source pad to start from. Only "a" and "b" may
  // remain; a leftover caps filter would make it 3.
  EXPECT_EQ(PMF_BIN_NUMCHILDREN(parsed.top.get()), 2);
}

// --- faults ----------------------------------------------------------------------------------

struct FaultCase {
  const char *description;
  bool partial_graph;  // a graph comes back along with the error
  PmfParseError code;
  const char *message;
};

// Positions in syntax errors count from 1 and may lie just past the text: "testsrc !" has 9
// characters, so the missing part is reported at character 10. Apart from syntax errors, a graph
// comes back whenever at least one element could be made, so "nosuch" alone gives none but
// "testsrc ! nosuch" does.
const FaultCase kFaultCases[] = {
    {"testsrc !", false, PMF_PARSE_ERROR_SYNTAX,
     "syntax error at character 10: expected an element, a bin, a reference or a URI after "
     "\"!\", found end of description"},
    {"nosuch", false, PMF_PARSE_ERROR_NO_SUCH_ELEMENT, "no element \"nosuch\""},
    {"testsrc ! nosuch", true, PMF_PARSE_ERROR_NO_SUCH_ELEMENT, "no element \"nosuch\""},
    {"testsrc name=a volume=3", true, PMF_PARSE_ERROR_NO_SUCH_PROPERTY,
     "no property \"volume\" in element \"a\""},
    {"testsrc name=a num-buffers=many ! checksink", true, PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY,
     "could not set property \"num-buffers\" in element \"a\" to \"many\": not a valid gint"},
    {"testsrc name=a num-buffers=-2 ! checksink", true, PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY,
     "could not set property \"num-buffers\" in element \"a\" to \"-2\": the value is out of "
     "the property's range"},
    {"checksink name=a ! checksink name=b", true, PMF_PARSE_ERROR_LINK, "could not link a to b"},
    {"testsrc name=a ! b.nopad checksink name=b", true, PMF_PARSE_ERROR_LINK,
     "could not link a to b.nopad"},
    {"testsrc name=a ! x.sink", true, PMF_PARSE_ERROR_NO_SUCH_ELEMENT,
     "no element named \"x\" to link to"},
    {"nobin.( testsrc )", false, PMF_PARSE_ERROR_NO_SUCH_ELEMENT, "no bin \"nobin\""},
    {"testsrc.( testsrc ) checksink", true, PMF_PARSE_ERROR_NO_SUCH_ELEMENT, "no bin \"testsrc\""},
    {"pipeline.( name=p testsrc name=a checksink name=a )", true,
     PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY,
     "could not add element \"a\" to bin \"p\": the bin already has an element of that name"},
    {"nosuch://x ! checksink", true, PMF_PARSE_ERROR_NO_SUCH_ELEMENT,
     "no source element for URI \"nosuch://x\""},
    {"testsrc ! nosuch://x", true, PMF_PARSE_ERROR_NO_SUCH_ELEMENT,
     "no sink element for URI \"nosuch://x\""},
};

TEST_F(PmfParse, FaultsGiveAClearErrorAndWhatCouldBeBuilt) {
  for (const FaultCase &c : kFaultCases) {
    Parsed parsed = launch(c.description);
    EXPECT_EQ(static_cast<bool>(parsed.top), c.partial_graph) << c.description;
    // Has to end the test on failure, since the checks below read the error's code and message.
    ASSERT_NE(parsed.error, nullptr) << c.description;
    EXPECT_TRUE(g_error_matches(parsed.error.get(), PMF_PARSE_ERROR, c.code))
        << c.description << ": code " << parsed.error->code;
    // The whole text is compared, so a change of wording in the parser has to be made in the table
    // too.
    EXPECT_STREQ(parsed.error->message, c.message) << c.description;
  }
}

TEST_F(PmfParse, TheFirstFaultIsReportedAndTheRestOfTheGraphIsBuilt) {
  Parsed parsed = launch(
      "testsrc name=a volume=1 ! nosuch ! checksink name=b  "
      "testsrc name=c ! checksink name=d");
  ASSERT_TRUE(parsed.top);
  ASSERT_NE(parsed.error, nullptr);
  EXPECT_STREQ(parsed.error->message, "no property \"volume\" in element \"a\"");
  // The missing element leaves a gap in the chain: "a" is not linked across it to "b". The
  // separate chain from "c" to "d" is not affected.
  EXPECT_EQ(peer_of(parsed.top.get(), "a", "src"), "(unlinked)");
  EXPECT_EQ(peer_of(parsed.top.get(), "c", "src"), "d.sink");
}

TEST_F(PmfParse, FatalErrorsGiveNoGraphAndTheContextNamesMissingFactories) {
  PmfParseContext *context = pmf_parse_context_new();
  GError *error = nullptr;
  // "nosuch" stands in the description twice but is listed once, and the list follows the order of
  // first appearance: "nosuch", then "other". Parsing therefore has to go on past the first
  // missing factory even with the fatal flag.
  PmfElement *element = pmf_parse_launch_full("nosuch ! checksink ! other ! nosuch", context,
                                              PMF_PARSE_FLAG_FATAL_ERRORS, &error);
  EXPECT_EQ(element, nullptr);
  ASSERT_NE(error, nullptr);
  // |error| stays usable as a plain pointer below because |owned| lives until the end of the test.
  pmf::GErrorPtr owned(error);
  EXPECT_TRUE(g_error_matches(error, PMF_PARSE_ERROR, PMF_PARSE_ERROR_NO_SUCH_ELEMENT));
  pmf::StrvPtr missing(pmf_parse_context_get_missing_elements(context));
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(g_strv_length(missing.get()), 2u);
  EXPECT_STREQ(missing.get()[0], "nosuch");
  EXPECT_STREQ(missing.get()[1], "other");
  pmf_parse_context_free(context);

  context = pmf_parse_context_new();
  ElementRef fine =
      adopt(pmf_parse_launch_full("testsrc ! checksink", context, PMF_PARSE_FLAG_NONE, nullptr));
  EXPECT_TRUE(fine);
  // With nothing missing the result is null, not an empty list, so callers have to check it before
  // taking its length.
  EXPECT_EQ(pmf_parse_context_get_missing_elements(context), nullptr);
  pmf_parse_context_free(context);
}

TEST_F(PmfParse, BadArgumentsAreCriticals) {
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_parse_launch(nullptr, nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_parse_launchv(nullptr, nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_parse_bin_from_description(nullptr, TRUE, nullptr), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_parse_context_get_missing_elements(nullptr), nullptr));
}

// --- delayed links -----------------------------------------------------------------------------

TEST_F(PmfParse, LinksFromPadsThatAppearLaterAreMadeWhenTheyAppear) {
  // Two links wait on the same demuxer: the first accepts any pad, the second only "src_video".
  // Parsing reports no error for them, although neither can be made yet.
  Parsed parsed = launch(
      "testdemux name=d ! checksink name=any  "
      "d.src_video ! testfilter name=f ! checksink name=video");
  ASSERT_TRUE(parsed.top);
  EXPECT_EQ(parsed.error, nullptr) << parsed.error->message;
  ElementRef demux = child(parsed.top.get(), "d");

  // The first new pad goes to the link that takes any pad; a named link waits for its pad.
  add_demux_pad(demux.get(), "src_audio");
  EXPECT_EQ(peer_of(parsed.top.get(), "d", "src_audio"), "any.sink");
  // The link for any pad has been used up by "src_audio", and the name does not fit the other one,
  // so this pad stays free.
  add_demux_pad(demux.get(), "src_text");
  EXPECT_EQ(peer_of(parsed.top.get(), "d", "src_text"), "(unlinked)");
  add_demux_pad(demux.get(), "src_video");
  EXPECT_EQ(peer_of(parsed.top.get(), "d", "src_video"), "f.sink");
  EXPECT_EQ(peer_of(parsed.top.get(), "f", "src"), "video.sink");

  // Once made, a delayed link stops watching.
  add_demux_pad(demux.get(), "src_more");
  EXPECT_EQ(peer_of(parsed.top.get(), "d", "src_more"), "(unlinked)");
}

TEST_F(PmfParse, ADelayedLinkToAnElementThatIsGoneMakesNothing) {
  Parsed parsed = launch("testdemux name=d ! checksink name=k");
  ASSERT_TRUE(parsed.top);
  ElementRef demux = child(parsed.top.get(), "d");
  ElementRef sink = child(parsed.top.get(), "k");
  EXPECT_TRUE(pmf_bin_remove(PMF_BIN(parsed.top.get()), sink.get()));
  // Removing the sink drops the bin's reference and this drops the test's, so the element is gone
  // before the pad appears. The waiting link must neither keep it alive nor reach for it.
  sink.reset();
  add_demux_pad(demux.get(), "src_0");
  EXPECT_EQ(peer_of(parsed.top.get(), "d", "src_0"), "(unlinked)");
}

// --- argument vectors and bins from descriptions -----------------------------------------------

TEST_F(PmfParse, ArgumentVectorsKeepEachArgumentOneWord) {
  // The space in "my source" belongs to the value because it is inside one argument. In a single
  // description string it would separate two words.
  const gchar *argv[] = {"testsrc", "name=my source", "!", "checksink", "name=b", nullptr};
  GError *error = nullptr;
  ElementRef top = adopt(pmf_parse_launchv(argv, &error));
  ASSERT_TRUE(top) << error->message;
  EXPECT_EQ(peer_of(top.get(), "my source", "src"), "b.sink");

  // A whole description in one argument, as typed in quotes, or a part of one.
  const gchar *whole[] = {"testsrc name=a ! checksink name=b", nullptr};
  // |error| can be reused without clearing because each call before the empty one is expected to
  // succeed and leave it null.
  top = adopt(pmf_parse_launchv(whole, &error));
  ASSERT_TRUE(top) << error->message;
  EXPECT_EQ(peer_of(top.get(), "a", "src"), "b.sink");
  const gchar *mixed[] = {"testsrc name=a !", "checksink", "name=the sink", nullptr};
  top = adopt(pmf_parse_launchv(mixed, &error));
  ASSERT_TRUE(top) << error->message;
  EXPECT_EQ(peer_of(top.get(), "a", "src"), "the sink.sink");

  // A vector that holds nothing but its terminator is reported as an empty description, not as a
  // syntax error.
  const gchar *empty[] = {nullptr};
  EXPECT_FALSE(adopt(pmf_parse_launchv(empty, &error)));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, PMF_PARSE_ERROR, PMF_PARSE_ERROR_EMPTY));
  g_error_free(error);
}

std::vector<std::string> pad_names(PmfElement *element) {
  std::vector<std::string> names;
  // Walks the element's own list without taking references, which suits these tests as no other
  // thread changes the pads. The names come in list order, so the expected values depend on that
  // order.
  for (GList *l = element->pads; l; l = l->next)
    names.push_back(name_of(l->data));
  return names;
}

TEST_F(PmfParse, BinsFromDescriptionsGhostTheirUnlinkedPads) {
  // A single element still gets a bin around it here, unlike with pmf_parse_launch(), because the
  // bin is what carries the ghost pads.
  ElementRef ghosted = adopt(pmf_parse_bin_from_description("testfilter name=f", TRUE, nullptr));
  ASSERT_TRUE(ghosted);
  EXPECT_EQ(G_OBJECT_TYPE(ghosted.get()), PMF_TYPE_BIN);
  EXPECT_EQ(pad_names(ghosted.get()), (std::vector<std::string>{"src", "sink"}));
  PadRef src(pmf::kAdopt, pmf_element_get_static_pad(ghosted.get(), "src"));
  // The bin's pad has the same name as the filter's, so only the parent of its target shows that
  // it stands for the pad inside.
  PadRef target(pmf::kAdopt, pmf_ghost_pad_get_target(PMF_GHOST_PAD(src.get())));
  ElementRef target_parent(pmf::kAdopt, pmf_pad_get_parent_element(target.get()));
  EXPECT_EQ(name_of(target_parent.get()), "f");

  // The ghosted bin links like an element.
  ElementRef pipeline = adopt(pmf_pipeline_new(nullptr));
  ElementRef source(pmf::kAdopt, pmf::test::make_test_element(pmf::test::test_src_get_type(), "s"));
  pmf_bin_add(PMF_BIN(pipeline.get()), source.get());
  pmf_bin_add(PMF_BIN(pipeline.get()), ghosted.get());
  EXPECT_TRUE(pmf_element_link(source.get(), ghosted.get()));

  ElementRef plain = adopt(pmf_parse_bin_from_description("testfilter", FALSE, nullptr));
  EXPECT_TRUE(pad_names(plain.get()).empty());
  // Ghost pads are asked for, but the only two pads are linked to each other, so nothing is left
  // to expose.
  ElementRef closed = adopt(pmf_parse_bin_from_description("testsrc ! checksink", TRUE, nullptr));
  EXPECT_TRUE(pad_names(closed.get()).empty());
  ElementRef source_only =
      adopt(pmf_parse_bin_from_description("testsrc ! testfilter", TRUE, nullptr));
  // The filter's sink pad is taken by the source, which leaves its "src" as the one pad to ghost.
  EXPECT_EQ(pad_names(source_only.get()), (std::vector<std::string>{"src"}));
}

TEST_F(PmfParse, ABinFromAFaultyDescriptionComesWithItsError) {
  GError *error = nullptr;
  ElementRef bin = adopt(pmf_parse_bin_from_description("testfilter nosuch", TRUE, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message, "no element \"nosuch\"");
  // Clearing also sets the pointer back to null, which the next call needs.
  g_clear_error(&error);
  ASSERT_TRUE(bin);
  // The filter was built before the unknown name was met, so both its pads are still ghosted. A
  // syntax error, as in the next call, leaves no bin at all.
  EXPECT_EQ(pad_names(bin.get()), (std::vector<std::string>{"src", "sink"}));

  EXPECT_FALSE(adopt(pmf_parse_bin_from_description("(", TRUE, &error)));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(g_error_matches(error, PMF_PARSE_ERROR, PMF_PARSE_ERROR_SYNTAX));
  g_clear_error(&error);
}

// --- running -------------------------------------------------------------------------------

TEST_F(PmfParse, DescribedPipelinesRunToTheEnd) {
  for (const char *description :
       {"testsrc num-buffers=100 ! testfilter ! checksink name=k",
        "testsrc num-buffers=100 ! ( testfilter ! bin.( testfilter ) ) ! checksink name=k",
        "testsrc num-buffers=100 ! audio/x-raw-int ! checksink name=k"}) {
    Parsed parsed = launch(description);
    ASSERT_TRUE(parsed.top) << description;
    ASSERT_EQ(parsed.error, nullptr) << description << ": " << parsed.error->message;
    ElementRef sink = child(parsed.top.get(), "k");
    // A state change may still be in progress when the call returns, so only an outright failure
    // is excluded. That the pipeline really runs is shown by the wait for end of stream, limited
    // to 10 seconds.
    EXPECT_NE(pmf_element_set_state(parsed.top.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
    EXPECT_TRUE(pmf::test::test_sink_wait_eos(sink.get(), 10 * G_USEC_PER_SEC)) << description;
    pmf::test::TestSinkStats stats = pmf::test::test_sink_get_stats(sink.get());
    // The count and the order are the same for all three descriptions, so neither nested bins nor
    // a caps filter may lose or reorder a buffer.
    EXPECT_EQ(stats.buffers, 100u) << description;
    EXPECT_TRUE(stats.in_order) << description;
    // Brings the pipeline down before |parsed| and |sink| drop their references, so that the
    // elements are not released while still in a running state.
    pmf_element_set_state(parsed.top.get(), PMF_STATE_NULL);
  }
}

}  // namespace
