// AC-3 audio frames.
#include <array>

#include "plugins-vellam/pmf/typefind/finders.h"
#include "plugins-vellam/pmf/typefind/framechain.h"

namespace pmf::typefind {

namespace {

constexpr guint kHeaderSize = 6;
constexpr guint kWantedFrames = 5;
constexpr guint kSearchRange = 64 * 1024;
// Highest bit-stream identification of plain AC-3; larger ones are other syntaxes.
constexpr guint kMaxBsid = 8;

// Nominal bit rates in kbit/s, one for each pair of frame-size codes.
constexpr std::array<guint, 19> kBitRates{32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                          192, 224, 256, 320, 384, 448, 512, 576, 640};

// A synchronisation word 0x0b77, a CRC, the sample-rate code (48, 44.1 or 32 kHz) and the
// frame-size code, then the bit-stream identification. A frame holds 1536 samples, so its
// length follows from the bit rate; at 44.1 kHz odd codes carry one extra word.
// The key holds sample-rate code and bit-stream identification.
std::optional<Frame> parse_header(const guint8 *h) {
  if (h[0] != 0x0b || h[1] != 0x77)
    return std::nullopt;
  guint rate_code = h[4] >> 6;
  guint size_code = h[4] & 0x3f;
  guint bsid = h[5] >> 3;
  if (rate_code == 3 || size_code >= 2 * kBitRates.size() || bsid > kMaxBsid)
    return std::nullopt;
  guint kbps = kBitRates[size_code / 2];
  guint words;
  switch (rate_code) {
    case 0:
      words = kbps * 2;
      break;
    case 1:
      words = kbps * 1000 * 1536 / (44100 * 16) + (size_code & 1);
      break;
    default:
      words = kbps * 3;
      break;
  }
  return Frame{words * 2, rate_code << 8 | bsid};
}

}  // namespace

void find_ac3(Probe &probe) {
  FrameChain chain = find_frames(probe, 0, kSearchRange, kHeaderSize, kWantedFrames, parse_header);
  guint probability =
      sync_probability(chain.frames, kWantedFrames, chain.offset == 0, chain.to_end);
  if (probability != 0)
    suggest_caps(probe, probability, "audio/x-ac3");
}

}  // namespace pmf::typefind
