/* Raw video: the pixel formats, their memory layout, their caps, and the small helpers that
 * read frame rate, pixel aspect ratio, interlacing, colour matrix, chroma siting and palette
 * from caps; the display ratio of a picture; the still-frame event.
 *
 * Layout of a frame of |width| x |height| pixels: every format is made of up to four
 * components (0 = Y or R or the gray level, 1 = U or G, 2 = V or B, 3 = alpha). Rows start on
 * 4-byte boundaries; the planes of a planar format follow each other in one block, with the
 * plane offsets that get_component_offset gives. Subsampled components have
 * ceil(width / h) x ceil(height / v) samples. A component a format does not have reports 0
 * for every measure. The measures are ints; one that would not fit in an int is 0, and such
 * a size never passes pmf_video_format_parse_caps.
 *
 * All functions may be called from any thread. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef enum {
  PMF_VIDEO_FORMAT_UNKNOWN,
  PMF_VIDEO_FORMAT_I420,
  PMF_VIDEO_FORMAT_YV12,
  PMF_VIDEO_FORMAT_YUY2,
  PMF_VIDEO_FORMAT_UYVY,
  PMF_VIDEO_FORMAT_AYUV,
  PMF_VIDEO_FORMAT_RGBx,
  PMF_VIDEO_FORMAT_BGRx,
  PMF_VIDEO_FORMAT_xRGB,
  PMF_VIDEO_FORMAT_xBGR,
  PMF_VIDEO_FORMAT_RGBA,
  PMF_VIDEO_FORMAT_BGRA,
  PMF_VIDEO_FORMAT_ARGB,
  PMF_VIDEO_FORMAT_ABGR,
  PMF_VIDEO_FORMAT_RGB,
  PMF_VIDEO_FORMAT_BGR,
  PMF_VIDEO_FORMAT_Y41B,
  PMF_VIDEO_FORMAT_Y42B,
  PMF_VIDEO_FORMAT_YVYU,
  PMF_VIDEO_FORMAT_Y444,
  PMF_VIDEO_FORMAT_v210,
  PMF_VIDEO_FORMAT_v216,
  PMF_VIDEO_FORMAT_NV12,
  PMF_VIDEO_FORMAT_NV21,
  PMF_VIDEO_FORMAT_GRAY8,
  PMF_VIDEO_FORMAT_GRAY16_BE,
  PMF_VIDEO_FORMAT_GRAY16_LE,
  PMF_VIDEO_FORMAT_v308,
  PMF_VIDEO_FORMAT_Y800,
  PMF_VIDEO_FORMAT_Y16,
  PMF_VIDEO_FORMAT_RGB16,
  PMF_VIDEO_FORMAT_BGR16,
  PMF_VIDEO_FORMAT_RGB15,
  PMF_VIDEO_FORMAT_BGR15,
  PMF_VIDEO_FORMAT_UYVP,
  PMF_VIDEO_FORMAT_A420,
  PMF_VIDEO_FORMAT_RGB8_PALETTED,
  PMF_VIDEO_FORMAT_YUV9,
  PMF_VIDEO_FORMAT_YVU9,
  PMF_VIDEO_FORMAT_IYU1,
  PMF_VIDEO_FORMAT_ARGB64,
  PMF_VIDEO_FORMAT_AYUV64,
  PMF_VIDEO_FORMAT_r210
} PmfVideoFormat;

/* Pieces of pad-template caps strings. */
#define PMF_VIDEO_SIZE_RANGE "(int) [ 1, max ]"
#define PMF_VIDEO_FPS_RANGE "(fraction) [ 0, max ]"
#define PMF_VIDEO_SIZE_AND_RATE                                      \
  "width = " PMF_VIDEO_SIZE_RANGE ", height = " PMF_VIDEO_SIZE_RANGE \
  ", framerate = " PMF_VIDEO_FPS_RANGE

#define PMF_VIDEO_BYTE1_MASK_32 "0xFF000000"
#define PMF_VIDEO_BYTE2_MASK_32 "0x00FF0000"
#define PMF_VIDEO_BYTE3_MASK_32 "0x0000FF00"
#define PMF_VIDEO_BYTE4_MASK_32 "0x000000FF"
#define PMF_VIDEO_BYTE1_MASK_24 "0x00FF0000"
#define PMF_VIDEO_BYTE2_MASK_24 "0x0000FF00"
#define PMF_VIDEO_BYTE3_MASK_24 "0x000000FF"

