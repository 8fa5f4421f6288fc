// The MPEG-4 Part 2 video configuration parser (ISO/IEC 14496-2 syntax names).
#include "plugins-teskor/pmf/mpeg4videoparse/mpeg4parse.h"

#include "plugins-teskor/pmf/mpeg4videoparse/mpeg4videoparse_debug.h"

// Reads configuration headers bit by bit for the picture size, aspect ratio and timing.
// parse_config() looks at the first start code: a visual object sequence is walked through its
// visual object and any user data, and the reader is then set back to the next start code for
// parse_vo(); other data goes to parse_vo() directly. Each step returns false on the first field
// that is cut short or not allowed. parse_vo() collects its values in locals and stores them
// together at the end.
PMF_DEBUG_CATEGORY(pmf_mpeg4videoparse_debug);
#define PMF_CAT_DEFAULT pmf_mpeg4videoparse_debug

namespace pmf::mpeg4videoparse {

namespace {

bool get_bits(PmfBitReader *br, guint32 *value, guint nbits) {
  return pmf_bit_reader_get_bits_uint32(br, value, nbits);
}

// Reads |nbits| bits that must hold |expected|.
bool expect_bits(PmfBitReader *br, guint nbits, guint32 expected) {
  guint32 value = 0;
  return get_bits(br, &value, nbits) && value == expected;
}

// While |*value| is the user data start code, shifts bytes into it until it holds the next
// start code.
bool skip_user_data(PmfBitReader *br, guint32 *value) {
  // |*value| is a window over the last four bytes. The inner loop shifts before it tests, because
  // the user data code itself already has the prefix it looks for. After 00 00 01 B2, the bytes 41
  // 00 00 01 B5 take five shifts to give 0x1B5. The outer loop takes several user data blocks in a
  // row.
  while (*value == 0x1B2) {
    do {
      guint32 byte = 0;
      if (!get_bits(br, &byte, 8))
        return false;
      *value = (*value << 8) | byte;
    } while ((*value >> 8) != 0x000001);
  }
  return true;
}

// One 0 bit, then 1 bits up to the byte boundary.
bool next_start_code(PmfBitReader *br) {
  if (!expect_bits(br, 1, 0))
    return false;
  // On a byte boundary the 0 bit above moves the reader off it, so a whole byte 0x7F is read
  // there.
  while (pmf_bit_reader_get_pos(br) % 8 != 0)
    if (!expect_bits(br, 1, 1))
      return false;
  return true;
}

bool parse_vo(MPEG4Params *params, PmfBitReader *br) {
  guint32 code = 0;
  if (!get_bits(br, &code, 32) || code > 0x11F)
    return false;
  // The compared value includes the 00 00 01 prefix, so a last byte of 20 to 2F passes. The layer
  // code has to follow the video object code at once; user data between the two fails the parse.
  if (!get_bits(br, &code, 32) || code < 0x120 || code > 0x12F)
    return false;

  // random_accessible_vol, video_object_type_indication
  if (!pmf_bit_reader_skip(br, 9))
    return false;
  guint32 flag = 0;
  if (!get_bits(br, &flag, 1))
    return false;
  // video_object_layer_verid, video_object_layer_priority
  if (flag && !pmf_bit_reader_skip(br, 7))
    return false;

  guint32 aspect_ratio_info = 0;
  if (!get_bits(br, &aspect_ratio_info, 4))
    return false;
  gint par_w, par_h;
  switch (aspect_ratio_info) {
    case 0:
      return false;  // forbidden
    case 1:
      par_w = 1, par_h = 1;
      break;
    case 2:
      par_w = 12, par_h = 11;
      break;
    case 3:
      par_w = 10, par_h = 11;
      break;
    case 4:
      par_w = 16, par_h = 11;
      break;
    case 5:
      par_w = 40, par_h = 33;
      break;
    // The ratio is spelled out in two bytes. A zero passes here, and update_src_caps() leaves such
    // a ratio out of the caps.
    case 15: {
      guint32 w = 0, h = 0;
      if (!get_bits(br, &w, 8) || !get_bits(br, &h, 8))
        return false;
      par_w = gint(w), par_h = gint(h);
      break;
    }
    // Other codes do not fail the parse; -1 marks the ratio as unknown.
    default:
      par_w = -1, par_h = -1;
      break;
  }
  PMF_LOG("aspect ratio %d/%d", par_w, par_h);

  if (!get_bits(br, &flag, 1))
    return false;  // vol_control_parameters
  // |flag| is used twice: first for the control parameters as a whole, then for the 79 bits of
  // vbv_parameters inside them.
  if (flag) {
    // chroma_format, low_delay
    if (!pmf_bit_reader_skip(br, 3) || !get_bits(br, &flag, 1))
      return false;
    // vbv_parameters
    if (flag && !pmf_bit_reader_skip(br, 79))
      return false;
  }

  if (!expect_bits(br, 2, 0))
    return false;  // rectangular video_object_layer_shape only

  guint32 resolution = 0;
  // The single 1 bits are markers between fields. A 0 in their place means damaged data or a
  // reader that has lost its position, so the parse stops.
  if (!expect_bits(br, 1, 1) || !get_bits(br, &resolution, 16) || !expect_bits(br, 1, 1))
    return false;
  PMF_LOG("time increment resolution %d", gint(resolution));

  if (!get_bits(br, &flag, 1))
    return false;  // fixed_vop_rate
  guint32 increment = 0;
  // A resolution of 30000 gives 29999, which needs 15 bits. The test for zero keeps the
  // subtraction from wrapping around.
  if (flag && resolution > 0) {
    // As many bits as vop_time_increment_resolution - 1 needs, at least one.
    const guint nbits = MAX(g_bit_storage(resolution - 1), 1u);
    if (!get_bits(br, &increment, nbits))
      return false;
  }
  // The resolution has 16 bits, so at most 16 were read and the cast loses nothing.
  const gint fixed_increment = gint(guint16(increment));
  PMF_LOG("fixed time increment %d", fixed_increment);

  guint32 width = 0, height = 0;
  if (!expect_bits(br, 1, 1) || !get_bits(br, &width, 13) || !expect_bits(br, 1, 1) ||
      !get_bits(br, &height, 13) || !expect_bits(br, 1, 1))
    return false;
  PMF_LOG("width x height: %d x %d", gint(width), gint(height));

  params->width = gint(width);
  params->height = gint(height);
  params->time_increment_resolution = gint(resolution);
  params->fixed_time_increment = fixed_increment;
  params->aspect_ratio_width = par_w;
  params->aspect_ratio_height = par_h;
  return true;
}

bool parse_config(MPEG4Params *params, PmfBitReader *br, const guint8 *data) {
  // The byte is only looked at: the reader still stands at bit 0, and both paths read the start
  // code in full.
  if (data[3] != kVisualObjectSequence)
    return parse_vo(params, br);

  guint32 value = 0;
  if (!expect_bits(br, 32, 0x1B0))
    return false;
  guint32 profile = 0;
  if (!get_bits(br, &profile, 8))
    return false;
  params->profile = gint(profile);
  if (profile == 0)
    PMF_WARNING("Invalid profile in VOS");
  if (!get_bits(br, &value, 32) || !skip_user_data(br, &value))
    return false;

  if (value != 0x1B5)
    return false;  // visual object
  guint32 flag = 0;
  if (!get_bits(br, &flag, 1))
    return false;  // is_visual_object_identifier
  if (flag && !pmf_bit_reader_skip(br, 7))
    return false;
  if (!expect_bits(br, 4, 1))
    return false;  // visual_object_type: video
  if (!get_bits(br, &flag, 1))
    return false;  // video_signal_type
  if (flag) {
    // video_format, video_range, then colour_description
    if (!pmf_bit_reader_skip(br, 4) || !get_bits(br, &flag, 1))
      return false;
    if (flag && !pmf_bit_reader_skip(br, 24))
      return false;
  }
  if (!next_start_code(br))
    return false;

  // The video object follows, perhaps behind user data; its start code is read again.
  if (!get_bits(br, &value, 32) || !skip_user_data(br, &value))
    return false;
  pmf_bit_reader_set_pos(br, pmf_bit_reader_get_pos(br) - 32);
  return parse_vo(params, br);
}

}  // namespace

gboolean pmf_mpeg4_params_parse_config(MPEG4Params *params, const guint8 *data, guint size) {
  // parse_config() looks at data[3] directly, without the bit reader's length checks.
  if (size < 4)
    return FALSE;
  PmfBitReader br;
  pmf_bit_reader_init(&br, data, size);
  if (!parse_config(params, &br, data)) {
    PMF_WARNING("Failed to parse config data");
    return FALSE;
  }
  return TRUE;
}

// For callers that already hold a reader; params->profile is not touched on this path.
gboolean pmf_mpeg4_params_parse_vo(MPEG4Params *params, PmfBitReader *reader) {
  return parse_vo(params, reader);
}

}  // namespace pmf::mpeg4videoparse
