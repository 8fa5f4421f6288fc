// Virtual frames and their stages: the 8-line cache window, rendering, crop and edge extension,
// unpacking and packing of every packed layout, resampling and 2:1 reductions, chroma layout
// changes and colour matrices, each against values computed here from the filters' rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>

#include "tests/plugins-teskor/ext/cog/cog_fixture.h"
#include "tests/support/pmf_test_log.h"

namespace pmf::cog::test {
namespace {

// A virtual source whose sample at (x, line) is line * 7 + x (mod 256), counting its renders.
std::map<std::pair<int, int>, int> render_counts;

// Writes four samples whatever the frame's width, so it suits only frames 4 samples wide. The
// count is keyed by component and line, which lets a test tell a cached line from one rendered a
// second time.
void counting_render(CogFrame *, void *dest, int component, int i) {
  render_counts[{component, i}]++;
  auto *d = static_cast<std::uint8_t *>(dest);
  for (int x = 0; x < 4; x++)
    d[x] = static_cast<std::uint8_t>(i * 7 + x);
}

TEST(CogVirtFrameCache, WindowRendersEachLineOnceAndWarnsWhenLeft) {
  // The map is shared by the whole file, so counts left from an earlier run in the same process
  // would break the exact values expected below.
  render_counts.clear();
  FramePtr vf(cog_frame_new_virtual(nullptr, COG_FRAME_FORMAT_U8_444, 4, 32));
  vf->render_line = counting_render;
  for (int i = 0; i <= 20; i++) {
    EXPECT_EQ(vline_of(vf.get(), 0, i)[1], (i * 7 + 1) & 255);
  }
  // The first loop already fetched these lines once. Reading the map, not the frame, keeps this
  // check from moving the window.
  for (int i = 0; i <= 20; i++) {
    EXPECT_EQ((render_counts[{0, i}]), 1) << i;
  }
  EXPECT_EQ(vline_of(vf.get(), 0, 14)[0], 98);
  EXPECT_EQ((render_counts[{0, 14}]), 1);
  {
    pmf::test::ExpectLog warning(G_LOG_LEVEL_WARNING, "cache failure: 5 outside [13,20]");
    EXPECT_EQ(vline_of(vf.get(), 0, 5)[0], 35);
  }
  EXPECT_EQ((render_counts[{0, 5}]), 2);
  // A new component pass starts at line 0 without a warning.
  EXPECT_EQ(vline_of(vf.get(), 1, 0)[0], 0);
  EXPECT_EQ(vline_of(vf.get(), 0, 0)[0], 0);
  // The frame is 32 lines high, so 32 is the first index past the end and -1 the last one before
  // the start. Both give a critical message and a null line.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(cog_virt_frame_get_line(vf.get(), 0, 32), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(cog_virt_frame_get_line(vf.get(), 0, -1), nullptr));
}

// The destination must have the source's width and at most its number of lines. A shorter
// destination is allowed and takes the first lines of the source.
TEST(CogVirtFrameRender, RefusesAnotherWidthOrMoreLines) {
  FramePtr src = planar_frame(COG_FRAME_FORMAT_U8_444, 4, 4, [](int, int, int) { return 9; });
  FramePtr wide = planar_frame(COG_FRAME_FORMAT_U8_444, 5, 4, [](int, int, int) { return 1; });
  PMF_EXPECT_CRITICAL(cog_virt_frame_render(src.get(), wide.get()));
  // The destination was filled with 1 and the source with 9, so a 1 here shows that the refused
  // render left this sample alone.
  EXPECT_EQ(line_of(wide.get(), 0, 0)[0], 1);
  FramePtr tall = planar_frame(COG_FRAME_FORMAT_U8_444, 4, 5, [](int, int, int) { return 1; });
  PMF_EXPECT_CRITICAL(cog_virt_frame_render(src.get(), tall.get()));
  FramePtr shorter = planar_frame(COG_FRAME_FORMAT_U8_444, 4, 2, [](int, int, int) { return 1; });
  cog_virt_frame_render(src.get(), shorter.get());
  EXPECT_EQ(line_of(shorter.get(), 2, 1), (std::vector<int>{9, 9, 9, 9}));
}

// Pins the rules at the edges of the two size-changing stages: an equal size gives back the source
// itself, a crop cannot grow a frame, and an extension cannot shrink one. The sample value 100 * c
// + 10 * y + x makes the component, line and position readable in each expected number.
TEST(CogVirtFrameSimple, CropAndEdgeExtension) {
  FramePtr src = planar_frame(COG_FRAME_FORMAT_U8_444, 3, 2,
                              [](int c, int x, int y) { return 100 * c + 10 * y + x; });
  // The constructor takes over the reference passed in. With an equal size it hands that same
  // reference back, so the unref below balances the ref made here.
  CogFrame *same = cog_virt_frame_new_crop(cog_frame_ref(src.get()), 3, 2);
  EXPECT_EQ(same, src.get());
  cog_frame_unref(same);
  PMF_EXPECT_CRITICAL(EXPECT_EQ(cog_virt_frame_new_crop(cog_frame_ref(src.get()), 4, 2), nullptr));
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(cog_virt_frame_new_edgeextend(cog_frame_ref(src.get()), 2, 2), nullptr));
  // Both refused calls were given a new reference. A count of 1 shows that they released it even
  // though they returned null.
  EXPECT_EQ(src->refcount, 1);

  FramePtr ext = realize(cog_virt_frame_new_edgeextend(cog_frame_ref(src.get()), 5, 4));
  EXPECT_EQ(line_of(ext.get(), 0, 0), (std::vector<int>{0, 1, 2, 2, 2}));
  EXPECT_EQ(line_of(ext.get(), 1, 2), (std::vector<int>{110, 111, 112, 112, 112}));
  EXPECT_EQ(line_of(ext.get(), 2, 3), (std::vector<int>{210, 211, 212, 212, 212}));

