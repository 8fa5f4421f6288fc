// Utilities of the ffmpeg module's codec elements.
#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegutils.h"

#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
}

// Gives the codec elements their pixel-format facts, plane arithmetic and buffers. A constant
// table is copied into an array indexed by pixel format, and the planar layouts read their chroma
// shifts from that array, so it has to be filled before one is asked for. Picture sizes and plane
// pointers come out of the same layout function and therefore agree. Buffers carry their own
// release function, so libav memory can travel as framework buffers and still go back to the
// allocator or pool it came from.
PMF_DEBUG_CATEGORY(pmf_ffmpeg_debug);
#define PMF_CAT_DEFAULT pmf_ffmpeg_debug

namespace {

// Indexed by AVPixelFormat and zeroed at start, so a NULL name marks a format that has no row.
PixFmtInfo pix_fmt_info[AV_PIX_FMT_NB];

struct Row {
  AVPixelFormat format;
  const char *name;
  guint8 channels, color, pixel;
  bool alpha;
  guint8 x_shift, y_shift, depth;
};

constexpr guint8 kRgb = PMF_FFMPEG_COLOR_RGB, kGray = PMF_FFMPEG_COLOR_GRAY,
                 kYuv = PMF_FFMPEG_COLOR_YUV, kYuvJpeg = PMF_FFMPEG_COLOR_YUV_JPEG;
constexpr guint8 kPlanar = PMF_FFMPEG_PIXEL_PLANAR, kPacked = PMF_FFMPEG_PIXEL_PACKED,
                 kPalette = PMF_FFMPEG_PIXEL_PALETTE;

// The two shifts are powers of two: yuv410p with 2, 2 has one chroma sample for each 4x4 block of
// pixels, yuv411p with 2, 0 has one for four pixels of a single row.
constexpr Row kRows[] = {
    {AV_PIX_FMT_YUV420P, "yuv420p", 3, kYuv, kPlanar, false, 1, 1, 8},
    {AV_PIX_FMT_YUYV422, "yuv422", 1, kYuv, kPacked, false, 1, 0, 8},
    {AV_PIX_FMT_RGB24, "rgb24", 3, kRgb, kPacked, false, 0, 0, 8},
    {AV_PIX_FMT_BGR24, "bgr24", 3, kRgb, kPacked, false, 0, 0, 8},
    {AV_PIX_FMT_YUV422P, "yuv422p", 3, kYuv, kPlanar, false, 1, 0, 8},
    {AV_PIX_FMT_YUV444P, "yuv444p", 3, kYuv, kPlanar, false, 0, 0, 8},
    {AV_PIX_FMT_YUV410P, "yuv410p", 3, kYuv, kPlanar, false, 2, 2, 8},
    {AV_PIX_FMT_YUV411P, "yuv411p", 3, kYuv, kPlanar, false, 2, 0, 8},
    {AV_PIX_FMT_GRAY8, "gray", 1, kGray, kPlanar, false, 0, 0, 8},
    {AV_PIX_FMT_MONOWHITE, "monow", 1, kGray, kPlanar, false, 0, 0, 1},
    {AV_PIX_FMT_MONOBLACK, "monob", 1, kGray, kPlanar, false, 0, 0, 1},
    {AV_PIX_FMT_PAL8, "pal8", 4, kRgb, kPalette, true, 0, 0, 8},
    {AV_PIX_FMT_YUVJ420P, "yuvj420p", 3, kYuvJpeg, kPlanar, false, 1, 1, 8},
    {AV_PIX_FMT_YUVJ422P, "yuvj422p", 3, kYuvJpeg, kPlanar, false, 1, 0, 8},
    {AV_PIX_FMT_YUVJ444P, "yuvj444p", 3, kYuvJpeg, kPlanar, false, 0, 0, 8},
    {AV_PIX_FMT_BGRA, "rgba32", 4, kRgb, kPacked, true, 0, 0, 8},
    {AV_PIX_FMT_YUVA420P, "yuva420p", 4, kYuv, kPlanar, true, 1, 1, 8},
    {AV_PIX_FMT_RGB565LE, "rgb565", 3, kRgb, kPacked, false, 0, 0, 5},
    {AV_PIX_FMT_RGB555LE, "rgb555", 4, kRgb, kPacked, true, 0, 0, 5},
};

// Adding 3 and clearing the two low bits rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
int round4(int x) {
  return (x + 3) & ~3;
}

}  // namespace

const gchar *pmf_ffmpeg_get_codecid_longname(enum AVCodecID codec_id) {
  const AVCodec *codec = avcodec_find_decoder(codec_id);
  if (!codec)
    codec = avcodec_find_encoder(codec_id);
  return codec ? codec->long_name : nullptr;
}

gint av_smp_format_depth(enum AVSampleFormat smp_fmt) {
  switch (smp_fmt) {
    case AV_SAMPLE_FMT_U8:
      return 1;
    case AV_SAMPLE_FMT_S16:
      return 2;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_FLT:
      return 4;
    case AV_SAMPLE_FMT_DBL:
      return 8;
    // Planar formats such as AV_SAMPLE_FMT_S16P end up here too, although their samples are as
    // wide as the packed ones, so a caller has to pass the packed format.
    default:
      PMF_ERROR("UNHANDLED SAMPLE FORMAT !");
      return -1;
  }
}

