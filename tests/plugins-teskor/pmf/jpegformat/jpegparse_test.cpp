// jpegparse on ffmpeg's motion JPEG written at build time: the images against ffprobe's
// packets (sizes, times, every byte), the caps with and without a frame rate from upstream,
// the comment as a tag, resynchronisation after a damaged image, and images cut short.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pmf_parser_media.h"

namespace pmf::jpegformat::test {
namespace {

using pmf::test::ParsedStream;

std::vector<guint8> mjpeg() {
  return pmf::test::read_file(std::string(PMF_VIDEOPARSERS_MEDIA_DIR) + "/mjpeg.mjpeg");
}

TEST(JpegParse, ImagesAgreeWithFfprobe) {
  const auto stream = mjpeg();
  ASSERT_FALSE(stream.empty());
  const struct {
    const char *sink_caps;
    const char *caps;
  } cases[] = {
      {"image/jpeg, framerate=(fraction)25/1",
       "image/jpeg, parsed=(boolean)true, width=(int)176, height=(int)144, "
       "framerate=(fraction)25/1"},
      // Without a rate from upstream, images have none and no times past the first.
      {"image/jpeg",
       "image/jpeg, parsed=(boolean)true, width=(int)176, height=(int)144, "
       "framerate=(fraction)0/1"},
  };
  const auto packets =
      pmf::test::read_media_packets(std::string(PMF_VIDEOPARSERS_MEDIA_DIR) + "/mjpeg.packets");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.sink_caps);
    const ParsedStream got = pmf::test::parse_stream("jpegparse", stream, c.sink_caps);
    if (std::string(c.sink_caps).find("framerate") != std::string::npos) {
      pmf::test::expect_packets(got, packets, stream, 40 * PMF_MSECOND);
    } else {
      ASSERT_EQ(got.frames.size(), packets.size());
      for (std::size_t i = 0; i < packets.size(); i++)
        EXPECT_EQ(got.frames[i].size(), packets[i].size);
    }
    PmfCaps *caps = pmf_caps_from_string(got.caps.c_str());
    PmfCaps *want = pmf_caps_from_string(c.caps);
    ASSERT_NE(caps, nullptr);
    EXPECT_TRUE(pmf_caps_is_subset(caps, want)) << got.caps;
    pmf_caps_unref(want);
    pmf_caps_unref(caps);
  }
}

// ffmpeg's encoder names itself in a comment segment of every image: one tag event says so.
TEST(JpegParse, PushesTheCommentAsATag) {
  const auto stream = mjpeg();
  pmf::test::CheckedElement element("jpegparse");
  std::vector<std::string> comments;
  pmf_pad_add_event_probe(element.sink(),
                          G_CALLBACK(+[](PmfPad *, PmfEvent *event, gpointer data) -> gboolean {
                            if (PMF_EVENT_TYPE(event) == PMF_EVENT_TAG) {
                              PmfTagList *tags = nullptr;
                              pmf_event_parse_tag(event, &tags);
                              gchar *comment = nullptr;
                              if (pmf_tag_list_get_string(tags, PMF_TAG_COMMENT, &comment)) {
                                static_cast<std::vector<std::string> *>(data)->push_back(comment);
                                g_free(comment);
                              }
                            }
                            return TRUE;
                          }),
                          &comments);
  ASSERT_EQ(element.push(stream.data(), stream.size()), PMF_FLOW_OK);
  // Once: the images after the first repeat it.
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments.front().rfind("Lavc", 0), 0u) << comments.front();
}

TEST(JpegParse, ResyncsAfterADamagedImage) {
  pmf::test::expect_resync_after_damage("jpegparse", mjpeg(), "image/jpeg");
}

// The last image cut short leaves as it is at the end of the stream, with its bytes.
TEST(JpegParse, PushesAnImageCutShortAtTheEnd) {
  auto stream = mjpeg();
  const ParsedStream whole = pmf::test::parse_stream("jpegparse", stream, "image/jpeg");
  ASSERT_GT(whole.frames.size(), 2u);
  const std::size_t cut = whole.frames[0].size() + whole.frames[1].size() / 2;
  stream.resize(cut);
  const ParsedStream got = pmf::test::parse_stream("jpegparse", stream, "image/jpeg");
  ASSERT_EQ(got.frames.size(), 2u);
  EXPECT_TRUE(got.frames[0] == whole.frames[0]);
  EXPECT_EQ(got.frames[1].size(), whole.frames[1].size() / 2);
}

}  // namespace
}  // namespace pmf::jpegformat::test
