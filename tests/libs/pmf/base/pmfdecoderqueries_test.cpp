// Conversions of the decoders' helper as a table: each way between time, bytes and units at
// whole and fractional rates, rounding down to whole units, what an unknown rate or unit size
// still allows, -1, negative values, overflowing bytes and formats it does not know.
#include <gtest/gtest.h>
#include <pmf/base/pmfdecoderqueries.h>

#include <optional>

namespace {

std::optional<gint64> convert(PmfDecoderUnits units, PmfFormat from, gint64 value, PmfFormat to) {
  gint64 result = 0;
  if (!pmf_decoder_units_convert(&units, from, value, to, &result))
    return std::nullopt;
  return result;
}

TEST(DecoderUnits, Converts) {
  const PmfDecoderUnits audio{48000, 1, 4};          // 16-bit stereo
  const PmfDecoderUnits ntsc{30000, 1001, 460800};   // 640x480 I420 pictures
  const PmfDecoderUnits no_rate{0, 1, 6};            // before the frame rate is known
  const PmfDecoderUnits nothing{0, 1, 0};            // before the headers
  const PmfDecoderUnits huge{1, 1, G_MAXINT64 / 2};  // bytes past 63 bits
  constexpr auto T = PMF_FORMAT_TIME, B = PMF_FORMAT_BYTES, D = PMF_FORMAT_DEFAULT;
  const struct {
    const char *name;
    PmfDecoderUnits units;
    PmfFormat from;
    gint64 value;
    PmfFormat to;
    std::optional<gint64> want;
  } rows[] = {
      {"samples to time", audio, D, 48000, T, gint64(PMF_SECOND)},
      {"time to samples", audio, T, gint64(PMF_SECOND) / 2, D, 24000},
      {"time to bytes", audio, T, 10 * gint64(PMF_MSECOND), B, 1920},
      {"bytes to time", audio, B, 1920, T, 10 * gint64(PMF_MSECOND)},
      {"part of a sample of bytes", audio, B, 1923, D, 480},
      {"part of a sample of time", audio, T, 30000, D, 1},
      {"pictures at 29.97 to time", ntsc, D, 30, T, gint64(1001 * PMF_MSECOND)},
      {"time at 29.97 to pictures", ntsc, T, gint64(PMF_SECOND), D, 29},
      {"pictures to bytes", ntsc, D, 3, B, 3 * 460800},
      {"the same format", nothing, T, 1234, T, 1234},
      {"none stays none", audio, D, -1, T, -1},
      {"a negative value", audio, D, -2, T, std::nullopt},
      {"no rate: bytes to units", no_rate, B, 12, D, 2},
      {"no rate: no time", no_rate, D, 2, T, std::nullopt},
      {"nothing known: no bytes", nothing, D, 2, B, std::nullopt},
      {"bytes past 63 bits", huge, D, 3, B, std::nullopt},
      {"time past 63 bits", PmfDecoderUnits{1, 1000, 1}, D, G_MAXINT64 / 2, T, std::nullopt},
      {"a format it does not know", audio, PMF_FORMAT_PERCENT, 5, T, std::nullopt},
  };
  for (const auto &row : rows)
    EXPECT_EQ(convert(row.units, row.from, row.value, row.to), row.want) << row.name;
}

}  // namespace