  FramePtr crop = realize(cog_virt_frame_new_crop(cog_frame_ref(ext.get()), 2, 3));
  EXPECT_EQ(line_of(crop.get(), 0, 2), (std::vector<int>{10, 11}));

  // Depth round trip: 8-bit samples through signed 16 bits and back.
  FramePtr round = realize(
      cog_virt_frame_new_convert_u8(cog_virt_frame_new_convert_s16(cog_frame_ref(src.get()))));
  // Samples such as 210 lie above the signed 8-bit range, so they would change if either
  // conversion treated the bytes as signed.
  EXPECT_EQ(round->format, COG_FRAME_FORMAT_U8_444);
  EXPECT_EQ(line_of(round.get(), 2, 1), (std::vector<int>{210, 211, 212}));
}

// --- pack and unpack ---

std::vector<std::uint8_t> bytes_of(CogFrame *frame, int line, int count) {
  // Reads raw bytes of component 0, which holds the whole picture in a packed layout. Nothing
  // checks count against the stride or the height, so the caller must keep it within the line's
  // memory.
  const auto *p = static_cast<std::uint8_t *>(frame->components[0].data) +
                  static_cast<size_t>(line) * frame->components[0].stride;
  return std::vector<std::uint8_t>(p, p + count);
}

// Two pixels share one chroma pair in 4 bytes, so width 5 needs three groups, or 12 bytes. The
// last group has one real luma sample, 14, and the packers repeat it in the second luma place.
TEST(CogPack, YuyvUyvyAndV216AtOddWidthWriteTheLastMacropixel) {
  FramePtr planes = planar_frame(COG_FRAME_FORMAT_U8_422, 5, 1, [](int c, int x, int) {
    return c == 0 ? 10 + x : (c == 1 ? 100 + x : 200 + x);
  });
  // The fill value 0xee appears nowhere in the expected bytes, so a byte that the packer skipped
  // would show up. The vector is declared before the frame that points into it and so outlives
  // that frame.
  std::vector<std::uint8_t> memory(64, 0xee);
  FramePtr yuyv(cog_frame_new_from_data_YUY2(memory.data(), 5, 1));
  cog_frame_convert(yuyv.get(), planes.get());
  EXPECT_EQ(bytes_of(yuyv.get(), 0, 12),
            (std::vector<std::uint8_t>{10, 100, 11, 200, 12, 101, 13, 201, 14, 102, 14, 202}));

  std::vector<std::uint8_t> memory2(64, 0xee);
  FramePtr uyvy(cog_frame_new_from_data_UYVY(memory2.data(), 5, 1));
  cog_frame_convert(uyvy.get(), planes.get());
  EXPECT_EQ(bytes_of(uyvy.get(), 0, 12),
            (std::vector<std::uint8_t>{100, 10, 200, 11, 101, 12, 201, 13, 102, 14, 202, 14}));

  // Unpacking width 5 gives five luma and (5 + 1) / 2 chroma samples.
  FramePtr unpacked = realize(cog_virt_frame_new_unpack(cog_frame_ref(yuyv.get())));
  EXPECT_EQ(line_of(unpacked.get(), 0, 0), (std::vector<int>{10, 11, 12, 13, 14}));
  EXPECT_EQ(line_of(unpacked.get(), 1, 0), (std::vector<int>{100, 101, 102}));
  FramePtr from_uyvy = realize(cog_virt_frame_new_unpack(cog_frame_ref(uyvy.get())));
  EXPECT_EQ(line_of(from_uyvy.get(), 2, 0), (std::vector<int>{200, 201, 202}));
  EXPECT_EQ(line_of(from_uyvy.get(), 0, 0), (std::vector<int>{10, 11, 12, 13, 14}));

  // In this layout a sample takes 16 bits, and the 8-bit value is written to both bytes: 100
  // becomes the pair 100, 100. The line is thus 24 bytes long, with the last luma repeated as in
  // the 8-bit layouts.
  FramePtr v216 = realize(cog_virt_frame_new_pack_v216(cog_frame_ref(planes.get())));
  EXPECT_EQ(bytes_of(v216.get(), 0, 24),
            (std::vector<std::uint8_t>{100, 100, 10, 10, 200, 200, 11, 11, 101, 101, 12, 12,
                                       201, 201, 13, 13, 102, 102, 14, 14, 202, 202, 14, 14}));
}

// The low bytes 0x34, 0x01, 0x78 and 0x02 differ from the high ones, so reading the wrong half of
// a word would give other samples. Width 2 makes one group: two luma samples and one of each
// chroma.
TEST(CogUnpack, V216TakesTheHighByte) {
  std::vector<std::uint8_t> memory(16);
  const std::uint16_t words[4] = {0x1234, 0xab01, 0x5678, 0xcd02};  // U Y0 V Y1
  for (int k = 0; k < 4; k++) {
    // The words are stored low byte first by hand, so the test does not depend on the byte order
    // of the machine it runs on.
    memory[2 * k] = words[k] & 0xff;
    memory[2 * k + 1] = words[k] >> 8;
  }
  FramePtr frame(cog_frame_new_from_data_v216(memory.data(), 2, 1));
  FramePtr out = realize(cog_virt_frame_new_unpack(cog_frame_ref(frame.get())));
  EXPECT_EQ(line_of(out.get(), 0, 0), (std::vector<int>{0xab, 0xcd}));
  EXPECT_EQ(line_of(out.get(), 1, 0), (std::vector<int>{0x12}));
  EXPECT_EQ(line_of(out.get(), 2, 0), (std::vector<int>{0x56}));
}

// Assembles the k-th 32-bit word, low byte first. The top byte is made unsigned before the shift,
// because a byte of 128 or more moved up by 24 bits does not fit a signed int.
std::uint32_t word_at(const std::vector<std::uint8_t> &m, int k) {
  return m[4 * k] | (m[4 * k + 1] << 8) | (m[4 * k + 2] << 16) |
         (std::uint32_t(m[4 * k + 3]) << 24);
}

// Six pixels fill one group of four 32-bit words, so width 7 takes one full group and a second
// that holds a single pixel. The words are compared with fields built here, and then the line is
// unpacked to show that nothing is lost.
TEST(CogPack, V210GroupsTenBitFieldsAndPartialGroups) {
  FramePtr planes = planar_frame(COG_FRAME_FORMAT_U8_422, 7, 1, [](int c, int x, int) {
    return c == 0 ? (x == 0 ? 255 : 128 + x) : (c == 1 ? 60 + x : 90 + x);
  });
  // Two groups take 32 bytes. The rest of the buffer keeps 0xee, which the check of memory[32]
  // uses to catch a write past the second group.
  std::vector<std::uint8_t> memory(128, 0xee);
  FramePtr v210(cog_frame_new_from_data_v210(memory.data(), 7, 1));
  FramePtr packed(cog_virt_frame_new_pack_v210(cog_frame_ref(planes.get())));
  cog_virt_frame_render(packed.get(), v210.get());
  // Widens 8 bits to 10 by repeating the top two bits at the bottom, so that the full range maps
  // to the full range. For 255 this gives 1020 | 3 = 1023 and for 128 it gives 512 | 2 = 514.
  auto ten = [](int s) { return std::uint32_t((s << 2) | (s >> 6)); };
  EXPECT_EQ(ten(255), 1023u);
  EXPECT_EQ(ten(128), 514u);
  // Group 0: Cb0 Y0 Cr0 | Y1 Cb1 Y2 | Cr1 Y3 Cb2 | Y4 Cr2 Y5.
  EXPECT_EQ(word_at(memory, 0), ten(60) | (1023u << 10) | (ten(90) << 20));
  // Word 2 of the group is not compared directly. Its samples, Cr1 = 91, Y3 = 131 and Cb2 = 62,
  // are covered by the unpacking check at the end of the test.
  EXPECT_EQ(word_at(memory, 1), ten(129) | (ten(61) << 10) | (ten(130) << 20));
  EXPECT_EQ(word_at(memory, 3), ten(132) | (ten(92) << 10) | (ten(133) << 20));
  // Group 1 holds luma 6 and chroma 0 of the group (sample 3 of the line), zeros elsewhere.
  EXPECT_EQ(word_at(memory, 4), ten(63) | (ten(134) << 10) | (ten(93) << 20));
  EXPECT_EQ(word_at(memory, 5), 0u);
  EXPECT_EQ(word_at(memory, 6), 0u);
  EXPECT_EQ(word_at(memory, 7), 0u);
  EXPECT_EQ(memory[32], 0xee);

  // Dropping the two low bits of a 10-bit field undoes the widening, so the original 8-bit samples
  // come back exactly, including those of the partial group.
  FramePtr back = realize(cog_virt_frame_new_unpack(cog_frame_ref(v210.get())));
  EXPECT_EQ(line_of(back.get(), 0, 0), (std::vector<int>{255, 129, 130, 131, 132, 133, 134}));
  EXPECT_EQ(line_of(back.get(), 1, 0), (std::vector<int>{60, 61, 62, 63}));
  EXPECT_EQ(line_of(back.get(), 2, 0), (std::vector<int>{90, 91, 92, 93}));
}

// One packed 4-byte layout: wrap lays a frame over the caller's memory, and pack builds the stage
// that turns three planes into that layout. The two must name the same layout, or the render into
// the wrapped frame would not match.
struct RgbCase {
  const char *name;
  CogFrame *(*wrap)(void *, int, int);
  CogFrame *(*pack)(CogFrame *);
  std::uint8_t bytes[4];  // of the pixel R = 1, G = 2, B = 3
};

// The fourth byte is expected to be 255 in both the x and the alpha variants, as the planar source
// has no alpha to pass on. The AYUV row reads the three components as Y, U and V.
const RgbCase kRgbCases[] = {
    {"RGBx", cog_frame_new_from_data_RGBx, cog_virt_frame_new_pack_RGBx, {1, 2, 3, 255}},
    {"RGBA", cog_frame_new_from_data_RGBA, cog_virt_frame_new_pack_RGBA, {1, 2, 3, 255}},
    {"BGRx", cog_frame_new_from_data_BGRx, cog_virt_frame_new_pack_BGRx, {3, 2, 1, 255}},
    {"BGRA", cog_frame_new_from_data_BGRA, cog_virt_frame_new_pack_BGRA, {3, 2, 1, 255}},
    {"xRGB", cog_frame_new_from_data_xRGB, cog_virt_frame_new_pack_xRGB, {255, 1, 2, 3}},
    {"ARGB", cog_frame_new_from_data_ARGB, cog_virt_frame_new_pack_ARGB, {255, 1, 2, 3}},
    {"xBGR", cog_frame_new_from_data_xBGR, cog_virt_frame_new_pack_xBGR, {255, 3, 2, 1}},
    {"ABGR", cog_frame_new_from_data_ABGR, cog_virt_frame_new_pack_ABGR, {255, 3, 2, 1}},
    {"AYUV", cog_frame_new_from_data_AYUV, cog_virt_frame_new_pack_AYUV, {255, 1, 2, 3}},
};

class RgbOrders : public ::testing::TestWithParam<RgbCase> {};

TEST_P(RgbOrders, PackWritesTheOrderAndUnpackReadsItBack) {
  const RgbCase &rc = GetParam();
  FramePtr planes = planar_frame(COG_FRAME_FORMAT_U8_444, 3, 2,
                                 [](int c, int x, int y) { return 1 + c + 10 * x + 50 * y; });
  // Exactly 3 * 2 pixels of 4 bytes, with no room after the second line.
  std::vector<std::uint8_t> memory(24, 0);
  FramePtr packed(rc.wrap(memory.data(), 3, 2));
  FramePtr chain(rc.pack(cog_frame_ref(planes.get())));
  cog_virt_frame_render(chain.get(), packed.get());
  EXPECT_EQ(std::vector<std::uint8_t>(memory.begin(), memory.begin() + 4),
            std::vector<std::uint8_t>(rc.bytes, rc.bytes + 4));
  // The filler or alpha byte is dropped on unpacking: (R, G, B) or (Y, U, V) come back.
  FramePtr back = realize(cog_virt_frame_new_unpack(cog_frame_ref(packed.get())));
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(line_of(back.get(), c, 1), line_of(planes.get(), c, 1));
  }
}

