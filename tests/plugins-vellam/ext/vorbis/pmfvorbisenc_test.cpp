// vorbisenc on a tone: headers first and in the caps, granule positions in the end offsets up to
// the samples given, times from the first input; the packets written to Ogg with libogg decode
// with oggdec to as many samples, and ffprobe reads the tags set; managed bit rate.
#include <gtest/gtest.h>
#include <pmf/pmftagsetter.h>

#include <cmath>

#include "plugins-vellam/ext/vorbis/vorbiscommon.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_ogg.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::vorbis::test {
namespace {

using pmf::test::buffer_of_packet;
using pmf::test::Bytes;
using pmf::test::Packet;
using pmf::test::read_ogg_packets;
using pmf::test::write_ogg_packets;

constexpr int kRate = 44100, kChunk = 4096, kChunks = 15;

// Encodes kChunks chunks of a stereo tone starting at |start|; the packets it made.
std::vector<Packet> encode(pmf::test::CheckedElement &enc, PmfClockTime start) {
  pmf::CapsRef caps(pmf::kAdopt,
                    pmf_caps_from_string("audio/x-raw-float, rate=(int)44100, channels=(int)2, "
                                         "endianness=(int)1234, width=(int)32"));
  std::vector<float> chunk(2 * kChunk);
  for (int n = 0; n < kChunks; n++) {
    for (int i = 0; i < kChunk; i++) {
      const double t = double(n * kChunk + i) / kRate;
      chunk[2 * i] = float(0.5 * std::sin(2 * G_PI * 440 * t));
      chunk[2 * i + 1] = float(0.3 * std::sin(2 * G_PI * 660 * t));
    }
    EXPECT_EQ(enc.push(reinterpret_cast<const guint8 *>(chunk.data()), chunk.size() * 4, caps.get(),
                       start + samples_to_time(gint64(n) * kChunk, kRate)),
              PMF_FLOW_OK);
  }
  EXPECT_TRUE(pmf_pad_push_event(enc.src(), pmf_event_new_eos()));
  std::vector<Packet> packets;
  for (PmfBuffer *b : enc.output())
    packets.push_back({Bytes(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b)),
                       gint64(PMF_BUFFER_OFFSET_END(b))});
  return packets;
}

TEST(VorbisEnc, EncodesWhatOggdecDecodesWithTheTagsSet) {
  pmf::test::TempDir dir;
  pmf::test::CheckedElement enc("vorbisenc");
  pmf_tag_setter_add_tags(PMF_TAG_SETTER(enc.element()), PMF_TAG_MERGE_REPLACE, PMF_TAG_TITLE,
                          "Encoded Title", nullptr);
  const auto packets = encode(enc, 2 * PMF_SECOND);
  ASSERT_GT(packets.size(), 4u);
  const auto out = enc.output();
  // Headers first, and in the caps.
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(packets[std::size_t(i)].data[0], 1 + 2 * i);
  EXPECT_EQ(headers_of_caps(PMF_BUFFER_CAPS(out[0])).size(), 3u);
  // Granule positions grow to the samples given; times count from the first input's.
  gint64 prev = 0;
  for (std::size_t i = 3; i < packets.size(); i++) {
    EXPECT_GE(packets[i].granulepos, prev) << i;
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out[i]), 2 * PMF_SECOND + samples_to_time(prev, kRate)) << i;
    prev = packets[i].granulepos;
  }
  EXPECT_EQ(prev, gint64(kChunks) * kChunk);

  const std::string ogg = dir.path("enc.ogg"), raw = dir.path("enc.raw");
  write_ogg_packets(ogg, packets);
  pmf::test::run_tool({"oggdec", "-Q", "-R", "-o", raw, ogg});
  EXPECT_EQ(pmf::test::read_file(raw).size(), std::size_t(kChunks) * kChunk * 2 * 2);
  const std::string tags = pmf::test::run_tool(
      {"ffprobe", "-v", "error", "-show_entries", "stream_tags", "-of", "default=nw=1", ogg});
  EXPECT_NE(tags.find("TAG:TITLE=Encoded Title"), std::string::npos) << tags;
}

TEST(VorbisEnc, ManagedBitrateSetsTheNominalRate) {
  pmf::test::CheckedElement enc("vorbisenc");
  g_object_set(enc.element(), "bitrate", 64000, nullptr);
  const auto packets = encode(enc, 0);
  ASSERT_GT(packets.size(), 4u);
  // The identification header's nominal bit rate (bytes 20 to 23, little-endian).
  const Bytes &id = packets[0].data;
  ASSERT_GE(id.size(), 24u);
  EXPECT_EQ(gint32(id[20] | id[21] << 8 | id[22] << 16 | id[23] << 24), 64000);
}

}  // namespace
}  // namespace pmf::vorbis::test