#define PMF_VIDEO_CAPS_RGB_MASKED(bpp, depth, endianness, r, g, b)                                \
  "video/x-raw-rgb, bpp = (int) " bpp ", depth = (int) " depth ", endianness = (int) " endianness \
  ", red_mask = (int) " r ", green_mask = (int) " g ", blue_mask = (int) " b                      \
  ", " PMF_VIDEO_SIZE_AND_RATE
#define PMF_VIDEO_CAPS_RGBA_MASKED(bpp, r, g, b, a)                                \
  "video/x-raw-rgb, bpp = (int) " bpp ", depth = (int) " bpp                       \
  ", endianness = (int) BIG_ENDIAN, red_mask = (int) " r ", green_mask = (int) " g \
  ", blue_mask = (int) " b ", alpha_mask = (int) " a ", " PMF_VIDEO_SIZE_AND_RATE

/* Template caps of one format each. */
#define PMF_VIDEO_CAPS_RGB                                                     \
  PMF_VIDEO_CAPS_RGB_MASKED("24", "24", "BIG_ENDIAN", PMF_VIDEO_BYTE1_MASK_24, \
                            PMF_VIDEO_BYTE2_MASK_24, PMF_VIDEO_BYTE3_MASK_24)
#define PMF_VIDEO_CAPS_BGR                                                     \
  PMF_VIDEO_CAPS_RGB_MASKED("24", "24", "BIG_ENDIAN", PMF_VIDEO_BYTE3_MASK_24, \
                            PMF_VIDEO_BYTE2_MASK_24, PMF_VIDEO_BYTE1_MASK_24)
#define PMF_VIDEO_CAPS_RGBx                                                    \
  PMF_VIDEO_CAPS_RGB_MASKED("32", "24", "BIG_ENDIAN", PMF_VIDEO_BYTE1_MASK_32, \
                            PMF_VIDEO_BYTE2_MASK_32, PMF_VIDEO_BYTE3_MASK_32)
#define PMF_VIDEO_CAPS_xRGB                                                    \
  PMF_VIDEO_CAPS_RGB_MASKED("32", "24", "BIG_ENDIAN", PMF_VIDEO_BYTE2_MASK_32, \
                            PMF_VIDEO_BYTE3_MASK_32, PMF_VIDEO_BYTE4_MASK_32)
#define PMF_VIDEO_CAPS_BGRx                                                    \
  PMF_VIDEO_CAPS_RGB_MASKED("32", "24", "BIG_ENDIAN", PMF_VIDEO_BYTE3_MASK_32, \
                            PMF_VIDEO_BYTE2_MASK_32, PMF_VIDEO_BYTE1_MASK_32)
#define PMF_VIDEO_CAPS_xBGR                                                    \
  PMF_VIDEO_CAPS_RGB_MASKED("32", "24", "BIG_ENDIAN", PMF_VIDEO_BYTE4_MASK_32, \
                            PMF_VIDEO_BYTE3_MASK_32, PMF_VIDEO_BYTE2_MASK_32)
#define PMF_VIDEO_CAPS_RGBA                                                          \
  PMF_VIDEO_CAPS_RGBA_MASKED("32", PMF_VIDEO_BYTE1_MASK_32, PMF_VIDEO_BYTE2_MASK_32, \
                             PMF_VIDEO_BYTE3_MASK_32, PMF_VIDEO_BYTE4_MASK_32)
#define PMF_VIDEO_CAPS_ARGB                                                          \
  PMF_VIDEO_CAPS_RGBA_MASKED("32", PMF_VIDEO_BYTE2_MASK_32, PMF_VIDEO_BYTE3_MASK_32, \
                             PMF_VIDEO_BYTE4_MASK_32, PMF_VIDEO_BYTE1_MASK_32)
#define PMF_VIDEO_CAPS_BGRA                                                          \
  PMF_VIDEO_CAPS_RGBA_MASKED("32", PMF_VIDEO_BYTE3_MASK_32, PMF_VIDEO_BYTE2_MASK_32, \
                             PMF_VIDEO_BYTE1_MASK_32, PMF_VIDEO_BYTE4_MASK_32)
#define PMF_VIDEO_CAPS_ABGR                                                          \
  PMF_VIDEO_CAPS_RGBA_MASKED("32", PMF_VIDEO_BYTE4_MASK_32, PMF_VIDEO_BYTE3_MASK_32, \
                             PMF_VIDEO_BYTE2_MASK_32, PMF_VIDEO_BYTE1_MASK_32)
