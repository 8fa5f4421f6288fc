// "cogcolorconvert" as the module registers it: flat frames in place in each of its layouts
// (neutral colours kept, red moved to the display's primaries, alpha 255).
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

#include <cstring>

#include "tests/libs/pmf/base/element_harness.h"

namespace pmf::cog::test {
namespace {

using pmf::test::ElementHarness;

// The first three values are the colour sent in, and the last three are the colour expected from
// the element.
struct Flat {
  int y, u, v;
  int oy, ou, ov;
};

const Flat kFlats[] = {
    {16, 128, 128, 16, 128, 128},
    {126, 128, 128, 126, 128, 128},
    {235, 128, 128, 235, 128, 128},
    {81, 90, 240, 88, 94, 205},
};

// A flat |w| x |h| picture of |f| in |format|.
std::vector<guint8> flat_picture(PmfVideoFormat format, int w, int h, const Flat &f) {
  // Starting from zeros gives padding bytes, where a layout has them, a known value, so two
  // pictures of the same colour compare equal byte for byte.
  std::vector<guint8> data(pmf_video_format_get_size(format, w, h), 0);
  if (format == PMF_VIDEO_FORMAT_I420) {
    const int values[3] = {f.y, f.u, f.v};
    for (int c = 0; c < 3; c++) {
      const int offset = pmf_video_format_get_component_offset(format, c, w, h);
      const int stride = pmf_video_format_get_row_stride(format, c, w);
      for (int i = 0; i < pmf_video_format_get_component_height(format, c, h); i++)
        std::memset(data.data() + offset + i * stride, values[c],
                    pmf_video_format_get_component_width(format, c, w));
    }
  } else if (format == PMF_VIDEO_FORMAT_AYUV) {
    for (int k = 0; k < w * h; k++) {
      // An input alpha of 7 differs from the expected 255, so the check passes only if the element
      // writes alpha itself.
      data[4 * k] = 7;
      data[4 * k + 1] = f.y;
      data[4 * k + 2] = f.u;
      data[4 * k + 3] = f.v;
    }
  } else {
    const bool uyvy = format == PMF_VIDEO_FORMAT_UYVY;
    // Each 4-byte group covers two pixels that share one U and one V, so the luma value appears
    // twice in it.
    for (size_t k = 0; k + 3 < data.size(); k += 4) {
      const guint8 px[4] = {guint8(f.y), guint8(f.u), guint8(f.y), guint8(f.v)};
      const guint8 pu[4] = {guint8(f.u), guint8(f.y), guint8(f.v), guint8(f.y)};
      std::memcpy(&data[k], uyvy ? pu : px, 4);
    }
  }
  return data;
}

TEST(CogColorconvertFrames, FlatColoursMapInEveryLayout) {
  const char *names[] = {"I420", "YUY2", "UYVY", "AYUV"};
  const PmfVideoFormat formats[] = {PMF_VIDEO_FORMAT_I420, PMF_VIDEO_FORMAT_YUY2,
                                    PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_AYUV};
  // A new element and harness per layout keep state from one format out of the next. The four
  // colours then pass through the same element under the same caps.
  for (int n = 0; n < 4; n++) {
    SCOPED_TRACE(names[n]);
    PmfElement *element = pmf_element_factory_make("cogcolorconvert", nullptr);
    ASSERT_NE(element, nullptr);
    ElementHarness harness(element);
    harness.new_time_segment();
    const std::string caps_text = std::string("video/x-raw-yuv, format=(fourcc)") + names[n] +
                                  ", width=(int)8, height=(int)4, framerate=(fraction)1/1";
    // The reference adopts the new caps and releases them at the end of the pass, after the last
    // buffer has been pushed.
    CapsRef caps(kAdopt, pmf_caps_from_string(caps_text.c_str()));
    for (const Flat &f : kFlats) {
      std::vector<guint8> in = flat_picture(formats[n], 8, 4, f);
      PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(in.size()));
      std::memcpy(PMF_BUFFER_DATA(buffer), in.data(), in.size());
      pmf_buffer_set_caps(buffer, caps.get());
      ASSERT_EQ(harness.push(buffer), PMF_FLOW_OK);
      // The harness collects its output, so the newest buffer is the result of the push just made.
      const std::vector<guint8> out = pmf::test::bytes_of(harness.buffers().back().get());
      // Moves the expected colour into the input fields, because flat_picture reads only y, u and
      // v.
      Flat want = {f.oy, f.ou, f.ov, 0, 0, 0};
      const std::vector<guint8> expect = flat_picture(formats[n], 8, 4, want);
      if (formats[n] == PMF_VIDEO_FORMAT_AYUV) {
        // The expected picture also carries alpha 7 while the output must have 255, so AYUV is
        // compared byte by byte and not as a whole.
        for (size_t k = 0; k < out.size(); k += 4) {
          ASSERT_EQ(out[k], 255) << k;
          ASSERT_EQ(out[k + 1], expect[k + 1]);
          ASSERT_EQ(out[k + 2], expect[k + 2]);
          ASSERT_EQ(out[k + 3], expect[k + 3]);
        }
      } else {
        // Comparing whole vectors checks the size of the output as well as its samples.
        EXPECT_EQ(out, expect) << f.y << " " << f.u << " " << f.v;
      }
    }
  }
}

}  // namespace
}  // namespace pmf::cog::test
