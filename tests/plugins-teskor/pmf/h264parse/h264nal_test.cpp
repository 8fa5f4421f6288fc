/*
 * Checks the H.264 bit reader, the SPS, PPS, SEI and slice header decoders, the avcC reader and
 * writer, the unit store and the start code search. Most inputs are built by the writer helpers,
 * so each expectation can be traced to the field values that were written; malformed ones are
 * mostly given as raw bytes or made by altering a good record. Decoder state builds up in one
 * PmfH264NalState: an SPS must be decoded before the SEI or slice that depends on it, and a slice
 * reaches its SPS through its PPS. Tests therefore take a fresh State wherever earlier parameter
 * sets would affect the result.
 */
#include "plugins-teskor/pmf/h264parse/h264nal.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/plugins-teskor/pmf/h264parse/h264_writer.h"

namespace pmf::h264parse::test {
namespace {

// A state that is reset (its units and records released) at the end of the test.
struct State {
  // Copying is deleted below because two States holding the same pointers would each release them
  // in the destructor.
  PmfH264NalState h{};
  State() { pmf_h264_nal_state_init(&h); }
  ~State() { pmf_h264_nal_state_reset(&h); }
  State(const State &) = delete;
  State &operator=(const State &) = delete;
};

// Decodes a whole parameter-set or SEI unit (header byte included).
gboolean decode(PmfH264NalState *h, const Bytes &nal) {
  // The reader starts after the header byte, whose type picks the decoder: 0x67 gives type 7, an
  // SPS. Any type other than SPS, PPS or SEI is taken as a slice, so callers must not pass, say,
  // an access unit delimiter.
  PmfNalBs bs;
  pmf_nal_bs_init(&bs, nal.data() + 1, guint(nal.size() - 1));
  switch (PMF_H264_NAL_TYPE(nal[0])) {
    case NAL_SPS:
      return pmf_nal_decode_sps(h, &bs);
    case NAL_PPS:
      return pmf_nal_decode_pps(h, &bs);
    case NAL_SEI:
      return pmf_nal_decode_sei(h, &bs);
    default:
      return pmf_nal_decode_slice_header(h, &bs);
  }
}

// The count is of payload bytes, after the reader has dropped the 03 bytes, so it is smaller than
// the input size when there are any.
Bytes read_bytes(const Bytes &in, unsigned count) {
  PmfNalBs bs;
  pmf_nal_bs_init(&bs, in.data(), guint(in.size()));
  Bytes out;
  for (unsigned i = 0; i < count; i++)
    out.push_back(std::uint8_t(pmf_nal_bs_read(&bs, 8)));
  return out;
}

TEST(NalBitReader, DropsEmulationPreventionBytesOnly) {
  EXPECT_EQ(read_bytes({0, 0, 3, 1}, 3), (Bytes{0, 0, 1}));
  EXPECT_EQ(read_bytes({0, 0, 3, 3}, 3), (Bytes{0, 0, 3}));
  // The first 03 has no zeros before it and stays. The other two each follow 00 00 and go, which
  // leaves six of the eight bytes.
  EXPECT_EQ(read_bytes({3, 0, 0, 3, 0, 0, 3, 2}, 6), (Bytes{3, 0, 0, 0, 0, 2}));
  // The cache starts as all ones: a leading 03 is payload.
  EXPECT_EQ(read_bytes({3, 7}, 2), (Bytes{3, 7}));
}

TEST(NalBitReader, ReadsAcrossBytesAndStopsAtTheEnd) {
  const Bytes data{0xab, 0xcd, 0xef, 0x12, 0x34};
  PmfNalBs bs;
  pmf_nal_bs_init(&bs, data.data(), guint(data.size()));
  EXPECT_EQ(pmf_nal_bs_read(&bs, 0), 0u);
  EXPECT_EQ(pmf_nal_bs_read(&bs, 4), 0xau);
  // Starting in the middle of a byte, 32 bits touch five bytes: the low half of 0xab, then cd, ef,
  // 12 and the high half of 0x34.
  EXPECT_EQ(pmf_nal_bs_read(&bs, 32), 0xbcdef123u);
  EXPECT_FALSE(pmf_nal_bs_eos(&bs));
  // 4 bits left: a read of 8 gives them and ends the reader.
  EXPECT_EQ(pmf_nal_bs_read(&bs, 8), 0x4u);
  EXPECT_TRUE(pmf_nal_bs_eos(&bs));
  // Reads past the end give 0 rather than stale bits, for fixed-width and Exp-Golomb reads alike.
  EXPECT_EQ(pmf_nal_bs_read(&bs, 8), 0u);
  EXPECT_EQ(pmf_nal_bs_read_ue(&bs), 0);
}

TEST(NalBitReader, ExpGolombRoundTripsAndRefusesOverlongCodes) {
  BitWriter w;
  // 0xfffffffe is the largest value with 31 leading zeros: value + 1 is 0xffffffff, which still
  // fits in 32 bits.
  const std::uint32_t ue_values[] = {0, 1, 2, 3, 7, 254, 65535, 0x7fffffff, 0xfffffffe};
  // Positive v is coded as 2v - 1 and the rest as -2v, so -G_MAXINT32 becomes 0xfffffffe, the top
  // of the unsigned range above. G_MININT32 would need 32 leading zeros and so has no accepted
  // code.
  const std::int32_t se_values[] = {0, 1, -1, 2, -2, 1000, -1000, G_MAXINT32, -G_MAXINT32};
  for (std::uint32_t v : ue_values)
    w.ue(v);
  for (std::int32_t v : se_values)
    w.se(v);
  w.trailing();
  PmfNalBs bs;
  pmf_nal_bs_init(&bs, w.bytes().data(), guint(w.bytes().size()));
  // Values must be read in the order they were written, since nothing in the bits separates one
  // code from the next.
  for (std::uint32_t v : ue_values) {
    EXPECT_EQ(guint32(pmf_nal_bs_read_ue(&bs)), v);
  }
  for (std::int32_t v : se_values) {
    EXPECT_EQ(pmf_nal_bs_read_se(&bs), v);
  }
  // The longest accepted codes must not set the flag, which the overlong code below does set.
  EXPECT_FALSE(bs.broken);

  // 32 leading zeros: no 32-bit value has that code.
  const Bytes overlong{0, 0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0xff};
  pmf_nal_bs_init(&bs, overlong.data(), guint(overlong.size()));
  EXPECT_EQ(pmf_nal_bs_read_ue(&bs), 0);
  EXPECT_TRUE(bs.broken);
}

TEST(SliceTypes, ClassesCoverZeroToNine) {
  // Types 5 to 9 repeat 0 to 4. SP (3) counts as P and SI (4) as I, hence PBIPI twice.
  const char *expected = "PBIPIPBIPI";
  for (guint t = 0; t < 10; t++) {
    char c = pmf_h264_slice_type_is_p(t)   ? 'P'
             : pmf_h264_slice_type_is_b(t) ? 'B'
             : pmf_h264_slice_type_is_i(t) ? 'I'
                                           : '-';
    EXPECT_EQ(c, expected[t]) << t;
  }
  EXPECT_FALSE(pmf_h264_slice_type_is_p(10) || pmf_h264_slice_type_is_b(10) ||
               pmf_h264_slice_type_is_i(10));
}

TEST(SequenceParameterSet, SizeAfterCroppingForFramesAndFields) {
  struct Case {
    const char *name;
    SpsFields f;
    int width, height;
  };
  // Width is (119 + 1) * 16 = 1920 and height (67 + 1) * 16 = 1088. With 4:2:0 chroma a crop unit
  // in a frame-only stream is 2 lines, so crop_bottom 4 removes 8 and leaves 1080.
  SpsFields progressive;
  progressive.profile_idc = 100;
  progressive.width_mbs_minus1 = 119;
  progressive.height_map_units_minus1 = 67;
  progressive.crop = true;
  progressive.crop_bottom = 4;
  // With frame_mbs_only off, a map unit covers two macroblock rows and the vertical crop unit
  // doubles to 4 lines: 34 * 32 = 1088, less 2 * 4, is 1080 again.
  SpsFields interlaced = progressive;
  interlaced.frame_mbs_only = false;
  interlaced.height_map_units_minus1 = 33;
  interlaced.crop_bottom = 2;
  // The defaults give 20 * 16 = 320 by 15 * 16 = 240. Left and right crops add up to 3 units of 2
  // pixels, hence 320 - 6.
  SpsFields baseline;
  baseline.crop = true;
  baseline.crop_left = 1;
  baseline.crop_right = 2;
  const Case cases[] = {{"1080p", progressive, 1920, 1080},
                        {"1080i", interlaced, 1920, 1080},
                        {"baseline crop", baseline, 320 - 6, 240}};
  for (const Case &c : cases) {
    State s;
    ASSERT_TRUE(decode(&s.h, sps_nal(c.f))) << c.name;
    ASSERT_NE(s.h.sps, nullptr);
    EXPECT_EQ(s.h.sps->width, c.width) << c.name;
    EXPECT_EQ(s.h.sps->height, c.height) << c.name;
    EXPECT_EQ(s.h.sps->profile_idc, c.f.profile_idc);
    EXPECT_EQ(bool(s.h.sps->frame_mbs_only_flag), c.f.frame_mbs_only);
  }
}

TEST(SequenceParameterSet, RefusesHostileValues) {
  struct Case {
    const char *name;
    SpsFields f;
  };
  // Applies one change to an otherwise valid SPS, so a refusal can only come from the changed
  // fields.
  auto with = [](auto change) {
    SpsFields f;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"sps_id 32", with([](SpsFields &f) { f.sps_id = 32; })},
      {"log2_max_frame_num 13", with([](SpsFields &f) { f.log2_max_frame_num_minus4 = 13; })},
      {"crop beyond the picture", with([](SpsFields &f) {
         f.crop = true;
         // 200 units of 2 pixels are 400, more than the 320 pixel width.
         f.crop_right = 200;
       })},
      // 2^31 macroblocks wide: 32-bit arithmetic would wrap this to a small size.
      {"width overflow", with([](SpsFields &f) { f.width_mbs_minus1 = 0x7fffffffu; })},
      {"height overflow", with([](SpsFields &f) {
         // 2^28 map units, doubled for fields and times 16 lines, are 2^33, which is 0 in 32-bit
         // arithmetic.
         f.height_map_units_minus1 = 0x0fffffffu;
         f.frame_mbs_only = false;
       })},
      {"chroma format 4", with([](SpsFields &f) {
         // The writer emits chroma_format_idc for the high profiles only; with the default profile
         // 66 the bad value would never reach the decoder.
         f.profile_idc = 100;
         f.chroma_format_idc = 4;
       })},
  };
  for (const Case &c : cases) {
    State s;
    EXPECT_FALSE(decode(&s.h, sps_nal(c.f))) << c.name;
    // A refusal may or may not leave a current SPS. If it does, its width must be 0, so that no
    // size from a refused SPS can be used.
    if (s.h.sps) {
      EXPECT_EQ(s.h.sps->width, 0) << c.name;
    }
  }

