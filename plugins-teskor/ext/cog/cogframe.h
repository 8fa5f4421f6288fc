// Cog frames: reference-counted pictures of up to three component planes, real (planes in
// memory, owned or borrowed) or virtual (lines computed on demand from source frames; see
// cogvirtframe.h). Frames are used by one thread at a time: counts are plain integers.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct _CogFrame CogFrame;
typedef struct _CogFrameData CogFrameData;
// The memory domain is an opaque handle that a frame records and never uses.
typedef struct _CogMemoryDomain CogMemoryDomain;

typedef void (*CogFrameFreeFunc)(CogFrame *frame, void *priv);
typedef void (*CogFrameRenderFunc)(CogFrame *frame, void *dest, int component, int i);

// Bit 8 marks packed codes; for planar codes bits 2 and 3 give the depth, bit 0 halves the
// chroma horizontally and bit 1 vertically.
typedef enum _CogFrameFormat {
  COG_FRAME_FORMAT_U8_444 = 0x00,
  COG_FRAME_FORMAT_U8_422 = 0x01,
  COG_FRAME_FORMAT_U8_420 = 0x03,
  COG_FRAME_FORMAT_S16_444 = 0x04,
  COG_FRAME_FORMAT_S16_422 = 0x05,
  COG_FRAME_FORMAT_S16_420 = 0x07,
  COG_FRAME_FORMAT_S32_444 = 0x08,
  COG_FRAME_FORMAT_S32_422 = 0x09,
  COG_FRAME_FORMAT_S32_420 = 0x0b,
  COG_FRAME_FORMAT_YUYV = 0x100,
  COG_FRAME_FORMAT_UYVY = 0x101,
  COG_FRAME_FORMAT_AYUV = 0x102,
  COG_FRAME_FORMAT_RGB = 0x104,
  COG_FRAME_FORMAT_v216 = 0x105,
  COG_FRAME_FORMAT_v210 = 0x106,
  COG_FRAME_FORMAT_RGBx = 0x110,
  COG_FRAME_FORMAT_xRGB = 0x111,
  COG_FRAME_FORMAT_BGRx = 0x112,
  COG_FRAME_FORMAT_xBGR = 0x113,
  COG_FRAME_FORMAT_RGBA = 0x114,
  COG_FRAME_FORMAT_ARGB = 0x115,
  COG_FRAME_FORMAT_BGRA = 0x116,
  COG_FRAME_FORMAT_ABGR = 0x117,
} CogFrameFormat;

#define COG_FRAME_FORMAT_DEPTH(format) ((format)&0xc)
#define COG_FRAME_FORMAT_DEPTH_U8 0x00
#define COG_FRAME_FORMAT_DEPTH_S16 0x04
#define COG_FRAME_FORMAT_DEPTH_S32 0x08
#define COG_FRAME_FORMAT_H_SHIFT(format) ((format)&0x1)
#define COG_FRAME_FORMAT_V_SHIFT(format) (((format) >> 1) & 0x1)
#define COG_FRAME_IS_PACKED(format) (((format) >> 8) & 0x1)
#define COG_FRAME_CACHE_SIZE 8

typedef enum _CogChromaSite {
  COG_CHROMA_SITE_UNKNOWN = 0,
  COG_CHROMA_SITE_MPEG2 = 1,
  COG_CHROMA_SITE_JPEG = 2,
} CogChromaSite;

typedef enum _CogColorMatrix {
  COG_COLOR_MATRIX_UNKNOWN = 0,
  COG_COLOR_MATRIX_HDTV = 1,
  COG_COLOR_MATRIX_SDTV = 2,
} CogColorMatrix;

struct _CogFrameData {
  CogFrameFormat format;
  void *data;
  gint32 stride;
  gint32 width;
  gint32 height;
  gint32 length;
  gint32 h_shift;
  gint32 v_shift;
};

struct _CogFrame {
  gint32 refcount;
  CogFrameFreeFunc free;
  CogMemoryDomain *domain;
  // Memory the frame owns (allocation block, line caches, a decoded image), freed with it.
  void *regions[3];
  void *priv;

  CogFrameFormat format;
  gint32 width;
  gint32 height;

  CogFrameData components[3];

  // Virtual-frame state (cogvirtframe.h); zero in a real frame.
  gint32 is_virtual;
  gint32 cache_offset[3];
  gint32 cached_lines[3][COG_FRAME_CACHE_SIZE];
  CogFrame *virt_frame1;
  CogFrame *virt_frame2;
  CogFrameRenderFunc render_line;
  void *virt_priv;
  void *virt_priv2;
  gint32 param1;
  gint32 param2;

  gint32 extension;
};

// Sample address of line i of a real component plane.
#define COG_FRAME_DATA_GET_LINE(fd, i) \
  (static_cast<guint8 *>((fd)->data) + static_cast<gsize>(i) * (fd)->stride)

CogFrame *cog_frame_new(void);
CogFrame *cog_frame_new_and_alloc(CogMemoryDomain *domain, CogFrameFormat format, int width,
                                  int height);
CogFrame *cog_frame_new_and_alloc_extended(CogMemoryDomain *domain, CogFrameFormat format,
                                           int width, int height, int extension);
CogFrame *cog_frame_clone(CogMemoryDomain *domain, CogFrame *frame);
CogFrame *cog_frame_ref(CogFrame *frame);
void cog_frame_unref(CogFrame *frame);
void cog_frame_set_free_callback(CogFrame *frame, CogFrameFreeFunc free_func, void *priv);

// Frames over picture memory of the video library's format of the same name, laid out as the
// library lays it out (plane offsets, row strides and sizes from <pmf/video/video.h>). The frame
// does not own the memory.
CogFrame *cog_frame_new_from_data_I420(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_YV12(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_Y42B(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_Y444(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_YUY2(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_UYVY(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_UYVY_full(void *data, int width, int height, int stride);
CogFrame *cog_frame_new_from_data_AYUV(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_v216(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_v210(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_RGB(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_RGB32(void *data, int width, int height, CogFrameFormat format);
CogFrame *cog_frame_new_from_data_RGBx(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_xRGB(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_BGRx(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_xBGR(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_RGBA(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_ARGB(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_BGRA(void *data, int width, int height);
CogFrame *cog_frame_new_from_data_ABGR(void *data, int width, int height);

void cog_frame_convert(CogFrame *dest, CogFrame *src);
CogFrame *cog_frame_dup(CogFrame *frame);
CogFrame *cog_frame_dup_extended(CogFrame *frame, int extension);
void cog_frame_split_fields(CogFrame *dest1, CogFrame *dest2, CogFrame *src);
void cog_frame_get_subdata(CogFrame *frame, CogFrameData *fd, int component, int x, int y);

G_END_DECLS

namespace pmf::cog {

// Bytes of one sample of a planar code's depth; 0 for an unknown depth.
int sample_size(int format);

// Bytes of one line of a packed format as the video library lays it out; 0 for a planar or
// unknown code.
int packed_line_size(int format, int width);

}  // namespace pmf::cog