// The case name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits and underscores. The same holds for the colour matrix table further down.
INSTANTIATE_TEST_SUITE_P(Formats, RgbOrders, ::testing::ValuesIn(kRgbCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// Chains an unpack and a pack without storing planes in between. The source alpha bytes 9 and 8 do
// not survive: the packer writes 255 in their place.
TEST(CogPack, ArgbUnpackThenRgbaPackMovesTheBytes) {
  std::vector<std::uint8_t> argb = {9, 1, 2, 3, 8, 4, 5, 6};
  FramePtr src(cog_frame_new_from_data_ARGB(argb.data(), 2, 1));
  std::vector<std::uint8_t> rgba(8, 0);
  FramePtr dest(cog_frame_new_from_data_RGBA(rgba.data(), 2, 1));
  // Each stage takes over the reference to the one inside it, so holding the outermost stage is
  // enough to release the whole chain.
  FramePtr chain(cog_virt_frame_new_pack_RGBA(cog_virt_frame_new_unpack(cog_frame_ref(src.get()))));
  cog_virt_frame_render(chain.get(), dest.get());
  EXPECT_EQ(rgba, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));

  std::vector<std::uint8_t> rgb(8, 0);
  FramePtr rgb_frame(cog_frame_new_from_data_RGB(rgb.data(), 2, 1));
  // The 3-byte layout works in one direction here: it can be packed to, as shown below, but
  // unpacking it is refused with a null result.
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(cog_virt_frame_new_unpack(cog_frame_ref(rgb_frame.get())), nullptr));
  FramePtr packed_rgb =
      realize(cog_virt_frame_new_pack_RGB(cog_virt_frame_new_unpack(cog_frame_ref(src.get()))));
  EXPECT_EQ(bytes_of(packed_rgb.get(), 0, 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

// --- resampling ---

// A one-line 8-bit planar frame over memory of exactly the line's size, so that a read past the
// last sample is caught by the address sanitizer.
struct ExactLine {
  // The frame points into this vector. Members are destroyed in reverse order, so declaring the
  // vector first keeps the samples alive until the frame is gone.
  std::vector<std::uint8_t> memory;
  FramePtr frame;
  explicit ExactLine(std::vector<std::uint8_t> samples) : memory(std::move(samples)) {
    frame.reset(cog_frame_new());
    frame->format = COG_FRAME_FORMAT_U8_444;
    frame->width = static_cast<int>(memory.size());
    frame->height = 1;
    // The three components share the one line of samples, so a stage may process the whole frame
    // although the memory holds a single line.
    for (auto &comp : frame->components) {
      comp.format = COG_FRAME_FORMAT_U8_444;
      comp.data = memory.data();
      comp.stride = frame->width;
      comp.width = frame->width;
      comp.height = 1;
    }
  }
};

int clampi(int v, int lo, int hi) {
  return std::min(std::max(v, lo), hi);
}

std::vector<int> reference_horiz(const std::vector<std::uint8_t> &s, int width, int taps) {
  const int sw = static_cast<int>(s.size());
  const std::int64_t step = std::int64_t(sw) * 65536 / width;
  std::vector<int> out;
  for (int j = 0; j < width; j++) {
    const std::int64_t acc = j * step;
    const int x = int(acc >> 16), f = int((acc >> 8) & 255);
    // Positions outside the line read its first or last sample, which is how the filters treat
    // both ends.
    auto at = [&](int k) { return int(s[clampi(k, 0, sw - 1)]); };
    if (taps == 1) {
      out.push_back(at(x));
    } else if (taps == 2) {
      // The weights add up to 256 and the shift truncates without rounding, so the library's
      // result has to truncate too.
      out.push_back((at(x) * (256 - f) + at(x + 1) * f) >> 8);
    } else {
      // The row for fraction f covers one sample before the position and two after it. The sum
      // starts at 32, half of the divisor 64, to round; negative weights can push the result out
      // of the byte range, hence the clamp.
      const gint8 *t = cog_resample_table_4tap[f];
      int sum = 32;
      for (int k = 0; k < 4; k++)
        sum += t[k] * at(x - 1 + k);
      out.push_back(clampi(sum >> 6, 0, 255));
    }
  }
  return out;
}

TEST(CogResample, HorizontalTapsMatchTheRuleAndStayInsideTheLine) {
  const std::vector<std::uint8_t> four = {10, 200, 40, 90};
  for (int taps : {1, 2, 4}) {
    // The widths cover an exact doubling, a reduction, an uneven enlargement and a single output
    // sample.
    for (int width : {8, 3, 37, 1}) {
      SCOPED_TRACE(testing::Message() << taps << " taps to " << width);
      ExactLine line(four);
      FramePtr out =
          realize(cog_virt_frame_new_horiz_resample(cog_frame_ref(line.frame.get()), width, taps));
      EXPECT_EQ(line_of(out.get(), 0, 0), reference_horiz(four, width, taps));
    }
  }
  // 4 -> 8 with 4 taps: step 32768; output 0 is the first sample (row 0), output 1 uses row 128
  // over positions 0 (clamped from -1), 0, 1, 2.
  ExactLine line(four);
  CogFrame *stage = cog_virt_frame_new_horiz_resample(cog_frame_ref(line.frame.get()), 8, 4);
  // param1 holds the 16-bit fixed-point step, 4 * 65536 / 8 = 32768, or half a source sample per
  // output.
  EXPECT_EQ(stage->param1, 32768);
  FramePtr out = realize(stage);
  EXPECT_EQ(line_of(out.get(), 0, 0)[0], 10);
  // The sum is -80 + 400 + 8000 - 320 + 32 = 8032, and 8032 >> 6 = 125.
  EXPECT_EQ(line_of(out.get(), 0, 0)[1],
            clampi((-8 * 10 + 40 * 10 + 40 * 200 - 8 * 40 + 32) >> 6, 0, 255));
  // A large upscale ends on the last sample repeated.
  ExactLine line2({0, 255});
  FramePtr wide =
      realize(cog_virt_frame_new_horiz_resample(cog_frame_ref(line2.frame.get()), 1000, 2));
  // The step truncates to 131, so output 999 sits at 130869: sample 1 with f = 255. The second tap
  // would read sample 2, which does not exist, and takes sample 1 again.
  EXPECT_EQ(line_of(wide.get(), 0, 0).back(), 255);
}

// Halving 40000 samples gives a step of 131072, and from output 16384 on the position reaches
// 2^31, more than a signed 32-bit value can hold. A wrapped position would pick samples from the
// wrong place.
TEST(CogResample, WideLinesComputePositionsIn64Bits) {
  std::vector<std::uint8_t> samples(40000);
  for (size_t k = 0; k < samples.size(); k++)
    samples[k] = static_cast<std::uint8_t>(k * 13);
  for (int taps : {1, 2}) {
    ExactLine line(samples);
    CogFrame *stage =
        cog_virt_frame_new_horiz_resample(cog_frame_ref(line.frame.get()), 20000, taps);
    EXPECT_EQ(stage->param1, 131072);
    FramePtr out = realize(stage);
    EXPECT_EQ(line_of(out.get(), 0, 0), reference_horiz(samples, 20000, taps));
  }
}

// Vertical positions carry 8 fraction bits, against 16 in the horizontal stage, so 3 lines to 6
// give a step of 3 * 256 / 6 = 128.
TEST(CogResample, VerticalTaps) {
  // 3 lines to 6 with 2 taps: step 128, even lines copies, odd ones equal blends.
  FramePtr src =
      planar_frame(COG_FRAME_FORMAT_U8_444, 2, 3, [](int, int x, int y) { return 100 * y + x; });
  CogFrame *stage = cog_virt_frame_new_vert_resample(cog_frame_ref(src.get()), 6, 2);
  EXPECT_EQ(stage->param1, 128);
  FramePtr out = realize(stage);
  const std::vector<std::vector<int>> expect = {{0, 1},     {50, 51},   {100, 101},
                                                {150, 151}, {200, 201}, {200, 201}};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(line_of(out.get(), 0, i), expect[i]) << i;
  }

  // 4 taps over 20 lines to 7: each line the table's row over clamped lines.
  FramePtr tall = planar_frame(COG_FRAME_FORMAT_U8_444, 3, 20,
                               [](int c, int x, int y) { return (y * 37 + x * 11 + c * 5) % 256; });
  FramePtr four = realize(cog_virt_frame_new_vert_resample(cog_frame_ref(tall.get()), 7, 4));
  const std::int64_t step = 20 * 256 / 7;
  for (int i = 0; i < 7; i++) {
    const int b = int((i * step) >> 8), f = int((i * step) & 255);
    for (int x = 0; x < 3; x++) {
      int sum = 32;
      for (int k = 0; k < 4; k++)
        sum += cog_resample_table_4tap[f][k] * line_of(tall.get(), 1, clampi(b - 1 + k, 0, 19))[x];
      EXPECT_EQ(line_of(four.get(), 1, i)[x], clampi(sum >> 6, 0, 255)) << i << " " << x;
    }
  }
}

// Halving 7 samples gives 3, as the odd one is dropped from the count. Three taps centre the
// filter on sample 2 * l; the larger counts centre it between 2 * l and 2 * l + 1.
TEST(CogDownsample, HorizontalReductions) {
  const std::vector<std::uint8_t> seven = {10, 250, 30, 0, 90, 120, 255};
  ExactLine line(seven);
  FramePtr cosite =
      realize(cog_virt_frame_new_horiz_downsample(cog_frame_ref(line.frame.get()), 3));
  ASSERT_EQ(cosite->width, 3);
  auto at = [&](int k) { return int(seven[clampi(k, 0, 6)]); };
  // The first output has no left neighbour, so sample 0 takes that weight too: (30 + 250 + 2) >> 2
  // = 70.
  std::vector<int> expect = {(3 * at(0) + at(1) + 2) >> 2};
  for (int l = 1; l < 3; l++)
    expect.push_back((at(2 * l - 1) + 2 * at(2 * l) + at(2 * l + 1) + 2) >> 2);
  EXPECT_EQ(line_of(cosite.get(), 0, 0), expect);

  // Horizontally the counts 4, 6, 8 and 10 are expected to give the same 4-tap result, unlike the
  // vertical stage, where each count has its own weights.
  for (int taps : {4, 6, 8, 10}) {
    FramePtr half =
        realize(cog_virt_frame_new_horiz_downsample(cog_frame_ref(line.frame.get()), taps));
    std::vector<int> e;
    for (int l = 0; l < 3; l++)
      e.push_back(clampi(
          (6 * at(2 * l - 1) + 26 * at(2 * l) + 26 * at(2 * l + 1) + 6 * at(2 * l + 2) + 32) >> 6,
          0, 255));
    EXPECT_EQ(line_of(half.get(), 0, 0), e) << taps;
  }
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(cog_virt_frame_new_horiz_downsample(cog_frame_ref(line.frame.get()), 5), nullptr));
  EXPECT_EQ(line.frame->refcount, 1);

  // Even widths through the kernel, which must not read past the line either.
  const std::vector<std::uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 200};
  ExactLine line8(eight);
  FramePtr c8 = realize(cog_virt_frame_new_horiz_downsample(cog_frame_ref(line8.frame.get()), 3));
  EXPECT_EQ(line_of(c8.get(), 0, 0),
            (std::vector<int>{(3 + 2 + 2) >> 2, (2 + 6 + 4 + 2) >> 2, (4 + 10 + 6 + 2) >> 2,
                              (6 + 14 + 200 + 2) >> 2}));
}

