// The MVE video frame decoders. A frame is a grid of 8 x 8 pixel blocks; the container's code
// map gives each block a 4-bit opcode (low nibble of byte k / 2 for even blocks, high nibble
// for odd ones) and the frame's data chunk the opcodes' arguments. Blocks are copied from an
// earlier picture (with a motion offset) or painted from colours and bit patterns.
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* The per-stream record shared with the container code. The decoders use width, height,
 * code_map, back_buf1 (the picture being decoded, which holds the picture before the previous
 * one when decoding starts), back_buf2 (the previous picture) and max_block_offset (the
 * largest pixel offset at which an 8 x 8 source block may start); the container owns and
 * swaps the two pictures. Pixels are 16-bit values (15-bit colour) or palette bytes. */
typedef struct {
  PmfCaps *caps;
  PmfPad *pad;
  PmfClockTime last_ts;
  gint64 offset;
  PmfFlowReturn last_flow;
  guint16 width;
  guint16 height;
  guint8 bpp;
  guint8 *code_map;
  gboolean code_map_avail;
  guint8 *back_buf1;
  guint8 *back_buf2;
  guint32 max_block_offset;
  PmfBuffer *palette;
  PmfBuffer *buffer;
  guint16 sample_rate;
  guint16 n_channels;
  guint16 sample_size;
  gboolean compression;
} PmfMveDemuxStream;

/* Decodes one 16-bit frame's data chunk into back_buf1: 0, or -1 on short data, opcode 0x6
 * or a source block outside the picture (the blocks drawn before stay). */
gint ipvideo_decode_frame16(const PmfMveDemuxStream *s, const unsigned char *data, guint16 len);
/* The same for 8-bit (palettised) frames: one stream, no motion header. */
gint ipvideo_decode_frame8(const PmfMveDemuxStream *s, const unsigned char *data, guint16 len);

G_END_DECLS
