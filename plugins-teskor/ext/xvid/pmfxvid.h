/* What "xvidenc" and "xviddec" share: the one-time start-up of the Xvid library, the text of
 * its return codes, and the translation between raw-video caps and Xvid colourspace codes with
 * the memory layout of a frame in each (plane pointers, strides, total size). */
#pragma once

#include <pmf/pmf.h>
#include <xvid.h>

G_BEGIN_DECLS

/* Raw video both elements handle (encoder input, decoder output). */
#define PMF_XVID_RAW_CAPS                                                                       \
  "video/x-raw-yuv, format = (fourcc) { I420, YUY2, YV12, YVYU, UYVY }, "                       \
  "width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]; "    \
  "video/x-raw-rgb, width = (int) [ 0, MAX ], height = (int) [ 0, MAX], "                       \
  "framerate = (fraction) [ 0, MAX], depth = (int) 24, bpp = (int) 32, "                        \
  "endianness = (int) BIG_ENDIAN, red_mask = (int) 0x00ff0000, green_mask = (int) 0x0000ff00, " \
  "blue_mask = (int) 0x000000ff; "                                                              \
  "video/x-raw-rgb, width = (int) [ 0, MAX ], height = (int) [ 0, MAX], "                       \
  "framerate = (fraction) [ 0, MAX], depth = (int) 24, bpp = (int) 32, "                        \
  "endianness = (int) BIG_ENDIAN, red_mask = (int) 0xff000000, green_mask = (int) 0x00ff0000, " \
  "blue_mask = (int) 0x0000ff00; "                                                              \
  "video/x-raw-rgb, width = (int) [ 0, MAX ], height = (int) [ 0, MAX], "                       \
  "framerate = (fraction) [ 0, MAX], depth = (int) 24, bpp = (int) 32, "                        \
  "endianness = (int) BIG_ENDIAN, red_mask = (int) 0x0000ff00, green_mask = (int) 0x00ff0000, " \
  "blue_mask = (int) 0xff000000; "                                                              \
  "video/x-raw-rgb, width = (int) [ 0, MAX ], height = (int) [ 0, MAX], "                       \
  "framerate = (fraction) [ 0, MAX], depth = (int) 24, bpp = (int) 32, "                        \
  "endianness = (int) BIG_ENDIAN, red_mask = (int) 0x000000ff, green_mask = (int) 0x0000ff00, " \
  "blue_mask = (int) 0x00ff0000; "                                                              \
  "video/x-raw-rgb, width = (int) [ 0, MAX ], height = (int) [ 0, MAX], "                       \
  "framerate = (fraction) [ 0, MAX], depth = (int) 24, bpp = (int) 24, "                        \
  "endianness = (int) BIG_ENDIAN, red_mask = (int) 0x0000ff, green_mask = (int) 0x00ff00, "     \
  "blue_mask = (int) 0xff0000; "                                                                \
  "video/x-raw-rgb, bpp = (int) 16, depth = (int) 15, endianness = (int) BYTE_ORDER, "          \
  "red_mask = (int) 0x7c00, green_mask = (int) 0x03e0, blue_mask = (int) 0x001f, "              \
  "width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]; "    \
  "video/x-raw-rgb, bpp = (int) 16, depth = (int) 16, endianness = (int) BYTE_ORDER, "          \
  "red_mask = (int) 0xf800, green_mask = (int) 0x07e0, blue_mask = (int) 0x001f, "              \
  "width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]"

/* MPEG-4 Part 2 video (encoder output, decoder input). */
#define PMF_XVID_CODED_CAPS                                             \
  "video/x-xvid, width = (int) [ 0, MAX ], height = (int) [ 0, MAX ], " \
  "framerate = (fraction) [ 0/1, MAX ]; "                               \
  "video/mpeg, mpegversion = (int) 4, systemstream = (boolean) FALSE, " \
  "width = (int) [ 0, MAX ], height = (int) [ 0, MAX ], framerate = (fraction) [ 0/1, MAX ]"

/* The version every parameter record passed to the library carries: 1.2.2. */
#define PMF_XVID_API_VERSION 66050

/* Initialises the library once per process; FALSE (and a later call tries again) when it
 * fails. Any thread. */
gboolean pmf_xvid_init(void);
/* The constant text of an Xvid return code. */
const gchar *pmf_xvid_error(int code);
/* The colourspace code of a raw-video caps structure, or -1. */
gint pmf_xvid_structure_to_csp(const PmfStructure *structure);
/* Caps of one structure for colourspace |csp| at |width| x |height|; empty caps for an
 * unknown code (transfer full). */
PmfCaps *pmf_xvid_csp_to_caps(gint csp, gint width, gint height);
/* Describes in |image| a frame of |csp| at |width| x |height| starting at |data|; returns its
 * size in bytes, 0 for a code without layout (only the code is stored then). */
gint pmf_xvid_image_fill(xvid_image_t *image, void *data, gint csp, gint width, gint height);
/* The size in bytes of such a frame. */
gint pmf_xvid_image_get_size(gint csp, gint width, gint height);

G_END_DECLS
