// "shapewipe" behind videotestsrc's white AYUV with a mask read by videoparse: the alpha of
// every pixel follows the wipe's formula in 8 and 16 bits; "position" follows a controller
// frame by frame; video without a mask waits and lets go when the pipeline stops.
#include <gtest/gtest.h>
#include <pmf/controller/pmfcontroller.h>
#include <pmf/controller/pmfinterpolationcontrolsource.h>
#include <pmf/cxx/ref.h>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_rawvideo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace pmf::shapewipe::test {
namespace {

using pmf::test::Bytes;
using pmf::test::CapturePipeline;

TEST(ShapeWipe, TheModuleRegistersTheElement) {
  pmf::test::expect_module({"shapewipe", "Shape Wipe transition filter", "0.10.30.1",
                            "pmf-plugins-oskel", "Plumora Oskel", "2012-01-13T19:16Z"});
  pmf::test::expect_factory_details("shapewipe", PMF_RANK_NONE, "shapewipe",
                                    "Shape Wipe transition filter", "Filter/Editor/Video",
                                    "Adds a shape wipe transition to a video stream");
}

constexpr int kWidth = 16, kHeight = 8;

// |frames| white AYUV frames through the wipe with the mask file |mask| (videoparse |format|).
std::string wipe_pipeline(int frames, const std::string &properties, const std::string &mask,
                          const std::string &format) {
  const std::string size =
      "width=(int)" + std::to_string(kWidth) + ", height=(int)" + std::to_string(kHeight);
  return "filesrc location=" + mask + " ! videoparse format=" + format +
         " width=" + std::to_string(kWidth) + " height=" + std::to_string(kHeight) +
         " ! w.mask_sink  videotestsrc num-buffers=" + std::to_string(frames) +
         " pattern=white ! video/x-raw-yuv, format=(fourcc)AYUV, framerate=(fraction)10/1, " +
         size + " ! shapewipe name=w " + properties;
}

// The alpha the wipe gives a pixel of alpha 255 over mask level |m|.
int expected_alpha(double m, double p, double b) {
  const double w = b == 0 ? (m > p   ? 1
                             : m < p ? 0
                                     : 1 - p)
                          : std::clamp((m - p * (1 + b) + b) / b, 0.0, 1.0);
  return int(std::lround(255 * w));
}

TEST(ShapeWipe, AlphaFollowsTheMaskIn8And16Bits) {
  pmf::test::TempDir dir;
  struct Case {
    const char *format;
    int depth;
  };
  for (const Case c : {Case{"gray8", 8}, Case{"gray16-le", 16}}) {
    if (c.depth == 16 && G_BYTE_ORDER != G_LITTLE_ENDIAN)
      continue;
    // Levels rising over the picture, every row a multiple of 4 bytes.
    Bytes mask;
    std::vector<double> levels;
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const int level8 = i * 2;
      if (c.depth == 8) {
        mask.push_back(guint8(level8));
        levels.push_back(level8 / 255.0);
      } else {
        const guint16 level = guint16(level8 * 257 + 3);
        mask.push_back(guint8(level & 0xff));
        mask.push_back(guint8(level >> 8));
        levels.push_back(level / 65535.0);
      }
    }
    const std::string path = dir.path(std::string("mask-") + c.format);
    ASSERT_TRUE(pmf::test::write_bytes(path, mask));
    for (const double border : {0.0, 0.25}) {
      const double position = 0.4f;  // the property is a float
      CapturePipeline pipeline(
          wipe_pipeline(1, "position=0.4 border=" + std::to_string(border), path, c.format));
      ASSERT_EQ(pipeline.play_to_end(), "");
      const auto buffers = pipeline.buffers();
      ASSERT_EQ(buffers.size(), 1u);
      const guint8 *frame = PMF_BUFFER_DATA(buffers[0].get());
      for (int i = 0; i < kWidth * kHeight; ++i) {
        ASSERT_EQ(frame[4 * i], expected_alpha(levels[i], position, border))
            << c.format << " border " << border << " pixel " << i;
        ASSERT_EQ(frame[4 * i + 1], 235) << i;  // the colour is kept
      }
    }
  }
}

// A controller moves "position" from 0 at 0 s to 1 at 1 s over a mask of one level: the
// frames before the level keep their alpha, the frames after it lose it.
TEST(ShapeWipe, PositionFollowsAControllerFrameByFrame) {
  pmf::test::TempDir dir;
  const std::string path = dir.path("mask");
  ASSERT_TRUE(pmf::test::write_bytes(path, Bytes(kWidth * kHeight, 115)));  // 0.451
  CapturePipeline pipeline(wipe_pipeline(10, "", path, "gray8"));
  pmf::ObjectRef<PmfController> controller(
      pmf::kAdopt, pmf_controller_new(G_OBJECT(pipeline.element("w")), "position", nullptr));
  ASSERT_TRUE(controller);
  pmf::ObjectRef<PmfInterpolationControlSource> source(pmf::kAdopt,
                                                       pmf_interpolation_control_source_new());
  ASSERT_TRUE(pmf_interpolation_control_source_set_interpolation_mode(source.get(),
                                                                      PMF_INTERPOLATE_LINEAR));
  ASSERT_TRUE(pmf_controller_set_control_source(controller.get(), "position",
                                                PMF_CONTROL_SOURCE(source.get())));
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_FLOAT);
  g_value_set_float(&value, 0.0f);
  ASSERT_TRUE(pmf_interpolation_control_source_set(source.get(), 0, &value));
  g_value_set_float(&value, 1.0f);
  ASSERT_TRUE(pmf_interpolation_control_source_set(source.get(), PMF_SECOND, &value));
  ASSERT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), 10u);
  for (std::size_t i = 0; i < buffers.size(); ++i)
    EXPECT_EQ(PMF_BUFFER_DATA(buffers[i].get())[0], i <= 4 ? 255 : 0) << i;
}

