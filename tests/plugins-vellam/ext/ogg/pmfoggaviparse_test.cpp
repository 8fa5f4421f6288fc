// "oggaviparse" between test pads on an ffmpeg-made Vorbis file stored as AVI keeps it: the three
// headers in the codec data, the Ogg pages in chunks. The headers lead, listed in the caps; each
// packet after them is the file's, with granule positions and the chunks' times; broken codec
// data is refused.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <string>
#include <vector>

#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_ogg.h"

namespace pmf::ogg::test {
namespace {

using pmf::test::Packet;

std::string media(const std::string &name) {
  return std::string(PMF_OGG_MEDIA_DIR) + "/" + name;
}

// The caps AVI gives the stream: 22 bytes of format extension, the header sizes, the headers.
PmfCaps *avi_caps(const std::vector<Packet> &packets, size_t headers = 3) {
  std::vector<guint8> data(22, 0);
  for (size_t i = 0; i < 3; i++) {
    const guint32 size = i < headers ? guint32(packets[i].data.size()) : 0;
    for (int b = 0; b < 4; b++)
      data.push_back(guint8(size >> (8 * b)));
  }
  for (size_t i = 0; i < headers; i++)
    data.insert(data.end(), packets[i].data.begin(), packets[i].data.end());
  PmfBuffer *codec_data = pmf_buffer_new_and_alloc(guint(data.size()));
  memcpy(PMF_BUFFER_DATA(codec_data), data.data(), data.size());
  PmfCaps *caps =
      pmf_caps_new_simple("application/x-ogg-avi", "codec_data", PMF_TYPE_BUFFER, codec_data, NULL);
  pmf_buffer_unref(codec_data);
  return caps;
}

TEST(OggAviParseTest, HeadersThenTheFilesPackets) {
  const std::string path = media("vorbis.ogg");
  const std::vector<Packet> packets = pmf::test::read_ogg_packets(path);
  ASSERT_GT(packets.size(), 10u);
  const std::vector<guint8> file = pmf::test::read_file(path);
  pmf::test::CheckedElement parse("oggaviparse");
  PmfCaps *caps = avi_caps(packets);
  // The whole file in chunks of 3000 bytes (its header pages too), each a second apart.
  const size_t chunk = 3000;
  guint n = 0;
  for (size_t at = 0; at < file.size(); at += chunk, n++)
    ASSERT_EQ(parse.push(file.data() + at, MIN(chunk, file.size() - at), caps, n * PMF_SECOND),
              PMF_FLOW_OK);
  pmf_caps_unref(caps);
  const auto out = parse.output();
  ASSERT_EQ(out.size(), packets.size());
  PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out.front()), 0);
  EXPECT_STREQ(pmf_structure_get_name(s), "audio/x-vorbis");
  const GValue *array = pmf_structure_get_value(s, "streamheader");
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(pmf_value_array_get_size(array), 3u);
  guint timed = 0;
  for (size_t i = 0; i < out.size(); i++) {
    PmfBuffer *buffer = out[i];
    ASSERT_EQ(PMF_BUFFER_SIZE(buffer), packets[i].data.size()) << i;
    EXPECT_EQ(memcmp(PMF_BUFFER_DATA(buffer), packets[i].data.data(), packets[i].data.size()), 0)
        << i;
    EXPECT_EQ(PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_IN_CAPS), i < 3) << i;
    if (i >= 3) {
      EXPECT_EQ(gint64(PMF_BUFFER_OFFSET_END(buffer)),
                packets[i].granulepos >= 0 ? packets[i].granulepos : -1)
          << i;
      if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer)) {
        EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer) % PMF_SECOND, 0u) << i;
        timed++;
      }
    }
  }
  // A packet for most chunks after the headers: each takes its chunk's time.
  EXPECT_GT(timed, n / 2);
  EXPECT_LE(timed, n);
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(out[3], PMF_BUFFER_FLAG_DISCONT));
}

// Codec data without its three headers, or data before any caps, is refused with an error.
TEST(OggAviParseTest, RefusesWhatIsNoVorbisInAvi) {
  const std::vector<Packet> packets = pmf::test::read_ogg_packets(media("vorbis.ogg"));
  const guint8 page[] = {'O', 'g', 'g', 'S'};
  {
    pmf::test::CheckedElement parse("oggaviparse");
    PmfCaps *caps = avi_caps(packets, 2);
    EXPECT_EQ(parse.push(page, sizeof page, caps), PMF_FLOW_NOT_NEGOTIATED);
    pmf_caps_unref(caps);
    EXPECT_EQ(parse.first_error().first, PMF_STREAM_ERROR);
  }
  {
    pmf::test::CheckedElement parse("oggaviparse");
    EXPECT_EQ(parse.push(page, sizeof page), PMF_FLOW_NOT_NEGOTIATED);
    EXPECT_EQ(parse.first_error().first, PMF_CORE_ERROR);
    EXPECT_TRUE(parse.output().empty());
  }
}

}  // namespace
}  // namespace pmf::ogg::test
