/* The TTA file format: the fixed header, the table of frame sizes and the timing of frames,
 * read from memory with no element around them, for ttaparse, its tests and fuzz target.
 *
 * A TTA file holds a 22-byte header (channels, bits per sample, sample rate and the number of
 * samples per channel, then a CRC-32 of the first 18 bytes), a table of one 32-bit frame size
 * per frame followed by its own CRC-32, and the frames back to back. Every frame but the last
 * holds 256/245 seconds of samples. */
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>

G_BEGIN_DECLS

/* One frame of the file: its size in bytes, its byte offset and its start time in
 * nanoseconds. */
typedef struct {
  guint32 size;
  guint64 pos;
  guint64 time;
} PmfTtaIndex;

G_END_DECLS

namespace pmf::tta {

// The playing time of a whole frame, 256/245 seconds.
inline constexpr double kFrameTime = 1.0448979591836736;
// kFrameTime in nanoseconds, truncated: the duration of every frame but the last.
inline constexpr guint64 kFrameDuration = 1044897959;
inline constexpr std::size_t kHeaderSize = 22;

// The fields of the 22-byte header.
struct Header {
  guint16 channels = 0;
  guint16 bits = 0;
  guint32 rate = 0;
  guint32 data_length = 0;  // samples per channel in the whole file
  bool crc_ok = false;
};

// The CRC-32 of ISO 3309 / IEEE 802.3 over |size| bytes.
guint32 crc32(const guint8 *data, std::size_t size);

// Reads the header from its 22 bytes at |data|.
Header read_header(const guint8 *data);

// Whether the header describes audio a decoder can play: 8000 to 96000 Hz, one or two
// channels, 8, 16 or 24 bits.
bool header_is_playable(const Header &header);

// Samples per channel in a whole frame: rate x 256/245, truncated.
guint32 frame_length(guint32 rate);

// The number of frames of the file: whole frames, and one more for the samples left over.
guint32 frame_count(const Header &header);

// The bytes of the header, the table and its CRC together, for |frames| frames.
inline guint64 table_end(guint32 frames) {
  return kHeaderSize + 4 * guint64(frames) + 4;
}

// The start time of frame |i| in nanoseconds.
guint64 frame_time(guint32 i);

// Fills |index| (|frames| entries) from the table at |table| (4 x |frames| + 4 bytes: the
// sizes, then their CRC); whether the CRC matched.
bool fill_index(const guint8 *table, guint32 frames, PmfTtaIndex *index);

// The duration in nanoseconds of the last frame of |frames| in a file with |header|.
guint64 last_frame_duration(const Header &header, guint32 frames);

// The frame playing at |time| nanoseconds: the last one starting at or before it.
guint32 frame_at(guint64 time);

}  // namespace pmf::tta
