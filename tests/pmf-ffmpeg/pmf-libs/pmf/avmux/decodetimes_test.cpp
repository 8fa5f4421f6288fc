// Decode times from presentation times: pictures in decode order get the stream's presentation
// times in order, delayed just enough that none decodes after it shows.
#include <gtest/gtest.h>
#include <pmf/avmux/decodetimes.h>

extern "C" {
#include <libavutil/avutil.h>
}

#include <vector>

namespace pmf::avmux::test {
namespace {

// The dts given to packets with |pts| (decode order) through a window of |window|.
std::vector<int64_t> decode_times(const std::vector<int64_t> &pts, size_t window) {
  DecodeTimes times(window);
  std::vector<int64_t> out;
  auto take = [&](bool draining) {
    while (AVPacket *packet = times.pop(draining)) {
      out.push_back(packet->dts);
      av_packet_free(&packet);
    }
  };
  for (int64_t value : pts) {
    AVPacket *packet = av_packet_alloc();
    packet->pts = value;
    times.push(packet);
    take(false);
  }
  take(true);
  return out;
}

struct Case {
  const char *name;
  std::vector<int64_t> pts;
  size_t window;
  std::vector<int64_t> dts;
};

TEST(DecodeTimesTest, Orders) {
  const Case cases[] = {
      {"no reordering", {0, 1, 2, 3}, 0, {0, 1, 2, 3}},
      {"no reordering in a window", {0, 1, 2, 3}, 4, {0, 1, 2, 3}},
      // I P B B: one picture of delay.
      {"one B-frame level", {0, 3, 1, 2, 6, 4, 5}, 4, {-1, 0, 1, 2, 3, 4, 5}},
      // I P B b b (a pyramid): the reference B decodes before the pictures around it.
      {"pyramid", {0, 4, 2, 1, 3, 8, 6, 5, 7}, 8, {-2, -1, 0, 1, 2, 3, 4, 5, 6}},
      // A stream shorter than the window still comes out whole at the end.
      {"shorter than the window", {0, 2, 1}, 16, {-1, 0, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int64_t> dts = decode_times(c.pts, c.window);
    EXPECT_EQ(dts, c.dts);
    for (size_t i = 0; i < dts.size(); i++)
      EXPECT_LE(dts[i], c.pts[i]) << i;
  }
}

// Reordering deeper than the window still gives rising decode times at or before each
// presentation time, which the muxers require.
TEST(DecodeTimesTest, DeeperThanTheWindowStaysValid) {
  const std::vector<int64_t> pts = {0, 6, 1, 2, 3, 4, 5, 7};
  const std::vector<int64_t> dts = decode_times(pts, 2);
  ASSERT_EQ(dts.size(), pts.size());
  for (size_t i = 0; i < dts.size(); i++) {
    EXPECT_LE(dts[i], pts[i]) << i;
    if (i > 0) {
      EXPECT_GT(dts[i], dts[i - 1]) << i;
    }
  }
}

// A packet without a time decodes right after the one before it; one at its predecessor's
// time (an encoder's first packets) moves a tick later, its presentation with it.
TEST(DecodeTimesTest, UntimedAndRepeatedTimesFollow) {
  DecodeTimes times(0);
  for (int64_t value : {int64_t(10), AV_NOPTS_VALUE, int64_t(11), int64_t(20)}) {
    AVPacket *packet = av_packet_alloc();
    packet->pts = value;
    times.push(packet);
  }
  const std::pair<int64_t, int64_t> want[] = {{10, 10}, {11, AV_NOPTS_VALUE}, {12, 12}, {20, 20}};
  for (const auto &[dts, pts] : want) {
    AVPacket *packet = times.pop(false);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->dts, dts);
    EXPECT_EQ(packet->pts, pts);
    av_packet_free(&packet);
  }
}

}  // namespace
}  // namespace pmf::avmux::test