// Rows for 4, 6, 8 and 10 taps, found with (taps - 4) / 2. Each row is symmetric and adds up to
// 64, which matches the rounding by 32 and the shift by 6 and keeps a flat picture unchanged.
const int kHalfsiteTaps[][10] = {
    {6, 26, 26, 6},
    {-3, 8, 27, 27, 8, -3},
    {-2, -4, 9, 29, 29, 9, -4, -2},
    {1, -2, -5, 9, 29, 29, 9, -5, -2, 1},
};

TEST(CogDownsample, VerticalReductionsAllTapCounts) {
  FramePtr src = planar_frame(COG_FRAME_FORMAT_U8_420, 4, 30, [](int c, int x, int y) {
    return (y * y * 5 + x * 40 + c * 17) % 256;
  });
  // Clamps to the height of the component, not of the frame, because the chroma planes of this
  // layout have fewer lines than luma.
  auto at = [&](int c, int y, int x) {
    return line_of(src.get(), c, clampi(y, 0, src->components[c].height - 1))[x];
  };
  for (int taps : {2, 3, 4, 6, 8, 10}) {
    SCOPED_TRACE(taps);
    FramePtr out = realize(cog_virt_frame_new_vert_downsample(cog_frame_ref(src.get()), taps));
    ASSERT_EQ(out->height, 15);
    for (int c = 0; c < 3; c++) {
      for (int i = 0; i < out->components[c].height; i++) {
        for (int x = 0; x < out->components[c].width; x++) {
          int e;
          if (taps == 2) {
            e = (at(c, 2 * i, x) + at(c, 2 * i + 1, x) + 1) >> 1;
          } else if (taps == 3) {
            e = (at(c, 2 * i - 1, x) + 2 * at(c, 2 * i, x) + at(c, 2 * i + 1, x) + 2) >> 2;
          } else {
            const int *t = kHalfsiteTaps[(taps - 4) / 2];
            int sum = 32;
            for (int k = 0; k < taps; k++)
              sum += t[k] * at(c, 2 * i - (taps - 2) / 2 + k, x);
            e = clampi(sum >> 6, 0, 255);
          }
          ASSERT_EQ(line_of(out.get(), c, i)[x], e) << c << " " << i << " " << x;
        }
      }
    }
  }
  FramePtr one = planar_frame(COG_FRAME_FORMAT_U8_444, 4, 1, [](int, int, int) { return 0; });
  FramePtr none(cog_virt_frame_new_vert_downsample(cog_frame_ref(one.get()), 2));
  // Half of one line rounds down to none. The stage is still built, with height 0, and is not
  // rendered here.
  EXPECT_EQ(none->height, 0);
}

