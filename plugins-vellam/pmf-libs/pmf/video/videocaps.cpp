// Raw-video caps to formats and back: four-character codes for YUV, bit layouts and masks
// for RGB and gray.

#include <pmf/video/video.h>
#include <pmf/video/videocaps_private.h>
#include <pmf/video/videoformats_private.h>

namespace {

using pmf::video::FormatInfo;
using pmf::video::MediaType;
using pmf::video::PixelCaps;

// The structure name decides which fields count: format_of looks for a four-character code under
// the first name, and for bpp, depth and masks under the other two. media_type_name writes the
// same constants, so caps built here are recognised when they are parsed.
constexpr const gchar *kYuvCaps = "video/x-raw-yuv";
constexpr const gchar *kRgbCaps = "video/x-raw-rgb";
constexpr const gchar *kGrayCaps = "video/x-raw-gray";

// Other codes some producers use for a format.
struct FourccAlias {
  guint32 fourcc;
  PmfVideoFormat format;
};
// Consulted only after the format table, and only when reading: caps with "IYUV" parse as I420,
// but pmf_video_format_to_fourcc gives the code of I420's own table entry.
constexpr FourccAlias kFourccAliases[] = {
    {PMF_MAKE_FOURCC('Y', '8', ' ', ' '), PMF_VIDEO_FORMAT_Y800},
    {PMF_MAKE_FOURCC('G', 'R', 'E', 'Y'), PMF_VIDEO_FORMAT_Y800},
    {PMF_MAKE_FOURCC('I', 'Y', 'U', 'V'), PMF_VIDEO_FORMAT_I420},
};

const gchar *media_type_name(MediaType media_type) {
  switch (media_type) {
    case MediaType::Yuv:
      return kYuvCaps;
    case MediaType::Rgb:
      return kRgbCaps;
    case MediaType::Gray:
      return kGrayCaps;
  }
  // Reached only by a value outside the cases above; it gives every path a return value.
  return kYuvCaps;
}

// An int field read as the bit pattern it stands for; 0 when absent.
std::uint32_t mask_field(const PmfStructure *s, const gchar *name) {
  gint value = 0;
  pmf_structure_get_int(s, name, &value);
  // A mask with its top bit set is negative as a gint; the cast restores the same 32 bits, so
  // -16777216 becomes 0xFF000000.
  return static_cast<std::uint32_t>(value);
}

// Collects the layout fields and looks them up as a whole. Only bpp and depth are required;
// without either one the format is unknown.
PmfVideoFormat pixel_format_of(const PmfStructure *s, MediaType media_type) {
  PixelCaps pixel{};
  if (!pmf_structure_get_int(s, "bpp", &pixel.bpp) ||
      !pmf_structure_get_int(s, "depth", &pixel.depth))
    return PMF_VIDEO_FORMAT_UNKNOWN;
  // The result is ignored because the field is optional. A missing endianness stays 0, which
  // matches set_pixel_fields, where a 0 is not written at all.
  pmf_structure_get_int(s, "endianness", &pixel.endianness);
  pixel.red_mask = mask_field(s, "red_mask");
  pixel.green_mask = mask_field(s, "green_mask");
  pixel.blue_mask = mask_field(s, "blue_mask");
  pixel.alpha_mask = mask_field(s, "alpha_mask");
  return pmf::video::find_pixel_format(media_type, pixel);
}

PmfVideoFormat format_of(const PmfStructure *s) {
  if (pmf_structure_has_name(s, kYuvCaps)) {
    guint32 fourcc = 0;
    if (!pmf_structure_get_fourcc(s, "format", &fourcc))
      return PMF_VIDEO_FORMAT_UNKNOWN;
    return pmf_video_format_from_fourcc(fourcc);
  }
  if (pmf_structure_has_name(s, kRgbCaps))
    return pixel_format_of(s, MediaType::Rgb);
  if (pmf_structure_has_name(s, kGrayCaps))
    return pixel_format_of(s, MediaType::Gray);
  return PMF_VIDEO_FORMAT_UNKNOWN;
}

// A width or height: a fixed int of at least 1.
bool read_size(const PmfStructure *s, const gchar *name, int *size) {
  // The order matters: the value is compared only once the getter has filled it. A refused 0 or
  // negative number is still left in the caller's variable.
  return pmf_structure_get_int(s, name, size) && *size >= 1;
}

void set_pixel_fields(PmfStructure *s, const FormatInfo &info) {
  const PixelCaps &pixel = info.pixel;
  pmf_structure_set(s, "bpp", G_TYPE_INT, pixel.bpp, "depth", G_TYPE_INT, pixel.depth, NULL);
  // Zero means that the layout has no such property, so the field is left out instead of being
  // written as 0. pixel_format_of turns the absence back into 0.
  if (pixel.endianness != 0)
    pmf_structure_set(s, "endianness", G_TYPE_INT, pixel.endianness, NULL);
  // The red mask decides for all three colours: they are written together or not at all.
  if (pixel.red_mask != 0) {
    pmf_structure_set(s, "red_mask", G_TYPE_INT, static_cast<gint>(pixel.red_mask), "green_mask",
                      G_TYPE_INT, static_cast<gint>(pixel.green_mask), "blue_mask", G_TYPE_INT,
                      static_cast<gint>(pixel.blue_mask), NULL);
  }
  if (pixel.alpha_mask != 0)
    pmf_structure_set(s, "alpha_mask", G_TYPE_INT, static_cast<gint>(pixel.alpha_mask), NULL);
}

}  // namespace

