// The multifile elements in real pipelines: multifilesink writes one file per buffer and
// announces each, multifilesrc reads a numbered series (from an index, looping, with caps),
// splitfilesrc reads sorted parts as one stream; bad patterns and missing files give errors.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::multifile::test {
namespace {

using pmf::test::LaunchPipeline;

// Buffers seen on the sink pad of a pipeline's sink.
struct Seen {
  // Held by the probe for each buffer. The tests read the vectors without it, but only once
  // play_to_end() has returned.
  std::mutex lock;
  std::vector<std::string> data;
  std::vector<guint64> offsets;
  std::vector<std::string> caps;
};

// Adds one entry to each vector per buffer, so the same index in all three means the same buffer.
// The bytes are copied with their length, which keeps zero bytes in raw audio and records an empty
// buffer as "". Returning TRUE lets the buffer go on to the sink.
gboolean keep(PmfPad *, PmfBuffer *buffer, gpointer user) {
  auto *seen = static_cast<Seen *>(user);
  std::lock_guard guard(seen->lock);
  seen->data.emplace_back(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                          PMF_BUFFER_SIZE(buffer));
  seen->offsets.push_back(PMF_BUFFER_OFFSET(buffer));
  gchar *caps = PMF_BUFFER_CAPS(buffer) ? pmf_caps_to_string(PMF_BUFFER_CAPS(buffer)) : nullptr;
  // A buffer without caps still gets an entry, an empty string, or the caps would fall out of step
  // with the data.
  seen->caps.emplace_back(caps ? caps : "");
  g_free(caps);
  return TRUE;
}

// Records "PmfMultiFileSink" messages as "filename#index" as they are posted.
PmfBusSyncReply record_written(PmfBus *, PmfMessage *message, gpointer user) {
  const PmfStructure *s = pmf_message_get_structure(message);
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT && s &&
      pmf_structure_has_name(s, "PmfMultiFileSink")) {
    // Stays -1 if the message has no integer "index", which then shows up as "#-1" in the recorded
    // text.
    gint n = -1;
    pmf_structure_get_int(s, "index", &n);
    static_cast<std::vector<std::string> *>(user)->push_back(
        std::string(pmf_structure_get_string(s, "filename")) + "#" + std::to_string(n));
  }
  // Recording doesn't consume anything: every message, matching or not, still goes on to the bus.
  return PMF_BUS_PASS;
}

// Call this before the pipeline starts, or the first buffers pass unrecorded. The pad reference is
// needed only while the probe is added.
void watch_sink(LaunchPipeline &pipeline, Seen *seen) {
  PmfPad *pad = pmf_element_get_static_pad(pipeline.sink(), "sink");
  pmf_pad_add_buffer_probe(pad, G_CALLBACK(keep), seen);
  pmf_object_unref(pad);
}

// The "<missing>" marker keeps a file that can't be read apart from an empty one, which gives "".
// The length comes from the read, so zero bytes don't cut the contents short.
std::string contents(const std::string &path) {
  gchar *data = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &data, &size, nullptr))
    return "<missing>";
  std::string out(data, size);
  g_free(data);
  return out;
}

TEST(MultiFileModule, RegistersItsThreeElements) {
  pmf::test::expect_module({"multifile", "Reads/Writes buffers from/to sequentially named files",
                            "0.10.30.1", "pmf-plugins-oskel", "Plumora Oskel",
                            "2012-01-13T19:16Z"});
  pmf::test::expect_factory_order("multifile", {"multifilesrc", "multifilesink", "splitfilesrc"});
  for (const char *name : {"multifilesrc", "multifilesink", "splitfilesrc"})
    pmf::test::expect_factory(name, PMF_RANK_NONE, "multifile");
}

TEST(MultiFileSink, WritesOneFilePerBufferAndAnnouncesEach) {
  pmf::test::TempDir dir;
  // Each buffer holds 50 samples of one 16-bit channel, which is 50 * 2 = 100 bytes. Starting at
  // index 4, the three buffers go to f04.raw, f05.raw and f06.raw.
  LaunchPipeline pipeline(
      "audiotestsrc num-buffers=3 samplesperbuffer=50 ! "
      "audio/x-raw-int,width=16,depth=16,channels=1 ! multifilesink "
      "name=sink post-messages=true index=4 location=" +
      dir.path("f%02d.raw"));
  Seen seen;
  watch_sink(pipeline, &seen);
  std::vector<std::string> announced;  // written by the streaming thread until EOS
  // Installed before playing so that the first file's message is caught. The handler runs in the
  // thread that posts, so the vector is read only after play_to_end().
  pmf_bus_set_sync_handler(pipeline.bus(), record_written, &announced);
  ASSERT_EQ(pipeline.play_to_end(), "");
  ASSERT_EQ(seen.data.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const std::string name = dir.path("f0" + std::to_string(4 + i) + ".raw");
    EXPECT_EQ(contents(name), seen.data[size_t(i)]) << name;
    EXPECT_EQ(seen.data[size_t(i)].size(), 100u);
  }
  EXPECT_EQ(contents(dir.path("f07.raw")), "<missing>");
  gint index = 0;
  g_object_get(pipeline.sink(), "index", &index, nullptr);
  // The property has moved past the last file written: 4 + 3 buffers = 7, the number the next file
  // would get. That is why f07.raw must not exist above.
  EXPECT_EQ(index, 7);

  EXPECT_EQ(announced,
            (std::vector<std::string>{dir.path("f04.raw") + "#4", dir.path("f05.raw") + "#5",
                                      dir.path("f06.raw") + "#6"}));
}

