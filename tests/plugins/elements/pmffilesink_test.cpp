// "filesink": streams written whole in every buffering mode, appending, byte segments that
// move the write position, the file complete at end of stream, and the errors for files that
// cannot be written.

#include "plugins/elements/pmffilesink.h"

#include "tests/plugins/elements/element_pipeline.h"
#include "tests/plugins/elements/file_fixture.h"
#include "tests/support/pmf_test_pads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using pmf::test::ElementPipeline;
using pmf::test::make_test_element;
using testing::HasSubstr;

// "fakesrc" making |count| buffers of |size| bytes running 0x00 to 0xff on across buffers.
PmfElement *make_pattern_src(gint count, gint size) {
  PmfElement *src = pmf::test::make_fake_src(count);
  g_object_set(src, "sizetype", PMF_FAKE_SRC_SIZETYPE_FIXED, "sizemax", size, "filltype",
               PMF_FAKE_SRC_FILLTYPE_PATTERN_CONT, nullptr);
  return src;
}

std::string pattern(std::size_t size, std::size_t first = 0) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(first + i);
  return bytes;
}

PmfElement *make_filesink(const std::string &location) {
  PmfElement *sink = make_test_element(PMF_TYPE_FILE_SINK, "sink");
  g_object_set(sink, "location", location.c_str(), nullptr);
  return sink;
}

class FileSinkTest : public pmf::test::TempDirTest {};

class FileSinkBufferModeTest : public FileSinkTest,
                               public testing::WithParamInterface<const char *> {};

// The file is complete when the end of the stream is announced, before the sink stops: a
// large write buffer must be written out by then.
TEST_P(FileSinkBufferModeTest, TheFileIsCompleteAtTheEndOfTheStream) {
  PmfElement *sink = make_filesink(path("out"));
  pmf_util_set_object_arg(G_OBJECT(sink), "buffer-mode", GetParam());
  g_object_set(sink, "buffer-size", 1024 * 1024, nullptr);
  ElementPipeline pipeline({make_pattern_src(10, 1000), sink});
  ASSERT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
  EXPECT_TRUE(read_file(path("out")) == pattern(10000));
}

INSTANTIATE_TEST_SUITE_P(Modes, FileSinkBufferModeTest,
                         testing::Values("default", "full", "line", "unbuffered"),
                         [](const testing::TestParamInfo<const char *> &param_info) {
                           return std::string(param_info.param);
                         });

TEST_F(FileSinkTest, AppendKeepsWhatTheFileHeld) {
  write_file("out", "head:");
  PmfElement *sink = make_filesink(path("out"));
  g_object_set(sink, "append", TRUE, nullptr);
  {
    ElementPipeline pipeline({make_pattern_src(2, 100), sink});
    ASSERT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
  }
  EXPECT_TRUE(read_file(path("out")) == "head:" + pattern(200));
}

TEST_F(FileSinkTest, WithoutAppendTheFileStartsEmpty) {
  write_file("out", std::string(5000, 'x'));
  {
    ElementPipeline pipeline({make_pattern_src(1, 10), make_filesink(path("out"))});
    ASSERT_EQ(pmf::test::message_type_name(pipeline.run()), "eos");
  }
  EXPECT_TRUE(read_file(path("out")) == pattern(10));
}

PmfBuffer *text_buffer(const char *text) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(std::strlen(text)));
  std::memcpy(PMF_BUFFER_DATA(buffer), text, std::strlen(text));
  return buffer;
}

gint64 byte_position(PmfElement *sink) {
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 position = -1;
  EXPECT_TRUE(pmf_element_query_position(sink, &format, &position));
  return position;
}

