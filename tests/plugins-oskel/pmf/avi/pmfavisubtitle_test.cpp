// "avisubtitle" between test pads and in front of subparse: one buffer per SubRip cue with its
// times, the name as a title tag, seeks answered from the cues held (also from the streaming
// thread in the middle of a push), broken chunks refused.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugins-oskel/pmf/avi/gab2_chunk.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::avi::test {
namespace {

const std::string kSubrip =
    "1\n00:00:01,000 --> 00:00:02,000\nFirst\n\n"
    "2\n00:00:03,000 --> 00:00:04,500\nSecond <i>line</i>\n\n"
    "3\n00:00:06,000 --> 00:00:07,000\nThird\n\n";

std::string text_of(PmfBuffer *buffer) {
  return std::string(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                     PMF_BUFFER_SIZE(buffer));
}

TEST(AviSubtitleTest, CuesTagsAndSeeks) {
  pmf::test::CheckedElement sub("avisubtitle");
  const auto chunk = gab2_chunk("English", utf16(kSubrip, false, true));
  ASSERT_EQ(sub.push(chunk.data(), chunk.size()), PMF_FLOW_OK);
  auto out = sub.output();
  ASSERT_EQ(out.size(), 3u);
  const PmfClockTime starts[] = {PMF_SECOND, 3 * PMF_SECOND, 6 * PMF_SECOND};
  const PmfClockTime durations[] = {PMF_SECOND, 1500 * PMF_MSECOND, PMF_SECOND};
  for (size_t i = 0; i < out.size(); i++) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), starts[i]) << i;
    EXPECT_EQ(PMF_BUFFER_DURATION(out[i]), durations[i]) << i;
  }
  EXPECT_EQ(text_of(out[1]), "2\n00:00:03,000 --> 00:00:04,500\nSecond <i>line</i>\n\n");
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out[0], PMF_BUFFER_FLAG_DISCONT));
  EXPECT_STREQ(pmf_structure_get_name(pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0)),
               "application/x-subtitle");
  bool titled = false;
  for (PmfMessage *message : sub.pop_messages(PMF_MESSAGE_TAG)) {
    PmfTagList *tags = nullptr;
    pmf_message_parse_tag(message, &tags);
    gchar *title = nullptr;
    titled =
        pmf_tag_list_get_string(tags, PMF_TAG_TITLE, &title) && g_strcmp0(title, "English") == 0;
    g_free(title);
    pmf_tag_list_free(tags);
    pmf_message_unref(message);
  }
  EXPECT_TRUE(titled);

  // A seek into the second cue: it and the third go out again.
  const size_t before = sub.output().size();
  EXPECT_TRUE(pmf_pad_push_event(
      sub.sink(), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                     gint64(4 * PMF_SECOND), PMF_SEEK_TYPE_NONE, -1)));
  out = sub.output();
  ASSERT_EQ(out.size() - before, 2u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[before]), 3 * PMF_SECOND);
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out[before], PMF_BUFFER_FLAG_DISCONT));
}

// A probe downstream seeks from the streaming thread at the first cue, as a looping player
// does: the seek is answered at once and the push goes on.
TEST(AviSubtitleTest, ASeekFromTheStreamingThreadIsAnsweredDuringAPush) {
  pmf::test::CheckedElement sub("avisubtitle");
  pmf_pad_add_buffer_probe(
      sub.sink(), G_CALLBACK(+[](PmfPad *pad, PmfBuffer *, gpointer) {
        static std::atomic<bool> sought{false};
        if (!sought.exchange(true)) {
          pmf_pad_push_event(
              pad, pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_NONE, PMF_SEEK_TYPE_SET,
                                      gint64(4 * PMF_SECOND), PMF_SEEK_TYPE_NONE, -1));
        }
        return TRUE;
      }),
      nullptr);
  const auto chunk = gab2_chunk("English", utf16(kSubrip, false, true));
  std::atomic<bool> pushed{false};
  PmfFlowReturn ret = PMF_FLOW_ERROR;
  std::thread pusher([&] {
    ret = sub.push(chunk.data(), chunk.size());
    pushed = true;
  });
  if (!pmf::test::eventually([&] { return pushed.load(); })) {
    // The streaming thread is stuck for good: end here rather than hang in the teardown.
    std::fprintf(stderr, "the push with a seek from its own thread never returned\n");
    std::_Exit(EXIT_FAILURE);
  }
  pusher.join();
  EXPECT_EQ(ret, PMF_FLOW_OK);
  // The two cues from the seek's start, then the three of the push.
  EXPECT_EQ(sub.output().size(), 5u);
}

TEST(AviSubtitleTest, RefusesBrokenChunks) {
  pmf::test::CheckedElement sub("avisubtitle");
  auto chunk = gab2_chunk("x", bytes_of(kSubrip));
  chunk.resize(chunk.size() / 2);
  EXPECT_EQ(sub.push(chunk.data(), chunk.size()), PMF_FLOW_ERROR);
  EXPECT_EQ(sub.first_error().first, PMF_STREAM_ERROR);
  EXPECT_TRUE(sub.output().empty());
  // With nothing held, a seek goes upstream and nothing comes out.
  pmf_pad_push_event(sub.sink(), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                                    PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, -1));
  EXPECT_TRUE(sub.output().empty());
}

// What it gives is SubRip that subparse reads: each cue's text at its time.
TEST(AviSubtitleTest, SubparseReadsTheCues) {
  pmf::test::TempDir dir;
  const auto chunk = gab2_chunk("English", bytes_of(kSubrip));
  const std::string path = dir.write_file("chunk.gab2", std::string(chunk.begin(), chunk.end()));
  pmf::test::CapturePipeline pipeline("filesrc location=\"" + path +
                                      "\" blocksize=1048576 ! avisubtitle ! subparse");
  EXPECT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), 3u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[2].get()), 6 * PMF_SECOND);
  EXPECT_EQ(PMF_BUFFER_DURATION(buffers[2].get()), PMF_SECOND);
  EXPECT_NE(text_of(buffers[1].get()).find("Second"), std::string::npos);
}

}  // namespace
}  // namespace pmf::avi::test
