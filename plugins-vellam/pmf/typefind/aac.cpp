// AAC audio in ADTS frames or behind an ADIF header.
#include <cstring>

#include "plugins-vellam/pmf/typefind/finders.h"
#include "plugins-vellam/pmf/typefind/framechain.h"

namespace pmf::typefind {

namespace {

constexpr guint kHeaderSize = 7;
constexpr guint kWantedFrames = 6;
constexpr guint kSearchRange = 64 * 1024;

// An ADTS header: 12 sync bits, the MPEG version bit, layer 0, then profile, sampling
// frequency index, channel configuration and the 13-bit frame length (header included).
// The key holds version, profile, frequency index and channel configuration.
std::optional<Frame> parse_adts(const guint8 *h) {
  if (h[0] != 0xff || (h[1] & 0xf6) != 0xf0)
    return std::nullopt;
  guint frequency_index = (h[2] >> 2) & 0xf;
  guint length = ((h[3] & 3u) << 11) | (guint{h[4]} << 3) | (h[5] >> 5);
  bool crc = (h[1] & 1) == 0;
  if (frequency_index > 12 || length < kHeaderSize + (crc ? 2u : 0u))
    return std::nullopt;
  guint32 key = ((h[1] >> 3) & 1u) << 12 | (h[2] >> 6) << 8 | frequency_index << 4 |
                ((h[2] & 1u) << 2 | h[3] >> 6);
  return Frame{length, key};
}

}  // namespace

void find_aac_adts(Probe &probe) {
  guint64 start = skip_id3v2(probe);
  FrameChain chain =
      find_frames(probe, start, kSearchRange, kHeaderSize, kWantedFrames, parse_adts);
  guint probability =
      sync_probability(chain.frames, kWantedFrames, chain.offset == start, chain.to_end);
  if (probability == 0)
    return;
  // The version bit says MPEG-2 when set, MPEG-4 when clear.
  gint mpegversion = (chain.key >> 12) & 1 ? 2 : 4;
  probe.suggest(probability,
                pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, mpegversion,
                                    "stream-format", G_TYPE_STRING, "adts", nullptr));
}

void find_aac_adif(Probe &probe) {
  const guint8 *data = probe.peek(0, 4);
  if (data == nullptr || std::memcmp(data, "ADIF", 4) != 0)
    return;
  probe.suggest(kLikely, pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4,
                                             "stream-format", G_TYPE_STRING, "adif", nullptr));
}

}  // namespace pmf::typefind
