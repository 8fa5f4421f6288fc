// The audio converter's sample conversions: every pair of the formats libswresample knows,
// compared with it on the same samples; integer layouts it does not know (24 bits in three
// bytes, big-endian words, unsigned words, depths below the width) by known values and
// round trips; and every direct kernel held against the generic chain.
#include "tests/plugins-vellam/pmf/audioconvert/audioconvert_fixture.h"

#include "plugins-vellam/pmf/audioconvert/audioconvert_converter.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstdlib>

namespace pmf::audioconvert::test {
namespace {

// Converts the whole of |src| and sizes the result from the frame count, so |src| must hold whole
// frames: a trailing part of one is dropped by the division. Passing false for |allow_direct|
// keeps the converter on the generic chain, which gives the direct kernels a reference result.
std::vector<std::uint8_t> convert(const AudioFormat &in, const AudioFormat &out,
                                  const std::vector<std::uint8_t> &src, bool allow_direct = true) {
  init_kernels();
  const std::size_t frames = src.size() / in.bytes_per_frame();
  std::vector<std::uint8_t> dst(frames * out.bytes_per_frame());
  Converter converter(in, out, allow_direct);
  converter.convert(src.data(), dst.data(), frames);
  return dst;
}

// --- against libswresample ------------------------------------------------------------------

struct SwrFormat {
  // Both members must describe the same interleaved sample layout, since the same bytes are handed
  // to either library.
  AVSampleFormat av;
  AudioFormat ours;
};

// The tests address this table by index, so a new entry also needs the ranges of the SwrPair
// instantiation widened, or it is not run.
const SwrFormat kSwrFormats[] = {
    {AV_SAMPLE_FMT_U8, native_int(8, false, 2)},
    {AV_SAMPLE_FMT_S16, native_int(16, true, 2)},
    {AV_SAMPLE_FMT_S32, native_int(32, true, 2)},
    {AV_SAMPLE_FMT_FLT, float_format(32, false, 2)},
    {AV_SAMPLE_FMT_DBL, float_format(64, false, 2)},
};

// Runs libswresample with the same rate and channel layout on both sides, so that only the sample
// format changes. With no resampling nothing is held back, and one call must return as many frames
// as it was given.
std::vector<std::uint8_t> swr_convert_all(const SwrFormat &in, const SwrFormat &out,
                                          const std::vector<std::uint8_t> &src) {
  SwrContext *swr = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  EXPECT_EQ(0,
            swr_alloc_set_opts2(&swr, &stereo, out.av, 48000, &stereo, in.av, 48000, 0, nullptr));
  EXPECT_EQ(0, swr_init(swr));
  const int frames = static_cast<int>(src.size() / in.ours.bytes_per_frame());
  std::vector<std::uint8_t> dst(frames * out.ours.bytes_per_frame());
  // The formats of the table are packed, not planar: all channels are interleaved in plane 0 and
  // one pointer per side is enough.
  const std::uint8_t *in_planes[] = {src.data()};
  std::uint8_t *out_planes[] = {dst.data()};
  EXPECT_EQ(frames, swr_convert(swr, out_planes, frames, in_planes, frames));
  swr_free(&swr);
  return dst;
}

// Sample |i| of |data| in |f| as a value on the scale of |f|'s own integer steps (floats: on
// the scale of |steps_of|).
double sample_value(const AudioFormat &f, const std::vector<std::uint8_t> &data, std::size_t i,
                    double float_scale) {
  // |i| counts single samples, not frames, so the channels of a frame are visited one after the
  // other.
  const std::uint8_t *p = &data[i * f.bytes_per_sample()];
  if (f.is_float) {
    if (f.width == 32) {
      float v;
      std::memcpy(&v, p, 4);
      return v * float_scale;
    }
    double v;
    std::memcpy(&v, p, 8);
    return v * float_scale;
  }
  switch (f.width) {
    case 8:
      // Unsigned bytes have their silence at 128: 0x80 gives 0, 0x00 gives -128 and 0xff gives
      // 127.
      return p[0] - 128.0;
    case 16: {
      gint16 v;
      std::memcpy(&v, p, 2);
      return v;
    }
    // Takes every remaining width as four bytes in native order. That holds for the formats in
    // kSwrFormats; a three-byte sample would be misread here.
    default: {
      gint32 v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// The parameters are the indices of the input and the output format in kSwrFormats.
class SwrPair : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(SwrPair, MatchesLibswresample) {
  const SwrFormat &in = kSwrFormats[std::get<0>(GetParam())];
  const SwrFormat &out = kSwrFormats[std::get<1>(GetParam())];
  // Odd lengths reach the tails of vectorised loops.
  const std::vector<std::uint8_t> src = samples_for(in.ours, 1027);
  const std::vector<std::uint8_t> ours = convert(in.ours, out.ours, src);
  const std::vector<std::uint8_t> theirs = swr_convert_all(in, out, src);
  // The loop below indexes both results by the size of ours, so a difference in length has to stop
  // the test here.
  ASSERT_EQ(ours.size(), theirs.size());
  if (!in.ours.is_float && !out.ours.is_float) {
    EXPECT_EQ(ours, theirs) << "integer repacks are exact";
    return;
  }
  // One step of the smaller of the two formats; floats count in steps of a 24-bit mantissa
  // at full scale.
  const int bits =
      std::min(in.ours.is_float ? 24 : in.ours.depth, out.ours.is_float ? 24 : out.ours.depth);
  // Brings integer output to a full scale of 1, where float output already is: for 16 bits the
  // factor is 2^-15, so -32768 becomes -1.
  const double out_scale = out.ours.is_float ? 1.0 : std::ldexp(1.0, 1 - out.ours.depth);
  // The tolerance on that same scale. S16 to F32 has 16 bits and allows 2^-15; S32 to F32 is
  // limited by the float's 24 and allows 2^-23; F32 to U8 allows 2^-7.
  const double step = std::ldexp(1.0, 1 - bits);
  const std::size_t count = ours.size() / out.ours.bytes_per_sample();
  for (std::size_t i = 0; i < count; ++i) {
    const double a = sample_value(out.ours, ours, i, 1.0) * (out.ours.is_float ? 1.0 : out_scale);
    const double b = sample_value(out.ours, theirs, i, 1.0) * (out.ours.is_float ? 1.0 : out_scale);
    // The small excess over one step lets a difference of exactly one step pass in spite of
    // rounding in the doubles.
    ASSERT_LE(std::abs(a - b), step * 1.0001) << "sample " << i;
  }
}

// Builds names such as S16LEx2_to_F32LEx2, which keep to the letters, digits and underscores that
// googletest accepts and differ for each pair.
std::string swr_pair_name(const testing::TestParamInfo<std::tuple<int, int>> &info) {
  return name_of(kSwrFormats[std::get<0>(info.param)].ours) + "_to_" +
         name_of(kSwrFormats[std::get<1>(info.param)].ours);
}

// All 25 ordered pairs run, those of a format with itself included.
INSTANTIATE_TEST_SUITE_P(Formats, SwrPair,
                         testing::Combine(testing::Range(0, 5), testing::Range(0, 5)),
                         swr_pair_name);

// --- integer layouts by known values ----------------------------------------------------------

struct KnownValue {
  const char *what;
  AudioFormat in;
  std::vector<std::uint8_t> in_bytes;
  AudioFormat out;
  std::vector<std::uint8_t> out_bytes;
};

// The byte order is spelled out instead of taken from the host, so the expected bytes below are
// the same on any machine.
const AudioFormat kS16LE = int_format(16, 16, true, false);
const AudioFormat kS32LE = int_format(32, 32, true, false);

// Samples are aligned at their most significant bit when the depth changes. The 12-bit 0x07ff
// becomes 0x7ff0 in 16 bits, with zeros filled in below. For unsigned 20 bits, 0x7fff is first
// offset to 0xffff and then shifted up by four to 0xffff0, stored as f0 ff 0f 00.
const KnownValue kKnownValues[] = {
    {"unsigned 16-bit big-endian middle is silence",
     int_format(16, 16, false, true),
     {0x80, 0x00, 0xff, 0xff, 0x00, 0x00},
     kS16LE,
     {0x00, 0x00, 0xff, 0x7f, 0x00, 0x80}},
    {"24 bits in three big-endian bytes",
     int_format(24, 24, true, true),
     {0x7f, 0xff, 0xff, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01},
     kS32LE,
     {0x00, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x00}},
    {"24 bits in three little-endian bytes",
     int_format(24, 24, true, false),
     {0xff, 0xff, 0x7f, 0x00, 0x00, 0x80},
     kS16LE,
     {0xff, 0x7f, 0x00, 0x80}},
    {"12 significant bits in 16, sign-extended",
     int_format(16, 12, true, false),
     {0xff, 0x07, 0x00, 0xf8, 0xff, 0xff},
     kS16LE,
     {0xf0, 0x7f, 0x00, 0x80, 0xf0, 0xff}},
    {"12 significant bits written sign-extended",
     kS16LE,
     {0xf0, 0x7f, 0x00, 0x80, 0xf0, 0xff},
     int_format(16, 12, true, false),
     {0xff, 0x07, 0x00, 0xf8, 0xff, 0xff}},
    {"unsigned 20 bits in 32, zero above",
     kS16LE,
     {0x00, 0x80, 0xff, 0x7f},
     int_format(32, 20, false, false),
     {0x00, 0x00, 0x00, 0x00, 0xf0, 0xff, 0x0f, 0x00}},
    {"unsigned 8 bits",
     int_format(8, 8, false, false),
     {0x00, 0x80, 0xff},
     kS16LE,
     {0x00, 0x80, 0x00, 0x00, 0x00, 0x7f}},
    {"signed 32-bit big-endian",
     int_format(32, 32, true, true),
     {0x12, 0x34, 0x56, 0x78},
     kS32LE,
     {0x78, 0x56, 0x34, 0x12}},
};

TEST(IntegerLayouts, KnownValues) {
  for (const KnownValue &v : kKnownValues) {
    SCOPED_TRACE(v.what);
    EXPECT_EQ(convert(v.in, v.out, v.in_bytes), v.out_bytes);
    // The same bytes must come out with direct kernels disallowed, so the expected values bind the
    // generic chain too.
    EXPECT_EQ(convert(v.in, v.out, v.in_bytes, false), v.out_bytes);
  }
}

// Through any layout at least as deep, and back, every sample comes back unchanged.
TEST(IntegerLayouts, RoundTripsThroughDeeperLayoutsAreExact) {
  // Each width appears at full depth and three bits short of it (5, 13, 21 and 29 bits), so padded
  // layouts take part as both ends of the trip.
  std::vector<AudioFormat> layouts;
  for (int width : {8, 16, 24, 32})
    for (int depth : {width, width - 3})
      for (bool is_signed : {true, false})
        for (bool big_endian : {false, true})
          layouts.push_back(int_format(width, depth, is_signed, big_endian, 3));
  for (const AudioFormat &a : layouts) {
    // Samples whose bits above the depth are as the layout writes them: from a conversion.
    const std::vector<std::uint8_t> src =
        convert(native_int(32, true, 3), a, random_bytes(4 * 3 * 67));
    for (const AudioFormat &b : layouts) {
      // A shallower layout drops low bits that the way back cannot restore, so equality can only
      // be asked of equal or greater depth.
      if (b.depth < a.depth)
        continue;
      SCOPED_TRACE(name_of(a) + " through " + name_of(b));
      EXPECT_EQ(convert(b, a, convert(a, b, src)), src);
    }
    // Doubles have a 53-bit mantissa and hold every 32-bit integer exactly. 32-bit floats are left
    // out because their 24 bits cannot carry the depths of 29 and 32.
    for (const AudioFormat &f : {float_format(64, false, 3), float_format(64, true, 3)}) {
      SCOPED_TRACE(name_of(a) + " through " + name_of(f));
      EXPECT_EQ(convert(f, a, convert(a, f, src)), src);
    }
  }
}

// --- direct kernels against the generic chain -------------------------------------------------

struct DirectCase {
  AudioFormat in;
  AudioFormat out;
};

// Replaces the unset positions of int_format() with real speaker positions, for the cases that
// change the channel count. Meant for one or two channels: any count but one gets the left and
// right pair. The argument is a copy, so the caller's format stays as it was.
AudioFormat positioned(AudioFormat f) {
  if (f.channels == 1)
    f.positions = {PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO};
  else
    f.positions = {PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT, PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT};
  return f;
}

TEST(DirectKernels, EqualTheGenericChain) {
  const DirectCase cases[] = {
      {native_int(16, true, 2), float_format(32, false, 2)},
      {float_format(32, false, 2), native_int(16, true, 2)},
      {native_int(16, true, 2), native_int(32, true, 2)},
      {native_int(32, true, 2), native_int(16, true, 2)},
      {float_format(32, false, 2), float_format(64, false, 2)},
      {float_format(64, false, 2), float_format(32, false, 2)},
      {positioned(native_int(16, true, 2)), positioned(native_int(16, true, 1))},
      {positioned(native_int(16, true, 1)), positioned(native_int(16, true, 2))},
      {positioned(float_format(32, false, 1)), positioned(float_format(32, false, 2))},
  };
  for (const DirectCase &c : cases) {
    SCOPED_TRACE(name_of(c.in) + " to " + name_of(c.out));
    // Needed ahead of the check below, which builds a Converter before convert() has had a chance
    // to initialise the kernels.
    init_kernels();
    // Without this check a pair that lost its direct kernel would compare the generic chain with
    // itself and still pass.
    ASSERT_TRUE(Converter(c.in, c.out).is_direct());
    // Covers an empty buffer, a single frame, and odd lengths that leave a remainder after a
    // vectorised loop. Float input starts with fixed edge values: three stereo frames already
    // reach 1.5, so values beyond full scale must be treated alike on both paths.
    for (std::size_t frames : {0u, 1u, 3u, 16u, 67u, 4099u}) {
      const std::vector<std::uint8_t> src = samples_for(c.in, frames, unsigned(frames));
      EXPECT_EQ(convert(c.in, c.out, src), convert(c.in, c.out, src, false)) << frames;
    }
  }
}

// Samples of buffers at odd addresses still convert (through the generic chain).
TEST(DirectKernels, UnalignedBuffers) {
  const AudioFormat in = native_int(16, true, 2), out = float_format(32, false, 2);
  const std::vector<std::uint8_t> src = samples_for(in, 33);
  // One spare byte in front moves the samples to an odd address, as the vector's own storage
  // starts at an aligned one.
  std::vector<std::uint8_t> shifted(src.size() + 1);
  std::memcpy(shifted.data() + 1, src.data(), src.size());
  std::vector<std::uint8_t> dst(33 * out.bytes_per_frame() + 1);
  init_kernels();
  // Direct kernels stay allowed and the constructor sees only the formats, so the odd addresses
  // first show up in convert().
  Converter converter(in, out);
  converter.convert(shifted.data() + 1, dst.data() + 1, 33);
  // The spare first byte of |dst| is skipped, and the reference comes from aligned buffers through
  // the generic chain.
  EXPECT_EQ(std::vector<std::uint8_t>(dst.begin() + 1, dst.end()), convert(in, out, src, false));
}

}  // namespace
}  // namespace pmf::audioconvert::test
