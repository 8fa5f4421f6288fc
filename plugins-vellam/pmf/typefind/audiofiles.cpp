// Audio files with a header of their own: TTA, Musepack, FLAC, AIFF and Sun/NeXT audio.
#include <pmf/pmfutils.h>

#include "plugins-vellam/pmf/typefind/finders.h"

namespace pmf::typefind {

namespace {

// The CRC-32 of IEEE 802.3 (reflected, polynomial 0xedb88320) over |size| bytes.
guint32 crc32(const guint8 *data, guint size) {
  guint32 crc = 0xffffffff;
  for (guint i = 0; i < size; i++) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; bit++)
      crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

}  // namespace

void find_tta(Probe &probe) {
  // "TTA1", format, channels, bits per sample, sample rate, sample count, then the CRC-32 of
  // the 18 bytes before it, all little-endian.
  constexpr guint kHeaderSize = 22;
  guint64 start = skip_id3v2(probe);
  const guint8 *h = probe.peek(static_cast<gint64>(start), kHeaderSize);
  if (h == nullptr) {
    if (magic_at(probe, static_cast<gint64>(start), "TTA1"))
      suggest_caps(probe, kPossible, "audio/x-ttafile");
    return;
  }
  if (!has_magic(h, "TTA1"))
    return;
  if (crc32(h, 18) == PMF_READ_UINT32_LE(h + 18)) {
    suggest_caps(probe, kMaximum, "audio/x-ttafile");
    return;
  }
  guint channels = PMF_READ_UINT16_LE(h + 6);
  guint bits = PMF_READ_UINT16_LE(h + 8);
  guint rate = PMF_READ_UINT32_LE(h + 10);
  bool plausible = channels >= 1 && channels <= 8 && (bits == 8 || bits == 16 || bits == 24) &&
                   rate >= 8000 && rate <= 96000;
  suggest_caps(probe, plausible ? kLikely : kPossible, "audio/x-ttafile");
}

void find_musepack(Probe &probe) {
  guint64 start = skip_id3v2(probe);
  const guint8 *h = probe.peek(static_cast<gint64>(start), 4);
  if (h == nullptr)
    return;
  // Stream version 7 puts its version in the low nibble after "MP+"; version 8 files begin
  // with "MPCK".
  gint version = 0;
  if (has_magic(h, "MP+") && (h[3] & 0x0f) == 7)
    version = 7;
  else if (has_magic(h, "MPCK"))
    version = 8;
  if (version == 0)
    return;
  probe.suggest(
      start == 0 ? kMaximum : kNearlyCertain,
      pmf_caps_new_simple("audio/x-musepack", "streamversion", G_TYPE_INT, version, nullptr));
}

void find_flac(Probe &probe) {
  // "fLaC", then the first metadata block: the 34-byte stream information.
  suggest_if_header(
      probe, static_cast<gint64>(skip_id3v2(probe)), "fLaC", 8,
      [](const guint8 *h) { return (h[4] & 0x7f) == 0 && PMF_READ_UINT24_BE(h + 5) == 34; },
      "audio/x-flac");
}

void find_aiff(Probe &probe) {
  const guint8 *h = probe.peek(0, 12);
  if (h == nullptr || !has_magic(h, "FORM"))
    return;
  if (has_magic(h + 8, "AIFF") || has_magic(h + 8, "AIFC"))
    suggest_caps(probe, kMaximum, "audio/x-aiff");
}

void find_au(Probe &probe) {
  // ".snd" (or "dns." in little-endian files), the data offset (at least the 24 header
  // bytes), the data size and an encoding number.
  const guint8 *h = probe.peek(0, 24);
  if (h == nullptr)
    return;
  guint32 offset, encoding;
  if (has_magic(h, ".snd")) {
    offset = PMF_READ_UINT32_BE(h + 4);
    encoding = PMF_READ_UINT32_BE(h + 12);
  } else if (has_magic(h, "dns.")) {
    offset = PMF_READ_UINT32_LE(h + 4);
    encoding = PMF_READ_UINT32_LE(h + 12);
  } else {
    return;
  }
  bool plausible = offset >= 24 && encoding >= 1 && encoding <= 27;
  suggest_caps(probe, plausible ? kMaximum : kLikely, "audio/x-au");
}

}  // namespace pmf::typefind
