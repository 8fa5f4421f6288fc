// Container formats that a header at the start identifies: Ogg, ASF, FLV, MXF, IVF, MVE, DV.
#include <pmf/pmfutils.h>

#include <iterator>
#include <string_view>

#include "plugins-vellam/pmf/typefind/finders.h"

namespace pmf::typefind {

void find_ogg(Probe &probe) {
  // "OggS", stream structure version 0, and header-type flags in the low three bits.
  const guint8 *h = probe.peek(0, 6);
  if (has_magic(h, "OggS") && h[4] == 0 && (h[5] & 0xf8) == 0)
    suggest_caps(probe, kMaximum, "application/ogg");
}

void find_asf(Probe &probe) {
  // The GUID of the ASF header object.
  suggest_if_magic(
      probe,
      std::string_view("\x30\x26\xb2\x75\x8e\x66\xcf\x11\xa6\xd9\x00\xaa\x00\x62\xce\x6c", 16),
      kMaximum, "video/x-ms-asf");
}

void find_flv(Probe &probe) {
  // "FLV", version 1, flags with only the audio (4) and video (1) bits, and a header of
  // (at least) 9 bytes.
  suggest_if_header(
      probe, 0, "FLV\x01", 9,
      [](const guint8 *h) { return (h[4] & 0xfa) == 0 && PMF_READ_UINT32_BE(h + 5) >= 9; },
      "video/x-flv");
}

void find_mxf(Probe &probe) {
  // The key of a partition pack (header, body or footer); a run-in of up to 64 KiB may come
  // before the header partition.
  constexpr std::string_view kPartitionKey("\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01",
                                           13);
  constexpr guint kRunIn = 64 * 1024;
  Scanner scanner(probe);
  while (scanner.offset() <= kRunIn && scanner.ensure(kPartitionKey.size() + 1)) {
    const guint8 *h = scanner.data();
    guint8 kind = h[kPartitionKey.size()];
    if (has_magic(h, kPartitionKey) && kind >= 0x02 && kind <= 0x04) {
      suggest_caps(probe, scanner.offset() == 0 ? kMaximum : kNearlyCertain, "application/mxf");
      return;
    }
    scanner.advance(1);
  }
}

void find_ivf(Probe &probe) {
  // "DKIF", version 0 and a 32-byte header, little-endian.
  suggest_if_header(
      probe, 0, "DKIF", 8,
      [](const guint8 *h) {
        return PMF_READ_UINT16_LE(h + 4) == 0 && PMF_READ_UINT16_LE(h + 6) == 32;
      },
      "video/x-ivf");
}

void find_mve(Probe &probe) {
  // The 20-byte signature, then three constant little-endian words.
  suggest_if_magic(probe,
                   std::string_view("Interplay MVE File\x1a\x00\x1a\x00\x00\x01\x33\x11", 26),
                   kMaximum, "video/x-mve");
}

void find_dv(Probe &probe) {
  // A DIF sequence: a header block, two subcode blocks, three video auxiliary blocks, then an
  // audio block and video blocks, 80 bytes each; every block begins with its section type in
  // the top three bits and its number within the section.
  constexpr guint kBlockSize = 80;
  struct Block {
    guint8 section;
    guint8 number;
  };
  constexpr Block kSequenceStart[] = {{0, 0}, {1, 0}, {1, 1}, {2, 0},
                                      {2, 1}, {2, 2}, {3, 0}, {4, 0}};
  const guint8 *h = probe.peek(0, kBlockSize * std::size(kSequenceStart));
  if (h == nullptr)
    return;
  // The header block's first bytes are fixed: section 0 with all reserved bits set.
  if (h[0] != 0x1f || h[1] != 0x07 || h[2] != 0x00)
    return;
  for (guint i = 0; i < std::size(kSequenceStart); i++) {
    const guint8 *block = h + kBlockSize * i;
    if ((block[0] >> 5) != kSequenceStart[i].section || block[2] != kSequenceStart[i].number)
      return;
  }
  // The header block's DSF bit says 625 lines at 50 Hz (PAL) or 525 at 60 Hz (NTSC).
  const gchar *format = (h[3] & 0x80) != 0 ? "PAL" : "NTSC";
  probe.suggest(kMaximum, pmf_caps_new_simple("video/x-dv", "systemstream", G_TYPE_BOOLEAN, TRUE,
                                              "format", G_TYPE_STRING, format, nullptr));
}

}  // namespace pmf::typefind
