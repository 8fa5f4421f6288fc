// MPEG-1, -2 and -2.5 audio, layers I to III, behind any ID3v2 tags.
#include <array>

#include "plugins-vellam/pmf/typefind/finders.h"
#include "plugins-vellam/pmf/typefind/framechain.h"

namespace pmf::typefind {

namespace {

constexpr guint kHeaderSize = 4;
constexpr guint kWantedFrames = 6;
constexpr guint kSearchRange = 64 * 1024;

// Bit rates in kbit/s by bit-rate index 1 to 14: [MPEG-1 or not][layer - 1].
constexpr std::array<std::array<std::array<guint16, 14>, 3>, 2> kBitRates{{
    {{{32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
      {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
      {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}},
    {{{32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
      {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}}},
}};
constexpr std::array<guint, 3> kMpeg1Rates{44100, 48000, 32000};

// The frame a four-byte header describes; the key holds version, layer and sample rate.
std::optional<Frame> parse_header(const guint8 *h) {
  if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0) return std::nullopt;
  guint version = (h[1] >> 3) & 3;  // 0: MPEG-2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
  guint layer = 4 - ((h[1] >> 1) & 3);
  guint bitrate_index = h[2] >> 4;
  guint rate_index = (h[2] >> 2) & 3;
  guint padding = (h[2] >> 1) & 1;
  // Free-format frames say nothing of their length and are not followed.
  if (version == 1 || layer == 4 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3 ||
      (h[3] & 3) == 2)
    return std::nullopt;
  bool mpeg1 = version == 3;
  guint bitrate = kBitRates[mpeg1][layer - 1][bitrate_index - 1] * 1000u;
  guint rate = kMpeg1Rates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  guint length;
  if (layer == 1)
    length = (12 * bitrate / rate + padding) * 4;
  else if (layer == 3 && !mpeg1)
    length = 72 * bitrate / rate + padding;
  else
    length = 144 * bitrate / rate + padding;
  return Frame{length, (version << 8) | (layer << 4) | rate_index};
}

}  // namespace

void find_mpeg_audio(Probe &probe) {
  guint64 start = skip_id3v2(probe);
  FrameChain chain =
      find_frames(probe, start, kSearchRange, kHeaderSize, kWantedFrames, parse_header);
  guint probability =
      sync_probability(chain.frames, kWantedFrames, chain.offset == start, chain.to_end);
  if (probability == 0) return;
  gint layer = static_cast<gint>((chain.key >> 4) & 0xf);
  probe.suggest(probability, pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 1,
                                                 "layer", G_TYPE_INT, layer, nullptr));
}

}  // namespace pmf::typefind
