/* The frame converter of the colorspace plug-in: created for one pair of raw-video formats,
 * their colour specifications and one frame size, it converts whole source frames into
 * destination frames of the same size.
 *
 * A converter is used by one thread at a time; it has no lock. Frames are laid out as the
 * raw-video support library's component offsets and row strides say for the converter's
 * format and size. */
#pragma once

#include <glib.h>
#include <pmf/pmfinfo.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

typedef enum {
  COLOR_SPEC_NONE = 0,
  COLOR_SPEC_RGB,
  COLOR_SPEC_GRAY,
  COLOR_SPEC_YUV_BT470_6,
  COLOR_SPEC_YUV_BT709,
  COLOR_SPEC_YUV_JPEG
} ColorSpaceColorSpec;

typedef struct _ColorspaceConvert ColorspaceConvert;

/* The module's debug category "colorspace", shared by the element and the converter; created
 * by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_colorspace_debug);

/* A converter into |to_format| with colour spec |to_spec| from |from_format| with
 * |from_spec|, for frames of |width| x |height| pixels (transfer full: free it with
 * colorspace_convert_free). NULL, after a critical warning, when a format does not go with
 * its spec (RGB formats need COLOR_SPEC_RGB, YUV formats a YUV spec, gray formats
 * COLOR_SPEC_GRAY) or the size is not positive. */
ColorspaceConvert *colorspace_convert_new(PmfVideoFormat to_format, ColorSpaceColorSpec to_spec,
                                          PmfVideoFormat from_format, ColorSpaceColorSpec from_spec,
                                          int width, int height);
void colorspace_convert_free(ColorspaceConvert *convert);

/* Records whether frames are interlaced; every frame is converted as progressive. */
void colorspace_convert_set_interlaced(ColorspaceConvert *convert, gboolean interlaced);
/* The dither method: 1 vertical error propagation, 2 half-tone, any other value none. Only
 * conversions with a side deeper than 8 bits dither. */
void colorspace_convert_set_dither(ColorspaceConvert *convert, int type);
/* Copies 256 entries 0xAARRGGBB (host order) from |palette|: the palette of an
 * RGB8_PALETTED source. */
void colorspace_convert_set_palette(ColorspaceConvert *convert, const guint32 *palette);
/* The converter's palette (256 entries, owned by the converter): the fixed palette of an
 * RGB8_PALETTED destination, or the one set last; NULL when there is none. */
const guint32 *colorspace_convert_get_palette(ColorspaceConvert *convert);

/* Whether colorspace_convert_convert writes every destination frame: FALSE when the
 * source format has no unpack routine, the destination no pack routine, the two colour specs
 * have no matrix between them (JPEG against RGB or the other YUV specs), or an
 * RGB8_PALETTED source has no palette yet. Ask after
 * setting the palette. Such a converter logs the reason at error level on each frame and
 * leaves the destination untouched. */
gboolean colorspace_convert_can_convert(ColorspaceConvert *convert);

/* Converts the frame at |src| into the frame at |dest|. */
void colorspace_convert_convert(ColorspaceConvert *convert, guint8 *dest, const guint8 *src);

G_END_DECLS