// A muxer that rewrites its header sends a new segment in bytes at the header's place.
TEST_F(FileSinkTest, AByteSegmentMovesTheWritePosition) {
  PmfElement *sink = make_filesink(path("out"));
  g_object_set(sink, "async", FALSE, nullptr);
  pmf::test::PadRef feeder = pmf::test::make_pad("feeder", PMF_PAD_SRC);
  pmf::ObjectRef<PmfPad> sinkpad(pmf::kAdopt, pmf_element_get_static_pad(sink, "sink"));
  ASSERT_EQ(pmf_pad_link(feeder.get(), sinkpad.get()), PMF_PAD_LINK_OK);
  pmf_pad_set_active(feeder.get(), TRUE);
  ASSERT_EQ(pmf_element_set_state(sink, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);

  pmf_pad_push_event(feeder.get(),
                     pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
  ASSERT_EQ(pmf_pad_push(feeder.get(), text_buffer("ABCDEF")), PMF_FLOW_OK);
  EXPECT_EQ(byte_position(sink), 6);
  pmf_pad_push_event(feeder.get(),
                     pmf_event_new_new_segment(TRUE, 1.0, PMF_FORMAT_BYTES, 1, -1, 1));
  ASSERT_EQ(pmf_pad_push(feeder.get(), text_buffer("xy")), PMF_FLOW_OK);
  EXPECT_EQ(byte_position(sink), 3);
  pmf_pad_push_event(feeder.get(), pmf_event_new_eos());
  EXPECT_EQ(read_file(path("out")), "AxyDEF");

  pmf_element_set_state(sink, PMF_STATE_NULL);
  pmf_pad_set_active(feeder.get(), FALSE);
  g_object_unref(sink);
}

// Runs |sink| after a source of two buffers and returns the error it posted.
pmf::GErrorPtr error_of_run(PmfElement *sink) {
  ElementPipeline pipeline({make_pattern_src(2, 100), sink});
  pmf::test::MessageRef message = pipeline.run();
  EXPECT_EQ(pmf::test::message_type_name(message), "error");
  return pmf::test::error_of(message.get());
}

TEST_F(FileSinkTest, AFileThatCannotBeCreatedIsAnOpenWriteErrorNamingIt) {
  const std::string unwritable = path("no-such-dir/out");
  pmf::GErrorPtr error = error_of_run(make_filesink(unwritable));
  ASSERT_TRUE(error);
  EXPECT_TRUE(g_error_matches(error.get(), PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_OPEN_WRITE));
  EXPECT_THAT(error->message, HasSubstr(unwritable));
}

TEST_F(FileSinkTest, NoLocationIsANotFoundError) {
  pmf::GErrorPtr error = error_of_run(make_test_element(PMF_TYPE_FILE_SINK, "sink"));
  ASSERT_TRUE(error);
  EXPECT_TRUE(g_error_matches(error.get(), PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_NOT_FOUND));
}

// A full disk fails the write that finds it, or at the latest the end of the stream: never
// a stream that seems to have ended well.
TEST_F(FileSinkTest, AFullDiskIsANoSpaceLeftError) {
  for (const char *mode : {"unbuffered", "full"}) {
    PmfElement *sink = make_filesink("/dev/full");
    pmf_util_set_object_arg(G_OBJECT(sink), "buffer-mode", mode);
    pmf::GErrorPtr error = error_of_run(sink);
    ASSERT_TRUE(error) << mode;
    EXPECT_TRUE(g_error_matches(error.get(), PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_NO_SPACE_LEFT))
        << mode << ": " << error->message;
  }
}

TEST_F(FileSinkTest, TakesLocalFileUrisAsASink) {
  pmf::ObjectRef<PmfElement> sink(pmf::kAdopt, make_test_element(PMF_TYPE_FILE_SINK, "sink"));
  PmfURIHandler *handler = PMF_URI_HANDLER(sink.get());
  EXPECT_EQ(pmf_uri_handler_get_uri_type(handler), PMF_URI_SINK);
  ASSERT_TRUE(pmf_uri_handler_set_uri(handler, "file:///tmp/out.ogg"));
  gchar *location = nullptr;
  g_object_get(sink.get(), "location", &location, nullptr);
  pmf::GCharPtr held(location);
  EXPECT_STREQ(location, "/tmp/out.ogg");
  EXPECT_FALSE(pmf_uri_handler_set_uri(handler, "fd://3"));
}

}  // namespace
