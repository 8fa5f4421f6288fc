// Key-frame detection in transport-packet payloads, by start codes and the first fields of
// picture headers (MPEG-2) and slice headers (H.264).
#include "plugins-teskor/pmf/mpegtsdemux/payload_parsers.h"

#include <pmf/base/pmfbitreader.h>

#include "plugins-teskor/pmf/h264parse/h264nal.h"

// Both detectors run the payload through find_start_code, which keeps the last four bytes in the
// caller's state, so one state must follow one stream from packet to packet. The MPEG-2 scan stops
// at the first group or picture code; the H.264 scan looks one start code ahead to learn whether a
// unit ends inside the packet. FALSE with |*need_more| untouched means undecided, so the caller
// needs it TRUE beforehand to tell that from a decided FALSE.
PmfDebugCategory *pmf_tsdemux_payload_debug = nullptr;
#define PMF_CAT_DEFAULT pmf_tsdemux_payload_debug

namespace {

// Zero would not do as the idle state: the bytes 01 B8 alone would then give 000001B8, a false
// match.
constexpr guint32 kNoStartCode = 0xFFFFFFFFu;

// MPEG-2 video start codes.
constexpr guint8 kPictureStartCode = 0x00;
constexpr guint8 kGroupStartCode = 0xB8;
constexpr guint8 kIPicture = 1;

// Shifts bytes from |*pos| into |*state| until it holds 00 00 01 and a code byte; |*pos| is
// then just past the code byte.
bool find_start_code(guint32 *state, const guint8 **pos, const guint8 *end) {
  while (*pos < end) {
    *state = (*state << 8) | **pos;
    ++*pos;
    // A packet ending in 00 00 01 leaves those bytes in the state, so the next packet's first byte
    // completes the code.
    if ((*state & 0xFFFFFF00u) == 0x00000100u)
      return true;
  }
  return false;
}

// An unsigned Exp-Golomb value.
bool read_ue(PmfBitReader *br, guint32 *value) {
  guint zeros = 0;
  guint8 bit = 0;
  while (pmf_bit_reader_get_bits_uint8(br, &bit, 1) && bit == 0) {
    if (++zeros > 32) {
      PMF_DEBUG("nbits <= 32");
      return false;
    }
  }
  // The bits ran out before the 1 that ends the zero prefix.
  if (bit != 1)
    return false;
  guint64 rest = 0;
  if (zeros > 0 && !pmf_bit_reader_get_bits_uint64(br, &rest, zeros))
    return false;
  // For the bits 00101, zeros is 2 and rest is 1, giving 4 - 1 + 1 = 4.
  const guint64 v = (G_GUINT64_CONSTANT(1) << zeros) - 1 + rest;
  // With 32 leading zeros only rest = 0 still fits in 32 bits.
  if (v > G_MAXUINT32)
    return false;
  *value = static_cast<guint32>(v);
  return true;
}

void decided(guint32 *state, gboolean *need_more) {
  *state = kNoStartCode;
  *need_more = FALSE;
}

}  // namespace

gboolean pmf_tsdemux_has_mpeg2_keyframe(guint32 *state, MpegTSPacketizerPacket *packet,
                                        gboolean *need_more) {
  g_return_val_if_fail(state != NULL && packet != NULL && need_more != NULL, FALSE);
  // State and |*need_more| stay as they are, so a scan continues across packets without payload.
  if (packet->payload == nullptr)
    return FALSE;
  const guint8 *pos = packet->payload;
  const guint8 *end = packet->data_end;
  PMF_LOG("state: 0x%08x", *state);
  while (find_start_code(state, &pos, end)) {
    PMF_LOG("found start code: 0x%08x", *state);
    const guint8 code = *state & 0xFF;
    if (code == kGroupStartCode) {
      PMF_DEBUG("found group start code");
      decided(state, need_more);
      return TRUE;
    }
    if (code == kPictureStartCode) {
      // temporal_reference (10 bits), picture_coding_type (3 bits), vbv_delay (16 bits) and
      // the flags behind it.
      const bool parsed = end - pos >= 5;
      guint8 coding_type = 0;
      if (parsed)
        coding_type = (pos[1] >> 3) & 0x07;
      PMF_DEBUG("found picture start code, %sparsed, picture coding type: %d", parsed ? "" : "not ",
                coding_type);
      decided(state, need_more);
      return parsed && coding_type == kIPicture;
    }
  }
  return FALSE;
}

gboolean pmf_tsdemux_has_h264_keyframe(guint32 *state, MpegTSPacketizerPacket *packet,
                                       gboolean *need_more) {
  g_return_val_if_fail(state != NULL && packet != NULL && need_more != NULL, FALSE);
  if (packet->payload == nullptr)
    return FALSE;
  const guint8 *pos = packet->payload;
  const guint8 *end = packet->data_end;
  bool have = find_start_code(state, &pos, end);
  while (have) {
    // Read the type now, since the look-ahead below overwrites the state.
    const guint nal_type = PMF_H264_NAL_TYPE(*state & 0xFF);
    const guint8 *nal = pos;  // after the NAL header byte
    const guint8 *next = pos;
    const bool ends = find_start_code(state, &next, end);
    if (!ends && nal_type == NAL_SEI) {
      PMF_WARNING("NAL unit 0x%02x not completely in ts packet", nal_type);
      return FALSE;
    }
    if (nal_type == NAL_SLICE_IDR) {
      PMF_DEBUG("found SLICE_IDR NAL unit type");
      decided(state, need_more);
      return TRUE;
    }
    if (nal_type == NAL_SLICE) {
      PmfBitReader br = PMF_BIT_READER_INIT(nal, end - nal);
      guint32 first_mb = 0, slice_type = 0;
      const bool ok = read_ue(&br, &first_mb) && read_ue(&br, &slice_type);
      PMF_DEBUG("found SLICE NAL unit type with slice type %d", slice_type);
      decided(state, need_more);
      // I and SI slices.
      return ok && pmf_h264_slice_type_is_i(slice_type);
    }
    // Nothing decided yet, and the whole packet is consumed.
    if (!ends)
      return FALSE;
    // The state already holds the code byte of the unit found ahead.
    pos = next;
  }
  return FALSE;
}