const PmfStructure *pmf::video::only_structure(const PmfCaps *caps) {
  if (pmf_caps_is_any(caps) || pmf_caps_get_size(caps) != 1)
    return nullptr;
  return pmf_caps_get_structure(caps, 0);
}

PmfVideoFormat pmf_video_format_from_fourcc(guint32 fourcc) {
  // The bounds are the first and last real formats, which skips UNKNOWN. The lookup result is used
  // without a null check, so every value in between needs a table entry, and a format added after
  // r210 is not found until the upper bound moves.
  for (int f = PMF_VIDEO_FORMAT_I420; f <= PMF_VIDEO_FORMAT_r210; ++f) {
    const FormatInfo *info = pmf::video::find_format(static_cast<PmfVideoFormat>(f));
    // The media type is tested too because formats other than YUV have code 0; without that test a
    // code of 0 would match one of them.
    if (info->media_type == MediaType::Yuv && info->fourcc == fourcc)
      return info->format;
  }
  for (const FourccAlias &alias : kFourccAliases) {
    if (alias.fourcc == fourcc)
      return alias.format;
  }
  return PMF_VIDEO_FORMAT_UNKNOWN;
}

guint32 pmf_video_format_to_fourcc(PmfVideoFormat format) {
  const FormatInfo *info = pmf::video::find_format(format);
  return info ? info->fourcc : 0;
}

PmfCaps *pmf_video_format_new_caps(PmfVideoFormat format, int width, int height, int fps_n,
                                   int fps_d, int par_n, int par_d) {
  const FormatInfo *info = pmf::video::find_format(format);
  g_return_val_if_fail(info != nullptr, nullptr);
  g_return_val_if_fail(width > 0 && height > 0, nullptr);
  // Only the denominators must be nonzero. A rate of 0/1 is accepted, and the template builder
  // below relies on that.
  g_return_val_if_fail(fps_d != 0 && par_d != 0, nullptr);

  PmfStructure *s = pmf_structure_new_empty(media_type_name(info->media_type));
  if (info->media_type == MediaType::Yuv)
    pmf_structure_set(s, "format", PMF_TYPE_FOURCC, info->fourcc, NULL);
  else
    set_pixel_fields(s, *info);
  pmf_structure_set(s, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, "framerate",
                    PMF_TYPE_FRACTION, fps_n, fps_d, "pixel-aspect-ratio", PMF_TYPE_FRACTION, par_n,
                    par_d, NULL);
  return pmf_caps_new_full(s, NULL);
}

