// The G.711 conversions: every linear sample and every code against Python's audioop, which
// implements the same ITU-T rules independently, and the worked mu-law examples.
#include "plugins-oskel/pmf/law/g711.h"

#include "tests/support/pmf_test_program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::law::test {
namespace {

// audioop's tables, in hex: the codes of the 65536 samples from -32768 up, then the samples
// (16-bit little-endian) of the 256 codes. |law| is "ulaw" or "alaw".
struct Oracle {
  std::vector<guint8> codes;
  std::vector<gint16> samples;
};

std::vector<guint8> from_hex(const std::string &hex) {
  std::vector<guint8> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<guint8>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

Oracle audioop(const std::string &law) {
  const std::string script =
      "import audioop, struct, sys\n"
      "lin = struct.pack('<65536h', *range(-32768, 32768))\n"
      "print(audioop.lin2" +
      law +
      "(lin, 2).hex())\n"
      "print(audioop." +
      law + "2lin(bytes(range(256)), 2).hex())\n";
  pmf::test::ProgramRun run =
      pmf::test::run_program({PMF_TEST_PYTHON3, "-W", "ignore", "-c", script}, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::size_t end = run.out.find('\n');
  Oracle oracle;
  oracle.codes = from_hex(run.out.substr(0, end));
  const std::vector<guint8> bytes = from_hex(run.out.substr(end + 1));
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    oracle.samples.push_back(static_cast<gint16>(bytes[i] | bytes[i + 1] << 8));
  return oracle;
}

struct Law {
  const char *name;
  void (*encode)(const gint16 *, guint8 *, std::size_t);
  void (*decode)(const guint8 *, gint16 *, std::size_t);
  // audioop's mu-law drops the two low bits first by an arithmetic shift, which rounds
  // negative samples away from zero; ours takes the 16-bit magnitude. Both agree on the
  // samples with those bits clear and on every positive sample: |low_bits| says which bits
  // audioop ignores.
  int low_bits;
};

class G711 : public testing::TestWithParam<Law> {};

TEST_P(G711, MatchesAudioopOnEverySampleAndCode) {
  const Law &law = GetParam();
  const Oracle oracle = audioop(law.name);
  ASSERT_EQ(oracle.codes.size(), 65536u);
  ASSERT_EQ(oracle.samples.size(), 256u);
  std::vector<gint16> samples(65536);
  for (int i = 0; i < 65536; ++i)
    samples[i] = static_cast<gint16>(i - 32768);
  std::vector<guint8> codes(65536);
  law.encode(samples.data(), codes.data(), samples.size());
  std::vector<gint16> truncated(samples);
  for (gint16 &sample : truncated)
    sample = static_cast<gint16>(sample & ~law.low_bits);
  std::vector<guint8> truncated_codes(65536);
  law.encode(truncated.data(), truncated_codes.data(), truncated.size());
  for (int i = 0; i < 65536; ++i) {
    ASSERT_EQ(truncated_codes[i], oracle.codes[i]) << "sample " << samples[i];
    if (samples[i] >= 0 || law.low_bits == 0) {
      ASSERT_EQ(codes[i], oracle.codes[i]) << "sample " << samples[i];
    }
  }
  std::vector<guint8> all(256);
  for (int i = 0; i < 256; ++i)
    all[i] = static_cast<guint8>(i);
  std::vector<gint16> decoded(256);
  law.decode(all.data(), decoded.data(), all.size());
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(decoded[i], oracle.samples[i]) << "code " << i;
  // Decoding is stable through another encode.
  std::vector<guint8> again(256);
  law.encode(decoded.data(), again.data(), decoded.size());
  std::vector<gint16> twice(256);
  law.decode(again.data(), twice.data(), again.size());
  EXPECT_EQ(twice, decoded);
}

INSTANTIATE_TEST_SUITE_P(Laws, G711,
                         testing::Values(Law{"ulaw", mulaw_encode, mulaw_decode, 3},
                                         Law{"alaw", alaw_encode, alaw_decode, 0}),
                         [](const testing::TestParamInfo<Law> &law) {
                           return std::string(law.param.name);
                         });

TEST(MuLaw, WorkedExamples) {
  const struct {
    gint16 sample;
    guint8 code;
    gint16 decoded;
  } cases[] = {
      {0, 0xFF, 0},      {32767, 0x80, 32124}, {-32768, 0x00, -32124},
      {1000, 0xCE, 988}, {-1000, 0x4E, -988},
  };
  for (const auto &c : cases) {
    guint8 code = 0;
    mulaw_encode(&c.sample, &code, 1);
    EXPECT_EQ(code, c.code) << c.sample;
    gint16 decoded = 0;
    mulaw_decode(&code, &decoded, 1);
    EXPECT_EQ(decoded, c.decoded) << c.sample;
  }
}

}  // namespace
}  // namespace pmf::law::test