#define PMF_VIDEO_CAPS_RGB_16 \
  PMF_VIDEO_CAPS_RGB_MASKED("16", "16", "BYTE_ORDER", "0xf800", "0x07e0", "0x001f")
#define PMF_VIDEO_CAPS_BGR_16 \
  PMF_VIDEO_CAPS_RGB_MASKED("16", "16", "BYTE_ORDER", "0x001f", "0x07e0", "0xf800")
#define PMF_VIDEO_CAPS_RGB_15 \
  PMF_VIDEO_CAPS_RGB_MASKED("16", "15", "BYTE_ORDER", "0x7c00", "0x03e0", "0x001f")
#define PMF_VIDEO_CAPS_BGR_15 \
  PMF_VIDEO_CAPS_RGB_MASKED("16", "15", "BYTE_ORDER", "0x001f", "0x03e0", "0x7c00")
#define PMF_VIDEO_CAPS_r210 \
  PMF_VIDEO_CAPS_RGB_MASKED("32", "30", "BIG_ENDIAN", "0x3ff00000", "0x000ffc00", "0x000003ff")
#define PMF_VIDEO_CAPS_ARGB_64                                                       \
  PMF_VIDEO_CAPS_RGBA_MASKED("64", PMF_VIDEO_BYTE2_MASK_32, PMF_VIDEO_BYTE3_MASK_32, \
                             PMF_VIDEO_BYTE4_MASK_32, PMF_VIDEO_BYTE1_MASK_32)
#define PMF_VIDEO_CAPS_RGB8_PALETTED \
  "video/x-raw-rgb, bpp = (int) 8, depth = (int) 8, " PMF_VIDEO_SIZE_AND_RATE
/* |fourcc| is a string such as "I420" or "{ I420, YV12 }". */
#define PMF_VIDEO_CAPS_YUV(fourcc) \
  "video/x-raw-yuv, format = (fourcc) " fourcc ", " PMF_VIDEO_SIZE_AND_RATE
#define PMF_VIDEO_CAPS_GRAY8 \
  "video/x-raw-gray, bpp = (int) 8, depth = (int) 8, " PMF_VIDEO_SIZE_AND_RATE
/* |endianness| is a string: "BIG_ENDIAN", "LITTLE_ENDIAN" or "BYTE_ORDER". */
#define PMF_VIDEO_CAPS_GRAY16(endianness)                                              \
  "video/x-raw-gray, bpp = (int) 16, depth = (int) 16, endianness = (int) " endianness \
  ", " PMF_VIDEO_SIZE_AND_RATE

/* Buffer flag of interlaced frames whose top field comes first. */
#define PMF_VIDEO_BUFFER_TFF PMF_BUFFER_FLAG_MEDIA1

/* Formats and their four-character codes (YUV formats only; 0 for the others). The codes
 * "Y8  " and "GREY" also name Y800, "IYUV" names I420. */
PmfVideoFormat pmf_video_format_from_fourcc(guint32 fourcc);
guint32 pmf_video_format_to_fourcc(PmfVideoFormat format);

/* Kinds of format. Y800 and Y16 are both YUV and gray; RGB8_PALETTED is RGB, and has alpha
 * through its palette entries. */
gboolean pmf_video_format_is_rgb(PmfVideoFormat format);
gboolean pmf_video_format_is_yuv(PmfVideoFormat format);
gboolean pmf_video_format_is_gray(PmfVideoFormat format);
gboolean pmf_video_format_has_alpha(PmfVideoFormat format);

/* Layout of one component (0 to 3) of a frame. Row stride and pixel stride are in bytes; a
 * pixel stride of 0 means the component's samples are not at regular byte positions (the
 * bit-packed and grouped formats v210, UYVP and the luma of IYU1). The offset is the byte
 * offset of the component's first sample from the start of the frame. The depth is in
 * bits. */
int pmf_video_format_get_row_stride(PmfVideoFormat format, int component, int width);
int pmf_video_format_get_pixel_stride(PmfVideoFormat format, int component);
int pmf_video_format_get_component_width(PmfVideoFormat format, int component, int width);
int pmf_video_format_get_component_height(PmfVideoFormat format, int component, int height);
int pmf_video_format_get_component_offset(PmfVideoFormat format, int component, int width,
                                          int height);
int pmf_video_format_get_component_depth(PmfVideoFormat format, int component);
/* The subsampling of a component: one sample per |hsub| pixels across and |vsub| rows down
 * (both 1 for a full-resolution component, 0 for one the format does not have). */
void pmf_video_format_get_component_subsampling(PmfVideoFormat format, int component, int *hsub,
                                                int *vsub);
