// The V4L2 pixel formats: the device's format list by preference, and the translation between
// pixel formats and caps.
#include <glib/gi18n-lib.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "plugins-oskel/sys/v4l2/pmfv4l2object.h"
#include "plugins-oskel/sys/v4l2/v4l2_calls.h"

#define PMF_CAT_DEFAULT pmf_v4l2_debug

namespace {

// Puts the first letter in the lowest byte, so "GREY" becomes 0x59455247, the same layout V4L2
// uses for its pixel format codes. The guint8 casts stop a negative char from spreading its sign
// bit over the higher bytes, and the array type accepts only literals of exactly four characters.
constexpr guint32 fourcc(const char (&f)[5]) {
  return guint32(guint8(f[0])) | guint32(guint8(f[1])) << 8 | guint32(guint8(f[2])) << 16 |
         guint32(guint8(f[3])) << 24;
}

// One pixel format: its base rank, the caps structure made for it (none: nullptr) and whether
// template caps give it frame dimensions.
struct FormatRow {
  // Key of the table: find_row stops at the first match, so a second row with the same code would
  // never be found.
  guint32 fourcc;
  // The value for an emulated format; for a native one pmf_v4l2_object_format_get_rank shifts it
  // up by 15 bits. Zero stays zero either way.
  guint rank;
  // Must parse as caps, since structure_of takes the first structure out of the result. A nullptr
  // row still gives a rank but is left out of the template caps.
  const char *caps;
  bool dims;
};

// Row order sets the order of the structures in the template caps, while the order of a device's
// own list comes from the ranks. In the RGB rows, endianness 1234 is little and 4321 big endian;
// the red mask -16777216 is 0xff000000 written as a signed 32-bit integer.
constexpr FormatRow kFormats[] = {
    {fourcc("RGB1"), 25,
     "video/x-raw-rgb, bpp=(int)8, depth=(int)8, red_mask=(int)224, green_mask=(int)28, "
     "blue_mask=(int)3, endianness=(int)1234",
     true},
    {fourcc("RGBO"), 25,
     "video/x-raw-rgb, bpp=(int)16, depth=(int)15, red_mask=(int)31744, green_mask=(int)992, "
     "blue_mask=(int)31, endianness=(int)1234",
     true},
    {fourcc("RGBP"), 25,
     "video/x-raw-rgb, bpp=(int)16, depth=(int)16, red_mask=(int)63488, green_mask=(int)2016, "
     "blue_mask=(int)31, endianness=(int)1234",
     true},
    {fourcc("RGBQ"), 25,
     "video/x-raw-rgb, bpp=(int)16, depth=(int)15, red_mask=(int)31744, green_mask=(int)992, "
     "blue_mask=(int)31, endianness=(int)4321",
     true},
    {fourcc("RGBR"), 25,
     "video/x-raw-rgb, bpp=(int)16, depth=(int)16, red_mask=(int)63488, green_mask=(int)2016, "
     "blue_mask=(int)31, endianness=(int)4321",
     true},
    {fourcc("BGR3"), 99,
     "video/x-raw-rgb, bpp=(int)24, depth=(int)24, red_mask=(int)255, green_mask=(int)65280, "
     "blue_mask=(int)16711680, endianness=(int)4321",
     true},
    {fourcc("RGB3"), 99,
     "video/x-raw-rgb, bpp=(int)24, depth=(int)24, red_mask=(int)16711680, "
     "green_mask=(int)65280, blue_mask=(int)255, endianness=(int)4321",
     true},
    {fourcc("BGR4"), 100,
     "video/x-raw-rgb, bpp=(int)32, depth=(int)32, red_mask=(int)255, green_mask=(int)65280, "
     "blue_mask=(int)16711680, endianness=(int)4321",
     true},
    {fourcc("RGB4"), 100,
     "video/x-raw-rgb, bpp=(int)32, depth=(int)32, red_mask=(int)-16777216, "
     "green_mask=(int)16711680, blue_mask=(int)65280, endianness=(int)4321",
     true},
    {fourcc("GREY"), 5, "video/x-raw-gray, bpp=(int)8", true},
    {fourcc("YVU9"), 1003, "video/x-raw-yuv, format=(fourcc)YVU9", true},
    {fourcc("YV12"), 1006, "video/x-raw-yuv, format=(fourcc)YV12", true},
    {fourcc("YUYV"), 1010, "video/x-raw-yuv, format=(fourcc)YUY2", true},
    {fourcc("UYVY"), 1009, "video/x-raw-yuv, format=(fourcc)UYVY", true},
    {fourcc("422P"), 1008, "video/x-raw-yuv, format=(fourcc)Y42B", true},
    {fourcc("411P"), 1004, "video/x-raw-yuv, format=(fourcc)Y41B", true},
    {fourcc("Y41P"), 1005, "video/x-raw-yuv, format=(fourcc)Y41P", true},
    {fourcc("NV12"), 50, "video/x-raw-yuv, format=(fourcc)NV12", true},
    {fourcc("NV21"), 50, "video/x-raw-yuv, format=(fourcc)NV21", true},
    {fourcc("YUV9"), 1002, "video/x-raw-yuv, format=(fourcc)YUV9", true},
    {fourcc("YU12"), 1007, "video/x-raw-yuv, format=(fourcc)I420", true},
    {fourcc("YYUV"), 50, nullptr, true},
    {fourcc("HI24"), 50, nullptr, true},
    {fourcc("BA81"), 15, "video/x-raw-bayer", true},
    {fourcc("MJPG"), 500, "image/jpeg", true},
    {fourcc("JPEG"), 501, "image/jpeg", true},
    {fourcc("PJPG"), 500, "image/jpeg", true},
    {fourcc("dvsd"), 200, "video/x-dv, systemstream=(boolean)true", true},
    {fourcc("MPEG"), 502, "video/mpegts", false},
    {fourcc("WNVA"), 0, nullptr, true},
    {fourcc("S910"), 10, "video/x-sonix", true},
    {fourcc("PWC1"), 1, "video/x-pwc1", true},
    {fourcc("PWC2"), 1, "video/x-pwc2", true},
    {fourcc("YVYU"), 0, "video/x-raw-yuv, format=(fourcc)YVYU", true},
};
// Adding or removing a row stops the build until the count here is changed too.
static_assert(std::size(kFormats) == 34);

const FormatRow *find_row(guint32 pixelformat) {
  for (const FormatRow &row : kFormats)
    if (row.fourcc == pixelformat)
      return &row;
  return nullptr;
}

// The row must have a caps string; both callers check that first. The structure is copied before
// the caps it sits in are released, and the copy is handed to the caller.
PmfStructure *structure_of(const FormatRow &row) {
  PmfCaps *caps = pmf_caps_from_string(row.caps);
  PmfStructure *s = pmf_structure_copy(pmf_caps_get_structure(caps, 0));
  pmf_caps_unref(caps);
  return s;
}

// The new record goes before the first one whose rank is not higher than its own.
gint compare_rank(gconstpointer a, gconstpointer b) {
  const guint ra = pmf_v4l2_object_format_get_rank(static_cast<const struct v4l2_fmtdesc *>(a));
  const guint rb = pmf_v4l2_object_format_get_rank(static_cast<const struct v4l2_fmtdesc *>(b));
  // Never answers 0: on a tie the newcomer goes first, so of two native formats with base rank 500
  // the one enumerated later is listed earlier. This relies on g_slist_insert_sorted passing the
  // new record as the first argument, and it is no symmetric ordering for a general sort.
  return ra >= rb ? -1 : 1;
}

// Asks the driver for index 0, 1, 2 and so on until the request fails, and sorts each answer into
// the object's list, highest rank first. On a real failure the records read so far stay in the
// list.
gboolean fill_format_list(PmfV4l2Object *v4l2object) {
  PmfElement *e = v4l2object->element;
  PMF_DEBUG_OBJECT(e, "getting src format enumerations");
  int error = 0;
  for (guint32 n = 0;; n++) {
    // Each record gets its own allocation because the list keeps it; zeroing also clears the
    // reserved fields handed to the driver.
    auto *format = g_new0(struct v4l2_fmtdesc, 1);
    format->index = n;
    format->type = v4l2object->type;
    if (ioctl(v4l2object->video_fd, VIDIOC_ENUM_FMT, format) < 0) {
      // Saved at once, as later calls may overwrite errno.
      error = errno;
      g_free(format);
      break;
    }
    PMF_LOG_OBJECT(e, "index:       %u", format->index);
    PMF_LOG_OBJECT(e, "type:        %d", format->type);
    PMF_LOG_OBJECT(e, "flags:       %08x", format->flags);
    PMF_LOG_OBJECT(e, "description: '%s'", format->description);
    PMF_LOG_OBJECT(e, "pixelformat: %" PMF_FOURCC_FORMAT, PMF_FOURCC_ARGS(format->pixelformat));
    v4l2object->formats = g_slist_insert_sorted(v4l2object->formats, format, compare_rank);
  }
  // EINVAL is how the driver says that the index is past the last format, so it ends the
  // enumeration normally, even at index 0. Any other error is reported to the application.
  if (error != EINVAL) {
    // The list was empty at the start, so its length equals the index that failed: after three
    // good answers it is 3.
    PMF_ELEMENT_ERROR(
        e, RESOURCE, SETTINGS,
        (_("Failed to enumerate possible video formats device '%s' can work with"),
         v4l2object->videodev),
        ("Failed to get number %d in pixelformat enumeration for %s. (%d - %s)",
         g_slist_length(v4l2object->formats), v4l2object->videodev, error, g_strerror(error)));
    return FALSE;
  }
  PMF_INFO_OBJECT(e, "got %d format(s):", g_slist_length(v4l2object->formats));
  for (GSList *l = v4l2object->formats; l; l = l->next) {
    auto *format = static_cast<struct v4l2_fmtdesc *>(l->data);
    PMF_INFO_OBJECT(e, "  %" PMF_FOURCC_FORMAT "%s", PMF_FOURCC_ARGS(format->pixelformat),
                    (format->flags & V4L2_FMT_FLAG_EMULATED) ? " (emulated)" : "");
  }
  return TRUE;
}

// The three codes share the caps name image/jpeg, so the format lookup treats them as
// interchangeable.
bool is_jpeg(guint32 pixelformat) {
  return pixelformat == V4L2_PIX_FMT_MJPEG || pixelformat == V4L2_PIX_FMT_JPEG ||
         pixelformat == V4L2_PIX_FMT_PJPG;
}

// Rounds x up to a multiple of n, which must not be 0: round_up(638, 4) is 641 / 4 * 4 = 640,
// while 640 stays 640.
constexpr guint round_up(guint x, guint n) {
  return (x + n - 1) / n * n;
}

}  // namespace

