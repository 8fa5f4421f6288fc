// The gnomevfs module on GIO: locations made URIs, the schemes GIO handles here, and the source
// and sink copying files byte for byte in real pipelines.
#include "plugins-vellam/ext/gnomevfs/pmfgnomevfs.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace pmf::gnomevfs::test {
namespace {

using pmf::test::LaunchPipeline;

std::vector<char> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of |size| bytes that repeat no short pattern.
std::vector<char> write_sample(const std::string &path, std::size_t size) {
  std::vector<char> bytes(size);
  guint32 x = 12345;
  for (char &b : bytes) {
    x = x * 1103515245u + 12345u;
    b = char(x >> 24);
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return bytes;
}

TEST(GnomeVfs, Registration) {
  pmf::test::expect_factory("gnomevfssrc", PMF_RANK_MARGINAL, "gnomevfs");
  pmf::test::expect_factory("gnomevfssink", PMF_RANK_MARGINAL, "gnomevfs");
  PmfPlugin *plugin = pmf_registry_find_plugin(pmf_registry_get_default(), "gnomevfs");
  ASSERT_NE(plugin, nullptr);
  EXPECT_STREQ(pmf_plugin_get_description(plugin),
               "elements to read from and write to  Gnome-VFS uri's");
  pmf_object_unref(plugin);
  EXPECT_STREQ(g_type_name(pmf_gnome_vfs_uri_get_type()), "GnomeVFSURI");
  EXPECT_STREQ(g_type_name(pmf_gnome_vfs_handle_get_type()), "GnomeVFSHandle");
}

TEST(GnomeVfs, LocationToUri) {
  pmf::GCharPtr cwd(g_get_current_dir());
  struct Case {
    const char *location;
    std::string uri;
  };
  for (const Case &c : {
           Case{"/tmp/song.ogg", "file:///tmp/song.ogg"},
           Case{"/tmp/My Music/a#b.ogg", "file:///tmp/My%20Music/a%23b.ogg"},
           Case{"clips/x y.ogg", std::string("file://") + cwd.get() + "/clips/x%20y.ogg"},
           Case{"http://example.org/a b", "http://example.org/a b"},
           Case{"nosuchscheme://whatever", "nosuchscheme://whatever"},
       }) {
    SCOPED_TRACE(c.location);
    pmf::GCharPtr uri(pmf_gnome_vfs_location_to_uri_string(c.location));
    EXPECT_EQ(uri.get(), c.uri);
  }
  EXPECT_EQ(pmf::GCharPtr(pmf_gnome_vfs_location_to_uri_string(nullptr)), nullptr);
}

// The list holds the probe schemes GIO handles, in probe order: "file" always, never "burn".
TEST(GnomeVfs, SupportedSchemes) {
  gchar **schemes = pmf_gnomevfs_get_supported_uris();
  ASSERT_NE(schemes, nullptr);
  EXPECT_EQ(pmf_gnomevfs_get_supported_uris(), schemes);
  const std::vector<std::string> order = {"http", "https", "file", "smb", "ftp",
                                          "sftp", "nfs",   "ssh",  "burn"};
  const gchar *const *gio = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
  std::vector<std::string> expected;
  for (const std::string &scheme : order)
    if (g_strv_contains(gio, scheme.c_str()))
      expected.push_back(scheme);
  std::vector<std::string> listed;
  for (gchar **s = schemes; *s; ++s)
    listed.push_back(*s);
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(g_strv_contains(schemes, "file"));
  EXPECT_FALSE(g_strv_contains(schemes, "burn"));
}

// The source copies a file byte for byte, by path and by URI; the sink writes one back, and
// replaces what the file held before.
TEST(GnomeVfs, CopiesFilesByteForByte) {
  pmf::test::TempDir dir;
  const auto bytes = write_sample(dir.path("in.bin"), 100003);
  for (const std::string &location : {dir.path("in.bin"), "file://" + dir.path("in.bin")}) {
    SCOPED_TRACE(location);
    LaunchPipeline pipeline("gnomevfssrc location=\"" + location +
                            "\" ! filesink name=sink location=\"" + dir.path("out.bin") + "\"");
    ASSERT_EQ(pipeline.play_to_end(), "");
    pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
    EXPECT_EQ(read_file(dir.path("out.bin")), bytes);
  }
  std::ofstream(dir.path("back.bin")) << std::string(300000, 'x');
  LaunchPipeline pipeline("filesrc location=\"" + dir.path("in.bin") +
                          "\" ! gnomevfssink name=sink location=\"" + dir.path("back.bin") + "\"");
  ASSERT_EQ(pipeline.play_to_end(), "");
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  EXPECT_EQ(read_file(dir.path("back.bin")), bytes);
}

// A stream handed to the source is read from its start.
TEST(GnomeVfs, ReadsAStreamItIsHanded) {
  pmf::test::TempDir dir;
  const auto bytes = write_sample(dir.path("in.bin"), 5000);
  GInputStream *memory =
      g_memory_input_stream_new_from_data(bytes.data(), gssize(bytes.size()), nullptr);
  LaunchPipeline pipeline("gnomevfssrc name=src ! filesink name=sink location=\"" +
                          dir.path("out.bin") + "\"");
  g_object_set(pipeline.element("src"), "handle", memory, nullptr);
  g_object_unref(memory);
  ASSERT_EQ(pipeline.play_to_end(), "");
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  EXPECT_EQ(read_file(dir.path("out.bin")), bytes);
}

// What cannot be opened is an error naming the URI.
TEST(GnomeVfs, UnopenableLocationsFail) {
  pmf::test::TempDir dir;
  for (const std::string &description :
       {"gnomevfssrc location=\"" + dir.path("missing.bin") + "\" ! fakesink name=sink",
        "fakesrc num-buffers=1 ! gnomevfssink name=sink location=\"" + dir.path("no/such/dir") +
            "\""}) {
    SCOPED_TRACE(description);
    LaunchPipeline pipeline(description);
    EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED),
              PMF_STATE_CHANGE_FAILURE);
    PmfMessage *message = pmf_bus_timed_pop_filtered(pipeline.bus(), 0, PMF_MESSAGE_ERROR);
    ASSERT_NE(message, nullptr);
    GError *gerror = nullptr;
    pmf_message_parse_error(message, &gerror, nullptr);
    const std::string error = gerror->message;
    EXPECT_EQ(gerror->domain, PMF_RESOURCE_ERROR);
    g_error_free(gerror);
    pmf_message_unref(message);
    EXPECT_NE(error.find("Could not open vfs file \"file://" + dir.path("")), std::string::npos)
        << error;
    pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  }
}

