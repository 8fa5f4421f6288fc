// The H.264 vocabulary: payload bit reader, Exp-Golomb codes, parameter sets, SEI, slice
// headers and avcC codec data.
#include "plugins-teskor/pmf/h264parse/h264nal.h"

#include <cstring>

#include <pmf/base/pmfbytecursor.h>

// Turns H.264 units into the facts a parser needs: picture size, timing, slice type and the stored
// parameter sets. A bit reader strips the emulation bytes and feeds the Exp-Golomb readers, on
// which the decoders of parameter sets, SEI and slice headers are built. The decoders share one
// PmfH264NalState, whose tables are indexed by set id and whose current SPS and PPS move with each
// successful lookup. Raw copies of the sets are kept beside the decoded ones, and codec data is
// read into both and written from the copies. The state must be initialised before use and reset
// to release what it owns.
PMF_DEBUG_CATEGORY(pmf_legacyh264parse_debug);
#define PMF_CAT_DEFAULT pmf_legacyh264parse_debug

namespace pmf::h264parse {
namespace {

// The largest 16-bit length an avcC entry can give.
constexpr guint kMaxCodecDataEntry = 0xffff;

// Moves the reader past one list without keeping its values. The running scale still has to be
// followed, because a next scale of 0 ends the codes early: a first delta of -8 gives (8 - 8 +
// 256) % 256 = 0, and the other entries take no bits at all.
void skip_scaling_list(PmfNalBs *bs, guint size) {
  guint last_scale = 8, next_scale = 8;
  for (guint j = 0; j < size; j++) {
    if (next_scale != 0) {
      gint32 delta = pmf_nal_bs_read_se(bs);
      // The sum is made in 64 bits so that a large delta cannot overflow. A negative sum still
      // reduces correctly after the cast, since 256 divides the range of guint.
      next_scale = guint(gint64(last_scale) + delta + 256) % 256;
    }
    if (next_scale != 0)
      last_scale = next_scale;
  }
}

// Reads one HRD set and keeps the field lengths that the SEI decoders need later to size their
// reads. The rates and sizes are read merely to reach those lengths. The NAL and VCL sets write
// the same fields, so the later call's values stand when both are present.
void decode_hrd_parameters(PmfH264NalState *h, PmfH264Sps *sps, PmfNalBs *bs) {
  guint cpb_cnt_minus1 = guint(pmf_nal_bs_read_ue(bs));
  sps->cpb_cnt_minus1 = guint8(cpb_cnt_minus1);
  if (cpb_cnt_minus1 > 31) {
    PMF_ERROR_OBJECT(h->log_object, "cpb_cnt_minus1 = %d out of range", gint(cpb_cnt_minus1));
    return;
  }
  pmf_nal_bs_read(bs, 4);  // bit_rate_scale
  pmf_nal_bs_read(bs, 4);  // cpb_size_scale
  // The count is stored less one, hence the inclusive bound: a value of 0 still means one entry.
  for (guint i = 0; i <= cpb_cnt_minus1; i++) {
    pmf_nal_bs_read_ue(bs);  // bit_rate_value_minus1
    pmf_nal_bs_read_ue(bs);  // cpb_size_value_minus1
    pmf_nal_bs_read(bs, 1);  // cbr_flag
  }
  sps->initial_cpb_removal_delay_length_minus1 = gint(pmf_nal_bs_read(bs, 5));
  sps->cpb_removal_delay_length_minus1 = gint(pmf_nal_bs_read(bs, 5));
  sps->dpb_output_delay_length_minus1 = gint(pmf_nal_bs_read(bs, 5));
  sps->time_offset_length_minus1 = gint(pmf_nal_bs_read(bs, 5));
}

// Walks the VUI fields in stream order. Values of no use here are read and dropped, because the
// fields have no fixed position and one skipped bit would shift all that follow.
void decode_vui_parameters(PmfH264NalState *h, PmfH264Sps *sps, PmfNalBs *bs) {
  // The sample aspect ratios of aspect_ratio_idc 1 to 16.
  static const guint16 kSampleAspectRatios[17][2] = {
      {0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11},  {40, 33}, {24, 11}, {20, 11}, {32, 11},
      {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};
  if (pmf_nal_bs_read(bs, 1)) {  // aspect_ratio_info_present_flag
    const guint idc = pmf_nal_bs_read(bs, 8);
    // 255 announces an explicit ratio in two 16-bit fields. Smaller values index the table, so 14
    // gives 4:3, and a value past the table leaves the 0:0 that pmf_nal_decode_sps put there.
    if (idc == 255) {
      sps->sar_width = guint16(pmf_nal_bs_read(bs, 16));
      sps->sar_height = guint16(pmf_nal_bs_read(bs, 16));
    } else if (idc < G_N_ELEMENTS(kSampleAspectRatios)) {
      sps->sar_width = kSampleAspectRatios[idc][0];
      sps->sar_height = kSampleAspectRatios[idc][1];
    }
  }
  if (pmf_nal_bs_read(bs, 1))
    pmf_nal_bs_read(bs, 1);      // overscan
  if (pmf_nal_bs_read(bs, 1)) {  // video_signal_type_present_flag
    pmf_nal_bs_read(bs, 3);
    pmf_nal_bs_read(bs, 1);
    if (pmf_nal_bs_read(bs, 1)) {
      pmf_nal_bs_read(bs, 8);
      pmf_nal_bs_read(bs, 8);
      pmf_nal_bs_read(bs, 8);
    }
  }
  if (pmf_nal_bs_read(bs, 1)) {  // chroma_loc_info_present_flag
    pmf_nal_bs_read_ue(bs);
    pmf_nal_bs_read_ue(bs);
  }

  gboolean timing = pmf_nal_bs_read(bs, 1);
  sps->timing_info_present_flag = timing;
  if (timing) {
    // All three timing fields are read before either number is judged, so that the reader stands
    // at the HRD flags whatever the outcome.
    guint32 num_units_in_tick = pmf_nal_bs_read(bs, 32);
    guint32 time_scale = pmf_nal_bs_read(bs, 32);
    gboolean fixed = pmf_nal_bs_read(bs, 1);
    if (time_scale == 0) {
      PMF_WARNING_OBJECT(h->log_object,
                         "time_scale = 0 detected in stream (incompliant to H.264 E.2.1). "
                         "Discarding related info.");
    } else if (num_units_in_tick == 0) {
      PMF_WARNING_OBJECT(h->log_object,
                         "num_units_in_tick  = 0 detected in stream (incompliant to H.264 "
                         "E.2.1). Discarding related info.");
    } else {
      sps->num_units_in_tick = num_units_in_tick;
      sps->time_scale = time_scale;
      sps->fixed_frame_rate_flag = fixed;
    }
  }

  sps->nal_hrd_parameters_present_flag = pmf_nal_bs_read(bs, 1);
  if (sps->nal_hrd_parameters_present_flag)
    decode_hrd_parameters(h, sps, bs);
  sps->vcl_hrd_parameters_present_flag = pmf_nal_bs_read(bs, 1);
  if (sps->vcl_hrd_parameters_present_flag)
    decode_hrd_parameters(h, sps, bs);
  if (sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag)
    pmf_nal_bs_read(bs, 1);  // low_delay_hrd_flag
  sps->pic_struct_present_flag = pmf_nal_bs_read(bs, 1);
}

// Reads a buffering period message, which names its SPS by id. FALSE means a broken id, an id out
// of range or a failed allocation.
gboolean decode_buffering_period(PmfH264NalState *h, PmfNalBs *bs) {
  guint sps_id = guint(pmf_nal_bs_read_ue(bs));
  if (bs->broken)
    return FALSE;
  // The lookup also makes this SPS the current one, so a picture timing message that follows is
  // read with its lengths.
  PmfH264Sps *sps = pmf_h264_parse_get_sps(h, sps_id);
  if (!sps)
    return FALSE;

  // Lengths are stored less one: 23 stands for delays of 24 bits.
  guint length = guint(sps->initial_cpb_removal_delay_length_minus1) + 1;
  if (sps->nal_hrd_parameters_present_flag) {
    for (guint i = 0; i <= sps->cpb_cnt_minus1; i++) {
      pmf_nal_bs_read(bs, length);  // initial_cpb_removal_delay
      pmf_nal_bs_read(bs, length);  // initial_cpb_removal_delay_offset
    }
  }
  if (sps->vcl_hrd_parameters_present_flag) {
    for (guint i = 0; i <= sps->cpb_cnt_minus1; i++) {
      pmf_nal_bs_read(bs, length);
      pmf_nal_bs_read(bs, length);
    }
  }

  // The first buffering period starts the removal times at 0. A later one moves the base to
  // the removal time of the picture it comes with, which counts its cpb_removal_delay from the
  // previous base: the user sets it once that picture is timed.
  if (!PMF_CLOCK_TIME_IS_VALID(h->ts_trn_nb) || !PMF_CLOCK_TIME_IS_VALID(h->dts))
    h->ts_trn_nb = 0;
  // Left for the user of the state, who moves ts_trn_nb once the picture is timed.
  h->buffering_period_pending = TRUE;
  PMF_LOG_OBJECT(h->log_object, "h->ts_trn_nb updated to %" PMF_TIME_FORMAT,
                 PMF_TIME_ARGS(h->ts_trn_nb));
  return TRUE;
}

// Reads picture timing with the lengths and flags of the current SPS, as the message carries no id
// of its own. It therefore depends on an earlier lookup having set h->sps, and fails without one.
gboolean decode_picture_timing(PmfH264NalState *h, PmfNalBs *bs) {
  PmfH264Sps *sps = h->sps;
  if (!sps) {
    PMF_WARNING_OBJECT(h->log_object,
                       "h->sps=NULL; delayed decoding of picture timing info not implemented "
                       "yet");
    return FALSE;
  }
  // The delays are in the message only when the SPS has an HRD set. Otherwise
  // sei_cpb_removal_delay keeps its earlier value.
  if (sps->nal_hrd_parameters_present_flag || sps->vcl_hrd_parameters_present_flag) {
    h->sei_cpb_removal_delay = pmf_nal_bs_read(bs, guint(sps->cpb_removal_delay_length_minus1) + 1);
    pmf_nal_bs_read(bs, guint(sps->dpb_output_delay_length_minus1) + 1);
  }
  if (sps->pic_struct_present_flag)
    h->sei_pic_struct = guint8(pmf_nal_bs_read(bs, 4));
  return TRUE;
}

// The id of a parameter set unit (|size| bytes from its header byte on): an SPS's behind
// its first 24 payload bits, a PPS's first. -1 when the code is broken, or with
// |need_rest| when nothing follows the id.
gint read_param_set_id(const guint8 *nal, guint size, bool need_rest) {
  // Needs the header byte and at least one byte of payload.
  if (size < 2)
    return -1;
  PmfNalBs bs;
  pmf_nal_bs_init(&bs, nal + 1, size - 1);
  // The 24 bits are the profile, the constraint flags and the level, 8 bits apiece, which stand
  // ahead of the id.
  if (PMF_H264_NAL_TYPE(nal[0]) == NAL_SPS)
    pmf_nal_bs_read(&bs, 24);
  gint32 id = pmf_nal_bs_read_ue(&bs);
  // A code of 2^31 or more comes back negative, hence the sign test. Unread bits in the last byte
  // count as something following the id.
  if (bs.broken || id < 0 || (need_rest && pmf_nal_bs_eos(&bs)))
    return -1;
  return id;
}

// Takes over the caller's reference to |nal| and drops the one the slot held, so a repeated id
// replaces the earlier copy.
void store(PmfBuffer **slot, PmfBuffer *nal) {
  if (*slot)
    pmf_buffer_unref(*slot);
  *slot = nal;
}

}  // namespace
}  // namespace pmf::h264parse

using namespace pmf::h264parse;

// Types 5 to 9 mean the same as 0 to 4, with the promise that the whole picture has that type. SP
// slices, 3 and 8, count as P here.
gboolean pmf_h264_slice_type_is_p(guint slice_type) {
  return slice_type == 0 || slice_type == 3 || slice_type == 5 || slice_type == 8;
}

gboolean pmf_h264_slice_type_is_b(guint slice_type) {
  return slice_type == 1 || slice_type == 6;
}

// SI slices, 4 and 9, count as I. The 255 set by pmf_h264_nal_state_init matches none of the three
// tests.
gboolean pmf_h264_slice_type_is_i(guint slice_type) {
  return slice_type == 2 || slice_type == 4 || slice_type == 7 || slice_type == 9;
}

// Borrows |data| without copying it, so the bytes must outlive the reader. This is also where
// |broken| is cleared: once set, it stays set for the rest of the payload.
void pmf_nal_bs_init(PmfNalBs *bs, const guint8 *data, guint size) {
  bs->data = data;
  bs->end = data + size;
  bs->head = 0;
  // All ones, so that the first two bytes of a payload never look like 00 00.
  bs->cache = 0xffffffff;
  bs->broken = FALSE;
}

// Returns the next |n| bits, first bit highest, with |n| capped at 32. The cache takes whole bytes
// and |head| counts its unread bits. Reading 3 bits of 0xb4 (1011 0100) loads 8 bits, shifts right
// by 5 and gives 101 = 5, leaving 5 unread. With too little data the bits that remain are returned
// as a smaller number, without setting |broken|.
guint32 pmf_nal_bs_read(PmfNalBs *bs, guint n) {
  if (n == 0)
    return 0;
  if (n > 32)
    n = 32;
  // Up to 7 bits are left from an earlier read, so a request for 32 can raise |head| to 39. The
  // cache has to be wider than 32 bits for that.
  while (bs->head < gint(n)) {
    if (bs->data >= bs->end) {
      // Cut short: give what is left.
      n = guint(bs->head);
      break;
    }
    guint8 byte = *bs->data++;
    // 00 00 03: the 03 only prevents a start code and is not part of the payload; the byte
    // taken in its place is kept whatever it is.
    if (byte == 0x03 && (bs->cache & 0xffff) == 0) {
      // An 03 after two zeros that ends the data has no byte to replace it, so it is dropped and
      // the read ends with the bits at hand.
      if (bs->data >= bs->end) {
        n = guint(bs->head);
        break;
      }
      byte = *bs->data++;
    }
    bs->cache = (bs->cache << 8) | byte;
    bs->head += 8;
  }
  if (n == 0) {
    bs->head = 0;
    return 0;
  }
  guint64 value = bs->cache >> (bs->head - gint(n));
  bs->head -= gint(n);
  guint32 result = guint32(value);
  // Clears bits already read, and the initial ones, that still stand above the result. A full
  // 32-bit read needs no mask, and shifting a 32-bit one by 32 would be undefined.
  if (n < 32)
    result &= (guint32(1) << n) - 1;
  return result;
}

// True once each bit has been handed out. The stop bit and padding at the end of a payload still
// count as data.
gboolean pmf_nal_bs_eos(PmfNalBs *bs) {
  return bs->data >= bs->end && bs->head == 0;
}

// Decodes an unsigned Exp-Golomb code: n zeros, a one, then n bits, worth 2^n - 1 plus those bits.
// For 00101, n is 2 and the result is 3 + 1 = 4. Up to 31 zeros are accepted, so values reach 2^32
// - 2 and the large ones come back negative; callers that need the full range cast to unsigned.
// Data that runs out ends the count without setting |broken|, so an empty payload gives 0.
gint32 pmf_nal_bs_read_ue(PmfNalBs *bs) {
  guint zeros = 0;
  while (pmf_nal_bs_read(bs, 1) == 0 && !pmf_nal_bs_eos(bs) && zeros < 32)
    zeros++;
  if (zeros >= 32) {
    // No value of 32 bits has such a code: the stream is corrupt.
    bs->broken = TRUE;
    return 0;
  }
  guint32 value = (guint32(1) << zeros) - 1 + pmf_nal_bs_read(bs, zeros);
  return gint32(value);
}

// Maps the unsigned code to 0, 1, -1, 2, -2 and so on: odd k gives (k + 1) / 2 and even k gives -k
// / 2, so 3 becomes 2 and 4 becomes -2. Halving before adding 1 keeps the result within gint32. A
// broken code reads as 0.
gint32 pmf_nal_bs_read_se(PmfNalBs *bs) {
  guint32 k = guint32(pmf_nal_bs_read_ue(bs));
  if (k & 1)
    return gint32((k >> 1) + 1);
  return -gint32(k >> 1);
}

// Sets the start values without freeing anything, so a state that already holds sets must go
// through pmf_h264_nal_state_reset. The log object is read before the wipe and put back, which
// means it must be set before the first call.
void pmf_h264_nal_state_init(PmfH264NalState *h) {
  gpointer log_object = h->log_object;
  memset(h, 0, sizeof *h);
  h->log_object = log_object;
  h->first_mb_in_slice = 255;
  h->slice_type = 255;
  h->sei_pic_struct = PMF_H264_SEI_PIC_STRUCT_NONE;
  // With no valid times, the first buffering period starts its base at 0.
  h->dts = PMF_CLOCK_TIME_NONE;
  h->ts_trn_nb = PMF_CLOCK_TIME_NONE;
}

// Frees the decoded sets and drops the references to the raw copies, then initialises again. That
// last step also clears h->sps and h->pps, which would otherwise point into freed memory. The
// state must have been initialised before.
void pmf_h264_nal_state_reset(PmfH264NalState *h) {
  for (guint i = 0; i < PMF_H264_MAX_SPS_COUNT; i++) {
    g_free(h->sps_buffers[i]);
    if (h->sps_nals[i])
      pmf_buffer_unref(h->sps_nals[i]);
  }
  for (guint i = 0; i < PMF_H264_MAX_PPS_COUNT; i++) {
    g_free(h->pps_buffers[i]);
    if (h->pps_nals[i])
      pmf_buffer_unref(h->pps_nals[i]);
  }
  pmf_h264_nal_state_init(h);
}

// Finds the SPS of an id and makes it current. An id not met before gets a zeroed set, so a
// non-NULL result does not prove that an SPS was decoded. The state owns the set, and a repeated
// SPS is decoded into the same object.
PmfH264Sps *pmf_h264_parse_get_sps(PmfH264NalState *h, guint sps_id) {
  if (sps_id >= PMF_H264_MAX_SPS_COUNT) {
    PMF_DEBUG_OBJECT(h->log_object, "requested sps_id=%04x out of range", sps_id);
    return NULL;
  }
  PmfH264Sps *sps = h->sps_buffers[sps_id];
  if (!sps) {
    sps = g_try_new0(PmfH264Sps, 1);
    if (!sps) {
      PMF_ERROR_OBJECT(h->log_object, "Allocation failed!");
      return NULL;
    }
    sps->sps_id = guint8(sps_id);
    h->sps_buffers[sps_id] = sps;
  }
  h->sps = sps;
  return sps;
}

// The PPS counterpart of pmf_h264_parse_get_sps. A zeroed set refers to SPS 0, and that is where a
// slice naming an unseen PPS is led.
PmfH264Pps *pmf_h264_parse_get_pps(PmfH264NalState *h, guint8 pps_id) {
  PmfH264Pps *pps = h->pps_buffers[pps_id];
  if (!pps) {
    pps = g_try_new0(PmfH264Pps, 1);
    if (!pps) {
      PMF_ERROR_OBJECT(h->log_object, "Failed!");
      return NULL;
    }
    pps->pps_id = pps_id;
    h->pps_buffers[pps_id] = pps;
  }
  h->pps = pps;
  return pps;
}

// Decodes an SPS from behind its header byte into the set of its id. Fields are written as they
// are read, so a FALSE result can leave the set partly updated. The cropped picture size is stored
// only when it passes the range check.
gboolean pmf_nal_decode_sps(PmfH264NalState *h, PmfNalBs *bs) {
  static const guint8 kSubWidthC[] = {1, 2, 2, 1};
  static const guint8 kSubHeightC[] = {1, 2, 1, 1};

  guint8 profile_idc = guint8(pmf_nal_bs_read(bs, 8));
  pmf_nal_bs_read(bs, 8);  // four constraint flags and 4 reserved bits
  guint8 level_idc = guint8(pmf_nal_bs_read(bs, 8));
  guint sps_id = guint(pmf_nal_bs_read_ue(bs));
  if (bs->broken)
    return FALSE;

  PmfH264Sps *sps = pmf_h264_parse_get_sps(h, sps_id);
  if (!sps)
    return FALSE;
  sps->profile_idc = profile_idc;
  sps->level_idc = level_idc;

  // Profiles outside the list below carry no chroma field and mean 4:2:0, which is format 1.
  guint chroma_format = 1;
  if (profile_idc == 100 || profile_idc == 110 || profile_idc == 122 || profile_idc == 244 ||
      profile_idc == 44 || profile_idc == 83 || profile_idc == 86) {
    guint chroma_format_idc = guint(pmf_nal_bs_read_ue(bs));
    gboolean separate_colour_plane = FALSE;
    if (chroma_format_idc == 3)
      separate_colour_plane = pmf_nal_bs_read(bs, 1);
    pmf_nal_bs_read_ue(bs);        // bit_depth_luma_minus8
    pmf_nal_bs_read_ue(bs);        // bit_depth_chroma_minus8
    pmf_nal_bs_read(bs, 1);        // qpprime_y_zero_transform_bypass_flag
    if (pmf_nal_bs_read(bs, 1)) {  // seq_scaling_matrix_present_flag
      // The first six lists are 4x4 with 16 entries, the others 8x8 with 64. Format 3 has six of
      // the larger kind instead of two.
      guint lists = chroma_format_idc == 3 ? 12 : 8;
      for (guint i = 0; i < lists; i++) {
        if (pmf_nal_bs_read(bs, 1))
          skip_scaling_list(bs, i < 6 ? 16 : 64);
      }
    }
    // Separately coded colour planes are cropped like monochrome, in steps of one sample.
    chroma_format = separate_colour_plane ? 0 : chroma_format_idc;
  }

  guint log2_max_frame_num_minus4 = guint(pmf_nal_bs_read_ue(bs));
  // Stored ahead of the range check, so that a refused value such as 13 stays visible to
  // pmf_nal_decode_slice_header.
  sps->log2_max_frame_num_minus4 = guint8(log2_max_frame_num_minus4);
  if (log2_max_frame_num_minus4 > 12) {
    PMF_DEBUG_OBJECT(h->log_object, "log2_max_frame_num_minus4 = %d out of range [0,12]",
                     gint(log2_max_frame_num_minus4));
    return FALSE;
  }

  sps->pic_order_cnt_type = guint8(pmf_nal_bs_read_ue(bs));
  if (sps->pic_order_cnt_type == 0) {
    sps->log2_max_pic_order_cnt_lsb_minus4 = guint8(pmf_nal_bs_read_ue(bs));
  } else if (sps->pic_order_cnt_type == 1) {
    pmf_nal_bs_read(bs, 1);  // delta_pic_order_always_zero_flag
    pmf_nal_bs_read_se(bs);  // offset_for_non_ref_pic
    pmf_nal_bs_read_se(bs);  // offset_for_top_to_bottom_field
    guint cycle = guint(pmf_nal_bs_read_ue(bs));
    // Each entry takes at least one bit: a count beyond the bits left ends with the data.
    for (guint i = 0; i < cycle && !pmf_nal_bs_eos(bs) && !bs->broken; i++)
      pmf_nal_bs_read_se(bs);
  }

  pmf_nal_bs_read_ue(bs);  // num_ref_frames
  pmf_nal_bs_read(bs, 1);  // gaps_in_frame_num_value_allowed_flag
  // Widened before adding 1, so the largest 32-bit code cannot wrap to 0.
  guint64 width_mbs = guint64(guint32(pmf_nal_bs_read_ue(bs))) + 1;
  guint64 height_map_units = guint64(guint32(pmf_nal_bs_read_ue(bs))) + 1;
  sps->frame_mbs_only_flag = pmf_nal_bs_read(bs, 1);
  if (!sps->frame_mbs_only_flag)
    pmf_nal_bs_read(bs, 1);  // mb_adaptive_frame_field_flag
  pmf_nal_bs_read(bs, 1);    // direct_8x8_inference_flag
  sps->frame_cropping_flag = pmf_nal_bs_read(bs, 1);
  guint64 left = 0, right = 0, top = 0, bottom = 0;
  if (sps->frame_cropping_flag) {
    left = guint32(pmf_nal_bs_read_ue(bs));
    right = guint32(pmf_nal_bs_read_ue(bs));
    top = guint32(pmf_nal_bs_read_ue(bs));
    bottom = guint32(pmf_nal_bs_read_ue(bs));
  }
  // One test covers the codes read since the id, because |broken| stays set.
  if (bs->broken)
    return FALSE;

  // Must come before the size is worked out, as the format indexes the two subsampling tables.
  if (chroma_format > 3) {
    PMF_DEBUG_OBJECT(h->log_object, "chroma=%d in SPS is out of range", gint(chroma_format));
    return FALSE;
  }

  // In 64 bits: hostile sizes and crops must not wrap around to a plausible picture.
  gint64 f = 2 - (sps->frame_mbs_only_flag ? 1 : 0);
  // Map units are 16 lines high, doubled when fields are allowed, and crops count in chroma steps.
  // With 68 units, frames only, 4:2:0 and a bottom crop of 4, the height is 68 * 16 - 2 * 4 =
  // 1080. With fields, 34 units and a crop of 2 give 34 * 32 - 2 * 2 * 2 = 1080 as well.
  gint64 height =
      gint64(height_map_units) * 16 * f - f * kSubHeightC[chroma_format] * gint64(top + bottom);
  gint64 width = gint64(width_mbs) * 16 - kSubWidthC[chroma_format] * gint64(left + right);
  if (width < 0 || height < 0 || width > G_MAXINT32 || height > G_MAXINT32) {
    PMF_DEBUG_OBJECT(h->log_object, "invalid width/height in SPS");
    return FALSE;
  }
  sps->width = gint(width);
  sps->height = gint(height);

  // The object is reused for a repeated id, so an old ratio must not outlive an SPS that gives
  // none.
  sps->sar_width = sps->sar_height = 0;
  sps->vui_parameters_present_flag = pmf_nal_bs_read(bs, 1);
  if (sps->vui_parameters_present_flag)
    decode_vui_parameters(h, sps, bs);
  return TRUE;
}

// Keeps just the link from a PPS to its SPS; the rest of the unit is not read. The SPS need not be
// known yet.
gboolean pmf_nal_decode_pps(PmfH264NalState *h, PmfNalBs *bs) {
  gint32 pps_id = pmf_nal_bs_read_ue(bs);
  if (bs->broken)
    return FALSE;
  // Tested before the cast to guint8, which would turn 256 into 0.
  if (pps_id < 0 || pps_id >= PMF_H264_MAX_PPS_COUNT) {
    PMF_DEBUG_OBJECT(h->log_object, "requested pps_id=%04x out of range", guint(pps_id));
    return FALSE;
  }
  PmfH264Pps *pps = pmf_h264_parse_get_pps(h, guint8(pps_id));
  if (!pps)
    return FALSE;
  guint32 sps_id = guint32(pmf_nal_bs_read_ue(bs));
  if (bs->broken)
    return FALSE;
  pps->sps_id = guint8(sps_id);
  return TRUE;
}

// Reads one message header and hands the reader, now at the payload, to the matching decoder.
// Types not handled here count as success.
gboolean pmf_nal_decode_sei(PmfH264NalState *h, PmfNalBs *bs) {
  guint payload_type = 0, byte;
  // Type and size are sums of bytes, continued for as long as a byte is 0xff: ff 05 means 260. At
  // the end of the data a read gives less than 0xff, which stops the loop.
  do {
    byte = pmf_nal_bs_read(bs, 8);
    payload_type += byte;
  } while (byte == 0xff);
  guint8 payload_size = 0;
  do {
    byte = pmf_nal_bs_read(bs, 8);
    payload_size = guint8(payload_size + byte);
  } while (byte == 0xff);
  PMF_DEBUG_OBJECT(h->log_object, "SEI message received: payloadType = %d, payloadSize = %d bytes",
                   gint(payload_type), gint(payload_size));

  switch (payload_type) {
    case SEI_BUF_PERIOD:
      return decode_buffering_period(h, bs);
    case SEI_PIC_TIMING:
      return decode_picture_timing(h, bs);
    default:
      PMF_DEBUG_OBJECT(h->log_object, "SEI message of payloadType = %d is recieved but not parsed",
                       gint(payload_type));
      return TRUE;
  }
}

// Follows the slice to its PPS and on to its SPS, making both current, since the width of
// frame_num and the presence of the field flag depend on the SPS.
gboolean pmf_nal_decode_slice_header(PmfH264NalState *h, PmfNalBs *bs) {
  guint32 first_mb = guint32(pmf_nal_bs_read_ue(bs));
  guint32 slice_type = guint32(pmf_nal_bs_read_ue(bs));
  guint32 pps_id = guint32(pmf_nal_bs_read_ue(bs));
  if (bs->broken)
    return FALSE;
  h->first_mb_in_slice = guint8(first_mb);
  h->slice_type = guint8(slice_type);

  PmfH264Pps *pps = pmf_h264_parse_get_pps(h, guint8(pps_id));
  if (!pps)
    return FALSE;
  PmfH264Sps *sps = pmf_h264_parse_get_sps(h, pps->sps_id);
  if (!sps)
    return FALSE;
  // An SPS whose log2_max_frame_num_minus4 was refused leaves no readable frame_num.
  if (sps->log2_max_frame_num_minus4 > 12)
    return FALSE;

  // 4 to 16 bits wide. The value is dropped, but it must be read to reach the field flag.
  pmf_nal_bs_read(bs, guint(sps->log2_max_frame_num_minus4) + 4);  // frame_num
  if (!sps->frame_mbs_only_flag) {
    h->field_pic_flag = pmf_nal_bs_read(bs, 1);
    if (h->field_pic_flag)
      pmf_nal_bs_read(bs, 1);  // bottom_field_flag
  }
  return TRUE;
}

// Returns a new buffer, owned by the caller, with a four-byte start code before the unit. Code
// that uses the stored copies subtracts those 4 bytes again.
PmfBuffer *pmf_h264_parse_make_nal(const guint8 *data, guint len) {
  PmfBuffer *buf = pmf_buffer_new_and_alloc(len + 4);
  guint8 *out = PMF_BUFFER_DATA(buf);
  out[0] = 0;
  out[1] = 0;
  out[2] = 0;
  out[3] = 1;
  if (len)
    memcpy(out + 4, data, len);
  return buf;
}

// Copies a raw SPS or PPS into the slot of its id without decoding it, and returns the id, or -1
// for other types, bad ids and units that end right after the id.
gint pmf_h264_parse_store_nal(PmfH264NalState *h, const guint8 *nal, guint size) {
  if (size < 2)
    return -1;
  guint type = PMF_H264_NAL_TYPE(nal[0]);
  if (type == NAL_SPS) {
    gint id = read_param_set_id(nal, size, true);
    if (id < 0 || id >= PMF_H264_MAX_SPS_COUNT)
      return -1;
    PMF_DEBUG_OBJECT(h->log_object, "storing SPS id %d", id);
    store(&h->sps_nals[id], pmf_h264_parse_make_nal(nal, size));
    return id;
  }
  if (type == NAL_PPS) {
    gint id = read_param_set_id(nal, size, true);
    if (id < 0 || id >= PMF_H264_MAX_PPS_COUNT)
      return -1;
    PMF_DEBUG_OBJECT(h->log_object, "storing PPS id %d", id);
    store(&h->pps_nals[id], pmf_h264_parse_make_nal(nal, size));
    return id;
  }
  return -1;
}

namespace {

// Reads the entries of codec data already checked for size and version; copies of the
// entries go to |*copies| when given. FALSE when an entry or count lies past the end.
gboolean read_codec_data_entries(PmfH264NalState *h, const guint8 *data, guint size,
                                 GList **copies) {
  guint num_sps = data[5] & 0x1f;
  // The caller has checked for 7 bytes, so at least one is left here.
  pmf::ByteCursor c(data + 6, size - 6);

  // The SPS entries, then the PPS count and entries, read alike.
  for (guint kind = 0; kind < 2; kind++) {
    guint count = num_sps;
    if (kind == 1) {
      if (!c.has(1)) {
        PMF_ERROR_OBJECT(h->log_object, "avcC size %u < 7", guint(c.remaining()));
        return FALSE;
      }
      count = c.u8();
    }
    for (guint i = 0; i < count; i++) {
      if (!c.has(2)) {
        PMF_ERROR_OBJECT(h->log_object, "avcC size %u < 7", guint(c.remaining()));
        return FALSE;
      }
      guint length = c.u16_be();
      if (!c.has(length)) {
        PMF_ERROR_OBJECT(h->log_object, "avcC size %u < 7", guint(c.remaining() + 2));
        return FALSE;
      }
      // Taken before the skip, while the cursor still stands at the entry.
      const guint8 *entry = c.rest().data();
      c.skip(length);
      // An empty entry has no header byte, and length - 1 below would wrap around.
      if (length == 0)
        continue;

      PmfNalBs bs;
      pmf_nal_bs_init(&bs, entry + 1, length - 1);
      if (kind == 0)
        pmf_nal_decode_sps(h, &bs);
      else
        pmf_nal_decode_pps(h, &bs);

      // Codec data stores the entry under its id whatever the rest of its decode gave.
      gint id = read_param_set_id(entry, length, false);
      if (kind == 0 && id >= 0 && id < PMF_H264_MAX_SPS_COUNT)
        store(&h->sps_nals[id], pmf_h264_parse_make_nal(entry, length));
      else if (kind == 1 && id >= 0 && id < PMF_H264_MAX_PPS_COUNT)
        store(&h->pps_nals[id], pmf_h264_parse_make_nal(entry, length));
      if (copies)
        *copies = g_list_append(*copies, pmf_h264_parse_make_nal(entry, length));
    }
  }
  return TRUE;
}

}  // namespace

// Decodes and stores the sets of an avcC record. |*nal_length_size| is written on success only,
// and the copies, SPS first, are appended to |*copies|, which must therefore hold a valid list or
// NULL. On failure, sets from entries already read stay in the state.
gboolean pmf_h264_parse_read_codec_data(PmfH264NalState *h, const guint8 *data, guint size,
                                        guint *nal_length_size, GList **copies) {
  // Six fixed bytes and the PPS count are the least a record can have.
  if (size < 7) {
    PMF_ERROR_OBJECT(h->log_object, "avcC size %u < 7", size);
    return FALSE;
  }
  if (data[0] != 1) {
    PMF_ERROR_OBJECT(h->log_object, "wrong avcC version");
    return FALSE;
  }
  // The copies reach the caller only with codec data read whole.
  GList *read = NULL;
  if (!read_codec_data_entries(h, data, size, copies ? &read : NULL)) {
    g_list_free_full(read, [](gpointer b) { pmf_buffer_unref(PMF_BUFFER(b)); });
    return FALSE;
  }
  *nal_length_size = (data[4] & 0x03) + 1;
  if (copies)
    *copies = g_list_concat(*copies, read);
  return TRUE;
}

// Builds an avcC record from the stored raw sets: one pass counts and measures, a second writes.
// The caller owns the result; NULL means there is no usable PPS or no SPS long enough to give a
// profile.
PmfBuffer *pmf_h264_parse_make_codec_data(PmfH264NalState *h, guint nal_length_size) {
  guint num_sps = 0, num_pps = 0;
  gsize sps_size = 0, pps_size = 0;
  const guint8 *profile = NULL;
  auto usable = [](PmfBuffer *nal) {
    // Leaves out empty slots, bare start codes and units too long for a 16-bit length.
    return nal && PMF_BUFFER_SIZE(nal) > 4 && PMF_BUFFER_SIZE(nal) - 4 <= kMaxCodecDataEntry;
  };
  // Its 5-bit count holds at most 31 SPS, its 8-bit count at most 255 PPS.
  for (guint i = 0; i < PMF_H264_MAX_SPS_COUNT && num_sps < 31; i++) {
    PmfBuffer *nal = h->sps_nals[i];
    if (!usable(nal))
      continue;
    num_sps++;
    // The 4-byte start code gives way to a 2-byte length, hence 2 bytes less.
    sps_size += PMF_BUFFER_SIZE(nal) - 2;
    // Profile, constraint flags and level sit at offsets 5 to 7, behind the start code and header
    // byte, so 8 bytes are needed. The last SPS that qualifies supplies them.
    if (PMF_BUFFER_SIZE(nal) > 7)
      profile = PMF_BUFFER_DATA(nal) + 5;
  }
  for (guint i = 0; i < PMF_H264_MAX_PPS_COUNT && num_pps < 255; i++) {
    PmfBuffer *nal = h->pps_nals[i];
    if (!usable(nal))
      continue;
    num_pps++;
    pps_size += PMF_BUFFER_SIZE(nal) - 2;
  }
  if (num_pps == 0 || !profile) {
    PMF_DEBUG_OBJECT(h->log_object, "no codec_data yet");
    return NULL;
  }

  // The 7 are six leading bytes and the PPS count. An SPS buffer of 29 bytes and a PPS buffer of 8
  // give 27 + 6 + 7 = 40.
  PmfBuffer *buf = pmf_buffer_new_and_alloc(guint(sps_size + pps_size + 7));
  guint8 *out = PMF_BUFFER_DATA(buf);
  out[0] = 1;
  out[1] = profile[0];
  out[2] = profile[1];
  out[3] = profile[2];
  // The unused high bits are set to ones: a length size of 4 gives 0xff, and below, one SPS gives
  // 0xe1.
  out[4] = guint8(0xfc | ((nal_length_size - 1) & 0x03));
  out[5] = guint8(0xe0 | num_sps);
  guint8 *p = out + 6;
  auto write = [&p](PmfBuffer *nal) {
    guint len = PMF_BUFFER_SIZE(nal) - 4;
    p[0] = guint8(len >> 8);
    p[1] = guint8(len);
    memcpy(p + 2, PMF_BUFFER_DATA(nal) + 4, len);
    p += 2 + len;
  };
  guint written = 0;
  // Must choose the same sets as the measuring pass, by the same test and limit, or the writes
  // would not match the allocated size.
  for (guint i = 0; i < PMF_H264_MAX_SPS_COUNT && written < num_sps; i++) {
    if (!usable(h->sps_nals[i]))
      continue;
    write(h->sps_nals[i]);
    written++;
  }
  *p++ = guint8(num_pps);
  written = 0;
  for (guint i = 0; i < PMF_H264_MAX_PPS_COUNT && written < num_pps; i++) {
    if (!usable(h->pps_nals[i]))
      continue;
    write(h->pps_nals[i]);
    written++;
  }
  return buf;
}

// Returns the index of the first 00 00 01 at or after |from|, or -1. For 00 00 00 01 at the start
// it gives 1, as the extra zero is not part of the match.
gssize pmf_h264_find_start_code(const guint8 *data, gsize size, gsize from) {
  if (size < 3)
    return -1;
  for (gsize i = from; i + 2 < size; i++) {
    // A 01 two bytes on is the common miss; step by what the bytes allow.
    if (data[i + 2] > 1) {
      // A byte above 1 cannot belong to a start code, so the three positions that cover it are
      // ruled out: 2 here and 1 by the loop.
      i += 2;
      continue;
    }
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
      return gssize(i);
  }
  return -1;
}
