// MPEG transport streams: 188-byte packets, alone or with a 4-byte time code in front (192)
// or 16 or 20 bytes of error correction behind (204, 208).
#include <array>

#include "plugins-vellam/pmf/typefind/finders.h"
#include "plugins-vellam/pmf/typefind/framechain.h"

namespace pmf::typefind {

namespace {

constexpr std::array<guint, 4> kPacketSizes{188, 192, 204, 208};
constexpr guint kHeaderSize = 4;
constexpr guint kWantedPackets = 10;
// A stream may begin mid-packet, or behind some kilobytes of other data (a capture's
// leftovers, a header of its own): sync is searched for this far.
constexpr guint kSearchRange = 64 * 1024;

// A packet header: sync byte 0x47 and an adaptation-field control other than the reserved 0.
bool valid_header(const guint8 *h) {
  return h[0] == 0x47 && (h[3] & 0x30) != 0;
}

}  // namespace

void find_mpeg_ts(Probe &probe) {
  Scanner scanner(probe);
  FrameChain best;
  guint best_size = 0;
  while (scanner.offset() < kSearchRange && scanner.ensure(kHeaderSize)) {
    if (valid_header(scanner.data())) {
      for (guint size : kPacketSizes) {
        auto parse = [size](const guint8 *h) -> std::optional<Frame> {
          return valid_header(h) ? std::optional<Frame>(Frame{size, 0}) : std::nullopt;
        };
        FrameChain chain =
            follow_frames(probe, scanner.offset(), kHeaderSize, kWantedPackets, parse);
        if (chain.frames > best.frames) {
          best = chain;
          best_size = size;
        }
      }
      if (best.frames >= kWantedPackets)
        break;
    }
    scanner.advance(1);
  }
  // A capture may begin anywhere in a packet (and 192-byte packets put four bytes before the
  // sync byte): a first sync byte within the first packet is at the start.
  bool at_start = best.offset < best_size;
  // A lone pair of sync bytes is common in other data: ask for four packets at least.
  if (best.frames < 4 && !best.to_end)
    return;
  guint probability = sync_probability(best.frames, kWantedPackets, at_start, best.to_end);
  if (probability == 0)
    return;
  probe.suggest(probability, pmf_caps_new_simple("video/mpegts", "systemstream", G_TYPE_BOOLEAN,
                                                 TRUE, "packetsize", G_TYPE_INT,
                                                 static_cast<gint>(best_size), nullptr));
}

}  // namespace pmf::typefind