// --- chroma layout ---

TEST(CogSubsample, ChromaLayoutRules) {
  // The chroma value 10 + 10 * x + 40 * y moves by 10 per sample and 40 per line, so horizontal
  // and vertical blending can be told apart in the results.
  FramePtr f420 = planar_frame(COG_FRAME_FORMAT_U8_420, 4, 6, [](int c, int x, int y) {
    return c == 0 ? 1 : 10 + 10 * x + 40 * y;
  });
  CogFrame *same = cog_virt_frame_new_subsample(cog_frame_ref(f420.get()), COG_FRAME_FORMAT_U8_420,
                                                COG_CHROMA_SITE_MPEG2, 2);
  EXPECT_EQ(same, f420.get());
  cog_frame_unref(same);

  // The last argument chooses how chroma lines are doubled: 1 repeats a line and 2 blends odd
  // lines with the next chroma line.
  FramePtr rep = realize(cog_virt_frame_new_subsample(
      cog_frame_ref(f420.get()), COG_FRAME_FORMAT_U8_422, COG_CHROMA_SITE_MPEG2, 1));
  FramePtr avg = realize(cog_virt_frame_new_subsample(
      cog_frame_ref(f420.get()), COG_FRAME_FORMAT_U8_422, COG_CHROMA_SITE_MPEG2, 2));
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(line_of(rep.get(), 1, i), line_of(f420.get(), 1, i / 2)) << i;
    const int base = 10 + 40 * (i / 2) + ((i & 1) && i < 5 ? 20 : 0);
    EXPECT_EQ(line_of(avg.get(), 2, i), (std::vector<int>{base, base + 10})) << i;
  }

  // 4:2:0 -> 4:4:4 of chroma 10, 20 (width 4): JPEG 10 10 20 20, MPEG-2 10 15 20 20.
  FramePtr jpeg = realize(cog_virt_frame_new_subsample(
      cog_frame_ref(f420.get()), COG_FRAME_FORMAT_U8_444, COG_CHROMA_SITE_JPEG, 2));
  EXPECT_EQ(line_of(jpeg.get(), 1, 1), (std::vector<int>{10, 10, 20, 20}));
  FramePtr mpeg2 = realize(cog_virt_frame_new_subsample(
      cog_frame_ref(f420.get()), COG_FRAME_FORMAT_U8_444, COG_CHROMA_SITE_MPEG2, 2));
  EXPECT_EQ(line_of(mpeg2.get(), 2, 0), (std::vector<int>{10, 15, 20, 20}));
  EXPECT_EQ(line_of(mpeg2.get(), 1, 5), (std::vector<int>{90, 95, 100, 100}));

  // 4:4:4 -> 4:2:2 of 10, 20, 30, 40: 13, 30.
  FramePtr f444 = planar_frame(COG_FRAME_FORMAT_U8_444, 4, 2,
                               [](int, int x, int y) { return 10 + 10 * x + 40 * y; });
  FramePtr h422 = realize(cog_virt_frame_new_subsample(
      cog_frame_ref(f444.get()), COG_FRAME_FORMAT_U8_422, COG_CHROMA_SITE_MPEG2, 2));
  // The chroma sample sits on the even luma position: (3 * 10 + 20 + 2) >> 2 = 13 at the edge,
  // then (20 + 2 * 30 + 40 + 2) >> 2 = 30.
  EXPECT_EQ(line_of(h422.get(), 1, 0), (std::vector<int>{13, 30}));
  FramePtr j420 = realize(cog_virt_frame_new_subsample(
      cog_frame_ref(f444.get()), COG_FRAME_FORMAT_U8_420, COG_CHROMA_SITE_JPEG, 2));
  // JPEG siting takes the plain average of a 2x2 block, here 142 >> 2 = 35 and 222 >> 2 = 55.
  EXPECT_EQ(line_of(j420.get(), 1, 0),
            (std::vector<int>{(10 + 20 + 50 + 60 + 2) >> 2, (30 + 40 + 70 + 80 + 2) >> 2}));
  FramePtr m420 = realize(cog_virt_frame_new_subsample(
      cog_frame_ref(f444.get()), COG_FRAME_FORMAT_U8_420, COG_CHROMA_SITE_MPEG2, 2));
  // MPEG-2 siting weights three samples horizontally and averages two lines in one step, so
  // rounding happens once: 264 >> 3 = 33 and 404 >> 3 = 50.
  EXPECT_EQ(line_of(m420.get(), 2, 0),
            (std::vector<int>{(3 * 10 + 20 + 3 * 50 + 60 + 4) >> 3,
                              (20 + 2 * 30 + 40 + 60 + 2 * 70 + 80 + 4) >> 3}));

  FramePtr f422 = planar_frame(COG_FRAME_FORMAT_U8_422, 4, 4,
                               [](int, int x, int y) { return 10 * x + 40 * y; });
  FramePtr v420 = realize(cog_virt_frame_new_subsample(
      cog_frame_ref(f422.get()), COG_FRAME_FORMAT_U8_420, COG_CHROMA_SITE_MPEG2, 2));
  EXPECT_EQ(line_of(v420.get(), 1, 1),
            (std::vector<int>{(80 + 120 + 1) >> 1, (90 + 130 + 1) >> 1}));

  // A 16-bit target is refused for an 8-bit source, and the count below shows that the reference
  // was released.
  PMF_EXPECT_CRITICAL(
      EXPECT_EQ(cog_virt_frame_new_subsample(cog_frame_ref(f422.get()), COG_FRAME_FORMAT_S16_444,
                                             COG_CHROMA_SITE_MPEG2, 2),
                nullptr));
  EXPECT_EQ(f422->refcount, 1);
}

