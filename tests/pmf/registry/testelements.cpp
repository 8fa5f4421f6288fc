// A module with a few elements of different kinds, media and ranks for the registry tests.
// When PMF_TEST_MARKER names a file, its init appends the id of the process that runs it; when
// PMF_TEST_DEPENDENCY_DIR names a directory, the module depends on it and on the variable
// PMF_TEST_DEPENDENCY_VAR.

#include <pmf/pmf.h>

#include <unistd.h>
#include <cstdio>

namespace {

// The three slots are not a terminated list: slots left out of an initialiser become null and
// install() skips them. The video sink fills one slot and leaves two null, and a third template
// would need no other change.
struct ElementInfo {
  const gchar *longname;
  const gchar *klass;
  PmfStaticPadTemplate *templates[3];
};

// Both audio elements share this template. Its caps take rates from 1 to 100 inclusive, so rate=50
// matches and rate=44100 does not. The elements' init functions are empty and create no pads, so
// the templates only describe what an element could have.
PmfStaticPadTemplate audio_sink = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-test, rate=(int)[ 1, 100 ]"));
PmfStaticPadTemplate raw_audio_src =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/x-raw-int"));
PmfStaticPadTemplate video_sink = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                          PMF_STATIC_CAPS("video/x-raw-yuv"));
PmfStaticPadTemplate any_src =
    PMF_STATIC_PAD_TEMPLATE("src%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));

// Runs once per class, from class_init. The info struct may be a temporary, because only the
// pointers in it are handed on, and these point to string literals and file-level templates.
void install(PmfElementClass *klass, const ElementInfo &info) {
  pmf_element_class_set_details_simple(klass, info.longname, info.klass, "For the tests",
                                       "Plumora developers");
  for (PmfStaticPadTemplate *templ : info.templates) {
    if (templ)
      pmf_element_class_add_static_pad_template(klass, templ);
  }
}

}  // namespace

// The TEST_ELEMENT uses below wrap their info argument in parentheses, because the preprocessor
// would otherwise split it at the commas inside the braces.
G_BEGIN_DECLS

#define TEST_ELEMENT(TypeName, type_name, info)                \
  typedef struct {                                             \
    PmfElement parent;                                         \
  } TypeName;                                                  \
  typedef struct {                                             \
    PmfElementClass parent_class;                              \
  } TypeName##Class;                                           \
  G_DEFINE_TYPE(TypeName, type_name, PMF_TYPE_ELEMENT)         \
  static void type_name##_class_init(TypeName##Class *klass) { \
    install(PMF_ELEMENT_CLASS(klass), info);                   \
  }                                                            \
  static void type_name##_init(TypeName *) {}

TEST_ELEMENT(PmfTestDecoder, pmf_test_decoder,
             (ElementInfo{"Test decoder", "Codec/Decoder/Audio", {&audio_sink, &raw_audio_src}}))
TEST_ELEMENT(PmfTestParser, pmf_test_parser,
             (ElementInfo{"Test parser", "Codec/Parser/Audio", {&audio_sink, &raw_audio_src}}))
TEST_ELEMENT(PmfTestVideoSink, pmf_test_video_sink,
             (ElementInfo{"Test video sink", "Sink/Video", {&video_sink}}))

// A source of "testproto://" URIs.
typedef struct {
  PmfElement parent;
  // Owned copy of the last accepted URI. GObject zero-fills instances, so it is null until
  // uri_src_set_uri() first accepts one.
  gchar *uri;
} PmfTestUriSrc;
typedef struct {
  PmfElementClass parent_class;
} PmfTestUriSrcClass;

// Declared early because the type definition below names it before its body appears.
static void pmf_test_uri_src_handler_init(gpointer g_iface, gpointer);

G_DEFINE_TYPE_WITH_CODE(PmfTestUriSrc, pmf_test_uri_src, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, pmf_test_uri_src_handler_init))