// The list stays with the object and must not be freed by the caller. The first call queries the
// device, so it needs an open one and can post an element error; its result is not passed on, and
// the caller just sees a short or empty list.
GSList *pmf_v4l2_object_get_format_list(PmfV4l2Object *v4l2object) {
  // An empty list is the same as one not yet read, so a device that reported no formats is asked
  // again on the next call.
  if (!v4l2object->formats)
    fill_format_list(v4l2object);
  return v4l2object->formats;
}

guint pmf_v4l2_object_format_get_rank(const struct v4l2_fmtdesc *fmt) {
  const FormatRow *row = find_row(fmt->pixelformat);
  guint rank = row ? row->rank : 0;
  // Lifts every native format with a non-zero base rank above all emulated ones: native PWC1 gets
  // 1 << 15 = 32768, emulated YUYV only 1010. The largest result, 1010 << 15, still fits in a
  // guint.
  if (!(fmt->flags & V4L2_FMT_FLAG_EMULATED))
    rank <<= 15;
  return rank;
}

// Gives a new structure the caller owns, without frame size or rate, or nullptr both for an
// unknown code and for a known one without caps. Only the unknown code is logged.
PmfStructure *pmf_v4l2_object_v4l2fourcc_to_structure(guint32 pixelformat) {
  const FormatRow *row = find_row(pixelformat);
  if (!row) {
    PMF_DEBUG("Unknown fourcc 0x%08x %" PMF_FOURCC_FORMAT, pixelformat,
              PMF_FOURCC_ARGS(pixelformat));
    return nullptr;
  }
  return row->caps ? structure_of(*row) : nullptr;
}

