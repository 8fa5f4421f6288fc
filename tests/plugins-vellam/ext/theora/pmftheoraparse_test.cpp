// theoraparse on ffmpeg's Theora files (libtheora) cut into packets, with positions at most on
// every fifth picture, as on pages of several packets: the headers in the caps with the stream's
// size and rate, every picture timed from its number and given the granule position ffmpeg wrote
// where it wrote one, key frames marked as the packets say; the pictures left without a position at
// the end, after a gap, and packets before the headers.
#include <gtest/gtest.h>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_ogg.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::theora::test {
namespace {

using pmf::test::buffer_of_packet;
using pmf::test::Packet;

constexpr int kFrames = 40;

class TheoraParseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ogv = dir_.path("video.ogv");
    pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=90x50:rate=25", "-frames:v",
                                std::to_string(kFrames), "-c:v", "libtheora", "-g", "9", "-aspect",
                                "16:9", ogv});
    packets_ = pmf::test::read_ogg_packets(ogv);
    ASSERT_EQ(packets_.size(), std::size_t(3 + kFrames));
    ASSERT_NE(packets_.back().granulepos, -1);
    // Only pictures 4, 9, ... and the last keep the positions they have; the others wait for one.
    pushed_ = packets_;
    for (std::size_t i = 3; i + 1 < pushed_.size(); i++)
      if ((i - 3) % 5 != 4)
        pushed_[i].granulepos = -1;
  }
  // Pushes packets [from, to) of the file.
  void push(pmf::test::CheckedElement &parse, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; i++)
      ASSERT_EQ(pmf_pad_push(parse.src(), buffer_of_packet(pushed_[i])), PMF_FLOW_OK) << i;
  }
  // Checks the picture buffer |b| as picture |n| of the file.
  void expect_picture(PmfBuffer *b, int n) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(b), PmfClockTime(n) * 40 * PMF_MSECOND) << n;
    EXPECT_EQ(PMF_BUFFER_DURATION(b), 40 * PMF_MSECOND) << n;
    const Packet &p = packets_[std::size_t(3 + n)];
    if (p.granulepos != -1) {
      EXPECT_EQ(gint64(PMF_BUFFER_OFFSET_END(b)), p.granulepos) << n;
    }
    const bool key = !p.data.empty() && (p.data[0] & 0x40) == 0;
    EXPECT_EQ(!PMF_BUFFER_FLAG_IS_SET(b, PMF_BUFFER_FLAG_DELTA_UNIT), key) << n;
  }

  pmf::test::TempDir dir_;
  std::vector<Packet> packets_;  // as ffmpeg wrote them
  std::vector<Packet> pushed_;   // with most positions taken away
};

TEST_F(TheoraParseTest, DescribesTheStreamAndStampsEveryPicture) {
  pmf::test::CheckedElement parse("theoraparse");
  push(parse, 0, packets_.size());
  const auto out = parse.output();
  ASSERT_EQ(out.size(), packets_.size());
  for (int i = 0; i < 3; i++)
    EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out[std::size_t(i)], PMF_BUFFER_FLAG_IN_CAPS));
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out[3]), 0);
  gint width = 0, height = 0, fps_n = 0, fps_d = 0, par_n = 0, par_d = 0;
  EXPECT_TRUE(pmf_structure_get_int(s, "width", &width));
  EXPECT_TRUE(pmf_structure_get_int(s, "height", &height));
  EXPECT_TRUE(pmf_structure_get_fraction(s, "framerate", &fps_n, &fps_d));
  EXPECT_TRUE(pmf_structure_get_fraction(s, "pixel-aspect-ratio", &par_n, &par_d));
  EXPECT_EQ(width, 90);
  EXPECT_EQ(height, 50);
  EXPECT_EQ(double(fps_n) / fps_d, 25.0);
  EXPECT_DOUBLE_EQ(double(par_n) / par_d, 16.0 / 9.0 * 50 / 90);
  const GValue *headers = pmf_structure_get_value(s, "streamheader");
  ASSERT_NE(headers, nullptr);
  EXPECT_EQ(pmf_value_array_get_size(headers), 3u);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[3]));
  for (int n = 0; n < kFrames; n++)
    expect_picture(out[std::size_t(3 + n)], n);
}

TEST_F(TheoraParseTest, NumbersOnAtTheEndAndAfterAGap) {
  // The stream stops before the last position: the waiting pictures count on from the last one
  // out.
  {
    pmf::test::CheckedElement parse("theoraparse");
    push(parse, 0, packets_.size() - 1);
    ASSERT_TRUE(pmf_pad_push_event(parse.src(), pmf_event_new_eos()));
    const auto out = parse.output();
    ASSERT_EQ(out.size(), packets_.size() - 1);
    for (int n = 0; n < kFrames - 1; n++)
      expect_picture(out[std::size_t(3 + n)], n);
  }
  // A gap, then a key frame: what waited counts on from before the gap, what follows from the
  // next position.
  int resume = 13;
  while ((packets_[std::size_t(3 + resume)].data[0] & 0x40) != 0)
    resume++;
  ASSERT_LT(resume, kFrames - 5);
  pmf::test::CheckedElement parse("theoraparse");
  push(parse, 0, 3 + 12);
  PmfBuffer *after = buffer_of_packet(pushed_[std::size_t(3 + resume)]);
  PMF_BUFFER_FLAG_SET(after, PMF_BUFFER_FLAG_DISCONT);
  ASSERT_EQ(pmf_pad_push(parse.src(), after), PMF_FLOW_OK);
  push(parse, std::size_t(3 + resume + 1), packets_.size());
  const auto out = parse.output();
  ASSERT_EQ(out.size(), std::size_t(3 + 12 + kFrames - resume));
  for (int n = 0; n < 12; n++)
    expect_picture(out[std::size_t(3 + n)], n);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[3 + 12]));
  for (int n = resume; n < kFrames; n++)
    expect_picture(out[std::size_t(3 + 12 + n - resume)], n);
}

TEST_F(TheoraParseTest, DropsPicturesBeforeTheHeaders) {
  pmf::test::CheckedElement parse("theoraparse");
  push(parse, 3, 6);
  EXPECT_TRUE(parse.output().empty());
  push(parse, 0, packets_.size());
  const auto out = parse.output();
  ASSERT_EQ(out.size(), packets_.size());
  for (int n = 0; n < kFrames; n++)
    expect_picture(out[std::size_t(3 + n)], n);
}

}  // namespace
}  // namespace pmf::theora::test