static void pmf_test_uri_src_finalize(GObject *object) {
  g_free(((PmfTestUriSrc *)object)->uri);
  // Chaining up comes last, since the base classes' finalizers tear down the rest of the object.
  G_OBJECT_CLASS(pmf_test_uri_src_parent_class)->finalize(object);
}

static void pmf_test_uri_src_class_init(PmfTestUriSrcClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = pmf_test_uri_src_finalize;
  install(PMF_ELEMENT_CLASS(klass), ElementInfo{"Test URI source", "Source/File", {&any_src}});
}

static void pmf_test_uri_src_init(PmfTestUriSrc *) {}

static PmfURIType uri_src_type(void) {
  return PMF_URI_SRC;
}

static gchar **uri_src_protocols(void) {
  // Static, so the array outlives the call. The null entry ends the list, and the cast only fits
  // the interface's signature: callers must not write to it.
  static const gchar *protocols[] = {"testproto", nullptr};
  return const_cast<gchar **>(protocols);
}

// Returns the element's own string, not a copy, so the caller must not free it.
static const gchar *uri_src_get_uri(PmfURIHandler *handler) {
  return ((PmfTestUriSrc *)handler)->uri;
}

// Refuses locations that start with "refuse", so that tests can see a factory say no.
static gboolean uri_src_set_uri(PmfURIHandler *handler, const gchar *uri) {
  gchar *location = pmf_uri_get_location(uri);
  // A location of "refuse-me" gives FALSE, as does a null one, and the previously stored URI then
  // stays in place. The test must precede the g_free() below, as it reads the string.
  gboolean accepted = location && !g_str_has_prefix(location, "refuse");
  g_free(location);
  if (accepted) {
    g_free(((PmfTestUriSrc *)handler)->uri);
    ((PmfTestUriSrc *)handler)->uri = g_strdup(uri);
  }
  return accepted;
}

static void pmf_test_uri_src_handler_init(gpointer g_iface, gpointer) {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = uri_src_type;
  iface->get_protocols = uri_src_protocols;
  iface->get_uri = uri_src_get_uri;
  iface->set_uri = uri_src_set_uri;
}

G_END_DECLS

static void note_init(void) {
  const gchar *marker = g_getenv("PMF_TEST_MARKER");
  if (!marker)
    return;
  // Append mode keeps earlier lines, so each run of the init adds one process id. If the file
  // cannot be opened, the init carries on without a note.
  FILE *file = std::fopen(marker, "a");
  if (file) {
    std::fprintf(file, "%d\n", static_cast<int>(getpid()));
    std::fclose(file);
  }
}

static gboolean plugin_init(PmfPlugin *plugin) {
  // Noted before registration, so the marker gets its line even when a later step fails.
  note_init();
  if (const gchar *dir = g_getenv("PMF_TEST_DEPENDENCY_DIR"))
    pmf_plugin_add_dependency_simple(plugin, "PMF_TEST_DEPENDENCY_VAR", dir, nullptr,
                                     PMF_PLUGIN_DEPENDENCY_FLAG_NONE);
  // The chain stops at the first registration that fails, and the init then returns FALSE without
  // trying the rest.
  return pmf_element_register(plugin, "testdecoder", PMF_RANK_SECONDARY,
                              pmf_test_decoder_get_type()) &&
         pmf_element_register(plugin, "testparser", PMF_RANK_NONE, pmf_test_parser_get_type()) &&
         pmf_element_register(plugin, "testvideosink", PMF_RANK_MARGINAL,
                              pmf_test_video_sink_get_type()) &&
         pmf_element_register(plugin, "testurisrc", PMF_RANK_PRIMARY, pmf_test_uri_src_get_type());
}

PMF_PLUGIN_DEFINE(PMF_VERSION_MAJOR, PMF_VERSION_MINOR, "testelements",
                  "elements for the registry tests", plugin_init, "0.10.35.1", "LGPL", "plumora",
                  "Plumora", "http://plumora.invalid/", "2012-01-13T18:59Z");
