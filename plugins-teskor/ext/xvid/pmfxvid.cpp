// The xvid module's shared routines.
#include "plugins-teskor/ext/xvid/pmfxvid.h"

#include <cstring>

namespace {

// One colourspace: its code, and for the RGB codes the caps fields that name it.
struct CspInfo {
  gint csp;
  const char *fourcc;  // YUV codes
  gint bpp, depth, endianness, red_mask, green_mask, blue_mask;
};

// A non-NULL fourcc marks a YUV row; the other rows are described by the RGB fields. The masks of
// the 24-bit-deep rows are for pixels read as big-endian words: BGRA keeps red in its third byte,
// hence 0x0000ff00. The casts are there because 0xff000000 does not fit a signed gint.
constexpr CspInfo kCsps[] = {
    {XVID_CSP_I420, "I420", 0, 0, 0, 0, 0, 0},
    {XVID_CSP_YV12, "YV12", 0, 0, 0, 0, 0, 0},
    {XVID_CSP_YUY2, "YUY2", 0, 0, 0, 0, 0, 0},
    {XVID_CSP_UYVY, "UYVY", 0, 0, 0, 0, 0, 0},
    {XVID_CSP_YVYU, "YVYU", 0, 0, 0, 0, 0, 0},
    {XVID_CSP_BGRA, NULL, 32, 24, G_BIG_ENDIAN, 0x0000ff00, 0x00ff0000, gint(0xff000000u)},
    {XVID_CSP_ABGR, NULL, 32, 24, G_BIG_ENDIAN, 0x000000ff, 0x0000ff00, 0x00ff0000},
    {XVID_CSP_RGBA, NULL, 32, 24, G_BIG_ENDIAN, gint(0xff000000u), 0x00ff0000, 0x0000ff00},
    {XVID_CSP_ARGB, NULL, 32, 24, G_BIG_ENDIAN, 0x00ff0000, 0x0000ff00, 0x000000ff},
    {XVID_CSP_BGR, NULL, 24, 24, G_BIG_ENDIAN, 0x0000ff, 0x00ff00, 0xff0000},
    {XVID_CSP_RGB555, NULL, 16, 15, G_LITTLE_ENDIAN, 0x7c00, 0x03e0, 0x001f},
    {XVID_CSP_RGB565, NULL, 16, 16, G_LITTLE_ENDIAN, 0xf800, 0x07e0, 0x001f},
};

const CspInfo *find_csp(gint csp) {
  for (const CspInfo &info : kCsps)
    if (info.csp == csp)
      return &info;
  return NULL;
}

// Rounds a non-negative value up to the next multiple: for 5 and 4, (5 + 3) / 4 * 4 = 8, while 8
// stays 8.
constexpr gint round_up(gint value, gint multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

// Process-wide: set once the library started.
gint initialised = 0;

}  // namespace

gboolean pmf_xvid_init(void) {
  if (g_atomic_int_get(&initialised))
    return TRUE;
  xvid_gbl_init_t init;
  std::memset(&init, 0, sizeof(init));
  init.version = PMF_XVID_API_VERSION;
  init.cpu_flags = 0;
  init.debug = 0;
  const int ret = xvid_global(NULL, XVID_GBL_INIT, &init, NULL);
  if (ret < 0) {
    g_warning("Failed to initialize XviD: %s (%d)", pmf_xvid_error(ret), ret);
    return FALSE;
  }
  // These numbers are literals, not read back from the library; 1.2.2 is PMF_XVID_API_VERSION
  // taken byte by byte, 66050 = 0x010202.
  PMF_LOG("Initted XviD version %d.%d.%d (API %d.%d)", 1, 2, 2, 4, 2);
  // Set only after xvid_global succeeded, so a thread that reads 1 knows the start-up is complete.
  g_atomic_int_set(&initialised, 1);
  return TRUE;
}

const gchar *pmf_xvid_error(int code) {
  switch (code) {
    case 0:
      return "No error";
    case XVID_ERR_FAIL:
      return "Operation failed";
    case XVID_ERR_MEMORY:
      return "Memory allocation error";
    case XVID_ERR_FORMAT:
      return "File format not supported";
    case XVID_ERR_VERSION:
      return "Structure version not supported";
    default:
      return "Unknown error";
  }
}

// Looks YUV up by fourcc in the table, and treats every other structure name as RGB, decided by
// depth, then bpp, then the red mask alone, since that differs in each of the four 32-bit layouts.
gint pmf_xvid_structure_to_csp(const PmfStructure *structure) {
  if (std::strcmp(pmf_structure_get_name(structure), "video/x-raw-yuv") == 0) {
    guint32 fourcc = 0;
    if (!pmf_structure_get_fourcc(structure, "format", &fourcc))
      return -1;
    for (const CspInfo &info : kCsps)
      if (info.fourcc && fourcc == PMF_STR_FOURCC(info.fourcc))
        return info.csp;
    return -1;
  }
  // A field the structure lacks stays 0 here, and a depth of 0 ends in -1 below.
  gint depth = 0, bpp = 0, red_mask = 0;
  pmf_structure_get_int(structure, "depth", &depth);
  pmf_structure_get_int(structure, "bpp", &bpp);
  pmf_structure_get_int(structure, "red_mask", &red_mask);
  if (depth == 16)
    return XVID_CSP_RGB565;
  if (depth == 15)
    return XVID_CSP_RGB555;
  if (depth != 24)
    return -1;
  if (bpp == 24)
    return XVID_CSP_BGR;
  // Compared as unsigned because the RGBA mask 0xff000000 is negative when held in a gint.
  switch (guint32(red_mask)) {
    case 0x000000ff:
      return XVID_CSP_ABGR;
    case 0x0000ff00:
      return XVID_CSP_BGRA;
    case 0x00ff0000:
      return XVID_CSP_ARGB;
    case 0xff000000:
      return XVID_CSP_RGBA;
    default:
      return -1;
  }
}

PmfCaps *pmf_xvid_csp_to_caps(gint csp, gint width, gint height) {
  const CspInfo *info = find_csp(csp);
  if (!info)
    return pmf_caps_new_empty();
  if (info->fourcc)
    return pmf_caps_new_simple("video/x-raw-yuv", "width", G_TYPE_INT, width, "height", G_TYPE_INT,
                               height, "format", PMF_TYPE_FOURCC, PMF_STR_FOURCC(info->fourcc),
                               NULL);
  return pmf_caps_new_simple("video/x-raw-rgb", "width", G_TYPE_INT, width, "height", G_TYPE_INT,
                             height, "depth", G_TYPE_INT, info->depth, "bpp", G_TYPE_INT, info->bpp,
                             "endianness", G_TYPE_INT, info->endianness, "red_mask", G_TYPE_INT,
                             info->red_mask, "green_mask", G_TYPE_INT, info->green_mask,
                             "blue_mask", G_TYPE_INT, info->blue_mask, NULL);
}

// With |data| NULL this only computes strides and size, which is how pmf_xvid_image_get_size uses
// it. Packed formats fill plane 0 only, so callers zero the image first.
gint pmf_xvid_image_fill(xvid_image_t *image, void *data, gint csp, gint width, gint height) {
  image->csp = csp;
  guint8 *base = static_cast<guint8 *>(data);
  if (csp == XVID_CSP_I420 || csp == XVID_CSP_YV12) {
    // Height is made even so that the half-height chroma planes cover an odd last row. For 35 x
    // 17: 18 rows, luma stride 36, chroma stride 40 / 2 = 20, so 648 + 2 * 180 = 1008 bytes.
    const gint h2 = round_up(height, 2);
    const gint luma = round_up(width, 4), chroma = round_up(width, 8) / 2;
    const gint luma_size = luma * h2, chroma_size = chroma * (h2 / 2);
    image->stride[0] = luma;
    image->stride[1] = image->stride[2] = chroma;
    image->plane[0] = base;
    image->plane[1] = base ? base + luma_size : NULL;
    image->plane[2] = base ? base + luma_size + chroma_size : NULL;
    return luma_size + 2 * chroma_size;
  }
  gint stride;
  switch (csp) {
    case XVID_CSP_YUY2:
    case XVID_CSP_UYVY:
    case XVID_CSP_YVYU:
    case XVID_CSP_RGB555:
    case XVID_CSP_RGB565:
      // Two bytes a pixel, with rows padded to 4 bytes: width 3 gives 6, rounded to 8. Four-byte
      // pixels below need no padding.
      stride = round_up(2 * width, 4);
      break;
    case XVID_CSP_BGRA:
    case XVID_CSP_ABGR:
    case XVID_CSP_RGBA:
    case XVID_CSP_ARGB:
      stride = 4 * width;
      break;
    case XVID_CSP_BGR:
      // Three bytes a pixel, padded likewise: width 5 gives 15, rounded to 16.
      stride = round_up(3 * width, 4);
      break;
    default:
      return 0;
  }
  image->plane[0] = base;
  image->stride[0] = stride;
  return stride * height;
}

gint pmf_xvid_image_get_size(gint csp, gint width, gint height) {
  xvid_image_t image;
  std::memset(&image, 0, sizeof(image));
  return pmf_xvid_image_fill(&image, NULL, csp, width, height);
}
