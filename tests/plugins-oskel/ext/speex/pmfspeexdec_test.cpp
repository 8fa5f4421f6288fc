// speexdec on speexenc's files cut into packets with libogg: narrow, wide and ultra-wide band,
// mono and stereo, exactly the samples encoded and the speexdec tool's samples; a lost packet
// concealed; headers from the caps; conversion and latency queries; an unreadable header.
#include <gtest/gtest.h>
#include <pmf/base/pmfstreamheader.h>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_decoder_queries.h"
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
};

// Cases print by their name.
void PrintTo(const Band &row, std::ostream *os) {
  *os << row.name;
}

// Seconds of audio in the files: enough for more than one page of audio packets in every band,
// as the speexdec tool takes the codec's delay off the start only where the first audio page is
// not the last.
constexpr int kSeconds = 3;

// speexenc's file of a tone at |band|'s rate and channels.
std::string make_speex(const pmf::test::TempDir &dir, const Band &band) {
  const std::string wav = dir.path("in.wav"), spx = dir.path("in.spx");
  pmf::test::make_test_audio(wav, band.rate, kSeconds, band.channels);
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
  EXPECT_EQ(got.size(), std::size_t(kSeconds * GetParam().rate * GetParam().channels));
  // The same library as the tool's, and the same delay taken off: the same samples. The tool
  // goes on past the last granule position by the decoder's own delay, into the encoder's
  // padding.
  ASSERT_GE(ref.size(), got.size());
  ASSERT_LE(ref.size(), got.size() + 160 * std::size_t(GetParam().channels));
  std::size_t differ = 0;
  for (std::size_t i = 0; i < got.size(); i++)
    differ += got[i] != ref[i];
  EXPECT_EQ(differ, 0u);
  gchar *caps = pmf_caps_to_string(PMF_BUFFER_CAPS(dec.output()[0]));
  EXPECT_NE(std::string(caps).find("rate=(int)" + std::to_string(GetParam().rate)),
            std::string::npos)
      << caps;
  g_free(caps);
  // Times run on without a jump where a granule position comes.
  PmfClockTime next = 0;
  for (PmfBuffer *b : dec.output()) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(b), next);
    next = PMF_BUFFER_TIMESTAMP(b) + PMF_BUFFER_DURATION(b);
  }
  EXPECT_EQ(next, kSeconds * PMF_SECOND);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpeexDecBands,
                         ::testing::Values(Band{"Narrow", 8000, 1}, Band{"Wide", 16000, 1},
                                           Band{"UltraWide", 32000, 1},
                                           Band{"WideStereo", 16000, 2}),
                         pmf::test::CaseName());

TEST(SpeexDec, ConcealsALostPacket) {
  pmf::test::TempDir dir;
  auto packets = pmf::test::read_ogg_packets(make_speex(dir, Band{"Wide", 16000, 1}));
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

// The encoder's look-ahead in samples, from the first granule position of |packets| (audio
// packets of |packet_samples| each): a granule position counts the samples up to its packet's
// end less that look-ahead.
gint64 encoder_lookahead(const std::vector<Packet> &packets, gint64 packet_samples) {
  for (std::size_t i = 2; i < packets.size(); i++) {
    if (packets[i].granulepos > 0)
      return gint64(i - 1) * packet_samples - packets[i].granulepos;
  }
  ADD_FAILURE() << "no granule position";
  return 0;
}

PmfClockTime samples_to_time(gint64 samples, int rate) {
  return pmf_util_uint64_scale_int(guint64(samples), PMF_SECOND, rate);
}

// Stamped as a demuxer stamps them from the granule positions (the first audio packet, which
// starts before the stream does, not at all), the packets decode to what they give unstamped:
// the same samples at the same times.
TEST(SpeexDec, TimestampsLikeTheGranulePositionsChangeNothing) {
  pmf::test::TempDir dir;
  const auto packets = pmf::test::read_ogg_packets(make_speex(dir, Band{"Wide", 16000, 1}));
  const gint64 lookahead = encoder_lookahead(packets, 320);
  ASSERT_GT(lookahead, 0);
  pmf::test::CheckedElement untimed("speexdec"), timed("speexdec");
  for (std::size_t i = 0; i < packets.size(); i++) {
    ASSERT_EQ(pmf_pad_push(untimed.src(), buffer_of_packet(packets[i])), PMF_FLOW_OK);
    PmfBuffer *b = buffer_of_packet(packets[i]);
    const gint64 start = (gint64(i) - 2) * 320 - lookahead;
    if (i >= 2 && start >= 0)
      PMF_BUFFER_TIMESTAMP(b) = samples_to_time(start, 16000);
    ASSERT_EQ(pmf_pad_push(timed.src(), b), PMF_FLOW_OK) << i;
  }
  const auto want = untimed.output(), got = timed.output();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); i++) {
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(got[i]), PMF_BUFFER_TIMESTAMP(want[i])) << i;
    EXPECT_EQ(PMF_BUFFER_DURATION(got[i]), PMF_BUFFER_DURATION(want[i])) << i;
    EXPECT_EQ(PMF_BUFFER_IS_DISCONT(got[i]), PMF_BUFFER_IS_DISCONT(want[i])) << i;
  }
  EXPECT_EQ(samples_of(got), samples_of(want));
}

