// The subtitle chunk that AVI files carry for DivX players ("GAB2"): after the marker "GAB2"
// and a NUL, records of a 16-bit type and a 32-bit size (little-endian): type 2 the stream's
// name in UTF-16LE, type 4 a whole SubRip file. And the SubRip file cut into its cues.
#pragma once

#include <glib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pmf::avi {

struct Gab2Chunk {
  std::string name;  // UTF-8, empty when the chunk names none
  std::string text;  // the subtitle file in UTF-8
};

// Reads a chunk; nullopt when it is no GAB2 chunk, holds no subtitle file, a record runs past
// its end, or the file's text cannot be read (UTF-8 or UTF-16 with a byte-order mark, else
// UTF-8, else Windows-1252).
std::optional<Gab2Chunk> parse_gab2(std::span<const std::uint8_t> chunk);

// One cue of a SubRip file: its block of text as the file has it (number, times, lines), and
// its times in nanoseconds.
struct SubripCue {
  guint64 start = 0;
  guint64 end = 0;
  std::string block;
};

// The cues of a SubRip file, in file order; blocks without a time line are left out.
std::vector<SubripCue> split_subrip(const std::string &text);

}  // namespace pmf::avi
