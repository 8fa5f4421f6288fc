// MPEG-1 system streams and MPEG-2 program streams: packs, each a pack header followed by
// packets that all begin with a start code and say their length.
#include <pmf/pmfutils.h>

#include "plugins-vellam/pmf/typefind/finders.h"
#include "plugins-vellam/pmf/typefind/framechain.h"

namespace pmf::typefind {

namespace {

constexpr guint kPackHeaderSize = 14;
constexpr guint kWantedUnits = 6;
constexpr guint kSearchRange = 64 * 1024;
constexpr guint8 kPackStart = 0xba;
constexpr guint8 kProgramEnd = 0xb9;
// Codes from the system header on carry a 16-bit packet length.
constexpr guint8 kFirstPacketCode = 0xbb;

// Key bits saying which pack syntax the stream uses.
constexpr guint32 kMpeg1 = 1;
constexpr guint32 kMpeg2 = 2;

bool start_code(const guint8 *h) {
  return h[0] == 0 && h[1] == 0 && h[2] == 1;
}

// One unit of the stream: a pack header (12 bytes in MPEG-1, 14 plus stuffing in MPEG-2, with
// their marker bits), a packet, or the end code. Packs carry the syntax in the key; packets
// match any pack.
std::optional<Frame> parse_unit(const guint8 *h) {
  if (!start_code(h))
    return std::nullopt;
  if (h[3] == kPackStart) {
    if ((h[4] & 0xc4) == 0x44 && (h[6] & 0x04) && (h[8] & 0x04) && (h[9] & 0x01) &&
        (h[12] & 0x03) == 0x03)
      return Frame{14u + (h[13] & 7u), kMpeg2};
    if ((h[4] & 0xf1) == 0x21 && (h[6] & 0x01) && (h[8] & 0x01) && (h[9] & 0x80) && (h[11] & 0x01))
      return Frame{12, kMpeg1};
    return std::nullopt;
  }
  if (h[3] == kProgramEnd)
    return Frame{4, 0};
  guint length = PMF_READ_UINT16_BE(h + 4);
  if (h[3] < kFirstPacketCode || length == 0)
    return std::nullopt;
  return Frame{6 + length, 0};
}

// Follows units from a pack header at |offset| and counts them; the syntax of the packs must
// not change.
FrameChain follow_units(Probe &probe, guint64 offset) {
  FrameChain chain{.offset = offset};
  guint64 position = offset;
  while (chain.frames < kWantedUnits) {
    const guint8 *header = probe.peek(static_cast<gint64>(position), 6);
    const guint8 *pack = probe.peek(static_cast<gint64>(position), kPackHeaderSize);
    if (header == nullptr) {
      chain.to_end = probe.length() == position;
      break;
    }
    if (header[3] == kPackStart && pack == nullptr)
      break;
    std::optional<Frame> unit = parse_unit(header[3] == kPackStart ? pack : header);
    if (!unit || (unit->key != 0 && chain.key != 0 && unit->key != chain.key))
      break;
    chain.key |= unit->key;
    chain.frames++;
    position += unit->length;
    if (header[3] == kProgramEnd) {
      chain.to_end = true;
      break;
    }
  }
  return chain;
}

}  // namespace

void find_mpeg_ps(Probe &probe) {
  Scanner scanner(probe);
  while (scanner.offset() < kSearchRange && scanner.ensure(4)) {
    const guint8 *h = scanner.data();
    if (start_code(h) && h[3] == kPackStart) {
      FrameChain chain = follow_units(probe, scanner.offset());
      guint probability = chain.key != 0 ? sync_probability(chain.frames, kWantedUnits,
                                                            chain.offset == 0, chain.to_end)
                                         : 0;
      if (probability != 0) {
        gint version = chain.key == kMpeg1 ? 1 : 2;
        probe.suggest(probability,
                      pmf_caps_new_simple("video/mpeg", "systemstream", G_TYPE_BOOLEAN, TRUE,
                                          "mpegversion", G_TYPE_INT, version, nullptr));
        return;
      }
    }
    scanner.advance(1);
  }
}

}  // namespace pmf::typefind
