// speexenc in narrow, wide and ultra-wide band, mono and stereo: the header and comment packets
// first and in the caps, granule positions up to the samples given and times from the first
// input; the packets in Ogg decode with the speexdec tool to the input's length (and a frame at
// most), behind oggdemux with the speexdec element to it exactly, and ffprobe reads the tags.
#include <gtest/gtest.h>
#include <pmf/pmftagsetter.h>

#include <cmath>

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_ogg.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::speex::test {
namespace {

using pmf::test::Bytes;
using pmf::test::Packet;

struct Band {
  const char *name;
  int rate, channels;
  const char *properties;  // "name=value" pairs set before the stream
  int mode;                // of the header: 0 narrow, 1 wide, 2 ultra-wide band
};

// Cases print by their name.
void PrintTo(const Band &row, std::ostream *os) {
  *os << row.name;
}

class SpeexEncBands : public ::testing::TestWithParam<Band> {};

TEST_P(SpeexEncBands, SpeexdecDecodesTheInputsLength) {
  const Band &b = GetParam();
  const int samples = b.rate * 3 / 2 + 77;  // not a whole number of frames
  pmf::test::TempDir dir;
  pmf::test::CheckedElement enc("speexenc");
  gchar **pairs = g_strsplit(b.properties, " ", -1);
  for (gchar **pair = pairs; *pair && **pair; pair++) {
    gchar **kv = g_strsplit(*pair, "=", 2);
    pmf_util_set_object_arg(G_OBJECT(enc.element()), kv[0], kv[1]);
    g_strfreev(kv);
  }
  g_strfreev(pairs);
  pmf_tag_setter_add_tags(PMF_TAG_SETTER(enc.element()), PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE,
                          "Speex Title", nullptr);
  const std::string caps_text = "audio/x-raw-int, rate=(int)" + std::to_string(b.rate) +
                                ", channels=(int)" + std::to_string(b.channels) +
                                ", endianness=(int)1234, signed=(boolean)true, width=(int)16, "
                                "depth=(int)16";
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string(caps_text.c_str()));
  std::vector<gint16> pcm(std::size_t(samples * b.channels));
  for (int i = 0; i < samples; i++)
    for (int c = 0; c < b.channels; c++)
      pcm[std::size_t(i * b.channels + c)] =
          gint16(8000 * std::sin(2 * G_PI * (300 + 200 * c) * i / b.rate));
  constexpr int kChunk = 1000;
  for (int at = 0; at < samples; at += kChunk) {
    const int n = std::min(kChunk, samples - at);
    ASSERT_EQ(enc.push(reinterpret_cast<const guint8 *>(pcm.data() + at * b.channels),
                       std::size_t(n * b.channels) * 2, caps.get(),
                       PMF_SECOND + pmf_util_uint64_scale_int(guint64(at), PMF_SECOND, b.rate)),
              PMF_FLOW_OK);
  }
  ASSERT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_eos()));
  const auto out = enc.output();
  ASSERT_GT(out.size(), 3u);
  EXPECT_EQ(Bytes(PMF_BUFFER_DATA(out[0]), PMF_BUFFER_DATA(out[0]) + 8),
            Bytes({'S', 'p', 'e', 'e', 'x', ' ', ' ', ' '}));
  // The mode field of the header.
  EXPECT_EQ(PMF_BUFFER_DATA(out[0])[40], b.mode);
  const GValue *headers =
      pmf_structure_get_value(pmf_caps_get_structure(PMF_BUFFER_CAPS(out[2]), 0), "streamheader");
  ASSERT_NE(headers, nullptr);
  EXPECT_EQ(pmf_value_array_get_size(headers), 2u);

  std::vector<Packet> packets;
  gint64 prev = 0;
  for (std::size_t i = 0; i < out.size(); i++) {
    const gint64 granulepos = gint64(PMF_BUFFER_OFFSET_END(out[i]));
    packets.push_back(
        {Bytes(PMF_BUFFER_DATA(out[i]), PMF_BUFFER_DATA(out[i]) + PMF_BUFFER_SIZE(out[i])),
         granulepos});
    if (i < 2)
      continue;
    EXPECT_GE(granulepos, prev) << i;
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]),
              PMF_SECOND + pmf_util_uint64_scale_int(guint64(prev), PMF_SECOND, b.rate))
        << i;
    prev = granulepos;
  }
  EXPECT_EQ(prev, samples);

  const std::string spx = dir.path("enc.spx"), wav = dir.path("dec.wav");
  pmf::test::write_ogg_packets(spx, packets, 2);
  pmf::test::run_tool({"speexdec", spx, wav});
  // speexdec gives the encoder's look-ahead before the input, and trims the end by the last
  // page's positions: the input and less than a frame (at most 640 samples) more.
  const Bytes decoded = pmf::test::read_file(wav);
  ASSERT_GT(decoded.size(), 44u);
  const std::size_t got = (decoded.size() - 44) / std::size_t(2 * b.channels);
  EXPECT_GE(got, std::size_t(samples));
  EXPECT_LT(got, std::size_t(samples) + 640);
  // The packets reach past the decoder's delay as well, and the file's one data page is timed
  // from the encoder's look-ahead before the first sample: oggdemux and speexdec, which drop
  // the whole delay at the start and trim by the end granule, give the input's length exactly.
  const std::string raw = dir.path("dec.raw");
  {
    pmf::test::LaunchPipeline pipeline("filesrc location=" + spx +
                                       " ! oggdemux ! speexdec ! filesink location=" + raw);
    EXPECT_EQ(pipeline.play_to_end(), "");
  }
  EXPECT_EQ(pmf::test::read_file(raw).size(), std::size_t(samples * b.channels) * 2);
  const std::string tags = pmf::test::run_tool(
      {"ffprobe", "-v", "error", "-show_entries", "stream_tags", "-of", "default=nw=1", spx});
  EXPECT_NE(tags.find("TAG:TITLE=Speex Title"), std::string::npos) << tags;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpeexEncBands,
    ::testing::Values(Band{"NarrowMono", 8000, 1, "", 0},
                      Band{"WideStereo", 16000, 2, "quality=4 complexity=5", 1},
                      Band{"UltraWideVbr", 32000, 1, "vbr=true vad=true dtx=true", 2}),
    pmf::test::CaseName());

}  // namespace
}  // namespace pmf::speex::test