PmfCaps *pmf_v4l2_object_get_all_caps(void) {
  static gsize caps = 0;
  // The first caller builds the caps while concurrent callers wait; later calls skip the block.
  // The static keeps its own reference for good, and each caller gets another one to release.
  if (g_once_init_enter(&caps)) {
    PmfCaps *all = pmf_caps_new_empty();
    for (const FormatRow &row : kFormats) {
      if (!row.caps)
        continue;
      PmfStructure *s = structure_of(row);
      // Rows without dimensions stay bare, in line with pmf_v4l2_object_get_caps_info, which reads
      // no size or rate from video/mpegts.
      if (row.dims)
        pmf_structure_set(s, "width", PMF_TYPE_INT_RANGE, 1, 32768, "height", PMF_TYPE_INT_RANGE, 1,
                          32768, "framerate", PMF_TYPE_FRACTION_RANGE, 0, 1, 100, 1, NULL);
      pmf_caps_append_structure(all, s);
    }
    g_once_init_leave(&caps, reinterpret_cast<gsize>(all));
  }
  return pmf_caps_ref(reinterpret_cast<PmfCaps *>(caps));
}

struct v4l2_fmtdesc *pmf_v4l2_object_get_format_from_fourcc(PmfV4l2Object *v4l2object,
                                                            guint32 fourcc) {
  // The list runs from highest rank down, so the first match is the preferred one. A request for
  // any JPEG code may return another: with native MJPG and JPEG both offered, JPEG wins by 501 to
  // 500. The record still belongs to the list.
  for (GSList *l = pmf_v4l2_object_get_format_list(v4l2object); l; l = l->next) {
    auto *format = static_cast<struct v4l2_fmtdesc *>(l->data);
    if (format->pixelformat == fourcc || (is_jpeg(fourcc) && is_jpeg(format->pixelformat)))
      return format;
  }
  return nullptr;
}

