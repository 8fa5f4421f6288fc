// "filesrc": files read whole in push and pull mode, seeking, pipes, the errors for files
// that cannot be read, and the "file" URI handler.

#include "plugins/elements/pmffilesrc.h"

#include "plugins/elements/pmffilesink.h"
#include "plugins/elements/pmftypefindelement.h"
#include "tests/plugins/elements/element_pipeline.h"
#include "tests/plugins/elements/file_fixture.h"
#include "tests/support/pmf_test_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace {

using pmf::test::ElementPipeline;
using pmf::test::HandoffCollector;
using pmf::test::make_test_element;
using testing::HasSubstr;

// Builds small pipelines around a filesrc element and checks what arrives at the other end, either
// in a copy written by a file sink or in the bytes a HandoffCollector gathers from a fake sink.
// make_filesrc() supplies the source, the temporary directory fixture supplies the paths, and the
// message that ends a run tells whether it went well. Files that cannot be opened go through
// error_of_run(), which expects the change to PAUSED to fail and hands back the error from the
// bus. The URI handler is tested on a bare element, without a pipeline.
PmfElement *make_filesrc(const std::string &location) {
  PmfElement *src = make_test_element(PMF_TYPE_FILE_SRC, "src");
  g_object_set(src, "location", location.c_str(), nullptr);
  return src;
}

class FileSrcTest : public pmf::test::TempDirTest {};

TEST_F(FileSrcTest, CopiesAFileByteForByteInPushMode) {
  const std::string bytes = some_bytes(100003);  // not a whole number of blocks
  PmfElement *sink = make_test_element(PMF_TYPE_FILE_SINK, "sink");
  g_object_set(sink, "location", path("copy").c_str(), nullptr);
  {
    // The inner block makes the pipeline's destructor run before the copy is read back and
    // compared.
    ElementPipeline pipeline({make_filesrc(write_file("in", bytes)), sink});
    ASSERT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
  }
  // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 100003 bytes, as
  // EXPECT_EQ would.
  EXPECT_TRUE(read_file(path("copy")) == bytes);
}

// The type finder pulls the file (a WAV file by its header) and pushes it on: a copy made
// in pull mode.
TEST_F(FileSrcTest, CopiesAFileByteForByteInPullMode) {
  // The explicit length of 12 is needed because the header holds zero bytes: without it the string
  // would end after "RIFF\x10", five characters in.
  const std::string bytes = std::string("RIFF\x10\x00\x00\x00WAVE", 12) + some_bytes(100003);
  PmfElement *src = make_filesrc(write_file("in", bytes));
  PmfElement *typefind = make_test_element(PMF_TYPE_TYPE_FIND_ELEMENT, "typefind");
  PmfElement *sink = make_test_element(PMF_TYPE_FILE_SINK, "sink");
  g_object_set(sink, "location", path("copy").c_str(), nullptr);
  {
    ElementPipeline pipeline({src, typefind, sink});
    ASSERT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
    // Without this check the test would also pass on a copy made in push mode. It stands inside
    // the block because src is a plain pointer, read here while the pipeline still exists.
    EXPECT_EQ(PMF_BASE_SRC(src)->pad_mode, PMF_ACTIVATE_PULL);
  }
  EXPECT_TRUE(read_file(path("copy")) == bytes);
}

TEST_F(FileSrcTest, ReadsAFileByteForByteInPullMode) {
  const std::string bytes = some_bytes(50001);
  PmfElement *sink = pmf::test::make_fake_sink(true);
  HandoffCollector collector(sink);
  ElementPipeline pipeline({make_filesrc(write_file("in", bytes)), sink});
  ASSERT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
  EXPECT_EQ(PMF_BASE_SINK(sink)->pad_mode, PMF_ACTIVATE_PULL);
  EXPECT_TRUE(collector.bytes() == bytes);
}

TEST_F(FileSrcTest, KnowsItsSizeAndSeeksInBytes) {
  const std::string bytes = some_bytes(20000);
  PmfElement *sink = pmf::test::make_fake_sink(false);
  HandoffCollector collector(sink);
  ElementPipeline pipeline({make_filesrc(write_file("in", bytes)), sink});
  ASSERT_TRUE(pipeline.preroll());
  EXPECT_EQ(pipeline.byte_duration(), 20000);
  ASSERT_TRUE(
      pmf_element_seek_simple(pipeline.pipeline(), PMF_FORMAT_BYTES, PMF_SEEK_FLAG_FLUSH, 15000));
  ASSERT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
  // Data from before the seek may have been collected too, so only the tail is compared: 20000 -
  // 15000 = 5000 bytes. The size check comes first because all.size() - 5000 would wrap around on
  // a shorter string and substr() would throw.
  const std::string all = collector.bytes();
  ASSERT_GE(all.size(), 5000u);
  EXPECT_TRUE(all.substr(all.size() - 5000) == bytes.substr(15000));
}

