// DTS audio: core frames in 16-bit words, big- or little-endian.
#include <array>
#include <utility>

#include "plugins-vellam/pmf/typefind/finders.h"
#include "plugins-vellam/pmf/typefind/framechain.h"

namespace pmf::typefind {

namespace {

constexpr guint kHeaderSize = 10;
constexpr guint kWantedFrames = 5;
constexpr guint kSearchRange = 64 * 1024;

// Sampling-frequency codes a core frame may carry (8 to 48 kHz).
constexpr bool valid_frequency(guint code) {
  return (code >= 1 && code <= 3) || (code >= 6 && code <= 8) || (code >= 11 && code <= 13);
}

// A core frame header in big-endian words: sync word 0x7ffe8001, frame type, deficit sample
// count, CRC flag, the number of PCM sample blocks less one (at least 5) and the frame size
// less one (at least 95 bytes), then the channel arrangement and the sampling frequency.
// The key holds channel arrangement and sampling frequency.
std::optional<Frame> parse_big_endian(const guint8 *h) {
  if (h[0] != 0x7f || h[1] != 0xfe || h[2] != 0x80 || h[3] != 0x01)
    return std::nullopt;
  guint blocks = ((h[4] & 1u) << 6) | (h[5] >> 2);
  guint size = ((h[5] & 3u) << 12) | (guint{h[6]} << 4) | (h[7] >> 4);
  guint arrangement = ((h[7] & 0xfu) << 2) | (h[8] >> 6);
  guint frequency = (h[8] >> 2) & 0xf;
  if (blocks < 5 || size < 95 || !valid_frequency(frequency))
    return std::nullopt;
  return Frame{size + 1, arrangement << 4 | frequency};
}

// The same header with the bytes of each word swapped.
std::optional<Frame> parse_little_endian(const guint8 *h) {
  std::array<guint8, kHeaderSize> swapped;
  for (guint i = 0; i < kHeaderSize; i += 2) {
    swapped[i] = h[i + 1];
    swapped[i + 1] = h[i];
  }
  return parse_big_endian(swapped.data());
}

}  // namespace

void find_dts(Probe &probe) {
  FrameChain chain =
      find_frames(probe, 0, kSearchRange, kHeaderSize, kWantedFrames, parse_big_endian);
  if (chain.frames < 2)
    chain = find_frames(probe, 0, kSearchRange, kHeaderSize, kWantedFrames, parse_little_endian);
  guint probability =
      sync_probability(chain.frames, kWantedFrames, chain.offset == 0, chain.to_end);
  if (probability != 0)
    suggest_caps(probe, probability, "audio/x-dts");
}

}  // namespace pmf::typefind