void pmf_ffmpeg_init_pix_fmt_info(void) {
  for (const Row &row : kRows) {
    PixFmtInfo &info = pix_fmt_info[row.format];
    // The old name is freed first, so filling the table again does not leak; on the first run it
    // is NULL, which g_free accepts.
    g_free(info.name);
    info.name = g_strdup(row.name);
    info.nb_channels = row.channels;
    info.color_type = row.color;
    info.pixel_type = row.pixel;
    info.is_alpha = row.alpha;
    info.x_chroma_shift = row.x_shift;
    info.y_chroma_shift = row.y_shift;
    info.depth = row.depth;
  }
}

const PixFmtInfo *pmf_ffmpeg_get_pix_fmt_info(enum AVPixelFormat pix_fmt) {
  // AV_PIX_FMT_NONE is -1, so the lower bound matters. A format can be laid out below and still
  // have no row here, as AV_PIX_FMT_UYVY422 does.
  if (pix_fmt < 0 || pix_fmt >= AV_PIX_FMT_NB || !pix_fmt_info[pix_fmt].name)
    return nullptr;
  return &pix_fmt_info[pix_fmt];
}

namespace {

// The planes of a |width| x |height| frame of |pix_fmt|: each plane's offset (-1: none) and
// stride; the total size, or -1 for a format not laid out.
int layout(enum AVPixelFormat pix_fmt, int width, int height, int offsets[4], int strides[4]) {
  // Planes that the chosen case does not set stay at -1, which pmf_ffmpeg_avpicture_fill turns
  // into NULL pointers.
  for (int p = 0; p < 4; p++)
    offsets[p] = -1;
  // Records a single plane at offset 0 and hands the size back, so a case can lay out and return
  // in one statement.
  const auto one_plane = [&](int stride, int size) {
    offsets[0] = 0;
    strides[0] = stride;
    return size;
  };
  switch (pix_fmt) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUV410P:
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVA420P: {
      // The shifts come from the filled table; before pmf_ffmpeg_init_pix_fmt_info has run, every
      // planar YUV format gives -1 here.
      const PixFmtInfo *info = pmf_ffmpeg_get_pix_fmt_info(pix_fmt);
      if (!info)
        return -1;
      const int xs = info->x_chroma_shift, ys = info->y_chroma_shift;
      const int stride = round4(width);
      // Chroma sizes round up so that odd edges keep their colour. A yuv420p frame of 5x3 has a
      // luma stride of 8 and h2 = 2, so luma takes 8 * 4 = 32 bytes; the chroma stride is 4, each
      // chroma plane 8 bytes, the offsets 0, 32 and 40 and the total 48.
      const int h2 = (height + (1 << ys) - 1) >> ys;
      const int chroma_stride = round4((width + (1 << xs) - 1) >> xs);
      // The luma plane covers the height rounded up to whole chroma rows.
      const int size = stride * (h2 << ys);
      const int size2 = chroma_stride * h2;
      offsets[0] = 0;
      offsets[1] = size;
      offsets[2] = size + size2;
      strides[0] = stride;
      strides[1] = strides[2] = chroma_stride;
      if (pix_fmt == AV_PIX_FMT_YUVA420P) {
        // The alpha plane follows the chroma planes and is as large as luma: for 5x3 it starts at
        // 48 and the total is 2 * (32 + 8) = 80.
        offsets[3] = size + 2 * size2;
        strides[3] = stride;
        PMF_DEBUG("planes %d %d %d %d", 0, size, size + size2, size + 2 * size2);
        PMF_DEBUG("strides %d %d %d %d", stride, chroma_stride, chroma_stride, stride);
        return 2 * (size + size2);
      }
      PMF_DEBUG("planes %d %d %d", 0, size, size + size2);
      PMF_DEBUG("strides %d %d %d", stride, chroma_stride, chroma_stride);
      return size + 2 * size2;
    }
    case AV_PIX_FMT_YUYV422:
    case AV_PIX_FMT_UYVY422:
    case AV_PIX_FMT_RGB565LE:
    case AV_PIX_FMT_RGB555LE:
      return one_plane(round4(width * 2), round4(width * 2) * height);
    case AV_PIX_FMT_RGB24:
    case AV_PIX_FMT_BGR24:
      return one_plane(round4(width * 3), round4(width * 3) * height);
    case AV_PIX_FMT_GRAY8:
      return one_plane(round4(width), round4(width) * height);
    case AV_PIX_FMT_MONOWHITE:
    case AV_PIX_FMT_MONOBLACK:
      // Eight pixels share a byte, so a row of 10 pixels needs 2 bytes, padded to 4.
      return one_plane(round4((width + 7) >> 3), round4((width + 7) >> 3) * height);
    case AV_PIX_FMT_BGRA:
      // Rows of 4-byte pixels are multiples of 4 already and need no rounding.
      return one_plane(width * 4, width * 4 * height);
    case AV_PIX_FMT_PAL8: {
      // The index plane, then the palette of 256 entries of 4 bytes.
      const int size = round4(width) * height;
      // The palette starts right after the indices: a 5x3 frame has 8 * 3 = 24 index bytes, the
      // palette at 24 and a total of 24 + 1024 = 1048.
      offsets[1] = size;
      strides[1] = 4;
      return one_plane(round4(width), size + 256 * 4);
    }
    case AV_PIX_FMT_UYYVYY411: {
      const int size = round4(width) * height;
      return one_plane(width + width / 2, size + size / 2);
    }
    default:
      return -1;
  }
}

}  // namespace

