// Vorbis identification and setup headers, read as far as block sizes and modes.
#include "plugins-vellam/ext/ogg/vorbisparse.h"

#include <cstring>

namespace {

constexpr long kIdentificationSize = 30;
constexpr int kMaxModes = 64;

}  // namespace

gboolean parse_vorbis_header_packet(PmfOggStream *pad, ogg_packet *op) {
  if (op->packet == nullptr || op->bytes < kIdentificationSize)
    return FALSE;
  const guint8 sizes = op->packet[28];
  pad->long_size = 1 << (sizes >> 4);
  pad->short_size = 1 << (sizes & 0x0F);
  pad->nln_increments[0] = pad->long_size >> 1;
  pad->nln_increments[1] = (pad->long_size >> 2) + (pad->short_size >> 2);
  pad->nln_increments[2] = 3 * (pad->long_size >> 2) - (pad->short_size >> 2);
  pad->nln_increments[3] = pad->long_size >> 1;
  pad->nsn_increment = pad->short_size >> 1;
  return TRUE;
}

// The mode configuration is the last thing of the setup header, its bits packed least
// significant first: it is read backwards from the framing bit. Every read is of a byte at an
// index checked to lie inside the packet.
gboolean parse_vorbis_setup_packet(PmfOggStream *pad, ogg_packet *op) {
  const guint8 *data = op->packet;
  const long bytes = op->bytes;
  if (data == nullptr || bytes <= 0)
    return FALSE;

  // The framing bit: the last set bit of the packet.
  long pos = bytes - 1;
  while (pos >= 0 && data[pos] == 0)
    pos--;
  if (pos < 0)
    return FALSE;
  int offset = 7;
  while (((1 << offset) & data[pos]) == 0)
    offset--;

  // Back over the modes: a flag bit, then 40 bits of window type, transform type (both zero)
  // and a mapping number, while those read as zero.
  int size = 0;
  for (;;) {
    offset = (offset + 7) % 8;
    if (offset == 7)
      pos--;
    if (pos - 5 < 0)
      return FALSE;
    if ((data[pos - 5] & ~((1 << (offset + 1)) - 1)) != 0 || data[pos - 4] != 0 ||
        data[pos - 3] != 0 || data[pos - 2] != 0 ||
        (data[pos - 1] & ((1 << (offset + 1)) - 1)) != 0)
      break;
    size++;
    if (size > kMaxModes + 2)
      return FALSE;
    pos -= 5;
  }

  // The 6-bit count before the modes corrects a walk that went too far back over a mapping
  // numbered 0.
  for (int i = 0; i < 2; i++) {
    if (pos - 1 < 0 || pos >= bytes)
      return FALSE;
    int size_check;
    if (offset > 4) {
      size_check = (data[pos] >> (offset - 5)) & 0x3F;
    } else {
      size_check = (data[pos] & ((1 << (offset + 1)) - 1)) << (5 - offset);
      size_check |= (data[pos - 1] & ~((1 << (offset + 3)) - 1)) >> (offset + 3);
    }
    if (size_check + 1 == size)
      break;
    offset = (offset + 1) % 8;
    if (offset == 0)
      pos++;
    pos += 5;
    size--;
  }
  if (size < 1 || size > kMaxModes)
    return FALSE;

  // Forward over the modes, taking each one's flag.
  guint8 mode_sizes[kMaxModes];
  for (int i = 0; i < size; i++) {
    offset = (offset + 1) % 8;
    if (offset == 0)
      pos++;
    if (pos >= bytes)
      return FALSE;
    mode_sizes[i] = (data[pos] >> offset) & 0x1;
    pos += 5;
  }
  int log2 = 0;
  while ((1 << log2) < size)
    log2++;
  pad->vorbis_log2_num_modes = log2;
  memset(pad->vorbis_mode_sizes, 0, sizeof pad->vorbis_mode_sizes);
  memcpy(pad->vorbis_mode_sizes, mode_sizes, size_t(size));
  return TRUE;
}