// A network feed: packets stamped by their time and nothing else, no DISCONT flag where packets
// went missing. Two lost packets are concealed by two packets' worth of decoder output, and the
// output goes on at the next packet's time, marked DISCONT; a jump of ten seconds is concealed
// for a second only.
TEST(SpeexDec, ConcealsGapsBetweenTimestampsAndFollowsThem) {
  pmf::test::TempDir dir;
  const auto packets = pmf::test::read_ogg_packets(make_speex(dir, Band{"Wide", 16000, 1}));
  ASSERT_GT(packets.size(), 40u);
  const PmfClockTime packet_time = 20 * PMF_MSECOND, jump = 10 * PMF_SECOND;
  pmf::test::CheckedElement dec("speexdec");
  // Which packet each output came from (-1: concealment), by the output count after each push.
  std::vector<int> source;
  for (std::size_t i = 0; i < 40; i++) {
    if (i == 8 || i == 9)
      continue;  // lost
    PmfBuffer *b = buffer_of_packet(packets[i]);
    PMF_BUFFER_OFFSET_END(b) = PMF_BUFFER_OFFSET_NONE;
    if (i >= 2)
      PMF_BUFFER_TIMESTAMP(b) = (i - 2) * packet_time + (i >= 30 ? jump : 0);
    ASSERT_EQ(pmf_pad_push(dec.src(), b), PMF_FLOW_OK) << i;
    while (source.size() + 1 < dec.output().size())
      source.push_back(-1);
    if (source.size() < dec.output().size())
      source.push_back(int(i));
  }
  const auto out = dec.output();
  ASSERT_EQ(out.size(), source.size());
  std::size_t concealed = 0;
  PmfClockTime first = PMF_CLOCK_TIME_NONE;  // of the output of packet 3, a whole one
  for (std::size_t o = 1; o < out.size(); o++) {
    const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(out[o]);
    const PmfClockTime end_before =
        PMF_BUFFER_TIMESTAMP(out[o - 1]) + PMF_BUFFER_DURATION(out[o - 1]);
    SCOPED_TRACE(o);
    EXPECT_EQ(PMF_BUFFER_SIZE(out[o]), 320u * 2);
    if (source[o] == 3)
      first = ts;
    if (source[o] < 0) {
      // Concealment runs on from the output before it.
      concealed++;
      EXPECT_EQ(ts, end_before);
      EXPECT_FALSE(PMF_BUFFER_IS_DISCONT(out[o]));
      continue;
    }
    ASSERT_TRUE(PMF_CLOCK_TIME_IS_VALID(first));
    // Each packet's output is where its time puts it, the first after a gap marked.
    const PmfClockTime want = first + (source[o] - 3) * packet_time + (source[o] >= 30 ? jump : 0);
    EXPECT_EQ(ts, want) << source[o];
    const bool after_gap = source[o] == 10 || source[o] == 30;
    EXPECT_EQ(PMF_BUFFER_IS_DISCONT(out[o]), after_gap) << source[o];
    if (!after_gap)
      EXPECT_EQ(ts, end_before) << source[o];
  }
  EXPECT_EQ(concealed, 2u + 50u);
}

// A flushing seek is no loss: after it the output counts on from the new segment's start,
// marked DISCONT, with nothing concealed before it.
TEST(SpeexDec, CountsFromTheSegmentAfterAFlush) {
  pmf::test::TempDir dir;
  const auto packets = pmf::test::read_ogg_packets(make_speex(dir, Band{"Wide", 16000, 1}));
  pmf::test::CheckedElement dec("speexdec");
  for (std::size_t i = 0; i < 12; i++)
    ASSERT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets[i])), PMF_FLOW_OK);
  const std::size_t before = dec.output().size();
  ASSERT_TRUE(pmf_pad_push_event(dec.src(), pmf_event_new_flush_start()));
  ASSERT_TRUE(pmf_pad_push_event(dec.src(), pmf_event_new_flush_stop()));
  ASSERT_TRUE(pmf_pad_push_event(dec.src(), pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME,
                                                                      PMF_SECOND, -1, PMF_SECOND)));
  // 20 ms packets: the one that begins at 1 s, and the next.
  for (std::size_t i = 2 + 50; i < 2 + 52; i++) {
    PmfBuffer *b = buffer_of_packet(packets[i]);
    if (i == 2 + 50)
      PMF_BUFFER_FLAG_SET(b, PMF_BUFFER_FLAG_DISCONT);
    ASSERT_EQ(pmf_pad_push(dec.src(), b), PMF_FLOW_OK);
  }
  const auto out = dec.output();
  ASSERT_EQ(out.size(), before + 2);
  EXPECT_TRUE(PMF_BUFFER_IS_DISCONT(out[before]));
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[before]), PMF_SECOND);
  EXPECT_EQ(PMF_BUFFER_SIZE(out[before]), 320u * 2);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[before + 1]), PMF_SECOND + 20 * PMF_MSECOND);
  // The first granule position after the seek sets the count and cuts nothing; the last still
  // ends the stream where the samples encoded end.
  for (std::size_t i = 2 + 52; i < packets.size(); i++)
    ASSERT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets[i])), PMF_FLOW_OK);
  const auto all = dec.output();
  for (std::size_t i = before; i + 1 < all.size(); i++)
    EXPECT_EQ(PMF_BUFFER_SIZE(all[i]), 320u * 2) << i;
  PmfBuffer *last = all.back();
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(last) + PMF_BUFFER_DURATION(last), kSeconds * PMF_SECOND);
}

