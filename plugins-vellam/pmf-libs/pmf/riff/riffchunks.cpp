// RIFF chunk headers and the WAVE format chunk.
#include <pmf/riff/riffchunks.h>

#include <pmf/audio/multichannel.h>
#include <pmf/cxx/bytecursor.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace pmf::riff {

// Decodes little-endian RIFF structures from memory and turns them into caps and tags.
// parse_wave_format fills a WaveFormat and refuses zero channels, a value wave_format_caps would
// divide by when it builds the caps, so the two belong in that order. parse_info_list walks a LIST
// body with read_chunk_header and does its own bounds checks, because that function reports no
// failure. Input bytes are borrowed from the caller, while returned caps and tag lists belong to
// the caller.
std::string fourcc_name(guint32 code) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    // The lowest byte is the first character in the file, so 0x46464952 reads back as "RIFF".
    const char c = static_cast<char>((code >> (8 * i)) & 0xff);
    name += g_ascii_isprint(c) ? c : '?';
  }
  return name;
}

// |bytes| must hold all 12 header bytes, since no length is passed in. |form| is left alone when
// the first code is not "RIFF".
bool read_file_header(const guint8 *bytes, guint32 *form) {
  ByteCursor cursor(bytes, kFileHeaderSize);
  if (cursor.u32_le() != fourcc("RIFF"))
    return false;
  // The size field is stepped over to reach the form and is not checked against anything.
  cursor.u32_le();
  *form = cursor.u32_le();
  return cursor.ok();
}

// The caller must have 8 readable bytes at |bytes|, as a short buffer cannot be reported through
// the result.
ChunkHeader read_chunk_header(const guint8 *bytes) {
  ByteCursor cursor(bytes, kChunkHeaderSize);
  ChunkHeader header;
  header.id = cursor.u32_le();
  header.size = cursor.u32_le();
  return header;
}

bool parse_wave_format(const guint8 *body, std::size_t size, WaveFormat *format) {
  ByteCursor cursor(body, size);
  // Fields are gathered in a local, so |format| keeps its old contents on each failing path.
  WaveFormat f;
  f.tag = cursor.u16_le();
  f.channels = cursor.u16_le();
  f.rate = cursor.u32_le();
  f.bytes_per_second = cursor.u32_le();
  f.block_align = cursor.u16_le();
  f.bits = cursor.u16_le();
  // One check covers the six reads above, which need 2+2+4+4+2+2 = 16 bytes.
  if (!cursor.ok())
    return false;
  // The extension takes 10 more bytes, 26 in all. The rest of the GUID is not looked at.
  if (f.tag == kWaveFormatExtensible) {
    // cbSize, valid bits, channel mask, then the sub-format GUID whose first two bytes are
    // the tag.
    cursor.u16_le();
    f.valid_bits = cursor.u16_le();
    f.channel_mask = cursor.u32_le();
    f.tag = cursor.u16_le();
    f.extensible = true;
    if (!cursor.ok())
      return false;
  }
  if (f.channels == 0 || f.rate == 0 || f.block_align == 0)
    return false;
  *format = f;
  return true;
}

namespace {

// The speaker bits of WAVE_FORMAT_EXTENSIBLE in their order.
constexpr PmfAudioChannelPosition kMaskPositions[] = {
    PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
    PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
    PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER,
    PMF_AUDIO_CHANNEL_POSITION_LFE,
    PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT,
    PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT,
    PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
    PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
    PMF_AUDIO_CHANNEL_POSITION_REAR_CENTER,
    PMF_AUDIO_CHANNEL_POSITION_SIDE_LEFT,
    PMF_AUDIO_CHANNEL_POSITION_SIDE_RIGHT,
};

// Sets the positions the mask names on |caps| when it names one for every channel.
void set_positions(PmfCaps *caps, guint32 mask, int channels) {
  std::vector<PmfAudioChannelPosition> positions;
  // Mask bits past the end of the table are ignored. Mask 0x3 gives front left and front right.
  for (std::size_t bit = 0; bit < G_N_ELEMENTS(kMaskPositions); ++bit)
    if (mask & (1u << bit))
      positions.push_back(kMaskPositions[bit]);
  // The call below passes no array length, so the array must hold one position per channel. Mask
  // 0x3 with 6 channels therefore leaves the caps without positions.
  if (static_cast<int>(positions.size()) != channels)
    return;
  pmf_audio_set_channel_positions(pmf_caps_get_structure(caps, 0), positions.data());
}

}  // namespace