TEST_F(FileSrcTest, ReadsAPipeToItsEnd) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string bytes = some_bytes(30000);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread.
  // Its fclose() gives the reader the end of file that becomes "eos".
  std::thread writer([&] {
    FILE *out = fopen(fifo.c_str(), "wb");
    ASSERT_TRUE(out);
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
  });
  PmfElement *sink =
      pmf::test::make_fake_sink(true);  // falls back to push: a pipe cannot be pulled from
  HandoffCollector collector(sink);
  {
    ElementPipeline pipeline({make_filesrc(fifo), sink});
    // EXPECT instead of ASSERT, so that a failure still reaches writer.join(): destroying a
    // std::thread that was not joined terminates the program.
    EXPECT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
    EXPECT_EQ(PMF_BASE_SINK(sink)->pad_mode, PMF_ACTIVATE_PUSH);
  }
  writer.join();
  EXPECT_TRUE(collector.bytes() == bytes);
}

// Runs a pipeline from |src| and returns its error, checking that the state change failed.
pmf::GErrorPtr error_of_run(PmfElement *src) {
  ElementPipeline pipeline({src, pmf::test::make_fake_sink(false)});
  // ASSERT cannot be used here, as it returns without a value and this function returns the error.
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  return pmf::test::error_of(pmf::test::pop_message(pipeline.bus(), PMF_MESSAGE_ERROR, 0).get());
}

TEST_F(FileSrcTest, AMissingFileIsANotFoundErrorNamingIt) {
  const std::string missing = path("missing.ogg");
  pmf::GErrorPtr error = error_of_run(make_filesrc(missing));
  ASSERT_TRUE(error);
  EXPECT_TRUE(g_error_matches(error.get(), PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_NOT_FOUND));
  EXPECT_THAT(error->message, HasSubstr(missing));
}

TEST_F(FileSrcTest, NoLocationIsANotFoundError) {
  pmf::GErrorPtr error = error_of_run(make_test_element(PMF_TYPE_FILE_SRC, "src"));
  ASSERT_TRUE(error);
  EXPECT_TRUE(g_error_matches(error.get(), PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_NOT_FOUND));
}

TEST_F(FileSrcTest, ADirectoryCannotBeRead) {
  pmf::GErrorPtr error = error_of_run(make_filesrc(path("")));
  ASSERT_TRUE(error);
  // The directory exists, so the code is OPEN_READ and not the NOT_FOUND of a missing file.
  EXPECT_TRUE(g_error_matches(error.get(), PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_OPEN_READ));
  EXPECT_THAT(error->message, HasSubstr("is a directory"));
}

TEST_F(FileSrcTest, AnUnreadableFileCannotBeOpened) {
  if (geteuid() == 0)
    GTEST_SKIP() << "every file is readable for root";
  const std::string locked = write_file("locked", "secret");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  pmf::GErrorPtr error = error_of_run(make_filesrc(locked));
  ASSERT_TRUE(error);
  EXPECT_TRUE(g_error_matches(error.get(), PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_OPEN_READ));
  EXPECT_THAT(error->message, HasSubstr(locked));
}

TEST_F(FileSrcTest, TheLocationCannotChangeWhileTheFileIsOpen) {
  PmfElement *src = make_filesrc(write_file("in", "some bytes"));
  ElementPipeline pipeline({src, pmf::test::make_fake_sink(false)});
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  PMF_EXPECT_WARNING(g_object_set(src, "location", path("other").c_str(), nullptr));
  gchar *location = nullptr;
  g_object_get(src, "location", &location, nullptr);
  // g_object_get() returns a newly allocated string; the holder frees it at the end of the test,
  // and location stays usable until then.
  pmf::GCharPtr held(location);
  EXPECT_EQ(std::string(location), path("in"));
}

TEST_F(FileSrcTest, TakesLocalFileUrisOnly) {
  pmf::ObjectRef<PmfElement> src(pmf::kAdopt, make_test_element(PMF_TYPE_FILE_SRC, "src"));
  PmfURIHandler *handler = PMF_URI_HANDLER(src.get());
  EXPECT_EQ(pmf_uri_handler_get_uri_type(handler), PMF_URI_SRC);
  EXPECT_STREQ(pmf_uri_handler_get_protocols(handler)[0], "file");
  // The list ends with a null pointer, so a null second entry shows that "file" is the only
  // protocol.
  EXPECT_STREQ(pmf_uri_handler_get_protocols(handler)[1], nullptr);

  ASSERT_TRUE(pmf_uri_handler_set_uri(handler, "file:///tmp/a%20b.ogg"));
  gchar *location = nullptr;
  g_object_get(src.get(), "location", &location, nullptr);
  pmf::GCharPtr held(location);
  // The location is the decoded path, with %20 turned into a space; asking for the URI encodes it
  // again.
  EXPECT_STREQ(location, "/tmp/a b.ogg");
  EXPECT_STREQ(pmf_uri_handler_get_uri(handler), "file:///tmp/a%20b.ogg");

  EXPECT_TRUE(pmf_uri_handler_set_uri(handler, "file://localhost/tmp/c.ogg"));
  EXPECT_FALSE(pmf_uri_handler_set_uri(handler, "file://elsewhere.example/tmp/c.ogg"));
  EXPECT_FALSE(pmf_uri_handler_set_uri(handler, "http://example.org/c.ogg"));
  // The "localhost" host is left out of the URI given back, and the two refused URIs have not
  // replaced the last accepted one.
  EXPECT_STREQ(pmf_uri_handler_get_uri(handler), "file:///tmp/c.ogg");
}

}  // namespace
