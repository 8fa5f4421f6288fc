// The formats of the videofilter templates, with their caps, and test pictures for the tests
// of its filters: gray pictures from ffmpeg's testsrc2 per plane size, and frames whose
// components are such pictures.
#pragma once

#include "tests/support/pmf_test_rawvideo.h"

#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pmf::videofilter::test {

using pmf::test::Bytes;

struct TemplateFormat {
  const char *name;  // the fourcc or RGB order, for messages
  PmfVideoFormat format;
};

inline const std::vector<TemplateFormat> &template_formats() {
  static const std::vector<TemplateFormat> formats = {
      {"AYUV", PMF_VIDEO_FORMAT_AYUV}, {"Y444", PMF_VIDEO_FORMAT_Y444},
      {"Y42B", PMF_VIDEO_FORMAT_Y42B}, {"YUY2", PMF_VIDEO_FORMAT_YUY2},
      {"UYVY", PMF_VIDEO_FORMAT_UYVY}, {"YVYU", PMF_VIDEO_FORMAT_YVYU},
      {"I420", PMF_VIDEO_FORMAT_I420}, {"YV12", PMF_VIDEO_FORMAT_YV12},
      {"IYUV", PMF_VIDEO_FORMAT_I420}, {"Y41B", PMF_VIDEO_FORMAT_Y41B},
      {"ARGB", PMF_VIDEO_FORMAT_ARGB}, {"BGRA", PMF_VIDEO_FORMAT_BGRA},
      {"ABGR", PMF_VIDEO_FORMAT_ABGR}, {"RGBA", PMF_VIDEO_FORMAT_RGBA},
      {"xRGB", PMF_VIDEO_FORMAT_xRGB}, {"RGBx", PMF_VIDEO_FORMAT_RGBx},
      {"xBGR", PMF_VIDEO_FORMAT_xBGR}, {"BGRx", PMF_VIDEO_FORMAT_BGRx},
      {"RGB", PMF_VIDEO_FORMAT_RGB},   {"BGR", PMF_VIDEO_FORMAT_BGR},
  };
  return formats;
}

// Fixed caps of |f| at |width| x |height| (IYUV keeps its own fourcc).
inline CapsRef template_caps(const TemplateFormat &f, int width, int height) {
  CapsRef caps(kAdopt, pmf_video_format_new_caps(f.format, width, height, 10, 1, 1, 1));
  if (std::string(f.name) == "IYUV")
    pmf_caps_set_simple(caps.get(), "format", PMF_TYPE_FOURCC, PMF_MAKE_FOURCC('I', 'Y', 'U', 'V'),
                        nullptr);
  return caps;
}

// How many components |format| has.
inline int component_count(PmfVideoFormat format) {
  return pmf_video_format_get_pixel_stride(format, 3) > 0 ? 4 : 3;
}

using Size = std::pair<int, int>;

inline Size component_size(PmfVideoFormat format, int component, int width, int height) {
  return {pmf_video_format_get_component_width(format, component, width),
          pmf_video_format_get_component_height(format, component, height)};
}

// Gray pictures from testsrc2, four frames per plane size (frame c for component c), and
// ffmpeg's filters of them, made once per size and filter.
class GrayPlanes {
 public:
  explicit GrayPlanes(const pmf::test::TempDir &dir) : dir_(dir) {}

  Bytes source(Size size, int component) { return frame(sources(size), size, component); }
  Bytes filtered(Size size, const std::string &filter, int component) {
    auto key = std::make_pair(size, filter);
    auto it = filtered_.find(key);
    if (it == filtered_.end())
      it = filtered_
               .emplace(key, pmf::test::ffmpeg_filter(dir_, sources(size), "gray", size.first,
                                                      size.second, filter))
               .first;
    return frame(it->second, size, component);
  }
  // A frame of |format| whose component c is source picture c of its size.
  Bytes frame_of(PmfVideoFormat format, int width, int height) {
    Bytes frame(std::size_t(pmf_video_format_get_size(format, width, height)), 0);
    for (int c = 0; c < component_count(format); ++c)
      pmf::test::set_component_plane(format, c, width, height, frame.data(),
                                     source(component_size(format, c, width, height), c));
    return frame;
  }

 private:
  const Bytes &sources(Size size) {
    auto it = sources_.find(size);
    if (it == sources_.end())
      it = sources_
               .emplace(size, pmf::test::ffmpeg_testsrc2(dir_, size.first, size.second, 4, "gray"))
               .first;
    return it->second;
  }
  static Bytes frame(const Bytes &frames, Size size, int index) {
    const std::size_t n = std::size_t(size.first) * std::size_t(size.second);
    if (frames.size() < n * std::size_t(index + 1))
      return {};
    return Bytes(frames.begin() + std::ptrdiff_t(n * index),
                 frames.begin() + std::ptrdiff_t(n * (index + 1)));
  }

  const pmf::test::TempDir &dir_;
  std::map<Size, Bytes> sources_;
  std::map<std::pair<Size, std::string>, Bytes> filtered_;
};

}  // namespace pmf::videofilter::test
