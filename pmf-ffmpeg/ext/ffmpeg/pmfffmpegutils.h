/* Utilities of the ffmpeg module's codec elements: a codec's long name, the byte depth of a
 * sample format, a table describing raw pixel formats, the plane layout and size of a picture in
 * the framework's raw-video layouts (rows padded to 4 bytes), buffers whose memory comes from
 * libav's aligned allocator or from a pool of its blocks, and the automatic thread count. They log
 * into the module's category.
 *
 * Threads: pmf_ffmpeg_init_pix_fmt_info runs once, at module start, before anything reads the
 * table; the rest may be called from any thread. */
#pragma once

#include <pmf/pmf.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

/* A raw pixel format. */
typedef struct {
  gchar *name;           /* short name (owned) */
  guint8 nb_channels;    /* number of components */
  guint8 color_type;     /* PMF_FFMPEG_COLOR_* */
  guint8 pixel_type;     /* PMF_FFMPEG_PIXEL_* */
  guint8 is_alpha : 1;   /* has alpha */
  guint8 x_chroma_shift; /* horizontal chroma subsampling as a power of two */
  guint8 y_chroma_shift; /* vertical chroma subsampling as a power of two */
  guint8 depth;          /* bits per component */
} PixFmtInfo;

enum {
  PMF_FFMPEG_COLOR_RGB = 0,
  PMF_FFMPEG_COLOR_GRAY = 1,
  PMF_FFMPEG_COLOR_YUV = 2,
  PMF_FFMPEG_COLOR_YUV_JPEG = 3
};
enum { PMF_FFMPEG_PIXEL_PLANAR = 0, PMF_FFMPEG_PIXEL_PACKED = 1, PMF_FFMPEG_PIXEL_PALETTE = 2 };

/* A picture: four plane pointers and four row strides. */
typedef struct {
  guint8 *data[4];
  int linesize[4];
} PmfAVPicture;

/* The long name of libav's decoder for |codec_id|, else of its encoder, else NULL. */
const gchar *pmf_ffmpeg_get_codecid_longname(enum AVCodecID codec_id);

/* Bytes per sample of |smp_fmt|: unsigned 8-bit 1, signed 16-bit 2, signed 32-bit and float 4,
 * double 8; any other gives an error log "UNHANDLED SAMPLE FORMAT !" and -1. */
gint av_smp_format_depth(enum AVSampleFormat smp_fmt);

/* Fills the pixel-format table (once, before use). */
void pmf_ffmpeg_init_pix_fmt_info(void);

/* The row of |pix_fmt|, or NULL for a format outside the table. */
const PixFmtInfo *pmf_ffmpeg_get_pix_fmt_info(enum AVPixelFormat pix_fmt);

/* Sets the plane pointers and strides of |picture| for a |width| x |height| frame of |pix_fmt|
 * laid out at |ptr| (NULL: offsets from 0); the frame's total size, or -1 for a format it does
 * not lay out (the four pointers cleared, the strides untouched). */
int pmf_ffmpeg_avpicture_fill(PmfAVPicture *picture, guint8 *ptr, enum AVPixelFormat pix_fmt,
                              int width, int height);

/* The size pmf_ffmpeg_avpicture_fill would return. */
int pmf_ffmpeg_avpicture_get_size(enum AVPixelFormat pix_fmt, int width, int height);

/* A buffer of |size| bytes from av_malloc, released with av_free; with |caps| when not NULL
 * (transfer full). */
PmfBuffer *new_aligned_buffer(gint size, PmfCaps *caps);

/* Memory for buffers of one size, recycled through an AVBufferPool: a picture's memory goes
 * back when its last buffer goes (in any thread) and serves the next picture of the same size,
 * so that steady decoding allocates nothing and touches no fresh pages. */
typedef struct {
  AVBufferPool *pool; /* NULL before the first buffer */
  gint size;          /* bytes of each of the pool's blocks */
} PmfFFMpegBufferPool;

/* A buffer (transfer full) of |size| bytes over a block of |pool|, with |caps| when not NULL;
 * the pool is made anew (the old one goes once its blocks are back) when |size| changes. The
 * block is aligned as av_malloc aligns, its bytes are left from its last use. NULL when there
 * is no memory. One thread at a time per pool. */
PmfBuffer *pmf_ffmpeg_buffer_pool_get(PmfFFMpegBufferPool *pool, gint size, PmfCaps *caps);

/* Lets |pool| go: its memory is freed once every buffer over it is gone. */
void pmf_ffmpeg_buffer_pool_clear(PmfFFMpegBufferPool *pool);

/* The number of configured processors, at least 1; computed once per process. */
gint pmf_ffmpeg_auto_max_threads(void);

/* The thread count for a processor count |processors| as sysconf reports it: the count, at least
 * 1. */
gint pmf_ffmpeg_threads_for_processors(long processors);

PMF_DEBUG_CATEGORY_EXTERN(pmf_ffmpeg_debug);
