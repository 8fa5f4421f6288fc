// Caps and frames for the colorspace element's tests.
#pragma once

#include <pmf/colorspace/colorspace.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <string>
#include <vector>

namespace pmf::colorspace::test {

// Fixed caps of |format|, 16 x 8 at 25/1 with square pixels unless said otherwise.
inline CapsRef video_caps(PmfVideoFormat format, int width = 16, int height = 8, int fps_n = 25,
                          int par_n = 1) {
  return CapsRef(kAdopt, pmf_video_format_new_caps(format, width, height, fps_n, 1, par_n, 1));
}

// |caps| with the fields of |fields| (a structure's field list, "a=(int)1, b=..."), set or
// replaced.
inline CapsRef with(CapsRef caps, const std::string &fields) {
  CapsRef result(kAdopt, pmf_caps_copy(caps.get()));
  StructurePtr extra(pmf_structure_from_string(("x, " + fields).c_str(), nullptr));
  PmfStructure *s = pmf_caps_get_structure(result.get(), 0);
  for (int i = 0; i < pmf_structure_n_fields(extra.get()); ++i) {
    const gchar *name = pmf_structure_nth_field_name(extra.get(), i);
    pmf_structure_set_value(s, name, pmf_structure_get_value(extra.get(), name));
  }
  return result;
}

// |caps| without the field |name|.
inline CapsRef without(CapsRef caps, const char *name) {
  CapsRef result(kAdopt, pmf_caps_copy(caps.get()));
  pmf_structure_remove_field(pmf_caps_get_structure(result.get(), 0), name);
  return result;
}

// |caps| carrying a palette of |entries| entries, all |value| (host order).
inline CapsRef with_palette(CapsRef caps, guint entries = 256, guint32 value = 0xff00ff00) {
  CapsRef result(kAdopt, pmf_caps_copy(caps.get()));
  MiniObjectRef<PmfBuffer> palette(kAdopt, pmf_buffer_new_and_alloc(entries * 4));
  auto *data = reinterpret_cast<guint32 *>(PMF_BUFFER_DATA(palette.get()));
  for (guint i = 0; i < entries; ++i)
    data[i] = value;
  pmf_caps_set_simple(result.get(), "palette_data", PMF_TYPE_BUFFER, palette.get(), NULL);
  return result;
}

// The format of the first structure of |caps|, or UNKNOWN.
inline PmfVideoFormat format_of(const PmfCaps *caps) {
  PmfVideoFormat format = PMF_VIDEO_FORMAT_UNKNOWN;
  if (!pmf_video_format_parse_caps(caps, &format, nullptr, nullptr))
    return PMF_VIDEO_FORMAT_UNKNOWN;
  return format;
}

// The format of each structure of |caps|, in order (UNKNOWN where one describes none).
inline std::vector<PmfVideoFormat> formats_of(const PmfCaps *caps) {
  std::vector<PmfVideoFormat> formats;
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    CapsRef one(kAdopt,
                pmf_caps_new_full(pmf_structure_copy(pmf_caps_get_structure(caps, i)), NULL));
    formats.push_back(format_of(one.get()));
  }
  return formats;
}

// The colour spec the element gives caps of |format| without "color-matrix".
inline ColorSpaceColorSpec spec_of(PmfVideoFormat format) {
  if (pmf_video_format_is_rgb(format))
    return COLOR_SPEC_RGB;
  return pmf_video_format_is_yuv(format) ? COLOR_SPEC_YUV_BT470_6 : COLOR_SPEC_GRAY;
}

// Whether the converter writes frames of |to| from frames of |from| (paletted sources with
// a palette, as they come with one).
inline bool converter_writes(PmfVideoFormat to, PmfVideoFormat from, int width = 16,
                             int height = 8) {
  ColorspaceConvert *convert =
      colorspace_convert_new(to, spec_of(to), from, spec_of(from), width, height);
  if (!convert)
    return false;
  if (from == PMF_VIDEO_FORMAT_RGB8_PALETTED) {
    const guint32 palette[256] = {};
    colorspace_convert_set_palette(convert, palette);
  }
  const bool writes = colorspace_convert_can_convert(convert);
  colorspace_convert_free(convert);
  return writes;
}

}  // namespace pmf::colorspace::test
