// MPEG-4 audio in RTP as LATM.
#include "plugins-oskel/pmf/rtp/mp4a_latm.h"

#include <pmf/base/pmfbitreader.h>

#include <cstdio>

#include "libs/pmf/codecs/adtsheader.h"

namespace pmf::rtp {
namespace {

// Bits written most significant first.
class BitWriter {
 public:
  // Turns an AudioSpecificConfig into the hexadecimal LATM configuration and back, and writes and
  // reads the length prefixes of LATM frames. The config follows 15 header bits and so is not
  // byte-aligned: parse_latm_config lets read_asc walk it to learn how many bits it takes, then
  // copies those bits into bytes of their own. BitWriter serves both directions; put sends the low
  // bits of a value from the highest down and starts a zero byte whenever the last one is full.
  void put(std::uint32_t value, unsigned bits) {
    for (unsigned i = bits; i > 0; --i) {
      if (used_ % 8 == 0)
        bytes_.push_back(0);
      if ((value >> (i - 1)) & 1)
        bytes_.back() |= std::uint8_t(0x80 >> (used_ % 8));
      ++used_;
    }
  }
  const std::vector<std::uint8_t> &bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  // Counts bits, not bytes; the unused low bits of the last byte stay zero as padding.
  std::size_t used_ = 0;
};

bool get(PmfBitReader *r, unsigned bits, std::uint32_t *value) {
  return pmf_bit_reader_get_bits_uint32(r, value, bits);
}

bool read_object_type(PmfBitReader *r, std::uint32_t *type) {
  if (!get(r, 5, type))
    return false;
  // 31 is an escape: six more bits are added to 32, so extended types run from 32 to 95.
  if (*type == 31) {
    std::uint32_t ext = 0;
    if (!get(r, 6, &ext))
      return false;
    *type = 32 + ext;
  }
  return true;
}

bool read_rate(PmfBitReader *r, int *rate) {
  std::uint32_t index = 0;
  if (!get(r, 4, &index))
    return false;
  // 15 says that the rate itself follows in 24 bits instead of a table index.
  if (index == 15) {
    std::uint32_t explicit_rate = 0;
    if (!get(r, 24, &explicit_rate))
      return false;
    *rate = int(explicit_rate);
  } else {
    *rate = pmf::codecs::aac_sample_rate(index);
  }
  return *rate > 0;
}

// Reads an AudioSpecificConfig of the general audio object types (ISO/IEC 14496-3, 1.6.2.1
// and 4.4.1) from |r|.
bool read_asc(PmfBitReader *r, AudioSpecificConfig *asc) {
  std::uint32_t type = 0;
  std::uint32_t channels = 0;
  if (!read_object_type(r, &type) || !read_rate(r, &asc->rate) || !get(r, 4, &channels))
    return false;
  asc->object_type = int(type);
  // Configuration 7 stands for 8 channels. 0 means the layout is given elsewhere, and is refused
  // further down.
  asc->channels = channels == 7 ? 8 : int(channels);
  // From here type is the core's, which decides the fields that follow, while asc keeps the
  // signalled 5 or 29 and the first rate.
  if (type == 5 || type == 29) {  // SBR, PS: the extension's rate, then the core's type
    int ext_rate = 0;
    if (!read_rate(r, &ext_rate) || !read_object_type(r, &type))
      return false;
  }
  // The types let through share the general audio syntax read below. For others the length of the
  // config could not be told, so they fail.
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 17:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
      break;
    default:
      return false;
  }
  // Takes values that are read only to move the reader on. Each field must be consumed exactly, or
  // the bit count parse_latm_config takes from here is wrong.
  std::uint32_t v = 0;
  std::uint32_t depends_on_core = 0;
  std::uint32_t extension = 0;
  if (!get(r, 1, &v) || !get(r, 1, &depends_on_core))
    return false;
  if (depends_on_core && !get(r, 14, &v))
    return false;
  if (!get(r, 1, &extension))
    return false;
  if (channels == 0)
    return false;  // a program config element: not read here
  if ((type == 6 || type == 20) && !get(r, 3, &v))
    return false;
  if (extension) {
    if (type == 22 && (!get(r, 5, &v) || !get(r, 11, &v)))
      return false;
    if ((type == 17 || type == 19 || type == 20 || type == 23) && !get(r, 3, &v))
      return false;
    if (!get(r, 1, &v))
      return false;
  }
  if (type == 17 || (type >= 19 && type <= 27)) {
    std::uint32_t ep_config = 0;
    // Values 2 and 3 would bring further error protection fields, which are not parsed.
    if (!get(r, 2, &ep_config) || ep_config >= 2)
      return false;
  }
  return true;
}

}  // namespace