// A handle of the wrong direction is an error, posted with the element unlocked: a bus
// handler that runs in the posting thread may read the element's properties.
TEST(GnomeVfs, WrongHandleErrorsWithTheElementUnlocked) {
  struct Case {
    const char *description;
    bool give_input;  // the handle given: a stream to read, else one to write
  };
  for (const Case &c : {Case{"gnomevfssrc name=under ! fakesink", false},
                        Case{"fakesrc num-buffers=1 ! gnomevfssink name=under", true}}) {
    SCOPED_TRACE(c.description);
    LaunchPipeline pipeline(c.description);
    PmfElement *under = pipeline.element("under");
    GObject *stream = c.give_input ? G_OBJECT(g_memory_input_stream_new())
                                   : G_OBJECT(g_memory_output_stream_new_resizable());
    g_object_set(under, "handle", stream, nullptr);
    g_object_unref(stream);
    struct Seen {
      PmfElement *element;
      int errors = 0;
      int unlocked = 0;
    } seen{under};
    pmf_bus_set_sync_handler(
        pipeline.bus(),
        [](PmfBus *, PmfMessage *message, gpointer data) noexcept {
          auto *record = static_cast<Seen *>(data);
          if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
            ++record->errors;
            if (g_mutex_trylock(PMF_OBJECT_GET_LOCK(record->element))) {
              g_mutex_unlock(PMF_OBJECT_GET_LOCK(record->element));
              ++record->unlocked;
            }
          }
          return PMF_BUS_PASS;
        },
        &seen);
    // An element that posted with its lock held would wait for that lock itself, for ever:
    // the state change runs aside, and a stuck one ends the program with the failure.
    std::promise<PmfStateChangeReturn> changed;
    std::future<PmfStateChangeReturn> result = changed.get_future();
    std::thread([changed = std::move(changed), element = pipeline.pipeline()]() mutable {
      changed.set_value(pmf_element_set_state(element, PMF_STATE_PAUSED));
    }).detach();
    if (result.wait_for(std::chrono::microseconds(pmf::test::bound_us(10 * G_USEC_PER_SEC))) !=
        std::future_status::ready) {
      ADD_FAILURE() << "the state change deadlocked";
      std::_Exit(1);
    }
    EXPECT_EQ(result.get(), PMF_STATE_CHANGE_FAILURE);
    pmf_bus_set_sync_handler(pipeline.bus(), nullptr, nullptr);
    EXPECT_EQ(seen.errors, 1);
    EXPECT_EQ(seen.unlocked, 1);
    pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  }
}

// The URI handler takes any URI while stopped and reports the one set.
TEST(GnomeVfs, UriHandler) {
  pmf::ObjectRef<PmfElement> src(
      pmf::kAdopt,
      PMF_ELEMENT(g_object_ref_sink(pmf_element_factory_make("gnomevfssrc", nullptr))));
  EXPECT_EQ(pmf_uri_handler_get_uri_type(PMF_URI_HANDLER(src.get())), PMF_URI_SRC);
  EXPECT_TRUE(g_strv_contains(pmf_uri_handler_get_protocols(PMF_URI_HANDLER(src.get())), "file"));
  EXPECT_TRUE(pmf_uri_handler_set_uri(PMF_URI_HANDLER(src.get()), "file:///tmp/x"));
  EXPECT_STREQ(pmf_uri_handler_get_uri(PMF_URI_HANDLER(src.get())), "file:///tmp/x");
}

}  // namespace
}  // namespace pmf::gnomevfs::test