// The header and comment packets in the caps' "streamheader", then again in band as a demuxer
// may send them: the same samples as in band only, and the comments' tags once.
TEST(SpeexDec, TakesItsHeadersFromTheCaps) {
  pmf::test::TempDir dir;
  const auto packets = pmf::test::read_ogg_packets(make_speex(dir, Band{"Wide", 16000, 1}));
  std::vector<gint16> want;
  {
    pmf::test::CheckedElement reference("speexdec");
    for (const Packet &p : packets)
      ASSERT_EQ(pmf_pad_push(reference.src(), buffer_of_packet(p)), PMF_FLOW_OK);
    want = samples_of(reference.output());
  }
  for (const bool in_band_too : {false, true}) {
    pmf::test::CheckedElement dec("speexdec");
    PmfCaps *caps = pmf_caps_from_string("audio/x-speex");
    PmfBuffer *headers[] = {buffer_of_packet(packets[0]), buffer_of_packet(packets[1])};
    pmf_base_caps_set_streamheader(caps, headers, 2);
    for (PmfBuffer *header : headers)
      pmf_buffer_unref(header);
    ASSERT_TRUE(pmf_pad_set_caps(dec.src(), caps));
    pmf_caps_unref(caps);
    for (std::size_t i = in_band_too ? 0 : 2; i < packets.size(); i++) {
      PmfBuffer *b = buffer_of_packet(packets[i]);
      pmf_buffer_set_caps(b, PMF_PAD_CAPS(dec.src()));
      ASSERT_EQ(pmf_pad_push(dec.src(), b), PMF_FLOW_OK) << i;
    }
    EXPECT_EQ(samples_of(dec.output()), want) << in_band_too;
    auto tags = dec.pop_messages(PMF_MESSAGE_TAG);
    EXPECT_EQ(tags.size(), 1u) << in_band_too;
    for (PmfMessage *m : tags)
      pmf_message_unref(m);
  }
}

// Samples of 16 kHz mono 16-bit: 2 bytes each; nothing converts before the header.
TEST(SpeexDec, ConvertsBetweenSamplesBytesAndTime) {
  pmf::test::TempDir dir;
  const auto packets = pmf::test::read_ogg_packets(make_speex(dir, Band{"Wide", 16000, 1}));
  pmf::test::CheckedElement dec("speexdec");
  EXPECT_EQ(pmf::test::query_convert(dec.element(), PMF_FORMAT_BYTES, 2, PMF_FORMAT_DEFAULT),
            std::nullopt);
  ASSERT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(packets[0])), PMF_FLOW_OK);
  pmf::test::expect_conversions(
      dec.element(), {
                         {PMF_FORMAT_DEFAULT, 16000, PMF_FORMAT_TIME, gint64(PMF_SECOND)},
                         {PMF_FORMAT_TIME, 20 * PMF_MSECOND, PMF_FORMAT_BYTES, 640},
                         {PMF_FORMAT_BYTES, 641, PMF_FORMAT_DEFAULT, 320},
                     });
  pmf::test::expect_latency_of_upstream(dec.element(), dec.src());
}

TEST(SpeexDec, RefusesAnUnreadableHeader) {
  pmf::test::CheckedElement dec("speexdec");
  const Packet junk{Bytes(80, 0x42), -1};
  EXPECT_EQ(pmf_pad_push(dec.src(), buffer_of_packet(junk)), PMF_FLOW_ERROR);
  EXPECT_EQ(dec.first_error(), std::make_pair(PMF_STREAM_ERROR, gint(PMF_STREAM_ERROR_DECODE)));
}

}  // namespace
}  // namespace pmf::speex::test