PmfCaps *pmf_video_format_new_template_caps(const PmfVideoFormat *formats, guint n_formats) {
  g_return_val_if_fail(formats != nullptr || n_formats == 0, nullptr);
  PmfCaps *all = pmf_caps_new_empty();
  for (guint i = 0; i < n_formats; ++i) {
    // The numbers are placeholders that just pass the checks of pmf_video_format_new_caps: size
    // 1x1, rate 0/1, pixel aspect ratio 1/1. The size and rate are then replaced by ranges and the
    // ratio is removed, which leaves the fields that identify the format.
    PmfCaps *caps = pmf_video_format_new_caps(formats[i], 1, 1, 0, 1, 1, 1);
    if (caps == nullptr)
      continue;  // not a format of the table (already warned)
    PmfStructure *s = pmf_caps_get_structure(caps, 0);
    GValue range = G_VALUE_INIT;
    g_value_init(&range, PMF_TYPE_INT_RANGE);
    pmf_value_set_int_range(&range, 1, G_MAXINT);
    pmf_structure_set_value(s, "width", &range);
    pmf_structure_set_value(s, "height", &range);
    // g_value_init needs a cleared value, so the int range has to be unset before the same
    // variable can hold a fraction range.
    g_value_unset(&range);
    g_value_init(&range, PMF_TYPE_FRACTION_RANGE);
    pmf_value_set_fraction_range_full(&range, 0, 1, G_MAXINT, 1);
    pmf_structure_set_value(s, "framerate", &range);
    g_value_unset(&range);
    pmf_structure_remove_field(s, "pixel-aspect-ratio");
    pmf_caps_append(all, caps);
  }
  return all;
}

PmfCaps *pmf_video_format_new_caps_interlaced(PmfVideoFormat format, int width, int height,
                                              int fps_n, int fps_d, int par_n, int par_d,
                                              gboolean interlaced) {
  PmfCaps *caps = pmf_video_format_new_caps(format, width, height, fps_n, fps_d, par_n, par_d);
  // Arguments refused by pmf_video_format_new_caps give null, which is passed on as it is.
  if (caps)
    pmf_caps_set_simple(caps, "interlaced", G_TYPE_BOOLEAN, interlaced, NULL);
  return caps;
}

gboolean pmf_video_format_parse_caps(const PmfCaps *caps, PmfVideoFormat *format, int *width,
                                     int *height) {
  g_return_val_if_fail(caps != nullptr, FALSE);
  const PmfStructure *s = pmf::video::only_structure(caps);
  if (!s)
    return FALSE;

  // Looked up even when the caller does not ask for the format, because the frame size check at
  // the end needs it.
  const PmfVideoFormat found = format_of(s);
  if (format) {
    *format = found;
    // An unknown format is a failure only when the format was requested; a caller that wants just
    // the width can still get it.
    if (found == PMF_VIDEO_FORMAT_UNKNOWN)
      return FALSE;
  }
  if (width && !read_size(s, "width", width))
    return FALSE;
  if (height && !read_size(s, "height", height))
    return FALSE;
  // A frame too large for an int is refused whatever was asked for.
  int w = 0;
  int h = 0;
  // Both dimensions are read again because the caller may have passed NULL for either. The check
  // is skipped when the format or a dimension is unusable, as no frame size can be worked out.
  // Otherwise the size must be positive: RGBA at 40000x40000 would take 6400000000 bytes, more
  // than an int holds, so its size is 0 and the caps are refused even if only the width was
  // wanted.
  return found == PMF_VIDEO_FORMAT_UNKNOWN || !read_size(s, "width", &w) ||
         !read_size(s, "height", &h) || pmf_video_format_get_size(found, w, h) > 0;
}