// Renders straight into a destination filled with 0. The source chroma starts at 20, so a sample
// that the stage skips, most likely at the end of an odd width, stays visible as 0.
TEST(CogSubsample, OddWidthsWriteEveryUpconvertedSample) {
  for (int width : {1, 2, 3, 5, 7}) {
    for (CogChromaSite site : {COG_CHROMA_SITE_JPEG, COG_CHROMA_SITE_MPEG2}) {
      SCOPED_TRACE(testing::Message() << width << " " << site);
      FramePtr src = planar_frame(COG_FRAME_FORMAT_U8_422, width, 1,
                                  [](int, int x, int) { return 20 + 20 * x; });
      CogFrame *chain =
          cog_virt_frame_new_subsample(cog_frame_ref(src.get()), COG_FRAME_FORMAT_U8_444, site, 2);
      FramePtr dest =
          planar_frame(COG_FRAME_FORMAT_U8_444, width, 1, [](int, int, int) { return 0; });
      cog_virt_frame_render(chain, dest.get());
      // Rendering does not consume the chain, so it is released by hand.
      cog_frame_unref(chain);
      const std::vector<int> out = line_of(dest.get(), 1, 0);
      // Every sample comes from the source line: none is left at its old value 0.
      for (int v : out) {
        EXPECT_GE(v, 20);
      }
      if (width >= 3 && (width & 1)) {
        // With an odd width, width - 3 is an even position and takes its chroma sample unblended
        // at both sites. For width 5, sample 2 comes from chroma 1 and equals 40.
        EXPECT_EQ(out[width - 3], 20 + 20 * ((width - 3) / 2));
      }
    }
  }
}

