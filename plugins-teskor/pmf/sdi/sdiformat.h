// The SDI line and frame structure: standard-definition formats, the 10-bit sample packing
// read in its 8-bit view, and the timing reference codes (EAV and SAV).
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct {
  gint lines;        /* lines per frame */
  gint active_lines; /* active lines per frame */
  gint width;        /* samples per line, blanking included (pixel pairs x 2) */
  gint start0;       /* first active line of field 1 */
  gint start1;       /* first active line of field 2 */
  gint tff;          /* field 1 holds the top lines */
} PmfSdiFormat;

extern const PmfSdiFormat sd_ntsc;
extern const PmfSdiFormat sd_pal;

G_END_DECLS

namespace pmf::sdi {

// Bytes of a line of |format|: 5 bytes carry four 10-bit samples.
inline gsize line_bytes(const PmfSdiFormat &format) {
  return gsize(format.width / 2) * 5;
}

// The group of 5 bytes at |p| in its 8-bit view: sample 0 in the most significant byte.
inline guint32 read_word(const guint8 *p) {
  const guint32 s0 = guint8((p[1] << 6) | (p[0] >> 2));
  const guint32 s1 = guint8((p[2] << 4) | (p[1] >> 4));
  const guint32 s2 = guint8((p[3] << 2) | (p[2] >> 6));
  const guint32 s3 = p[4];
  return (s0 << 24) | (s1 << 16) | (s2 << 8) | s3;
}

// A timing reference with the H bit set: the end of active video, where a line starts.
inline bool is_eav(guint32 word) {
  return (word & 0xFFFFFF90u) == 0xFF000090u;
}

}  // namespace pmf::sdi
