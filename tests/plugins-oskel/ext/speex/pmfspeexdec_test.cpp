// speexdec on speexenc's files cut into packets with libogg: narrow, wide and ultra-wide band,
// mono and stereo, exactly the samples encoded, within one step of the speexdec tool's; a lost
// packet concealed; an unreadable header.
#include <gtest/gtest.h>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_ogg.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::speex::test {
namespace {

using pmf::test::buffer_of_packet;
using pmf::test::Bytes;
using pmf::test::Packet;

struct Band {
  const char *name;
  int rate, channels;
  bool against_tool;  // compared with the speexdec tool's samples
};

// Cases print by their name.
void PrintTo(const Band &row, std::ostream *os) {
  *os << row.name;
}

// speexenc's file of a tone at |band|'s rate and channels.
std::string make_speex(const pmf::test::TempDir &dir, const Band &band) {
  const std::string wav = dir.path("in.wav"), spx = dir.path("in.spx");
  pmf::test::make_test_audio(wav, band.rate, 1.0, band.channels);
  std::vector<std::string> argv = {"speexenc", "--quiet"};
  if (band.channels == 2)
    argv.push_back("--stereo");
  argv.insert(argv.end(), {wav, spx});
  pmf::test::run_tool(argv);
  return spx;
}

std::vector<gint16> samples_of(const std::vector<PmfBuffer *> &buffers) {
  std::vector<gint16> out;
  for (PmfBuffer *b : buffers) {
    const auto *s = reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(b));
    out.insert(out.end(), s, s + PMF_BUFFER_SIZE(b) / 2);
  }
  return out;
}

class SpeexDecBands : public ::testing::TestWithParam<Band> {};

TEST_P(SpeexDecBands, DecodesAsTheSpeexdecTool) {
  pmf::test::TempDir dir;
  const std::string spx = make_speex(dir, GetParam()), wav = dir.path("ref.wav");
  pmf::test::run_tool({"speexdec", spx, wav});
  const Bytes ref_file = pmf::test::read_file(wav);
  ASSERT_GT(ref_file.size(), 44u);
  std::vector<gint16> ref((ref_file.size() - 44) / 2);
  memcpy(ref.data(), ref_file.data() + 44, ref.size() * 2);

  pmf::test::CheckedElement dec("speexdec");
  for (const Packet &p : pmf::test::read_ogg_packets(spx))
    ASSERT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(p)), PMF_FLOW_OK);
  const auto got = samples_of(dec.output());
  // The encoder's delay dropped and the end trimmed to the last granule position: exactly the
  // samples encoded.
  EXPECT_EQ(got.size(), std::size_t(GetParam().rate * GetParam().channels));
  if (!GetParam().against_tool)
    return;
  // The tool keeps another part of the delay: compared where the two line up best, away from
  // the ends.
  const std::ptrdiff_t margin = 1500;
  ASSERT_GT(std::ptrdiff_t(got.size()), 4 * margin);
  std::ptrdiff_t best_offset = 0;
  long best = -1;
  for (std::ptrdiff_t offset = -1200; offset <= 1200; offset += GetParam().channels) {
    long sum = 0;
    for (std::ptrdiff_t i = margin; i < std::ptrdiff_t(got.size()) - margin; i++) {
      const std::ptrdiff_t j = i + offset;
      if (j >= 0 && j < std::ptrdiff_t(ref.size()))
        sum += std::abs(int(got[std::size_t(i)]) - int(ref[std::size_t(j)]));
    }
    if (best < 0 || sum < best) {
      best = sum;
      best_offset = offset;
    }
  }
  int most = 0;
  for (std::ptrdiff_t i = margin; i < std::ptrdiff_t(got.size()) - margin; i++)
    most =
        std::max(most, std::abs(int(got[std::size_t(i)]) - int(ref[std::size_t(i + best_offset)])));
  EXPECT_LE(most, 1) << "offset " << best_offset;
  gchar *caps = pmf_caps_to_string(PMF_BUFFER_CAPS(dec.output()[0]));
  EXPECT_NE(std::string(caps).find("rate=(int)" + std::to_string(GetParam().rate)),
            std::string::npos)
      << caps;
  g_free(caps);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(dec.output()[0]), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpeexDecBands,
                         ::testing::Values(Band{"Narrow", 8000, 1, true},
                                           Band{"Wide", 16000, 1, true},
                                           Band{"UltraWide", 32000, 1, false},
                                           Band{"WideStereo", 16000, 2, true}),
                         pmf::test::CaseName());

TEST(SpeexDec, ConcealsALostPacket) {
  pmf::test::TempDir dir;
  auto packets = pmf::test::read_ogg_packets(make_speex(dir, Band{"Wide", 16000, 1, true}));
  ASSERT_GT(packets.size(), 10u);
  std::size_t whole = 0;
  {
    pmf::test::CheckedElement dec("speexdec");
    for (const Packet &p : packets)
      ASSERT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(p)), PMF_FLOW_OK);
    whole = samples_of(dec.output()).size();
  }
  pmf::test::CheckedElement dec("speexdec");
  for (std::size_t i = 0; i < packets.size(); i++) {
    if (i == 6)
      continue;  // lost
    PmfBuffer *b = buffer_of_packet(packets[i]);
    if (i == 7)
      PMF_BUFFER_FLAG_SET(b, PMF_BUFFER_FLAG_DISCONT);
    ASSERT_EQ(pmf_pad_push(dec.src(), b), PMF_FLOW_OK);
  }
  // The lost packet's samples come out concealed: as many as without the loss.
  EXPECT_EQ(samples_of(dec.output()).size(), whole);
}

TEST(SpeexDec, RefusesAnUnreadableHeader) {
  pmf::test::CheckedElement dec("speexdec");
  const Packet junk{Bytes(80, 0x42), -1};
  EXPECT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(junk)), PMF_FLOW_ERROR);
  EXPECT_EQ(dec.first_error(), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_DECODE)));
}

}  // namespace
}  // namespace pmf::speex::test