int pmf_ffmpeg_avpicture_fill(PmfAVPicture *picture, guint8 *ptr, enum AVPixelFormat pix_fmt,
                              int width, int height) {
  int offsets[4];
  int strides[4] = {picture->linesize[0], picture->linesize[1], picture->linesize[2],
                    picture->linesize[3]};
  const int size = layout(pix_fmt, width, height, offsets, strides);
  for (int p = 0; p < 4; p++) {
    // A plane the format lacks gets a NULL pointer but keeps its old linesize, so callers should
    // test the pointer and not the stride.
    picture->data[p] = size >= 0 && offsets[p] >= 0 ? ptr + offsets[p] : nullptr;
    if (size >= 0 && offsets[p] >= 0)
      picture->linesize[p] = strides[p];
  }
  return size;
}

int pmf_ffmpeg_avpicture_get_size(enum AVPixelFormat pix_fmt, int width, int height) {
  int offsets[4], strides[4];
  return layout(pix_fmt, width, height, offsets, strides);
}

PmfBuffer *new_aligned_buffer(gint size, PmfCaps *caps) {
  PmfBuffer *buffer = pmf_buffer_new();
  auto *data = static_cast<guint8 *>(av_malloc(std::size_t(size)));
  PMF_BUFFER_MALLOCDATA(buffer) = data;
  // Memory from av_malloc has to be released by av_free, so the buffer must carry this function
  // along with the data.
  PMF_BUFFER_FREE_FUNC(buffer) = av_free;
  PMF_BUFFER_DATA(buffer) = data;
  PMF_BUFFER_SIZE(buffer) = guint(size);
  if (caps)
    pmf_buffer_set_caps(buffer, caps);
  return buffer;
}

namespace {

// Returns a pool's block, which the buffer holds as its memory, to the pool. Any thread.
void release_pool_block(gpointer block) {
  // av_buffer_unref clears the pointer it is given, hence the local copy.
  auto *ref = static_cast<AVBufferRef *>(block);
  av_buffer_unref(&ref);
}

}  // namespace

PmfBuffer *pmf_ffmpeg_buffer_pool_get(PmfFFMpegBufferPool *pool, gint size, PmfCaps *caps) {
  // Buffers still in use keep their blocks after this: libav frees the old pool only when the last
  // of them has come back.
  if (pool->pool && pool->size != size)
    pmf_ffmpeg_buffer_pool_clear(pool);
  if (!pool->pool) {
    pool->pool = av_buffer_pool_init(std::size_t(size), nullptr);
    pool->size = size;
    // The size is already recorded, but with the pool still NULL the next call simply tries to
    // create it again.
    if (!pool->pool)
      return nullptr;
  }
  AVBufferRef *block = av_buffer_pool_get(pool->pool);
  if (!block)
    return nullptr;
  PmfBuffer *buffer = pmf_buffer_new();
  // The buffer owns the reference on the block: freeing it gives the block back.
  PMF_BUFFER_MALLOCDATA(buffer) = reinterpret_cast<guint8 *>(block);
  // The malloc pointer holds the block's reference and not the picture bytes, so it must be
  // released by this function and never by a plain free.
  PMF_BUFFER_FREE_FUNC(buffer) = release_pool_block;
  PMF_BUFFER_DATA(buffer) = block->data;
  PMF_BUFFER_SIZE(buffer) = guint(size);
  if (caps)
    pmf_buffer_set_caps(buffer, caps);
  return buffer;
}

void pmf_ffmpeg_buffer_pool_clear(PmfFFMpegBufferPool *pool) {
  av_buffer_pool_uninit(&pool->pool);
  pool->size = 0;
}

gint pmf_ffmpeg_threads_for_processors(long processors) {
  // sysconf reports failure as -1, which becomes one thread; counts beyond G_MAXINT are capped
  // before the cast.
  return processors < 1 ? 1 : gint(MIN(processors, long(G_MAXINT)));
}

gint pmf_ffmpeg_auto_max_threads(void) {
  static gsize threads = 0;
  // Zero means not yet computed to g_once_init_enter, and g_once_init_leave needs a nonzero value;
  // the minimum of 1 above guarantees that.
  if (g_once_init_enter(&threads)) {
    const gint n = pmf_ffmpeg_threads_for_processors(sysconf(_SC_NPROCESSORS_CONF));
    PMF_INFO("threads: %d", n);
    g_once_init_leave(&threads, gsize(n));
  }
  return gint(threads);
}