// Translates the first structure of the caps into a device format, frame size, rate and buffer
// size. TRUE means only that the caps were understood: *format is nullptr when the device does not
// offer the format, so callers must check it. On FALSE some outputs may already be written while
// *format and *size are not. For video/mpegts, *w, *h and *interlaced are left untouched. A *size
// of 0 means that no size was computed here.
gboolean pmf_v4l2_object_get_caps_info(PmfV4l2Object *v4l2object, PmfCaps *caps,
                                       struct v4l2_fmtdesc **format, gint *w, gint *h,
                                       gboolean *interlaced, guint *fps_n, guint *fps_d,
                                       guint *size) {
  const PmfStructure *structure = pmf_caps_get_structure(caps, 0);
  const gchar *mimetype = pmf_structure_get_name(structure);
  guint32 fourcc = 0;
  guint outsize = 0;
  if (g_str_equal(mimetype, "video/mpegts")) {
    fourcc = V4L2_PIX_FMT_MPEG;
    *fps_n = 0;
    *fps_d = 1;
  } else {
    if (!pmf_structure_get_int(structure, "width", w) ||
        !pmf_structure_get_int(structure, "height", h))
      return FALSE;
    // The field is optional; without it the frames count as progressive.
    if (!pmf_structure_get_boolean(structure, "interlaced", interlaced))
      *interlaced = FALSE;
    const GValue *framerate = pmf_structure_get_value(structure, "framerate");
    if (!framerate)
      return FALSE;
    *fps_n = guint(pmf_value_get_fraction_numerator(framerate));
    *fps_d = guint(pmf_value_get_fraction_denominator(framerate));
    const guint width = guint(*w), height = guint(*h);

    if (g_str_equal(mimetype, "video/x-raw-yuv")) {
      guint32 yuv_fourcc = 0;
      pmf_structure_get_fourcc(structure, "format", &yuv_fourcc);
      switch (yuv_fourcc) {
        case PMF_MAKE_FOURCC('I', '4', '2', '0'):
        case PMF_MAKE_FOURCC('I', 'Y', 'U', 'V'):
          fourcc = V4L2_PIX_FMT_YUV420;
          // A full luma plane plus two chroma planes of half width and height, with rows padded to
          // 4 bytes. For 642x480: 644 * 480 + 2 * 324 * 240 = 464640.
          outsize = round_up(width, 4) * round_up(height, 2) +
                    2 * (round_up(width, 8) / 2) * (round_up(height, 2) / 2);
          break;
        case PMF_MAKE_FOURCC('Y', 'V', '1', '2'):
          fourcc = V4L2_PIX_FMT_YVU420;
          outsize = round_up(width, 4) * round_up(height, 2) +
                    2 * (round_up(width, 8) / 2) * (round_up(height, 2) / 2);
          break;
        case PMF_MAKE_FOURCC('Y', '4', '1', 'B'):
          fourcc = V4L2_PIX_FMT_YUV411P;
          // Chroma has a quarter of the width and the full height: 320x240 gives 76800 + 2 * 240 *
          // 80 = 115200.
          outsize = round_up(width, 4) * height + 2 * height * (round_up(width, 8) / 4);
          break;
        case PMF_MAKE_FOURCC('Y', '4', '2', 'B'):
          fourcc = V4L2_PIX_FMT_YUV422P;
          // Chroma has half the width and the full height: 320x240 gives 76800 + 2 * 240 * 160 =
          // 153600.
          outsize = round_up(width, 4) * height + 2 * height * (round_up(width, 8) / 2);
          break;
        case PMF_MAKE_FOURCC('N', 'V', '1', '2'):
          fourcc = V4L2_PIX_FMT_NV12;
          // One plane of interleaved chroma pairs follows the luma, with rows as long as the luma
          // rows: 320x240 gives 76800 + 38400 = 115200.
          outsize = round_up(width, 4) * round_up(height, 2) + round_up(width, 4) * height / 2;
          break;
        case PMF_MAKE_FOURCC('N', 'V', '2', '1'):
          fourcc = V4L2_PIX_FMT_NV21;
          outsize = round_up(width, 4) * round_up(height, 2) + round_up(width, 4) * height / 2;
          break;
        case PMF_MAKE_FOURCC('Y', 'U', 'Y', '2'):
          fourcc = V4L2_PIX_FMT_YUYV;
          // Two bytes per pixel, with the width made even because two neighbouring pixels share
          // their chroma: 321x240 gives 2 * 322 * 240 = 154560.
          outsize = 2 * round_up(width, 2) * height;
          break;
        case PMF_MAKE_FOURCC('Y', '4', '1', 'P'):
        case PMF_MAKE_FOURCC('U', 'Y', 'V', 'Y'):
        case PMF_MAKE_FOURCC('Y', 'V', 'Y', 'U'):
          // Caps and V4L2 use the same code for these three, unlike YUY2, which the device calls
          // YUYV.
          fourcc = yuv_fourcc;
          outsize = 2 * round_up(width, 2) * height;
          break;
        // Reached when the caps have no format field, as yuv_fourcc then keeps its initial 0.
        case 0:
          return FALSE;
        default:
          // Other codes, such as YVU9, pass unchanged with size 0; the lookup at the end decides
          // whether the device has them.
          fourcc = yuv_fourcc;
          break;
      }
    } else if (g_str_equal(mimetype, "video/x-raw-rgb")) {
      gint depth = 0, endianness = 0, r_mask = 0;
      pmf_structure_get_int(structure, "depth", &depth);
      pmf_structure_get_int(structure, "endianness", &endianness);
      pmf_structure_get_int(structure, "red_mask", &r_mask);
      switch (depth) {
        case 8:
          fourcc = V4L2_PIX_FMT_RGB332;
          break;
        case 15:
          // G_LITTLE_ENDIAN is the constant 1234, not the host's byte order, so this compares with
          // the value in the caps. Anything else, including a missing field, selects the
          // byte-swapped variant.
          fourcc = endianness == G_LITTLE_ENDIAN ? V4L2_PIX_FMT_RGB555 : V4L2_PIX_FMT_RGB555X;
          break;
        case 16:
          fourcc = endianness == G_LITTLE_ENDIAN ? V4L2_PIX_FMT_RGB565 : V4L2_PIX_FMT_RGB565X;
          break;
        case 24:
          // Depth and endianness are the same for both 24-bit rows, so the red mask decides: 255
          // means BGR, any other value RGB.
          fourcc = r_mask == 0xff ? V4L2_PIX_FMT_BGR24 : V4L2_PIX_FMT_RGB24;
          break;
        case 32:
          fourcc = r_mask == 0xff ? V4L2_PIX_FMT_BGR32 : V4L2_PIX_FMT_RGB32;
          break;
        default:
          return FALSE;
      }
    } else if (g_str_equal(mimetype, "video/x-dv")) {
      fourcc = V4L2_PIX_FMT_DV;
    } else if (g_str_equal(mimetype, "image/jpeg")) {
      // The caps cannot tell which of the three JPEG codes is meant; the lookup accepts whichever
      // the device lists first.
      fourcc = V4L2_PIX_FMT_JPEG;
    } else if (g_str_equal(mimetype, "video/x-raw-bayer")) {
      fourcc = V4L2_PIX_FMT_SBGGR8;
    } else if (g_str_equal(mimetype, "video/x-sonix")) {
      fourcc = V4L2_PIX_FMT_SN9C10X;
    } else if (g_str_equal(mimetype, "video/x-pwc1")) {
      fourcc = V4L2_PIX_FMT_PWC1;
    } else if (g_str_equal(mimetype, "video/x-pwc2")) {
      fourcc = V4L2_PIX_FMT_PWC2;
    } else if (g_str_equal(mimetype, "video/x-raw-gray")) {
      fourcc = V4L2_PIX_FMT_GREY;
    } else {
      return FALSE;
    }
  }
  *format = pmf_v4l2_object_get_format_from_fourcc(v4l2object, fourcc);
  *size = outsize;
  return TRUE;
}