/* The size in bytes of one frame. */
int pmf_video_format_get_size(PmfVideoFormat format, int width, int height);

/* Fixed caps of one format, size, frame rate and pixel aspect ratio (transfer full); the
 * interlaced variant adds "interlaced". */
PmfCaps *pmf_video_format_new_caps(PmfVideoFormat format, int width, int height, int fps_n,
                                   int fps_d, int par_n, int par_d);
PmfCaps *pmf_video_format_new_caps_interlaced(PmfVideoFormat format, int width, int height,
                                              int fps_n, int fps_d, int par_n, int par_d,
                                              gboolean interlaced);
/* Pad-template caps of the |n_formats| formats at |formats|, in that order: each format's caps
 * with any width and height ([1, max]), any frame rate ([0, max]) and no pixel aspect ratio
 * (transfer full). Elements build their templates from the formats they handle with it, so
 * that a template cannot drift from the format table. */
PmfCaps *pmf_video_format_new_template_caps(const PmfVideoFormat *formats, guint n_formats);

/* Readers of raw-video caps (transfer none). Each reads the first and only structure of
 * |caps| and fails on caps with no or several structures.
 *
 * parse_caps: the format, width and height (each output may be NULL; only the requested ones
 * are needed). FALSE when a requested value is missing or not fixed, when the caps describe
 * no known format, or when the size is not positive or a frame of it would not fit in an
 * int. The outputs are undefined after a failure. */
gboolean pmf_video_format_parse_caps(const PmfCaps *caps, PmfVideoFormat *format, int *width,
                                     int *height);
/* "interlaced": FALSE when absent; the result is FALSE only when the field is not a
 * boolean. */
gboolean pmf_video_format_parse_caps_interlaced(const PmfCaps *caps, gboolean *interlaced);
/* "framerate": the result is FALSE when it is missing or not a fraction. */
gboolean pmf_video_parse_caps_framerate(const PmfCaps *caps, int *fps_n, int *fps_d);
/* "pixel-aspect-ratio": 1/1 when absent; FALSE only when it is not a fraction. */
gboolean pmf_video_parse_caps_pixel_aspect_ratio(const PmfCaps *caps, int *par_n, int *par_d);
/* "color-matrix" and "chroma-site" (strings owned by the caps), or NULL when absent. */
const char *pmf_video_parse_caps_color_matrix(const PmfCaps *caps);
const char *pmf_video_parse_caps_chroma_site(const PmfCaps *caps);
/* "palette_data": a new reference to the palette buffer (256 entries 0xAARRGGBB in host
 * order), or NULL when absent. */
PmfBuffer *pmf_video_parse_caps_palette(const PmfCaps *caps);

/* Fixates the first structure of |othercaps|, the other side of a scaler whose fixed caps are
 * |caps|: when both sides carry "pixel-aspect-ratio", the output PAR is fixated nearest to the
 * input's and "width" and "height" so that the display aspect ratio stays (keeping a fixed
 * output dimension, else the input height, else the input width); without PARs the input size.
 * A display ratio that overflows posts a negotiation error on |element|. */
void pmf_video_fixate_scaled_caps(PmfElement *element, PmfCaps *caps, PmfCaps *othercaps);

/* A navigation event from a scaler's output of |out_width| x |out_height| with its "pointer_x"
 * and "pointer_y", where present, rescaled to the input of |in_width| x |in_height| (transfer
 * full both ways: the event may be replaced by a writable copy). Other events come back as
 * they are. */
PmfEvent *pmf_video_scale_navigation_event(PmfEvent *event, int in_width, int in_height,
                                           int out_width, int out_height);

/* The display aspect ratio, reduced, of a picture of |video_width| x |video_height| with
 * pixel aspect ratio |video_par_n|/|video_par_d| shown on a display whose pixels have the
 * aspect ratio |display_par_n|/|display_par_d|. FALSE, outputs untouched, when a term is 0
 * or the result does not fit in an int. */
gboolean pmf_video_calculate_display_ratio(guint *dar_n, guint *dar_d, guint video_width,
                                           guint video_height, guint video_par_n, guint video_par_d,
                                           guint display_par_n, guint display_par_d);

/* The still-frame event: a custom downstream event a source sends when a still frame starts
 * (|in_still| TRUE) and when it ends. Parsing any other event gives FALSE. */
PmfEvent *pmf_video_event_new_still_frame(gboolean in_still);
gboolean pmf_video_event_parse_still_frame(PmfEvent *event, gboolean *in_still);

G_END_DECLS