// --- colour matrices ---

struct MatrixCase {
  const char *name;
  int in[3];
  int out[3];
  CogFrame *(*stage)(CogFrame *);
};

const MatrixCase kMatrixCases[] = {
    {"RGB_white_to_SDTV",
     {255, 255, 255},
     {235, 128, 128},
     [](CogFrame *f) {
       return cog_virt_frame_new_color_matrix_RGB_to_YCbCr(f, COG_COLOR_MATRIX_SDTV);
     }},
    {"RGB_black_to_SDTV",
     {0, 0, 0},
     {16, 128, 128},
     [](CogFrame *f) {
       return cog_virt_frame_new_color_matrix_RGB_to_YCbCr(f, COG_COLOR_MATRIX_SDTV);
     }},
    {"RGB_white_to_HDTV",
     {255, 255, 255},
     {235, 128, 128},
     [](CogFrame *f) {
       return cog_virt_frame_new_color_matrix_RGB_to_YCbCr(f, COG_COLOR_MATRIX_HDTV);
     }},
    {"RGB_red_to_SDTV",
     {255, 0, 0},
     {82, 90, 240},
     [](CogFrame *f) {
       return cog_virt_frame_new_color_matrix_RGB_to_YCbCr(f, COG_COLOR_MATRIX_SDTV);
     }},
    {"SDTV_white_6bit",
     {235, 128, 128},
     {255, 255, 255},
     [](CogFrame *f) {
       return cog_virt_frame_new_color_matrix_YCbCr_to_RGB(f, COG_COLOR_MATRIX_SDTV, 6);
     }},
    {"SDTV_black_6bit",
     {16, 128, 128},
     {0, 0, 0},
     [](CogFrame *f) {
       return cog_virt_frame_new_color_matrix_YCbCr_to_RGB(f, COG_COLOR_MATRIX_SDTV, 6);
     }},
    {"SDTV_white_8bit",
     {235, 128, 128},
     {255, 255, 255},
     [](CogFrame *f) {
       return cog_virt_frame_new_color_matrix_YCbCr_to_RGB(f, COG_COLOR_MATRIX_SDTV, 8);
     }},
    {"SDTV_black_8bit",
     {16, 128, 128},
     {0, 0, 0},
     [](CogFrame *f) {
       return cog_virt_frame_new_color_matrix_YCbCr_to_RGB(f, COG_COLOR_MATRIX_SDTV, 8);
     }},
    {"SDTV_red_8bit",
     {82, 90, 240},
     {255, 0, 0},
     [](CogFrame *f) {
       return cog_virt_frame_new_color_matrix_YCbCr_to_RGB(f, COG_COLOR_MATRIX_SDTV, 8);
     }},
    {"HDTV_grey_8bit",
     {126, 128, 128},
     {128, 128, 128},
     [](CogFrame *f) {
       return cog_virt_frame_new_color_matrix_YCbCr_to_RGB(f, COG_COLOR_MATRIX_HDTV, 8);
     }},
    {"SDTV_to_HDTV_grey",
     {126, 128, 128},
     {126, 128, 128},
     [](CogFrame *f) {
       return cog_virt_frame_new_color_matrix_YCbCr_to_YCbCr(f, COG_COLOR_MATRIX_SDTV,
                                                             COG_COLOR_MATRIX_HDTV);
     }},
    {"HDTV_to_SDTV_white",
     {235, 128, 128},
     {235, 128, 128},
     [](CogFrame *f) {
       return cog_virt_frame_new_color_matrix_YCbCr_to_YCbCr(f, COG_COLOR_MATRIX_HDTV,
                                                             COG_COLOR_MATRIX_SDTV);
     }},
};

