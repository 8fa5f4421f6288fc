// flxdec on FLI, FLC and FLX files written here, against ffmpeg's FLIC decoder: palettes of 64 and
// 256 levels, whole pictures (BLACK, BRUN, COPY), changes (LC, SS2), postage stamps and empty
// frames, fed whole and in small pieces; the frame times from the speed; damaged frames and
// lost framing warn and resync; a file that is no FLIC is refused. The frame decoder over
// memory: the SS2 last-pixel word and writes clipped to the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugins-oskel/pmf/flx/flx_decoder.h"
#include "tests/plugins-oskel/pmf/flx/flic_writer.h"
#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::flx::test {
namespace {

using pmf::test::CheckedElement;

// A picture of |width| x |height| indices with runs, stripes and noise.
Bytes picture(std::size_t width, std::size_t height, unsigned seed) {
  Bytes out(width * height);
  guint32 state = seed * 2654435761u + 1;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      guint8 v;
      if (y % 3 == 0)
        v = guint8(seed + x / 7);  // runs
      else if (y % 3 == 1)
        v = guint8(state >> 16);  // noise
      else
        v = guint8((x + y + seed) % 5 * 50);  // short stripes
      out[y * width + x] = v;
    }
  }
  return out;
}

Bytes colours(std::size_t count, unsigned seed, unsigned levels) {
  Bytes out(count * 3);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = guint8((i * 37 + seed * 11 + i / 3 * 5) % levels);
  return out;
}

// FLI, 40 x 25, 5/70 s a frame: COLOR_64, BRUN, LC, COPY, BLACK, a postage stamp.
Bytes fli_file() {
  constexpr std::size_t kW = 40, kH = 25;
  Bytes lc;
  put16(lc, 3);   // first line
  put16(lc, 10);  // lines
  for (int l = 0; l < 10; ++l) {
    lc.push_back(3);  // packets
    lc = lc + Bytes{guint8(2 + l % 3), 5, 1, 2, 3, 4, guint8(l)};
    lc = lc + Bytes{3, guint8(-6), guint8(200 + l)};
    lc = lc + Bytes{1, 3, 9, 8, 7};
  }
  Bytes lc_runs;
  put16(lc_runs, 20);
  put16(lc_runs, 5);
  for (int l = 0; l < 5; ++l) {
    lc_runs.push_back(l % 2 ? 0 : 1);
    if (l % 2 == 0)
      lc_runs = lc_runs + Bytes{0, guint8(-40), guint8(l * 3)};
  }
  return file(0xAF11, kW, kH, 5,
              {
                  frame({chunk(kColor64, palette(0, colours(256, 1, 64))),
                         chunk(kBrun, brun(picture(kW, kH, 1), kW))}),
                  frame({chunk(kLc, lc)}),
                  frame({chunk(kCopy, picture(kW, kH, 2)), chunk(kPstamp, Bytes(40, 7))}),
                  frame({chunk(kLc, lc_runs), chunk(kColor64, palette(10, colours(20, 2, 64)))}),
                  frame({chunk(kBlack, {})}),
                  frame({chunk(kBrun, brun(picture(kW, kH, 3), kW))}),
              });
}

// FLC (or FLX, |magic| 0xAF44), 36 x 20, 40 ms a frame: COLOR_256, BRUN, SS2, COPY, an empty
// frame, BLACK.
Bytes flc_like_file(guint16 magic) {
  constexpr std::size_t kW = 36, kH = 20;
  Bytes ss2;
  put16(ss2, 6);  // lines with packets
  for (int l = 0; l < 6; ++l) {
    if (l == 2)
      put16(ss2, 0x10000 - 3);  // skip three lines
    put16(ss2, 2);
    ss2 = ss2 + Bytes{guint8(2 * (l % 3)), 3, 1, 2, 3, 4, 5, guint8(l)};
    ss2 = ss2 + Bytes{4, guint8(-5), guint8(100 + l), guint8(150 + l)};
  }
  Bytes ss2_empty_line;
  put16(ss2_empty_line, 2);
  put16(ss2_empty_line, 0);  // a line without packets
  put16(ss2_empty_line, 1);
  ss2_empty_line = ss2_empty_line + Bytes{0, guint8(-18), 33, 44};
  return file(magic, kW, kH, 40,
              {
                  frame({chunk(kColor256, palette(0, colours(256, 3, 256))),
                         chunk(kBrun, brun(picture(kW, kH, 4), kW))}),
                  frame({chunk(kSs2, ss2)}),
                  frame({chunk(kColor256, palette(100, colours(30, 4, 256))),
                         chunk(kCopy, picture(kW, kH, 5)), chunk(kPstamp, Bytes(20, 1))}),
                  frame({}),
                  frame({chunk(kSs2, ss2_empty_line)}),
                  frame({chunk(kBlack, {})}),
              });
}

