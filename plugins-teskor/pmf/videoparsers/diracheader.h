// The Dirac (VC-2) stream layout: parse info headers, which walk the stream unit by unit, and
// the sequence header with the picture size, frame rate and pixel aspect ratio, for the Dirac
// parser and its fuzz target. Plain code over memory.
#pragma once

#include <pmf/pmf.h>

namespace pmf::videoparsers {

// The parse info header before every unit: "BBCD", parse code, next and previous offsets.
inline constexpr guint kDiracParseInfoSize = 13;

inline constexpr guint8 kDiracSequenceHeader = 0x00;
inline constexpr guint8 kDiracEndOfSequence = 0x10;

struct DiracParseInfo {
  guint8 parse_code = 0;
  guint32 next_offset = 0;  // 0: not given
};

// Whether a parse info header begins at |data| (kDiracParseInfoSize bytes), and what it says.
bool dirac_read_parse_info(DiracParseInfo *info, const guint8 *data);

// The offset of the next "BBCD" at or after |from| in the |size| bytes at |data|, or -1.
gint dirac_find_parse_info(const guint8 *data, guint size, guint from);

inline bool dirac_is_picture(guint8 parse_code) {
  return (parse_code & 0x08) != 0;
}
// A picture that refers to no other.
inline bool dirac_is_intra(guint8 parse_code) {
  return dirac_is_picture(parse_code) && (parse_code & 0x03) == 0;
}

struct DiracSequence {
  guint profile = 0;
  guint level = 0;
  gint width = 0;
  gint height = 0;
  gint fps_n = 0;
  gint fps_d = 1;
  gint par_n = 1;
  gint par_d = 1;
  bool interlaced = false;  // pictures are fields

  bool operator==(const DiracSequence &) const = default;
};

// Reads the sequence header unit whose payload (after the parse info header) is the |size|
// bytes at |data|. False when it does not parse.
bool dirac_parse_sequence_header(DiracSequence *sequence, const guint8 *data, guint size);

}  // namespace pmf::videoparsers
