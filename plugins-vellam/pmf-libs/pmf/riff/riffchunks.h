// The chunks of RIFF files and the WAVE format chunk: headers read from bytes, and the caps a
// WAVE format carries as raw or coded audio. C++ only.
#pragma once

#include <pmf/pmf.h>

#include <cstddef>
#include <string>

namespace pmf::riff {

// The four-character code of |name| as it reads in a file (first character lowest).
constexpr guint32 fourcc(const char (&name)[5]) {
  return static_cast<guint32>(static_cast<guint8>(name[0])) |
         static_cast<guint32>(static_cast<guint8>(name[1])) << 8 |
         static_cast<guint32>(static_cast<guint8>(name[2])) << 16 |
         static_cast<guint32>(static_cast<guint8>(name[3])) << 24;
}

// |code| as four characters, unprintable ones as '?'.
std::string fourcc_name(guint32 code);

// The 12 bytes that open a RIFF file: "RIFF", the file's size, the form ("WAVE", "AVI ").
inline constexpr std::size_t kFileHeaderSize = 12;
// The form of the RIFF file whose first kFileHeaderSize bytes are at |bytes|; false when they
// are no RIFF header.
bool read_file_header(const guint8 *bytes, guint32 *form);

// A chunk's 8-byte header: its code and the size of its body (without the pad byte that
// follows an odd body).
inline constexpr std::size_t kChunkHeaderSize = 8;
struct ChunkHeader {
  guint32 id = 0;
  guint32 size = 0;
};
ChunkHeader read_chunk_header(const guint8 *bytes);
// The bytes a body of |size| takes in the file, pad byte included.
inline guint64 padded_size(guint32 size) {
  return static_cast<guint64>(size) + (size & 1);
}

// The WAVE format chunk ("fmt "), WAVE_FORMAT_EXTENSIBLE resolved to its sub-format.
struct WaveFormat {
  guint16 tag = 0;  // the sub-format's tag for an extensible format
  guint16 channels = 0;
  guint32 rate = 0;
  guint32 bytes_per_second = 0;
  guint16 block_align = 0;
  guint16 bits = 0;
  bool extensible = false;
  guint16 valid_bits = 0;
  guint32 channel_mask = 0;
};

inline constexpr guint16 kWaveFormatPcm = 0x0001;
inline constexpr guint16 kWaveFormatFloat = 0x0003;
inline constexpr guint16 kWaveFormatAlaw = 0x0006;
inline constexpr guint16 kWaveFormatMulaw = 0x0007;
inline constexpr guint16 kWaveFormatGsm610 = 0x0031;  // GSM 06.10 in Microsoft's framing
inline constexpr guint16 kWaveFormatMpeg = 0x0050;
inline constexpr guint16 kWaveFormatMpegLayer3 = 0x0055;
inline constexpr guint16 kWaveFormatExtensible = 0xfffe;

// Reads the body of a format chunk (|size| bytes); false when it is too short or names no
// channels, rate or block size.
bool parse_wave_format(const guint8 *body, std::size_t size, WaveFormat *format);

// The caps of audio in |format| (transfer full): raw integers (8-bit unsigned, wider signed,
// little-endian), raw floats, A-law, mu-law or MPEG audio; an extensible format's channel mask
// gives the channel positions. NULL for a format these do not cover, with |why| saying so.
PmfCaps *wave_format_caps(const WaveFormat &format, std::string *why);

// The tags of a "LIST" chunk of form "INFO" whose body (|size| bytes, the form included) is at
// |body| (transfer full): its sub-chunks INAM, IART, IPRD, ICMT, IGNR, ICOP and ISFT as text
// tags, ICRD's year as the date. NULL when the list is of another form or holds none of
// them; sub-chunks running past the body end the reading.
PmfTagList *parse_info_list(const guint8 *body, std::size_t size);

}  // namespace pmf::riff
