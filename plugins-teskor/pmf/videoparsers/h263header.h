// The H.263 picture header: where pictures begin (the picture start code) and what their header
// says (size, picture clock, coding type, optional modes), for the H.263 parser and its fuzz
// target. Plain code over memory.
#pragma once

#include <pmf/pmf.h>

namespace pmf::videoparsers {

// The optional coding modes a picture header switches on (bits of H263Header::modes).
inline constexpr guint kH263UnrestrictedVectors = 1 << 0;  // Annex D
inline constexpr guint kH263ArithmeticCoding = 1 << 1;     // Annex E
inline constexpr guint kH263AdvancedPrediction = 1 << 2;   // Annex F
inline constexpr guint kH263PbFrames = 1 << 3;             // Annex G and M
inline constexpr guint kH263AdvancedIntra = 1 << 4;        // Annex I
inline constexpr guint kH263DeblockingFilter = 1 << 5;     // Annex J
inline constexpr guint kH263SliceStructured = 1 << 6;      // Annex K
inline constexpr guint kH263ReferenceSelection = 1 << 7;   // Annex N
inline constexpr guint kH263IndependentSegments = 1 << 8;  // Annex R
inline constexpr guint kH263AlternativeInterVlc = 1 << 9;  // Annex S
inline constexpr guint kH263ModifiedQuant = 1 << 10;       // Annex T
inline constexpr guint kH263Resampling = 1 << 11;          // Annex P and Q
inline constexpr guint kH263BPictures = 1 << 12;           // Annex O

struct H263Header {
  gint width = 0;
  gint height = 0;
  gint fps_n = 30000;  // the picture clock
  gint fps_d = 1001;
  gint par_n = 12;  // pixel aspect ratio
  gint par_d = 11;
  bool intra = false;  // an I (or EI) picture
  guint modes = 0;     // kH263* bits
};

// Whether the picture start code begins at |data| (at least 3 bytes).
inline bool h263_is_picture_start(const guint8 *data) {
  return data[0] == 0 && data[1] == 0 && (data[2] & 0xFC) == 0x80;
}

// The offset of the first picture start code at or after |from| in the |size| bytes at
// |data|, or -1 when none is whole there.
gint h263_find_picture_start(const guint8 *data, guint size, guint from);

// Reads the picture header at |data| (|size| bytes from the start code). A header with
// extended type (PLUSPTYPE) that repeats no format takes it from |previous|. False when it
// does not parse.
bool h263_parse_header(H263Header *header, const guint8 *data, guint size,
                       const H263Header &previous);

// The profile (Annex X) whose tools cover |modes|, or -1 when none of 0 to 4 does.
gint h263_profile(guint modes);

}  // namespace pmf::videoparsers
