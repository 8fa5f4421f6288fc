// The formats of the videofilter templates, with their caps, for the tests of its filters.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <string>
#include <vector>

namespace pmf::videofilter::test {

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

}  // namespace pmf::videofilter::test