TEST(MultiFileSink, APatternWithAStringConversionIsAnError) {
  pmf::test::TempDir dir;
  LaunchPipeline pipeline("audiotestsrc num-buffers=1 ! multifilesink name=sink location=" +
                          dir.path("f%s.raw"));
  const std::string error = pipeline.play_to_end();
  EXPECT_NE(error.find("Invalid location pattern"), std::string::npos) << error;
}

TEST(MultiFileSrc, ReadsTheSeriesFromItsIndexWithCaps) {
  pmf::test::TempDir dir;
  // Starting at index 1 skips "zero". The empty p3.bin must still come out as a buffer of its own
  // rather than end the stream. The end comes at p4.bin, which doesn't exist: once a file has been
  // read, a missing one is a normal end and not an error.
  const std::vector<std::string> files = {"zero", "one!", "two..", ""};
  for (size_t i = 0; i < files.size(); ++i)
    dir.write_file("p" + std::to_string(i) + ".bin", files[i]);
  LaunchPipeline pipeline("multifilesrc index=1 caps=application/x-test location=" +
                          dir.path("p%d.bin") + " ! fakesink name=sink");
  Seen seen;
  watch_sink(pipeline, &seen);
  ASSERT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(seen.data, (std::vector<std::string>{"one!", "two..", ""}));
  // Offsets count bytes over the whole series, not within each file: 0, then 4 after "one!", then
  // 4 + 5 = 9 after "two..". The skipped p0.bin adds nothing.
  EXPECT_EQ(seen.offsets, (std::vector<guint64>{0, 4, 9}));
  EXPECT_EQ(seen.caps[0], "application/x-test");
}

TEST(MultiFileSrc, LoopsToTheFirstFile) {
  pmf::test::TempDir dir;
  for (int i = 0; i < 3; ++i)
    dir.write_file("p" + std::to_string(i), std::string(1, char('a' + i)));
  // Seven buffers over three files make two full rounds and one more file, so the return to the
  // first file is seen twice. The limit of num-buffers is what ends a looping source here.
  LaunchPipeline pipeline("multifilesrc loop=true num-buffers=7 location=" + dir.path("p%d") +
                          " ! fakesink name=sink");
  Seen seen;
  watch_sink(pipeline, &seen);
  ASSERT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(seen.data, (std::vector<std::string>{"a", "b", "c", "a", "b", "c", "a"}));
}

TEST(MultiFileSrc, AMissingFirstFileIsAnError) {
  pmf::test::TempDir dir;
  // No file of this series exists, so the very first read fails. Unlike a gap after files have
  // been read, this has to be reported as an error.
  LaunchPipeline pipeline("multifilesrc location=" + dir.path("none%d") + " ! fakesink name=sink");
  const std::string error = pipeline.play_to_end();
  EXPECT_NE(error.find("Error while reading from file"), std::string::npos) << error;
}

TEST(SplitFileSrc, ReadsSortedPartsAsOneStream) {
  pmf::test::TempDir dir;
  // The parts are written out of order, so reading them in order of creation would fail the test.
  // The one-byte and the empty part make reads cross several boundaries, and other.part05 must be
  // left out by the wildcard.
  dir.write_file("movie.part02", "ghijklm");
  dir.write_file("movie.part00", "abcde");
  dir.write_file("movie.part01", "f");
  dir.write_file("movie.part03", "");
  dir.write_file("movie.part04", "nop");
  dir.write_file("other.part05", "not this");
  LaunchPipeline pipeline("splitfilesrc blocksize=4 location=" + dir.path("movie.part*") +
                          " ! fakesink name=sink");
  Seen seen;
  watch_sink(pipeline, &seen);
  // The duration is asked for after preroll, when the source has started and knows its parts.
  ASSERT_TRUE(pipeline.preroll());
  PmfFormat format = PMF_FORMAT_BYTES;
  gint64 size = 0;
  EXPECT_TRUE(pmf_element_query_duration(pipeline.pipeline(), &format, &size));
  // The sum of the matching parts: 5 + 1 + 7 + 0 + 3 = 16 bytes.
  EXPECT_EQ(size, 16);
  ASSERT_EQ(pipeline.play_to_end(), "");
  std::string all;
  for (const std::string &piece : seen.data)
    all += piece;
  EXPECT_EQ(all, "abcdefghijklmnop");
  // Blocks that span parts are whole.
  EXPECT_EQ(seen.data[1], "efgh");
}

TEST(SplitFileSrc, NoMatchingFileIsAnError) {
  pmf::test::TempDir dir;
  LaunchPipeline pipeline("splitfilesrc location=" + dir.path("nothing.*") +
                          " ! fakesink name=sink");
  // The failure is expected from the state change itself, since the source looks for its files
  // when it starts. The error is therefore already on the bus, and the next line can pop it with a
  // timeout of 0.
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
  pmf::test::MessageRef error = pmf::test::pop_message(pipeline.bus(), PMF_MESSAGE_ERROR, 0);
  ASSERT_TRUE(error);
  GError *gerror = nullptr;
  pmf_message_parse_error(error.get(), &gerror, nullptr);
  // Domain and code are compared instead of the message text, so rewording or translating the
  // message doesn't break the test.
  EXPECT_TRUE(g_error_matches(gerror, PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_NOT_FOUND));
  g_error_free(gerror);
}

}  // namespace
}  // namespace pmf::multifile::test
