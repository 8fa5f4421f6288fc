// Raw-video caps to image parameters and back.

#include "plugins-teskor/ext/opencv/pmfopencvutils.h"

#include <cstring>
#include <string>

namespace {

// Translates between media caps and image parameters in both directions. From caps, the first
// structure must have equal depth and bpp, a known media name and 8 or 16 bits per sample before
// its size is read. To caps, an image type picks a string of alternatives that is parsed into new
// caps. The two directions do not mirror each other: the four-channel alternatives, at 32 bpp, are
// not accepted by the parser.
constexpr const char *kSize =
    ", width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]";

// The masks are read as big-endian, so the leftmost used byte of a mask is the first byte in
// memory: red 0x00FF0000 at 24 bpp means red comes first.
std::string rgb(const char *bpp_depth, const char *r, const char *g, const char *b,
                const char *alpha = nullptr) {
  std::string s = std::string("video/x-raw-rgb, ") + bpp_depth +
                  ", endianness = (int) BIG_ENDIAN, red_mask = (int) " + r +
                  ", green_mask = (int) " + g + ", blue_mask = (int) " + b;
  if (alpha)
    s += std::string(", alpha_mask = (int) ") + alpha;
  return s + kSize;
}

std::string caps_string(gint cv_type) {
  switch (cv_type) {
    case PMF_OPENCV_IMAGE_8U_C1:
      return std::string("video/x-raw-gray, bpp = (int) 8, depth = (int) 8") + kSize;
    // One alternative per byte order, 1234 for little-endian and 4321 for big-endian; each repeats
    // the size fields because a semicolon starts a new structure.
    case PMF_OPENCV_IMAGE_16U_C1:
      return std::string(
                 "video/x-raw-gray, bpp = (int) 16, depth = (int) 16, endianness = (int) "
                 "1234") +
             kSize +
             "; video/x-raw-gray, bpp = (int) 16, depth = (int) 16, endianness = (int) "
             "4321" +
             kSize;
    case PMF_OPENCV_IMAGE_8U_C3: {
      const char *bd = "bpp = (int) 24, depth = (int) 24";
      return rgb(bd, "0x00FF0000", "0x0000FF00", "0x000000FF") + "; " +
             rgb(bd, "0x000000FF", "0x0000FF00", "0x00FF0000");
    }
    // Four byte orders are offered twice: first at depth 24 with the fourth byte unused, then at
    // depth 32 with an alpha mask on that byte. The first row puts red in the first byte, so its
    // alpha 0x000000FF is the last one.
    case PMF_OPENCV_IMAGE_8U_C4: {
      const char *masks[4][3] = {{"0xFF000000", "0x00FF0000", "0x0000FF00"},
                                 {"0x00FF0000", "0x0000FF00", "0x000000FF"},
                                 {"0x0000FF00", "0x00FF0000", "0xFF000000"},
                                 {"0x000000FF", "0x0000FF00", "0x00FF0000"}};
      const char *alpha[4] = {"0x000000FF", "0xFF000000", "0x000000FF", "0xFF000000"};
      std::string s;
      for (const auto &m : masks)
        s += (s.empty() ? "" : "; ") + rgb("bpp = (int) 32, depth = (int) 24", m[0], m[1], m[2]);
      for (int i = 0; i < 4; i++)
        s += "; " + rgb("bpp = (int) 32, depth = (int) 32", masks[i][0], masks[i][1], masks[i][2],
                        alpha[i]);
      return s;
    }
    default:
      return "";
  }
}

}  // namespace

gboolean pmf_opencv_parse_iplimage_params_from_caps(PmfCaps *caps, gint *width, gint *height,
                                                    gint *ipldepth, gint *channels, GError **err) {
  return pmf_opencv_parse_iplimage_params_from_structure(pmf_caps_get_structure(caps, 0), width,
                                                         height, ipldepth, channels, err);
}

gboolean pmf_opencv_parse_iplimage_params_from_structure(PmfStructure *structure, gint *width,
                                                         gint *height, gint *ipldepth,
                                                         gint *channels, GError **err) {
  int depth = 0, bpp = 0;
  if (!pmf_structure_get_int(structure, "depth", &depth) ||
      !pmf_structure_get_int(structure, "bpp", &bpp)) {
    g_set_error(err, PMF_CORE_ERROR, PMF_CORE_ERROR_NEGOTIATION, "No depth/bpp in caps");
    return FALSE;
  }
  // Pixels with unused bits, such as 32 bpp at depth 24, stop here, since the division below takes
  // every bit of a pixel as part of a channel.
  if (depth != bpp) {
    g_set_error(err, PMF_CORE_ERROR, PMF_CORE_ERROR_NEGOTIATION, "Depth and bpp should be equal");
    return FALSE;
  }
  const gchar *name = pmf_structure_get_name(structure);
  if (std::strcmp(name, "video/x-raw-rgb") == 0) {
    *channels = 3;
  } else if (std::strcmp(name, "video/x-raw-gray") == 0) {
    *channels = 1;
  } else {
    g_set_error(err, PMF_CORE_ERROR, PMF_CORE_ERROR_NEGOTIATION, "Unsupported caps %s", name);
    return FALSE;
  }
  // Bits per pixel become bits per sample: 24-bit RGB gives 24 / 3 = 8, 16-bit grey gives 16 / 1 =
  // 16. The channel count is already written by now, so callers may rely on the outputs only after
  // TRUE.
  switch (depth / *channels) {
    case 8:
      *ipldepth = 8;
      break;
    case 16:
      *ipldepth = 16;
      break;
    default:
      g_set_error(err, PMF_CORE_ERROR, PMF_CORE_ERROR_NEGOTIATION,
                  "Unsupported depth/channels %d/%d", depth, *channels);
      return FALSE;
  }
  if (!pmf_structure_get_int(structure, "width", width) ||
      !pmf_structure_get_int(structure, "height", height)) {
    g_set_error(err, PMF_CORE_ERROR, PMF_CORE_ERROR_NEGOTIATION, "No width/height in caps");
    return FALSE;
  }
  return TRUE;
}

PmfCaps *pmf_opencv_caps_from_cv_image_type(gint cv_type) {
  const std::string s = caps_string(cv_type);
  return s.empty() ? pmf_caps_new_empty() : pmf_caps_from_string(s.c_str());
}