class ColourMatrices : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ColourMatrices, FlatColourMapsToTheExpectedTriple) {
  const MatrixCase &mc = GetParam();
  FramePtr src =
      planar_frame(COG_FRAME_FORMAT_U8_444, 5, 2, [&](int c, int, int) { return mc.in[c]; });
  FramePtr out = realize(mc.stage(cog_frame_ref(src.get())));
  for (int c = 0; c < 3; c++) {
    for (int v : line_of(out.get(), c, 1)) {
      EXPECT_NEAR(v, mc.out[c], 1) << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ColourMatrices, ::testing::ValuesIn(kMatrixCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// Converting between equal matrices adds no stage and hands back the reference it was given, as an
// equal-size crop does.
TEST(ColourMatrixStages, EqualMatricesReturnTheSourceAndRangesSaturate) {
  FramePtr src = planar_frame(COG_FRAME_FORMAT_U8_444, 2, 1,
                              [](int c, int, int) { return c == 0 ? 250 : 255; });
  CogFrame *same = cog_virt_frame_new_color_matrix_YCbCr_to_YCbCr(
      cog_frame_ref(src.get()), COG_COLOR_MATRIX_HDTV, COG_COLOR_MATRIX_HDTV);
  EXPECT_EQ(same, src.get());
  cog_frame_unref(same);
  // Out-of-range YCbCr clamps to 0 ... 255 at both precisions.
  for (int bits : {6, 8}) {
    FramePtr out = realize(cog_virt_frame_new_color_matrix_YCbCr_to_RGB(
        cog_frame_ref(src.get()), COG_COLOR_MATRIX_SDTV, bits));
    // Y = 250 with both chroma values at 255 drives components 0 and 2 far above 255. Component 1
    // gets negative chroma weights and stays in range, so it is not checked.
    EXPECT_EQ(line_of(out.get(), 0, 0)[0], 255);
    EXPECT_EQ(line_of(out.get(), 2, 0)[0], 255);
  }
}

}  // namespace
}  // namespace pmf::cog::test
