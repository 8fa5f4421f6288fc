// Solid pictures through a cog element in a real pipeline: videotestsrc makes one red frame in
// a format and size, the element gives another format or size, and fakesink hands the output
// over. Every sample of the output is read where the video library's layout puts it.
#pragma once

#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"

namespace pmf::cog::test {

// A picture format at a size, for a table of cases.
struct Picture {
  const char *name;  // the format's
  PmfVideoFormat format;
  int width, height;
};

inline std::string picture_name(const Picture &p) {
  return std::string(p.name) + "_" + std::to_string(p.width) + "x" + std::to_string(p.height);
}

inline void PrintTo(const Picture &p, std::ostream *os) {
  *os << picture_name(p);
}

namespace detail {

inline void keep_output(PmfElement *, PmfBuffer *buffer, PmfPad *, gpointer data) noexcept {
  static_cast<std::vector<guint8> *>(data)->assign(
      PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
}

inline PmfElement *make(const char *factory) {
  PmfElement *element = pmf_element_factory_make(factory, nullptr);
  EXPECT_NE(element, nullptr) << factory;
  return element;
}

inline PmfElement *capsfilter(const Picture &p) {
  PmfElement *filter = make("capsfilter");
  PmfCaps *caps = pmf_video_format_new_caps(p.format, p.width, p.height, 1, 1, 1, 1);
  g_object_set(filter, "caps", caps, nullptr);
  pmf_caps_unref(caps);
  return filter;
}

}  // namespace detail

// One red frame of |in| through |factory| into |out|: the output's bytes, or nullopt (with a
// test failure) when the pipeline ends in an error or gives no frame.
inline std::optional<std::vector<guint8>> run_solid(const char *factory, const Picture &in,
                                                    const Picture &out) {
  PmfElement *pipeline = pmf_pipeline_new(nullptr);
  PmfElement *src = detail::make("videotestsrc");
  PmfElement *element = detail::make(factory);
  PmfElement *sink = detail::make("fakesink");
  if (!src || !element || !sink)
    return std::nullopt;
  g_object_set(src, "num-buffers", 1, "pattern", 4 /* red */, nullptr);
  std::vector<guint8> output;
  g_object_set(sink, "signal-handoffs", TRUE, nullptr);
  g_signal_connect(sink, "handoff", G_CALLBACK(detail::keep_output), &output);
  PmfElement *in_filter = detail::capsfilter(in), *out_filter = detail::capsfilter(out);
  pmf_bin_add_many(PMF_BIN(pipeline), src, in_filter, element, out_filter, sink, nullptr);
  EXPECT_TRUE(pmf_element_link_many(src, in_filter, element, out_filter, sink, nullptr));

  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  PmfBus *bus = pmf_element_get_bus(pipeline);
  PmfMessage *message =
      pmf_bus_timed_pop_filtered(bus, pmf::test::bound(20 * PMF_SECOND),
                                 static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  std::string error = message ? "" : "no end of stream";
  if (message && PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
    GError *e = nullptr;
    gchar *debug = nullptr;
    pmf_message_parse_error(message, &e, &debug);
    error = std::string(e->message) + " (" + (debug ? debug : "") + ")";
    g_error_free(e);
    g_free(debug);
  }
  if (message)
    pmf_message_unref(message);
  pmf_object_unref(bus);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  EXPECT_EQ(error, "");
  if (!error.empty())
    return std::nullopt;
  return output;
}

// Checks that every sample of |picture| in |bytes| is red, within |tolerance|: (81, 90, 240)
// in YCbCr, (255, 0, 0) in RGB, alpha 255. Samples at bit positions (v210) are not read.
inline void expect_solid_red(const std::vector<guint8> &bytes, const Picture &p, int tolerance) {
  ASSERT_EQ(bytes.size(),
            static_cast<size_t>(pmf_video_format_get_size(p.format, p.width, p.height)));
  const bool yuv = pmf_video_format_is_yuv(p.format);
  const int expected[4] = {yuv ? 81 : 255, yuv ? 90 : 0, yuv ? 240 : 0, 255};
  for (int c = 0; c < 4; c++) {
    const int pixel_stride = pmf_video_format_get_pixel_stride(p.format, c);
    const int depth = pmf_video_format_get_component_depth(p.format, c);
    if (pixel_stride == 0 || (depth != 8 && depth != 16))
      continue;
    const int offset = pmf_video_format_get_component_offset(p.format, c, p.width, p.height);
    const int stride = pmf_video_format_get_row_stride(p.format, c, p.width);
    const int width = pmf_video_format_get_component_width(p.format, c, p.width);
    const int height = pmf_video_format_get_component_height(p.format, c, p.height);
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        const size_t at = static_cast<size_t>(offset) + static_cast<size_t>(y) * stride +
                          static_cast<size_t>(x) * pixel_stride;
        // 16-bit samples are little-endian: their high byte holds the 8-bit value.
        const int value = depth == 16 ? bytes[at + 1] : bytes[at];
        ASSERT_LE(std::abs(value - expected[c]), tolerance)
            << "component " << c << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace pmf::cog::test