Bytes flc_file() {
  return flc_like_file(0xAF12);
}
Bytes flx_file() {
  return flc_like_file(0xAF44);
}

struct FlicCase {
  const char *name;
  Bytes (*make)();
  std::size_t width, height;
  PmfClockTime duration;
  gint fps_n, fps_d;
  int tolerance;  // 64-level palettes: ffmpeg fills the low two bits, flxdec leaves them 0
};

const FlicCase kCases[] = {
    {"fli", fli_file, 40, 25, 5 * PMF_SECOND / 70, 14, 1, 3},
    {"flc", flc_file, 36, 20, 40 * PMF_MSECOND, 25, 1, 0},
    {"flx", flx_file, 36, 20, 40 * PMF_MSECOND, 25, 1, 0},
};

// ffmpeg's frames of |flic| as BGR0 pixels.
Bytes ffmpeg_frames(const Bytes &flic) {
  pmf::test::TempDir dir;
  const std::string in = dir.write_file("in.flc", std::string(flic.begin(), flic.end()));
  const std::string out = dir.path("out.raw");
  const auto run = pmf::test::run_program(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-f", "flic", "-i", in, "-fps_mode",
       "passthrough", "-f", "rawvideo", "-pix_fmt", "bgr0", out},
      {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return pmf::test::read_file(out);
}

// Compares the frames |dec| pushed with |expected|, blue, green and red within |tolerance|.
void expect_frames(const CheckedElement &dec, const FlicCase &c, const Bytes &expected) {
  const std::size_t size = c.width * c.height * 4;
  const auto out = dec.output();
  ASSERT_EQ(out.size() * size, expected.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(PMF_BUFFER_SIZE(out[i]), size);
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), i * c.duration);
    EXPECT_EQ(PMF_BUFFER_DURATION(out[i]), c.duration);
    const guint8 *ours = PMF_BUFFER_DATA(out[i]);
    const guint8 *theirs = expected.data() + i * size;
    for (std::size_t p = 0; p < size; ++p) {
      if (p % 4 == 3) {
        ASSERT_EQ(ours[p], 0) << "frame " << i << " byte " << p;
        continue;
      }
      ASSERT_LE(std::abs(int(ours[p]) - int(theirs[p])), c.tolerance)
          << "frame " << i << " byte " << p;
    }
  }
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0);
  gint width = 0, height = 0, fps_n = 0, fps_d = 0, red = 0;
  ASSERT_TRUE(pmf_structure_get_int(s, "width", &width));
  ASSERT_TRUE(pmf_structure_get_int(s, "height", &height));
  ASSERT_TRUE(pmf_structure_get_fraction(s, "framerate", &fps_n, &fps_d));
  ASSERT_TRUE(pmf_structure_get_int(s, "red_mask", &red));
  EXPECT_EQ(width, gint(c.width));
  EXPECT_EQ(height, gint(c.height));
  EXPECT_EQ(fps_n, c.fps_n);
  EXPECT_EQ(fps_d, c.fps_d);
  EXPECT_EQ(red, 0x0000FF00);
}

class FlxDecFiles : public ::testing::TestWithParam<FlicCase> {};

