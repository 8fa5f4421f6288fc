// The MVE 16-bit video encoder: codes a picture into the block format the 16-bit frame decoder
// reads (mvevideo.h), for the MVE multiplexer.
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* What the multiplexer keeps between frames, as far as the encoder reads or writes it. The
 * reference pictures are the ones the encoder wrote back for the two frames before (the
 * pictures a decoder holds), NULL until there are such frames. */
typedef struct {
  guint16 width;  /* pixels, a multiple of 8 */
  guint16 height; /* pixels, a multiple of 8 */
  const guint16 *last_frame;
  const guint16 *second_last_frame;
  guint32 video_frames; /* frames coded so far, for messages */
  gboolean quick_encoding;
  /* Output: one opcode nibble per block (low nibble for even blocks); at least
   * (blocks + 1) / 2 bytes, allocated by the encoder when NULL (free with g_free). */
  guint8 *chunk_code_map;
  /* Output: the frame's data chunk; created by the encoder when NULL. */
  GByteArray *chunk_video;
} PmfMveMux;

/* Codes |frame| (width x height pixels of 15-bit colour) in at most |max_data| bytes. Every
 * block of |frame| is replaced by what a decoder of the chunk will draw there, so that the
 * picture serves as the next frames' reference. PMF_FLOW_OK, or PMF_FLOW_ERROR (no chunk, the
 * picture left as it was given, variant bits cleared) when even the cheapest coding of every
 * block does not fit. */
PmfFlowReturn mve_encode_frame16(PmfMveMux *mve, guint16 *frame, guint16 max_data);

G_END_DECLS
