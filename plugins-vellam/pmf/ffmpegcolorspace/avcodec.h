// The support routines of the ffmpegcolorspace module, in the manner of libav's: memory
// routines, a list of blocks kept until shutdown, a minimal codec context describing one side
// of a conversion, the module's own pixel formats, and the clipping table of the pixel
// routines. Plain C++ without GObject, in the module's namespace (so that they never meet
// libavutil's routines of the same names in one program).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pmf::ffmpegcolorspace {

// The module's own numbering of pixel formats.
enum PixelFormat {
  PIX_FMT_YUV420P,
  PIX_FMT_NV12,
  PIX_FMT_NV21,
  PIX_FMT_YVU420P,
  PIX_FMT_YUV422,
  PIX_FMT_RGB24,
  PIX_FMT_BGR24,
  PIX_FMT_YUV422P,
  PIX_FMT_YUV444P,
  PIX_FMT_RGBA32,
  PIX_FMT_BGRA32,
  PIX_FMT_ARGB32,
  PIX_FMT_ABGR32,
  PIX_FMT_RGB32,
  PIX_FMT_xRGB32,
  PIX_FMT_BGR32,
  PIX_FMT_BGRx32,
  PIX_FMT_YUV410P,
  PIX_FMT_YVU410P,
  PIX_FMT_YUV411P,
  PIX_FMT_Y800,
  PIX_FMT_Y16,
  PIX_FMT_RGB565,
  PIX_FMT_RGB555,
  PIX_FMT_GRAY8,
  PIX_FMT_GRAY16_L,
  PIX_FMT_GRAY16_B,
  PIX_FMT_MONOWHITE,
  PIX_FMT_MONOBLACK,
  PIX_FMT_PAL8,
  PIX_FMT_YUVJ420P,
  PIX_FMT_YUVJ422P,
  PIX_FMT_YUVJ444P,
  PIX_FMT_XVMC_MPEG2_MC,
  PIX_FMT_XVMC_MPEG2_IDCT,
  PIX_FMT_UYVY422,
  PIX_FMT_YVYU422,
  PIX_FMT_UYVY411,
  PIX_FMT_V308,
  PIX_FMT_AYUV4444,
  PIX_FMT_YUVA420P,
  PIX_FMT_NB
};
static_assert(PIX_FMT_NB == 41, "41 pixel formats");

// A palette: 256 entries 0xAARRGGBB and whether it changed.
struct AVPaletteControl {
  int palette_changed;
  std::uint32_t palette[256];
};
static_assert(sizeof(AVPaletteControl) == 1028, "a flag and 256 entries");

// One side of a conversion; the frame rate is frame_rate / frame_rate_base.
struct AVCodecContext {
  int frame_rate;
  int frame_rate_base;
  int width;
  int height;
  PixelFormat pix_fmt;
  int sample_rate;
  int channels;
  int sample_fmt;
  AVPaletteControl *palctrl;
};

// Memory: plain malloc, realloc and free (any thread).
void *av_malloc(unsigned int size);
void *av_realloc(void *ptr, unsigned int size);
void av_free(void *ptr);
// Frees *|ptr| (a pointer to the pointer) and sets it to none.
void av_freep(void *ptr);
// av_malloc, then zero-filled.
void *av_mallocz(unsigned int size);
char *av_strdup(const char *s);
// |ptr| unchanged while |min_size| < *|size|; else *|size| becomes min_size * 17 / 16 + 32
// and the block is reallocated to it (none on failure, |ptr| then still owned by the caller).
void *av_fast_realloc(void *ptr, unsigned int *size, unsigned int min_size);

// A zeroed block kept in the module's list of static blocks until av_free_static (any
// thread); none when either allocation fails (the block is then freed again and the list
// left as it was).
void *av_mallocz_static(unsigned int size);
// Frees the listed blocks, the last first, and the list.
void av_free_static();

// Zeroes the size, pixel format, audio fields and palette of |s|; 25/1 frames per second.
void avcodec_get_context_defaults(AVCodecContext *s);
// A new context with those defaults (free it with av_free), or none.
AVCodecContext *avcodec_alloc_context();
// Once per process: dsputil_static_init.
void avcodec_init();

// The clipping table: cropTbl[kMaxNegCrop + v] is v clamped to 0 ... 255 for v in
// -1024 ... 1279.
inline constexpr int kMaxNegCrop = 1024;
extern std::uint8_t cropTbl[256 + 2 * kMaxNegCrop];
void dsputil_static_init();

}  // namespace pmf::ffmpegcolorspace
