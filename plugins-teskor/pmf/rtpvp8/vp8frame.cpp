// The VP8 frame header, as far as the partitions go.

#include "plugins-teskor/pmf/rtpvp8/vp8frame.h"

#include "plugins-teskor/pmf/rtpvp8/dboolhuff.h"

namespace pmf::rtpvp8 {

namespace {

// Reads a flag and, when it is set, a literal of |bits| bits.
void skip_optional(BOOL_DECODER *bd, int bits) {
  if (vp8dx_decode_bool_128(bd))
    vp8_decode_value(bd, bits);
}

// The first partition's fields before the DCT partition count.
void skip_header_fields(BOOL_DECODER *bd) {
  if (vp8dx_decode_bool_128(bd)) {  // segmentation enabled
    const bool update_map = vp8dx_decode_bool_128(bd);
    const bool update_data = vp8dx_decode_bool_128(bd);
    if (update_data) {
      vp8dx_decode_bool_128(bd);  // segment feature mode
      for (int i = 0; i < 4; ++i)
        skip_optional(bd, 8);  // quantiser, with sign
      for (int i = 0; i < 4; ++i)
        skip_optional(bd, 7);  // loop filter, with sign
    }
    if (update_map)
      for (int i = 0; i < 3; ++i)
        skip_optional(bd, 8);  // tree probabilities
  }
  vp8_decode_value(bd, 1);          // filter type
  vp8_decode_value(bd, 6);          // loop filter level
  vp8_decode_value(bd, 3);          // sharpness
  if (vp8dx_decode_bool_128(bd)) {  // loop filter adjustments
    if (vp8dx_decode_bool_128(bd))  // delta update
      for (int i = 0; i < 8; ++i)
        skip_optional(bd, 7);
  }
}

}  // namespace

Vp8ParseStatus parse_vp8_frame(std::span<const guint8> frame, Vp8Partitions *out,
                               unsigned *version) {
  *version = 0;
  const std::size_t size = frame.size();
  if (size < 3)
    return Vp8ParseStatus::kInvalid;
  const guint8 *b = frame.data();
  out->is_keyframe = (b[0] & 0x01) == 0;
  *version = (b[0] >> 1) & 7;
  if (*version > 3)
    return Vp8ParseStatus::kUnknownVersion;
  const std::size_t first_size =
      (std::size_t(b[2]) << 11) | (std::size_t(b[1]) << 3) | (std::size_t(b[0]) >> 5);
  const std::size_t header_len = out->is_keyframe ? 10 : 3;

  BOOL_DECODER bd;
  if (out->is_keyframe) {
    if (size < 6 || b[3] != 0x9D || b[4] != 0x01 || b[5] != 0x2A)
      return Vp8ParseStatus::kInvalid;
    if (size < 10)
      return Vp8ParseStatus::kInvalid;
    vp8dx_start_decode(&bd, b + 10, size - 10);
    vp8dx_decode_bool_128(&bd);  // colour space
    vp8dx_decode_bool_128(&bd);  // clamping type
  } else {
    vp8dx_start_decode(&bd, b + 3, size - 3);
  }
  skip_header_fields(&bd);
  if (vp8dx_bool_error(&bd))
    return Vp8ParseStatus::kInvalid;

  const int dct_count = 1 << vp8_decode_value(&bd, 2);
  // The first DCT partition starts after the size table; sizes compared by subtraction from
  // the frame size, so nothing can wrap.
  const std::size_t table = header_len + first_size;
  const std::size_t table_len = 3 * std::size_t(dct_count - 1);
  if (table >= size || table_len >= size - table)
    return Vp8ParseStatus::kInvalid;
  std::size_t offset = table + table_len;
  out->partition_offset[0] = 0;
  out->partition_size[0] = guint32(offset);
  out->partition_offset[1] = guint32(offset);
  out->n_partitions = dct_count + 1;
  for (int i = 0; i < dct_count - 1; ++i) {
    const guint8 *entry = b + table + 3 * std::size_t(i);
    const std::size_t part =
        std::size_t(entry[0]) | (std::size_t(entry[1]) << 8) | (std::size_t(entry[2]) << 16);
    if (part >= size - offset)
      return Vp8ParseStatus::kInvalid;
    offset += part;
    out->partition_size[i + 1] = guint32(part);
    out->partition_offset[i + 2] = guint32(offset);
  }
  out->partition_size[dct_count] = guint32(size - offset);
  out->partition_offset[dct_count + 1] = guint32(size);
  return Vp8ParseStatus::kOk;
}

}  // namespace pmf::rtpvp8