// The bytes 12 10 (AAC-LC, 44100 Hz, stereo) take 15 + 16 + 13 = 44 bits, padded to six bytes:
// 400024203fc0.
std::string latm_config(std::span<const std::uint8_t> asc) {
  BitWriter w;
  w.put(0, 1);  // audioMuxVersion
  w.put(1, 1);  // allStreamsSameTimeFraming
  w.put(0, 6);  // numSubFrames
  w.put(0, 4);  // numProgram
  w.put(0, 3);  // numLayer
  for (std::uint8_t byte : asc)
    w.put(byte, 8);
  w.put(0, 3);     // frameLengthType: variable
  w.put(0xFF, 8);  // latmBufferFullness
  w.put(0, 1);     // otherDataPresent
  w.put(0, 1);     // crcCheckPresent
  std::string hex;
  for (std::uint8_t byte : w.bytes()) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

std::optional<AudioSpecificConfig> parse_latm_config(const std::string &hex) {
  // Two digits make a byte, so an odd count is refused; 256 digits bound the config to 128 bytes.
  if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 256)
    return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = g_ascii_xdigit_value(hex[i]);
    const int lo = g_ascii_xdigit_value(hex[i + 1]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    bytes.push_back(std::uint8_t(hi << 4 | lo));
  }
  PmfBitReader r = PMF_BIT_READER_INIT(bytes.data(), guint(bytes.size()));
  std::uint32_t version = 0;
  std::uint32_t same_framing = 0;
  std::uint32_t sub_frames = 0;
  std::uint32_t programs = 0;
  std::uint32_t layers = 0;
  // Only version 0 with a single program and layer gets through, both counts being stored less
  // one. The config then starts right after these fields.
  if (!get(&r, 1, &version) || version != 0 || !get(&r, 1, &same_framing) ||
      !get(&r, 6, &sub_frames) || !get(&r, 4, &programs) || programs != 0 || !get(&r, 3, &layers) ||
      layers != 0)
    return std::nullopt;
  const guint start = pmf_bit_reader_get_pos(&r);
  AudioSpecificConfig asc;
  if (!read_asc(&r, &asc))
    return std::nullopt;
  // For 400024203fc0 the config starts at bit 15 and takes 5 + 4 + 4 + 3 = 16 bits.
  const guint bits = pmf_bit_reader_get_pos(&r) - start;
  // The config's own bits again, into bytes of their own.
  PmfBitReader copy = PMF_BIT_READER_INIT(bytes.data(), guint(bytes.size()));
  pmf_bit_reader_skip(&copy, start);
  BitWriter w;
  for (guint left = bits; left > 0;) {
    // The last step may take fewer than 8 bits; BitWriter pads that byte with zeros.
    const guint n = std::min<guint>(left, 8);
    std::uint32_t v = 0;
    get(&copy, n, &v);
    w.put(v, n);
    left -= n;
  }
  asc.bytes = w.bytes();
  return asc;
}

std::vector<std::uint8_t> latm_length(std::size_t size) {
  // A size of 600 becomes FF FF 5A (255 + 255 + 90). An exact multiple still needs its closing
  // byte, so 510 becomes FF FF 00, since a reader goes on after each FF.
  std::vector<std::uint8_t> out(size / 255, 0xFF);
  out.push_back(std::uint8_t(size % 255));
  return out;
}

std::optional<std::vector<std::span<const std::uint8_t>>> split_latm_payload(
    std::span<const std::uint8_t> payload) {
  std::vector<std::span<const std::uint8_t>> frames;
  std::size_t pos = 0;
  // An empty payload gives an empty list, not a failure. The frames are views into payload and
  // live no longer than it.
  while (pos < payload.size()) {
    std::size_t len = 0;
    while (true) {
      // The payload ended inside a length, so the whole of it is refused, earlier frames included.
      if (pos >= payload.size())
        return std::nullopt;
      const std::uint8_t b = payload[pos++];
      len += b;
      if (b != 0xFF)
        break;
    }
    // Compared with what is left rather than by adding to pos, so the sum cannot overflow.
    if (len > payload.size() - pos)
      return std::nullopt;
    frames.push_back(payload.subspan(pos, len));
    pos += len;
  }
  return frames;
}

}  // namespace pmf::rtp