// Whether every structure |pad| offers has the size |width| x |height|, and there is one.
testing::AssertionResult offers_only_size(PmfPad *pad, gint width, gint height) {
  pmf::CapsRef offered(pmf::kAdopt, pmf_pad_get_caps(pad));
  if (pmf_caps_is_empty(offered.get()))
    return testing::AssertionFailure() << "no caps offered";
  for (guint i = 0; i < pmf_caps_get_size(offered.get()); ++i) {
    gint w = 0, h = 0;
    const PmfStructure *s = pmf_caps_get_structure(offered.get(), i);
    if (!pmf_structure_get_int(s, "width", &w) || !pmf_structure_get_int(s, "height", &h) ||
        w != width || h != height)
      return testing::AssertionFailure() << pmf::GCharPtr(pmf_caps_to_string(offered.get())).get();
  }
  return testing::AssertionSuccess();
}

// Whichever input is negotiated first gives its size to the other's caps, so that a scaler
// upstream of the other makes pictures that fit.
TEST(ShapeWipe, EachInputOffersTheOthersSize) {
  for (const bool mask_first : {true, false}) {
    pmf::ObjectRef<PmfElement> wipe(pmf::kAdopt, pmf_element_factory_make("shapewipe", nullptr));
    ASSERT_TRUE(wipe);
    pmf::ObjectRef<PmfPad> video(pmf::kAdopt, pmf_element_get_static_pad(wipe.get(), "video_sink"));
    pmf::ObjectRef<PmfPad> mask(pmf::kAdopt, pmf_element_get_static_pad(wipe.get(), "mask_sink"));
    pmf::CapsRef video_caps(pmf::kAdopt,
                            pmf_caps_from_string("video/x-raw-yuv, format=(fourcc)AYUV, "
                                                 "width=(int)40, height=(int)30, "
                                                 "framerate=(fraction)10/1"));
    pmf::CapsRef mask_caps(pmf::kAdopt,
                           pmf_caps_from_string("video/x-raw-gray, bpp=(int)8, depth=(int)8, "
                                                "width=(int)40, height=(int)30, "
                                                "framerate=(fraction)0/1"));
    PmfPad *first = mask_first ? mask.get() : video.get();
    PmfPad *other = mask_first ? video.get() : mask.get();
    ASSERT_TRUE(pmf_pad_set_caps(first, mask_first ? mask_caps.get() : video_caps.get()));
    EXPECT_TRUE(offers_only_size(other, 40, 30)) << mask_first;
  }
}

// Before the video is negotiated, the mask is offered the one size the video's upstream is
// bound to: a mask negotiated first does not fix the video to the mask file's own size.
TEST(ShapeWipe, TheMaskTakesTheSizeTheVideoIsBoundTo) {
  pmf::ObjectRef<PmfElement> wipe(pmf::kAdopt, pmf_element_factory_make("shapewipe", nullptr));
  pmf::ObjectRef<PmfElement> source(pmf::kAdopt, pmf_element_factory_make("videotestsrc", nullptr));
  pmf::ObjectRef<PmfElement> filter(pmf::kAdopt, pmf_element_factory_make("capsfilter", nullptr));
  ASSERT_TRUE(wipe && source && filter);
  pmf::CapsRef bound(pmf::kAdopt, pmf_caps_from_string("video/x-raw-yuv, format=(fourcc)AYUV, "
                                                       "width=(int)40, height=(int)30"));
  g_object_set(filter.get(), "caps", bound.get(), nullptr);
  ASSERT_TRUE(pmf_element_link_pads(source.get(), "src", filter.get(), "sink"));
  ASSERT_TRUE(pmf_element_link_pads(filter.get(), "src", wipe.get(), "video_sink"));
  pmf::ObjectRef<PmfPad> mask(pmf::kAdopt, pmf_element_get_static_pad(wipe.get(), "mask_sink"));
  EXPECT_TRUE(offers_only_size(mask.get(), 40, 30));
}

// The mask file is empty: the video frame waits for a mask that never comes; a flushing seek
// lets it go (and the next frame waits again), and so does stopping the pipeline.
TEST(ShapeWipe, VideoWaitsForTheFirstMaskUntilStopped) {
  pmf::test::TempDir dir;
  const std::string path = dir.path("empty-mask");
  ASSERT_TRUE(pmf::test::write_bytes(path, {}));
  CapturePipeline pipeline(wipe_pipeline(3, "", path, "gray8"));
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_ASYNC);
  EXPECT_EQ(pmf_element_get_state(pipeline.pipeline(), nullptr, nullptr, PMF_SECOND / 5),
            PMF_STATE_CHANGE_ASYNC);
  EXPECT_TRUE(pipeline.buffers().empty());
  PmfElement *wipe = pipeline.element("w");
  pmf::ObjectRef<PmfPad> src(pmf::kAdopt, pmf_element_get_static_pad(wipe, "src"));
  EXPECT_TRUE(pmf_pad_send_event(
      src.get(), pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET, 0,
                                    PMF_SEEK_TYPE_NONE, -1)));
  EXPECT_EQ(pmf_element_get_state(pipeline.pipeline(), nullptr, nullptr, PMF_SECOND / 5),
            PMF_STATE_CHANGE_ASYNC);
  EXPECT_TRUE(pipeline.buffers().empty());
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
}

}  // namespace
}  // namespace pmf::shapewipe::test
