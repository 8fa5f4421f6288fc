// PNG decoding into ARGB cog frames.
#include "plugins-teskor/ext/cog/cogpng.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include <pmf/pmf.h>

#include "plugins-teskor/ext/cog/cogutils.h"

#define PMF_CAT_DEFAULT cog_debug

namespace pmf::cog {
namespace {

struct Reader {
  const guint8 *data;
  gsize size;
  gsize offset;
};

// Copies the requested bytes sequentially, never past the end: a short read is a libpng error.
void read_data(png_structp png, png_bytep out, png_size_t length) {
  auto *reader = static_cast<Reader *>(png_get_io_ptr(png));
  if (length > reader->size - reader->offset)
    png_error(png, "PNG data end early");
  std::memcpy(out, reader->data + reader->offset, length);
  reader->offset += length;
}

void on_error(png_structp png, png_const_charp message) {
  PMF_DEBUG("PNG error: %s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp message) {
  PMF_DEBUG("PNG warning: %s", message);
}

// The decode itself; the frame and row pointers live outside the setjmp frame's locals.
struct Decode {
  CogFrame *frame = nullptr;
  png_bytep *rows = nullptr;
};

bool decode(png_structp png, png_infop info, Decode &state, const char **error) {
  if (setjmp(png_jmpbuf(png))) {
    *error = "the image data do not decode as PNG";
    return false;
  }
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int color_type = png_get_color_type(png, info);
  PMF_DEBUG("PNG size %dx%d color_type %d", static_cast<int>(width), static_cast<int>(height),
            color_type);
  if (width == 0 || height == 0 || guint64{width} * height > kMaxPngPixels ||
      width > G_MAXINT / 4) {
    *error = "the image is too large";
    return false;
  }
  png_set_strip_16(png);
  png_set_packing(png);
  // Palette, grey and low-depth images become 8-bit RGB, transparency chunks alpha.
  png_set_expand(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) || (color_type & PNG_COLOR_MASK_ALPHA)) {
    png_set_swap_alpha(png);  // R G B A -> A R G B
  } else {
    png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
  }
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 4) {
    *error = "the image has a layout that cannot be expanded to ARGB";
    return false;
  }
  auto *pixels = static_cast<guint8 *>(g_malloc(static_cast<gsize>(width) * height * 4));
  state.frame = cog_frame_new_from_data_ARGB(pixels, width, height);
  state.frame->regions[0] = pixels;
  state.rows = g_new(png_bytep, height);
  for (png_uint_32 r = 0; r < height; r++)
    state.rows[r] = COG_FRAME_DATA_GET_LINE(&state.frame->components[0], r);
  png_read_image(png, state.rows);
  return true;
}

}  // namespace

CogFrame *cog_frame_new_from_png(const void *data, gsize size, const char **error) {
  const char *dummy;
  if (error == nullptr)
    error = &dummy;
  *error = nullptr;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (png == nullptr) {
    *error = "libpng could not start";
    return nullptr;
  }
  // The ancillary chunks libpng inflates (profiles, texts) declare their own sizes: none may
  // take more than kMaxPngChunkBytes.
  png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
  png_infop info = png_create_info_struct(png);
  Reader reader{static_cast<const guint8 *>(data), size, 0};
  png_set_read_fn(png, &reader, read_data);
  Decode state;
  const bool ok = info != nullptr && decode(png, info, state, error);
  png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  g_free(state.rows);
  if (!ok) {
    if (*error == nullptr)
      *error = "libpng could not start";
    if (state.frame != nullptr)
      cog_frame_unref(state.frame);
    return nullptr;
  }
  return state.frame;
}

}  // namespace pmf::cog