  // An overlong Exp-Golomb code for the id fails the decode, and a refused id leaves the
  // current SPS as it was.
  State s;
  ASSERT_TRUE(decode(&s.h, sps_nal(SpsFields{})));
  PmfH264Sps *current = s.h.sps;
  // After profile, constraint and level, the id begins with 32 zero bits. nal_unit puts a 03 among
  // those zeros and the reader drops it again.
  EXPECT_FALSE(decode(&s.h, nal_unit(3, 7, {66, 0, 30, 0, 0, 0, 0, 0x80})));
  EXPECT_FALSE(decode(&s.h, sps_nal(with([](SpsFields &f) { f.sps_id = 40; }))));
  EXPECT_EQ(s.h.sps, current);
}

TEST(SequenceParameterSet, VuiTimingAndHrd) {
  SpsFields f;
  f.vui = true;
  f.timing = true;
  f.nal_hrd = true;
  // 15 and 7 differ from the writer's default of 23 and from each other, so swapped or skipped
  // length fields would show.
  f.cpb_removal_delay_length_minus1 = 15;
  f.dpb_output_delay_length_minus1 = 7;
  f.pic_struct_present = true;
  State s;
  ASSERT_TRUE(decode(&s.h, sps_nal(f)));
  const PmfH264Sps *sps = s.h.sps;
  EXPECT_TRUE(sps->timing_info_present_flag);
  EXPECT_EQ(sps->num_units_in_tick, 1001u);
  EXPECT_EQ(sps->time_scale, 60000u);
  EXPECT_TRUE(sps->fixed_frame_rate_flag);
  EXPECT_TRUE(sps->nal_hrd_parameters_present_flag);
  EXPECT_EQ(sps->initial_cpb_removal_delay_length_minus1, 23);
  EXPECT_EQ(sps->cpb_removal_delay_length_minus1, 15);
  EXPECT_EQ(sps->dpb_output_delay_length_minus1, 7);
  EXPECT_EQ(sps->time_offset_length_minus1, 24);
  EXPECT_TRUE(sps->pic_struct_present_flag);

  // time_scale 0 keeps the earlier timing and still reads the later fields in place.
  SpsFields zero = f;
  // The SPS id is 0 both times and the record is updated in place, so the pointer taken above sees
  // the second decode. A decoder that took over only num_units_in_tick would show 5 here.
  zero.time_scale = 0;
  zero.num_units_in_tick = 5;
  zero.pic_struct_present = false;
  ASSERT_TRUE(decode(&s.h, sps_nal(zero)));
  EXPECT_EQ(sps->num_units_in_tick, 1001u);
  EXPECT_EQ(sps->time_scale, 60000u);
  EXPECT_TRUE(sps->nal_hrd_parameters_present_flag);
  EXPECT_FALSE(sps->pic_struct_present_flag);
}

TEST(PictureParameterSetAndSlice, SliceFindsItsSpsThroughThePps) {
  State s;
  SpsFields f;
  f.sps_id = 3;
  // Fields must be allowed for the slice header to carry field_pic_flag, and the 2 below makes
  // frame_num 2 + 4 = 6 bits wide. The hand-written slice has to match both.
  f.frame_mbs_only = false;
  f.log2_max_frame_num_minus4 = 2;
  ASSERT_TRUE(decode(&s.h, sps_nal(f)));
  ASSERT_TRUE(decode(&s.h, pps_nal(7, 3)));
  EXPECT_EQ(s.h.pps->sps_id, 3);
  // The code has 18 leading zeros, so it stands for at least 2^18 - 1 = 262143.
  EXPECT_FALSE(decode(&s.h, nal_unit(3, 8, {0x00, 0x00, 0x20, 0x04})));  // pps_id 256+

  // first_mb 0, slice_type 7 (I), pps 7, frame_num 6 bits, field_pic_flag 1, bottom 0.
  BitWriter w;
  w.ue(0);
  w.ue(7);
  w.ue(7);
  w.bits(5, 6);
  w.bit(1);
  w.bit(0);
  w.trailing();
  ASSERT_TRUE(decode(&s.h, nal_unit(3, 5, w.bytes())));
  EXPECT_EQ(s.h.slice_type, 7);
  EXPECT_EQ(s.h.first_mb_in_slice, 0);
  EXPECT_TRUE(s.h.field_pic_flag);
  // The slice names only PPS 7; SPS 3 is found through that PPS's sps_id.
  EXPECT_EQ(s.h.sps->sps_id, 3);

  // A PPS naming SPS 40: the header ends after pic_parameter_set_id.
  ASSERT_TRUE(decode(&s.h, pps_nal(9, 40)));
  // The PPS itself decodes, since its SPS is looked up only when a slice uses it. The slice then
  // fails, but first_mb and slice_type have already been stored, while field_pic_flag keeps the
  // value from the previous slice.
  EXPECT_FALSE(decode(&s.h, slice_nal(1, 4, 5, 9)));
  EXPECT_EQ(s.h.slice_type, 5);
  EXPECT_EQ(s.h.first_mb_in_slice, 4);
  EXPECT_TRUE(s.h.field_pic_flag);
}

TEST(SupplementalEnhancement, BufferingPeriodAndPictureTiming) {
  State s;
  SpsFields f;
  f.vui = true;
  f.timing = true;
  f.nal_hrd = true;
  // Length 7 + 1 makes both picture timing delays 8 bits wide, so each fills one byte of the
  // payload used below.
  f.cpb_removal_delay_length_minus1 = 7;
  f.dpb_output_delay_length_minus1 = 7;
  f.pic_struct_present = true;
  ASSERT_TRUE(decode(&s.h, sps_nal(f)));

  // Buffering period: sps_id 0 (1), then 2 x 24 bits, padded.
  BitWriter bp;
  bp.ue(0);
  bp.bits(0x123456, 24);
  bp.bits(0x654321, 24);
  bp.align();
  EXPECT_TRUE(decode(&s.h, sei_nal(0, bp.bytes())));
  EXPECT_EQ(s.h.ts_trn_nb, 0u);
  EXPECT_TRUE(s.h.buffering_period_pending);
  // A later one leaves the base to the picture it comes with.
  s.h.buffering_period_pending = FALSE;
  s.h.ts_trn_nb = 2 * PMF_SECOND;
  s.h.dts = 5 * PMF_SECOND;
  EXPECT_TRUE(decode(&s.h, sei_nal(0, bp.bytes())));
  EXPECT_EQ(s.h.ts_trn_nb, 2 * PMF_SECOND);
  EXPECT_TRUE(s.h.buffering_period_pending);

  // Picture timing: cpb_removal_delay 8 bits, dpb_output_delay 8 bits, pic_struct 4 bits.
  EXPECT_TRUE(decode(&s.h, sei_nal(1, {42, 9, 0x30})));
  EXPECT_EQ(s.h.sei_cpb_removal_delay, 42u);
  EXPECT_EQ(s.h.sei_pic_struct, 3);

  // Type 255 + 1 = 256: not parsed, nothing changes.
  EXPECT_TRUE(decode(&s.h, sei_nal(256, {1, 2, 0x10})));
  EXPECT_EQ(s.h.sei_cpb_removal_delay, 42u);

  // Picture timing without any SPS.
  State empty;
  // The field widths come from the SPS, so without one the message cannot be read and pic_struct
  // keeps its initial value.
  EXPECT_FALSE(decode(&empty.h, sei_nal(1, {42, 9, 0x30})));
  EXPECT_EQ(empty.h.sei_pic_struct, PMF_H264_SEI_PIC_STRUCT_NONE);
}

TEST(CodecData, ReadStoresEveryEntryAndRefusesShortOrForeignData) {
  SpsFields f;
  f.sps_id = 1;
  const Bytes sps = sps_nal(f);
  const Bytes pps = pps_nal(2, 1);
  State s;
  guint nal_length_size = 0;
  GList *copies = NULL;
  const Bytes good = avcc({sps}, {pps}, 2);
  ASSERT_TRUE(pmf_h264_parse_read_codec_data(&s.h, good.data(), guint(good.size()),
                                             &nal_length_size, &copies));
  EXPECT_EQ(nal_length_size, 2u);
  ASSERT_NE(s.h.sps_nals[1], nullptr);
  ASSERT_NE(s.h.pps_nals[2], nullptr);
  // The stored unit has a 4-byte start code in place of the record's 2-byte length, hence size +
  // 4.
  EXPECT_EQ(PMF_BUFFER_SIZE(s.h.sps_nals[1]), sps.size() + 4);
  EXPECT_EQ(0, memcmp(PMF_BUFFER_DATA(s.h.sps_nals[1]), "\0\0\0\1", 4));
  EXPECT_EQ(0, memcmp(PMF_BUFFER_DATA(s.h.sps_nals[1]) + 4, sps.data(), sps.size()));
  // Entries are decoded as well as stored, each in the slot of its own id rather than its position
  // in the record.
  EXPECT_EQ(s.h.sps_buffers[1]->width, 320);
  EXPECT_EQ(s.h.pps_buffers[2]->sps_id, 1);
  // One buffer per SPS or PPS entry. The caller owns both the list and a reference to each buffer.
  EXPECT_EQ(g_list_length(copies), 2u);
  g_list_free_full(copies, [](gpointer b) { pmf_buffer_unref(PMF_BUFFER(b)); });

  // Written back, with 4-byte prefixes, it is the same record but for that field.
  PmfBuffer *written = pmf_h264_parse_make_codec_data(&s.h, 4);
  ASSERT_NE(written, nullptr);
  Bytes expected = avcc({sps}, {pps}, 4);
  ASSERT_EQ(PMF_BUFFER_SIZE(written), expected.size());
  EXPECT_EQ(0, memcmp(PMF_BUFFER_DATA(written), expected.data(), expected.size()));
  pmf_buffer_unref(written);

  struct Case {
    const char *name;
    Bytes data;
  };
  // Byte 0 of the record is the version, the low 5 bits of byte 5 are the SPS count, and bytes 6
  // and 7 are the first SPS length. Each copy below breaks one of these.
  Bytes version2 = good;
  version2[0] = 2;
  Bytes two_sps_one_entry = good;
  two_sps_one_entry[5] = 0xe2;
  Bytes entry_too_long = good;
  entry_too_long[7] = 200;
  const Case refused[] = {{"6 bytes", Bytes(good.begin(), good.begin() + 6)},
                          {"version 2", version2},
                          {"two SPS, one entry", two_sps_one_entry},
                          {"entry past the end", entry_too_long},
                          {"no PPS count", avcc({sps}, {}, 4)}};
  for (const Case &c : refused) {
    State r;
    Bytes data = c.data;
    // With no PPS the record ends in a count byte of 0; dropping it leaves data that stops right
    // after the SPS.
    if (std::string(c.name) == "no PPS count")
      data.pop_back();
    EXPECT_FALSE(pmf_h264_parse_read_codec_data(&r.h, data.data(), guint(data.size()),
                                                &nal_length_size, NULL))
        << c.name;
  }
}

TEST(CodecData, WritesFromStoredUnitsWithinItsCounts) {
  State s;
  EXPECT_EQ(pmf_h264_parse_make_codec_data(&s.h, 4), nullptr);

  // One SPS of 10 bytes and one PPS of 8: 7 + 12 + 10 = 29 bytes.
  const Bytes sps{0x67, 77, 0x40, 31, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  const Bytes pps{0x68, 0xce, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  // These units go straight into their slots without being decoded, so the record has to be built
  // from the stored bytes alone. Their start codes are not counted in the 29 bytes, as each unit
  // gets a 2-byte length instead.
  s.h.sps_nals[0] = pmf_h264_parse_make_nal(sps.data(), guint(sps.size()));
  EXPECT_EQ(pmf_h264_parse_make_codec_data(&s.h, 4), nullptr);  // no PPS yet
  s.h.pps_nals[0] = pmf_h264_parse_make_nal(pps.data(), guint(pps.size()));
  PmfBuffer *cd = pmf_h264_parse_make_codec_data(&s.h, 4);
  ASSERT_NE(cd, nullptr);
  ASSERT_EQ(PMF_BUFFER_SIZE(cd), 29u);
  const guint8 *d = PMF_BUFFER_DATA(cd);
  EXPECT_EQ(d[1], 77);
  EXPECT_EQ(d[2], 0x40);
  EXPECT_EQ(d[3], 31);
  // 0xfc with the prefix size less one: 0xfc | 3. The next byte is 0xe0 with the SPS count: 0xe0 |
  // 1.
  EXPECT_EQ(d[4], 0xff);
  EXPECT_EQ(d[5], 0xe1);
  pmf_buffer_unref(cd);

  // All 32 SPS ids in use: the 5-bit count holds 31, and the record says so consistently.
  for (guint i = 1; i < PMF_H264_MAX_SPS_COUNT; i++)
    s.h.sps_nals[i] = pmf_h264_parse_make_nal(sps.data(), guint(sps.size()));
  cd = pmf_h264_parse_make_codec_data(&s.h, 4);
  ASSERT_NE(cd, nullptr);
  // A count of 32 does not fit in 5 bits: 0xe0 | 32 is still 0xe0, which reads as no SPS at all.
  // The size must match 31 entries too: 7 + 372 + 10 = 389.
  EXPECT_EQ(PMF_BUFFER_DATA(cd)[5], 0xe0 | 31);
  EXPECT_EQ(PMF_BUFFER_SIZE(cd), 7u + 31 * 12 + 10);
  pmf_buffer_unref(cd);
}

TEST(StoredUnits, StoreUnderTheirIdsAndReplaceEarlierOnes) {
  State s;
  SpsFields f;
  f.sps_id = 5;
  // Both temporary units live until the end of the full expression, so the data pointer stays
  // valid during the call.
  EXPECT_EQ(pmf_h264_parse_store_nal(&s.h, sps_nal(f).data(), guint(sps_nal(f).size())), 5);
  f.level_idc = 40;
  const Bytes second = sps_nal(f);
  EXPECT_EQ(pmf_h264_parse_store_nal(&s.h, second.data(), guint(second.size())), 5);
  // Index 7 is level_idc: 4 start code bytes, then the header, profile and constraint bytes. 40
  // shows that the second unit replaced the first.
  EXPECT_EQ(PMF_BUFFER_DATA(s.h.sps_nals[5])[7], 40);
  const Bytes pps = pps_nal(200, 5);
  EXPECT_EQ(pmf_h264_parse_store_nal(&s.h, pps.data(), guint(pps.size())), 200);
  const Bytes slice = slice_nal(5, 0, 7);
  // A slice is not a parameter set and has no slot, so it gives -1, as does the SPS below, whose
  // id is past the last slot, 31.
  EXPECT_EQ(pmf_h264_parse_store_nal(&s.h, slice.data(), guint(slice.size())), -1);
  f.sps_id = 32;
  const Bytes refused = sps_nal(f);
  EXPECT_EQ(pmf_h264_parse_store_nal(&s.h, refused.data(), guint(refused.size())), -1);
}

TEST(StartCodes, FoundAtAnyAlignment) {
  const Bytes data{9, 0, 0, 1, 0x67, 0, 0, 0, 1, 0x68, 0, 0};
  EXPECT_EQ(pmf_h264_find_start_code(data.data(), data.size(), 0), 1);
  // The code at 5 has four bytes, but the search reports its last three, 00 00 01, so the result
  // is 6 and the extra zero stays in front.
  EXPECT_EQ(pmf_h264_find_start_code(data.data(), data.size(), 2), 6);
  // Starting at 7 leaves only one zero before the 01, and the two zeros at the end have no 01
  // after them.
  EXPECT_EQ(pmf_h264_find_start_code(data.data(), data.size(), 7), -1);
  EXPECT_EQ(pmf_h264_find_start_code(data.data(), 2, 0), -1);
}

}  // namespace
}  // namespace pmf::h264parse::test