// |format| must have a non-zero channel count. |why| is written on the failing paths only.
PmfCaps *wave_format_caps(const WaveFormat &format, std::string *why) {
  const auto rate = static_cast<gint>(format.rate);
  const gint channels = format.channels;
  PmfCaps *caps = nullptr;
  switch (format.tag) {
    case kWaveFormatPcm: {
      // The width is that of the stored container, not of the significant bits: a 6-byte block
      // with 2 channels gives 6 * 8 / 2 = 24.
      const gint width = format.block_align * 8 / channels;
      // An extensible format with zero valid bits falls back to the plain bits field. An 8-byte
      // stereo block with 24 valid bits gives width 32 and depth 24.
      const gint depth = format.extensible && format.valid_bits ? format.valid_bits : format.bits;
      if (width != 8 && width != 16 && width != 24 && width != 32) {
        *why = "PCM samples of " + std::to_string(width) + " bits";
        return nullptr;
      }
      // Samples of 8 bits come out unsigned and wider ones signed. The depth is capped so that it
      // cannot exceed the width.
      caps = pmf_caps_new_simple("audio/x-raw-int", "endianness", G_TYPE_INT, G_LITTLE_ENDIAN,
                                 "signed", G_TYPE_BOOLEAN, width > 8, "width", G_TYPE_INT, width,
                                 "depth", G_TYPE_INT, std::min(depth, width), "rate", G_TYPE_INT,
                                 rate, "channels", G_TYPE_INT, channels, nullptr);
      break;
    }
    case kWaveFormatFloat: {
      const gint width = format.block_align * 8 / channels;
      if (width != 32 && width != 64) {
        *why = "float samples of " + std::to_string(width) + " bits";
        return nullptr;
      }
      caps = pmf_caps_new_simple("audio/x-raw-float", "endianness", G_TYPE_INT, G_LITTLE_ENDIAN,
                                 "width", G_TYPE_INT, width, "rate", G_TYPE_INT, rate, "channels",
                                 G_TYPE_INT, channels, nullptr);
      break;
    }
    case kWaveFormatAlaw:
    case kWaveFormatMulaw:
      caps =
          pmf_caps_new_simple(format.tag == kWaveFormatAlaw ? "audio/x-alaw" : "audio/x-mulaw",
                              "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, channels, nullptr);
      break;
    case kWaveFormatGsm610:
      // Two 32.5-byte GSM frames in each 65-byte block (WAV49), for gsmdec.
      caps = pmf_caps_new_simple("audio/ms-gsm", "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT,
                                 channels, nullptr);
      break;
    case kWaveFormatMpeg:
    case kWaveFormatMpegLayer3:
      // The two MPEG tags differ in the layer alone: kWaveFormatMpegLayer3 gives 3,
      // kWaveFormatMpeg gives 2.
      caps = pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1, "layer", G_TYPE_INT,
                                 format.tag == kWaveFormatMpegLayer3 ? 3 : 2, "rate", G_TYPE_INT,
                                 rate, "channels", G_TYPE_INT, channels, nullptr);
      break;
    default: {
      gchar *tag = g_strdup_printf("format tag 0x%04x", format.tag);
      *why = tag;
      g_free(tag);
      return nullptr;
    }
  }
  // MPEG caps get no positions, even when the extensible header carries a mask.
  if (format.extensible && format.channel_mask && format.tag != kWaveFormatMpeg &&
      format.tag != kWaveFormatMpegLayer3)
    set_positions(caps, format.channel_mask, channels);
  return caps;
}

namespace {

struct InfoTag {
  guint32 id;
  const char *tag;
};

// ICRD is absent because its text becomes a date rather than a string tag.
constexpr InfoTag kInfoTags[] = {
    {fourcc("INAM"), PMF_TAG_TITLE},   {fourcc("IART"), PMF_TAG_ARTIST},
    {fourcc("IPRD"), PMF_TAG_ALBUM},   {fourcc("ICMT"), PMF_TAG_COMMENT},
    {fourcc("IGNR"), PMF_TAG_GENRE},   {fourcc("ICOP"), PMF_TAG_COPYRIGHT},
    {fourcc("ISFT"), PMF_TAG_ENCODER},
};

}  // namespace

PmfTagList *parse_info_list(const guint8 *body, std::size_t size) {
  if (size < 4)
    return nullptr;
  guint32 form = static_cast<guint32>(body[0]) | static_cast<guint32>(body[1]) << 8 |
                 static_cast<guint32>(body[2]) << 16 | static_cast<guint32>(body[3]) << 24;
  if (form != fourcc("INFO"))
    return nullptr;
  PmfTagList *tags = pmf_tag_list_new();
  std::size_t at = 4;
  // |at| never passes |size|, so this unsigned subtraction cannot wrap.
  while (size - at >= kChunkHeaderSize) {
    const ChunkHeader chunk = read_chunk_header(body + at);
    at += kChunkHeaderSize;
    // Comparing with the bytes left avoids a sum that could overflow. Tags read before the bad
    // chunk are kept.
    if (chunk.size > size - at)
      break;
    // Texts end at their first zero byte, if any, and must be UTF-8.
    std::string text(reinterpret_cast<const char *>(body + at), chunk.size);
    text = text.substr(0, text.find('\0'));
    // A 5-byte body takes 6 bytes, but the last pad byte may be missing, hence the cap. Advancing
    // before the checks below lets them skip a chunk without stalling the loop.
    at += static_cast<std::size_t>(std::min<guint64>(padded_size(chunk.size), size - at));
    if (text.empty() || !g_utf8_validate(text.c_str(), -1, nullptr))
      continue;
    if (chunk.id == fourcc("ICRD")) {
      // atoi stops at the first non-digit, so "2004-05-01" gives 2004, and text without a leading
      // number gives 0 and is refused.
      const int year = atoi(text.c_str());
      if (year > 0 && year < 10000) {
        // Just the year is taken from the text, so the date is set to 1 January.
        GDate *date = g_date_new_dmy(1, G_DATE_JANUARY, static_cast<GDateYear>(year));
        pmf_tag_list_add(tags, PMF_TAG_MERGE_APPEND, PMF_TAG_DATE, date, nullptr);
        g_date_free(date);
      }
      continue;
    }
    for (const InfoTag &info : kInfoTags) {
      if (info.id == chunk.id)
        pmf_tag_list_add(tags, PMF_TAG_MERGE_APPEND, info.tag, text.c_str(), nullptr);
    }
  }
  // A non-NULL result thus holds at least one tag.
  if (pmf_tag_list_is_empty(tags)) {
    pmf_tag_list_free(tags);
    return nullptr;
  }
  return tags;
}

}  // namespace pmf::riff
