// "videomixer" on ffmpeg's testsrc2 frames read by videoparse: opaque pictures at even offsets
// equal ffmpeg's overlay byte for byte in I420 and AYUV, half alpha comes close to ffmpeg's
// blend, zorder puts a picture on top, a pad that ends early stops showing, and the output
// takes the pads' extent and the fastest pad's rate.
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_rawvideo.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace pmf::videomixer::test {
namespace {

using pmf::test::Bytes;
using pmf::test::CapturePipeline;
using pmf::test::TempDir;

TEST(VideoMixer, TheModuleRegistersTheElement) {
  pmf::test::expect_module({"videomixer", "Video mixer", "0.10.30.1", "pmf-plugins-oskel",
                            "Plumora Oskel", "2012-01-13T19:16Z"});
  pmf::test::expect_factory_details("videomixer", PMF_RANK_PRIMARY, "videomixer", "Video mixer",
                                    "Filter/Editor/Video", "Mix multiple video streams");
}

// One input: raw frames of a size, read at a rate.
struct Input {
  Bytes bytes;
  int width, height, rate;
};

struct Mixed {
  std::vector<Bytes> frames;
  std::vector<PmfClockTime> times;
  int width = 0, height = 0, fps_n = 0;
};

// The mixer's sink pad fed by videoparse |name| (transfer full).
pmf::ObjectRef<PmfPad> pad_fed_by(const CapturePipeline &pipeline, const std::string &name) {
  pmf::ObjectRef<PmfPad> src(pmf::kAdopt,
                             pmf_element_get_static_pad(pipeline.element(name.c_str()), "src"));
  return pmf::ObjectRef<PmfPad>(pmf::kAdopt, pmf_pad_get_peer(src.get()));
}

// Plays |inputs| of the videoparse format |format| into the mixer; |setup| sets the mixer's
// pads ("in0", "in1", ... name the videoparse elements feeding them), which are stacked in
// that order.
Mixed mix(const TempDir &dir, const std::string &format, const std::vector<Input> &inputs,
          const std::function<void(const CapturePipeline &)> &setup) {
  std::string description;
  for (std::size_t i = inputs.size(); i-- > 0;) {
    const std::string path = dir.path("mix-in" + std::to_string(i) + ".raw");
    EXPECT_TRUE(pmf::test::write_bytes(path, inputs[i].bytes));
    description += "filesrc location=" + path + " ! videoparse name=in" + std::to_string(i) +
                   " format=" + format + " width=" + std::to_string(inputs[i].width) +
                   " height=" + std::to_string(inputs[i].height) +
                   " framerate=" + std::to_string(inputs[i].rate) + "/1 ! " +
                   (i == 0 ? "videomixer name=mix" : "mix.  ");
  }
  CapturePipeline pipeline(description);
  for (std::size_t i = 0; i < inputs.size(); ++i)
    g_object_set(pad_fed_by(pipeline, "in" + std::to_string(i)).get(), "zorder", guint(i), nullptr);
  setup(pipeline);
  Mixed mixed;
  EXPECT_EQ(pipeline.play_to_end(), "");
  for (const auto &buffer : pipeline.buffers()) {
    mixed.frames.emplace_back(PMF_BUFFER_DATA(buffer.get()),
                              PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
    mixed.times.push_back(PMF_BUFFER_TIMESTAMP(buffer.get()));
    PmfVideoFormat f;
    int fps_d = 1;
    EXPECT_TRUE(pmf_video_format_parse_caps(PMF_BUFFER_CAPS(buffer.get()), &f, &mixed.width,
                                            &mixed.height));
    pmf_video_parse_caps_framerate(PMF_BUFFER_CAPS(buffer.get()), &mixed.fps_n, &fps_d);
  }
  return mixed;
}

Bytes frames_of(const Mixed &mixed) {
  Bytes all;
  for (const Bytes &frame : mixed.frames)
    all.insert(all.end(), frame.begin(), frame.end());
  return all;
}

void place(const CapturePipeline &pipeline, const std::string &input, int x, int y) {
  g_object_set(pad_fed_by(pipeline, input).get(), "xpos", x, "ypos", y, nullptr);
}

double psnr(const Bytes &a, const Bytes &b) {
  if (a.size() != b.size() || a.empty())
    return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return sum == 0 ? 100 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

// 64 x 36 and 32 x 16 frames: rows of multiples of 4 bytes in I420, as ffmpeg packs them.
constexpr int kMainWidth = 64, kMainHeight = 36, kOverWidth = 32, kOverHeight = 16;

class VideoMixerOverlay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (pmf::test::ffmpeg_program().empty())
      GTEST_SKIP() << "no ffmpeg";
  }
  Input i420(int width, int height, int frames) {
    return {pmf::test::ffmpeg_testsrc2(dir_, width, height, frames, "yuv420p"), width, height, 10};
  }
  TempDir dir_;
};

TEST_F(VideoMixerOverlay, OpaqueI420EqualsFfmpegOverlay) {
  const Input main = i420(kMainWidth, kMainHeight, 3), over = i420(kOverWidth, kOverHeight, 3);
  const Mixed mixed =
      mix(dir_, "i420", {main, over}, [](const CapturePipeline &p) { place(p, "in1", 8, 4); });
  EXPECT_EQ(mixed.width, kMainWidth);
  EXPECT_EQ(mixed.height, kMainHeight);
  ASSERT_EQ(mixed.frames.size(), 3u);
  const Bytes expected =
      pmf::test::ffmpeg_filter_complex(dir_,
                                       {{main.bytes, "yuv420p", kMainWidth, kMainHeight},
                                        {over.bytes, "yuv420p", kOverWidth, kOverHeight}},
                                       "[0:v][1:v]overlay=8:4:format=yuv420", "yuv420p");
  EXPECT_TRUE(frames_of(mixed) == expected);
}

// AYUV made from ffmpeg's yuva444p planes; ffmpeg's overlay in yuv444p gives the expected
// Y, U and V.
TEST_F(VideoMixerOverlay, OpaqueAyuvEqualsFfmpegOverlay) {
  auto ayuv = [this](int width, int height, Bytes *planar) {
    *planar = pmf::test::ffmpeg_testsrc2(dir_, width, height, 1, "yuva444p");
    Bytes frame(std::size_t(width) * height * 4);
    const std::size_t plane = std::size_t(width) * height;
    const int order[4] = {3, 0, 1, 2};  // yuva444p plane of A, Y, U, V
    for (int c = 0; c < 4; ++c)
      pmf::test::set_component_plane(PMF_VIDEO_FORMAT_AYUV, c, width, height, frame.data(),
                                     Bytes(planar->begin() + order[(c + 1) % 4] * plane,
                                           planar->begin() + (order[(c + 1) % 4] + 1) * plane));
    return Input{frame, width, height, 10};
  };
  Bytes main_planar, over_planar;
  const Input main = ayuv(kMainWidth, kMainHeight, &main_planar);
  const Input over = ayuv(kOverWidth, kOverHeight, &over_planar);
  const Mixed mixed =
      mix(dir_, "ayuv", {main, over}, [](const CapturePipeline &p) { place(p, "in1", 12, 6); });
  ASSERT_EQ(mixed.frames.size(), 1u);
  const Bytes expected =
      pmf::test::ffmpeg_filter_complex(dir_,
                                       {{main_planar, "yuva444p", kMainWidth, kMainHeight},
                                        {over_planar, "yuva444p", kOverWidth, kOverHeight}},
                                       "[0:v][1:v]overlay=12:6:format=yuv444", "yuv444p");
  const std::size_t plane = std::size_t(kMainWidth) * kMainHeight;
  ASSERT_EQ(expected.size(), 3 * plane);
  for (int c = 0; c < 3; ++c)
    EXPECT_TRUE(pmf::test::component_plane(PMF_VIDEO_FORMAT_AYUV, c, kMainWidth, kMainHeight,
                                           mixed.frames[0].data()) ==
                Bytes(expected.begin() + c * plane, expected.begin() + (c + 1) * plane))
        << c;
}

TEST_F(VideoMixerOverlay, HalfAlphaComesCloseToFfmpegBlend) {
  const Input main = i420(kMainWidth, kMainHeight, 1), over = i420(kOverWidth, kOverHeight, 1);
  const Mixed mixed = mix(dir_, "i420", {main, over}, [](const CapturePipeline &p) {
    place(p, "in1", 8, 4);
    g_object_set(pad_fed_by(p, "in1").get(), "alpha", 0.5, nullptr);
  });
  const Bytes expected = pmf::test::ffmpeg_filter_complex(
      dir_,
      {{main.bytes, "yuv420p", kMainWidth, kMainHeight},
       {over.bytes, "yuv420p", kOverWidth, kOverHeight}},
      "[1:v]format=yuva420p,lutyuv=a=128[o];[0:v][o]overlay=8:4:format=yuv420", "yuv420p");
  ASSERT_EQ(mixed.frames.size(), 1u);
  EXPECT_GE(psnr(mixed.frames[0], expected), 40.0);
  EXPECT_FALSE(mixed.frames[0] == main.bytes);
}

// The main picture raised above the small one covers it: the output is the main picture.
TEST_F(VideoMixerOverlay, ZorderPutsThePictureOnTop) {
  const Input main = i420(kMainWidth, kMainHeight, 2), over = i420(kOverWidth, kOverHeight, 2);
  const Mixed mixed = mix(dir_, "i420", {main, over}, [](const CapturePipeline &p) {
    place(p, "in1", 8, 4);
    g_object_set(pad_fed_by(p, "in0").get(), "zorder", 5u, nullptr);
  });
  EXPECT_TRUE(frames_of(mixed) == main.bytes);
}

// The small picture has one frame: the output goes on with the main picture alone once it
// ended, and ends with the main input.
TEST_F(VideoMixerOverlay, APadEndingEarlyStopsShowing) {
  const Input main = i420(kMainWidth, kMainHeight, 3), over = i420(kOverWidth, kOverHeight, 1);
  const Mixed mixed =
      mix(dir_, "i420", {main, over}, [](const CapturePipeline &p) { place(p, "in1", 8, 4); });
  ASSERT_EQ(mixed.frames.size(), 3u);
  const std::size_t frame = main.bytes.size() / 3;
  EXPECT_FALSE(mixed.frames[0] == Bytes(main.bytes.begin(), main.bytes.begin() + frame));
  for (std::size_t i = 1; i < 3; ++i)
    EXPECT_TRUE(mixed.frames[i] ==
                Bytes(main.bytes.begin() + i * frame, main.bytes.begin() + (i + 1) * frame))
        << i;
}

// A 10 frames a second picture beside a 25 frames a second one, apart: the output covers
// both and runs at 25, the slow pad showing each of its frames until the next is due.
TEST_F(VideoMixerOverlay, TheOutputSpansThePadsAtTheFastestRate) {
  Input slow = i420(kOverWidth, kOverHeight, 2), fast = i420(kOverWidth, kOverHeight, 5);
  fast.rate = 25;
  const Mixed mixed =
      mix(dir_, "i420", {slow, fast}, [](const CapturePipeline &p) { place(p, "in1", 32, 20); });
  EXPECT_EQ(mixed.width, 64);
  EXPECT_EQ(mixed.height, 36);
  EXPECT_EQ(mixed.fps_n, 25);
  ASSERT_GE(mixed.frames.size(), 5u);
  for (std::size_t i = 0; i < mixed.times.size(); ++i)
    EXPECT_EQ(mixed.times[i], i * PMF_SECOND / 25) << i;
  // The slow picture's luma at (0, 0): its first frame at 0, 0.04 and 0.08, its second at 0.12.
  const std::size_t second_frame = slow.bytes.size() / 2;
  EXPECT_EQ(mixed.frames[2][0], slow.bytes[0]);
  EXPECT_EQ(mixed.frames[3][0], slow.bytes[second_frame]);
}

// A pad requested while the mixer runs is active at once, so that data pushed into it flows;
// released, it is gone.
TEST(VideoMixer, APadRequestedWhilePlayingIsActive) {
  pmf::ObjectRef<PmfElement> mixer(pmf::kAdopt, pmf_element_factory_make("videomixer", nullptr));
  ASSERT_TRUE(mixer);
  ASSERT_NE(pmf_element_set_state(mixer.get(), PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  PmfPad *pad = pmf_element_get_request_pad(mixer.get(), "sink_%d");
  ASSERT_NE(pad, nullptr);
  EXPECT_STREQ(PMF_PAD_NAME(pad), "sink_0");
  EXPECT_TRUE(pmf_pad_is_active(pad));
  pmf_element_release_request_pad(mixer.get(), pad);
  pmf_object_unref(pad);
  pmf::ObjectRef<PmfPad> gone(pmf::kAdopt, pmf_element_get_static_pad(mixer.get(), "sink_0"));
  EXPECT_EQ(gone.get(), nullptr);
  pmf_element_set_state(mixer.get(), PMF_STATE_NULL);
}

TEST(VideoMixer, BackgroundsFillWhatNoPadCovers) {
  struct Case {
    const char *background;
    guint8 luma00, luma80;  // at (0, 0) and (8, 0)
  };
  for (const Case c : {Case{"checker", 80, 160}, Case{"black", 16, 16}, Case{"white", 235, 235}}) {
    CapturePipeline pipeline(
        "videotestsrc num-buffers=1 pattern=white ! video/x-raw-yuv, format=(fourcc)I420, "
        "width=(int)8, height=(int)8 ! identity name=in0 ! videomixer background=" +
        std::string(c.background));
    place(pipeline, "in0", 16, 0);
    EXPECT_EQ(pipeline.play_to_end(), "");
    const auto buffers = pipeline.buffers();
    ASSERT_EQ(buffers.size(), 1u) << c.background;
    const guint8 *luma = PMF_BUFFER_DATA(buffers[0].get());
    EXPECT_EQ(luma[0], c.luma00) << c.background;
    EXPECT_EQ(luma[8], c.luma80) << c.background;
    EXPECT_EQ(luma[16], 235) << c.background;
  }
}

}  // namespace
}  // namespace pmf::videomixer::test