TEST_P(FlxDecFiles, DecodesToFfmpegsFramesWholeAndInPieces) {
  const FlicCase &c = GetParam();
  const Bytes flic = c.make();
  const Bytes expected = ffmpeg_frames(flic);
  ASSERT_EQ(expected.size(), 6 * c.width * c.height * 4);
  for (std::size_t piece : {std::size_t(7), flic.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    CheckedElement dec("flxdec");
    for (std::size_t at = 0; at < flic.size(); at += piece)
      ASSERT_EQ(dec.push(flic.data() + at, std::min(piece, flic.size() - at)), PMF_FLOW_OK);
    expect_frames(dec, c, expected);
    EXPECT_TRUE(dec.pop_messages(PMF_MESSAGE_WARNING).empty());
  }
}

// Junk between two frames: one warning, and the frames after it as in the clean file.
TEST_P(FlxDecFiles, ResyncsOnTheNextFrameAfterJunk) {
  const FlicCase &c = GetParam();
  const Bytes flic = c.make();
  const Bytes expected = ffmpeg_frames(flic);
  const std::size_t second = 128 + chunk_size(flic.data() + 128);
  Bytes damaged(flic.begin(), flic.begin() + std::ptrdiff_t(second));
  damaged = damaged + Bytes{2, 0, 0, 0, 0xFA, 0xF1, 9, 9, 9} +
            Bytes(flic.begin() + std::ptrdiff_t(second), flic.end());
  CheckedElement dec("flxdec");
  ASSERT_EQ(dec.push(damaged.data(), damaged.size()), PMF_FLOW_OK);
  expect_frames(dec, c, expected);
  auto warnings = dec.pop_messages(PMF_MESSAGE_WARNING);
  EXPECT_EQ(warnings.size(), 1u);
  for (PmfMessage *m : warnings)
    pmf_message_unref(m);
}

INSTANTIATE_TEST_SUITE_P(Files, FlxDecFiles, ::testing::ValuesIn(kCases), pmf::test::CaseName());

TEST(FlxDec, DamagedFrameWarnsAndIsPushed) {
  // A COPY sub-chunk that says it is longer than its frame.
  Bytes copy = chunk(kCopy, Bytes(16, 3));
  copy[0] = 200;
  const Bytes bad = frame({chunk(kColor256, palette(0, colours(256, 1, 256))), copy});
  const Bytes flic = file(0xAF12, 4, 4, 10, {bad, frame({chunk(kBlack, {})})});
  CheckedElement dec("flxdec");
  ASSERT_EQ(dec.push(flic.data(), flic.size()), PMF_FLOW_OK);
  EXPECT_EQ(dec.output().size(), 2u);
  auto warnings = dec.pop_messages(PMF_MESSAGE_WARNING);
  EXPECT_EQ(warnings.size(), 1u);
  for (PmfMessage *m : warnings)
    pmf_message_unref(m);
}

TEST(FlxDec, RefusesAFileThatIsNoFlic) {
  Bytes flic = file(0xAF12, 4, 4, 10, {frame({chunk(kBlack, {})})});
  flic[5] = 0x12;  // 0x1212: no FLIC magic number
  CheckedElement dec("flxdec");
  EXPECT_EQ(dec.push(flic.data(), flic.size()), PMF_FLOW_ERROR);
  EXPECT_EQ(dec.first_error(), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_WRONG_TYPE)));
  EXPECT_TRUE(dec.output().empty());
}

// The last-pixel word of SS2 and packets that reach past the line, over memory.
TEST(FlxFrameDecoder, Ss2LastPixelAndClippedPackets) {
  const FileHeader header{FileKind::kFlc, 1, 5, 2, 8, 10};
  FrameDecoder decoder(header);
  Bytes ss2;
  put16(ss2, 2);
  put16(ss2, 0x8000 | 0x42);  // last pixel of line 0
  put16(ss2, 1);
  ss2 = ss2 + Bytes{0, 2, 1, 2, 3, 4};
  put16(ss2, 1);
  ss2 = ss2 + Bytes{3, guint8(-2), 7, 8};  // pairs from column 3: only 7 and 8 fit
  const Bytes f = frame({chunk(kSs2, ss2)});
  EXPECT_EQ(decoder.decode_chunk(f.data(), f.size()), FrameDecoder::Result::kFrame);
  EXPECT_EQ(decoder.pixels(), (Bytes{1, 2, 3, 4, 0x42, 0, 0, 0, 7, 8}));

  const Bytes not_a_frame = chunk(0xF100, Bytes(10, 0));
  EXPECT_EQ(decoder.decode_chunk(not_a_frame.data(), not_a_frame.size()),
            FrameDecoder::Result::kSkipped);
}

}  // namespace
}  // namespace pmf::flx::test
