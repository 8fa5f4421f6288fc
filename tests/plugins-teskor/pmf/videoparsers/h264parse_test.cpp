// h264parse on x264's Baseline, High and interlaced streams written at build time, into every
// output format and alignment downstream may ask for, and back from avc samples: the units
// kept in order, the access units and key frames as ffprobe counts them, the codec_data built
// from the stream's parameter sets, and "config-interval".
#include <gtest/gtest.h>

#include <string>

#include "plugins-teskor/pmf/h264parse/h264nal.h"
#include "tests/plugins-teskor/pmf/h264parse/harness.h"
#include "tests/support/pmf_parser_media.h"

namespace pmf::videoparsers::test {
namespace {

using pmf::h264parse::test::Bytes;
using pmf::h264parse::test::split_byte_stream;
using pmf::h264parse::test::split_length_prefixed;
using pmf::test::ParsedStream;

std::string media(const std::string &name) {
  return std::string(PMF_VIDEOPARSERS_MEDIA_DIR) + "/" + name;
}

struct Stream {
  Bytes bytes;
  std::vector<Bytes> units;
  std::vector<pmf::test::MediaPacket> packets;
};

Stream load(const char *name) {
  Stream s;
  s.bytes = pmf::test::read_file(media(std::string(name) + ".h264"));
  s.units = split_byte_stream(s.bytes);
  s.packets = pmf::test::read_media_packets(media(std::string(name) + ".packets"));
  return s;
}

// The codec_data of caps written as a string, empty when none.
Bytes codec_data_of(const std::string &caps_string) {
  PmfCaps *caps = pmf_caps_from_string(caps_string.c_str());
  Bytes out;
  if (const GValue *v = pmf_structure_get_value(pmf_caps_get_structure(caps, 0), "codec_data")) {
    PmfBuffer *buffer = pmf_value_get_buffer(v);
    out.assign(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  }
  pmf_caps_unref(caps);
  return out;
}

std::string hex(const Bytes &b) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (guint8 c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::vector<Bytes> units_of(const ParsedStream &got, bool avc) {
  std::vector<Bytes> units;
  for (const auto &frame : got.frames) {
    auto part = avc ? split_length_prefixed(frame, 4) : split_byte_stream(frame);
    units.insert(units.end(), part.begin(), part.end());
  }
  return units;
}

class H264ParseFormats : public ::testing::TestWithParam<const char *> {};

TEST_P(H264ParseFormats, WritesEveryFormatAndAlignmentAndReadsAvcBack) {
  const Stream s = load(GetParam());
  ASSERT_FALSE(s.units.empty());
  ASSERT_FALSE(s.packets.empty());
  for (const char *format : {"byte-stream", "avc"}) {
    for (const char *alignment : {"au", "nal"}) {
      SCOPED_TRACE(std::string(format) + ", " + alignment);
      const std::string downstream = std::string("video/x-h264, stream-format=(string)") + format +
                                     ", alignment=(string)" + alignment;
      const bool avc = std::string(format) == "avc";
      const bool au = std::string(alignment) == "au";
      const ParsedStream got =
          pmf::test::parse_stream("h264parse", s.bytes, "video/x-h264", 4096, downstream.c_str());
      EXPECT_TRUE(units_of(got, avc) == s.units);
      EXPECT_EQ(got.frames.size(), au ? s.packets.size() : s.units.size());
      PmfCaps *caps = pmf_caps_from_string(got.caps.c_str());
      PmfCaps *want = pmf_caps_from_string(downstream.c_str());
      EXPECT_TRUE(pmf_caps_is_subset(caps, want)) << got.caps;
      pmf_caps_unref(want);
      pmf_caps_unref(caps);
      if (au) {
        for (std::size_t i = 0; i < got.frames.size() && i < s.packets.size(); i++) {
          EXPECT_EQ(got.keys[i], s.packets[i].key) << "access unit " << i;
          EXPECT_EQ(got.times[i], i * 40 * PMF_MSECOND) << "access unit " << i;
        }
      }
      if (!avc)
        continue;
      // The codec_data holds the stream's parameter sets.
      const Bytes codec_data = codec_data_of(got.caps);
      ASSERT_FALSE(codec_data.empty());
      PmfH264NalState state = {};
      guint length_size = 0;
      GList *copies = nullptr;
      ASSERT_TRUE(pmf_h264_parse_read_codec_data(&state, codec_data.data(),
                                                 guint(codec_data.size()), &length_size, &copies));
      EXPECT_EQ(length_size, 4u);
      ASSERT_EQ(g_list_length(copies), 2u);
      for (GList *l = copies; l; l = l->next) {
        PmfBuffer *nal = PMF_BUFFER(l->data);
        const Bytes unit(PMF_BUFFER_DATA(nal) + 4, PMF_BUFFER_DATA(nal) + PMF_BUFFER_SIZE(nal));
        EXPECT_NE(std::find(s.units.begin(), s.units.end(), unit), s.units.end());
        pmf_buffer_unref(nal);
      }
      g_list_free(copies);
      pmf_h264_nal_state_reset(&state);
      if (!au)
        continue;

      // The samples back into a byte stream of access units, one sample at a time.
      pmf::test::CheckedElement element("h264parse", "video/x-h264, stream-format=byte-stream");
      const std::string in_caps =
          "video/x-h264, stream-format=(string)avc, alignment=(string)au, codec_data=(buffer)" +
          hex(codec_data);
      PmfCaps *avc_caps = pmf_caps_from_string(in_caps.c_str());
      for (std::size_t i = 0; i < got.frames.size(); i++)
        ASSERT_EQ(element.push(got.frames[i].data(), got.frames[i].size(), avc_caps,
                               i * 40 * PMF_MSECOND),
                  PMF_FLOW_OK);
      pmf_caps_unref(avc_caps);
      EXPECT_TRUE(pmf_pad_push_event(element.src(), pmf_event_new_eos()));
      std::vector<Bytes> back;
      std::size_t i = 0;
      for (PmfBuffer *buffer : element.output()) {
        EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffer), i++ * 40 * PMF_MSECOND);
        auto part = split_byte_stream(
            Bytes(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer)));
        back.insert(back.end(), part.begin(), part.end());
      }
      EXPECT_EQ(i, got.frames.size());
      EXPECT_TRUE(back == s.units);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, H264ParseFormats, ::testing::Values("baseline", "high", "mbaff"));

// The Baseline stream without its parameter sets after the first IDR access unit: with a
// one-second interval they come again in front of the IDR access units a second apart.
TEST(H264Parse, InsertsTheParameterSetsByConfigInterval) {
  const Stream s = load("baseline");
  Bytes stripped;
  bool idr_seen = false;
  for (const Bytes &u : s.units) {
    const guint type = u[0] & 0x1f;
    idr_seen = idr_seen || type == NAL_SLICE_IDR;
    if (idr_seen && (type == NAL_SPS || type == NAL_PPS))
      continue;
    stripped.insert(stripped.end(), {0, 0, 0, 1});
    stripped.insert(stripped.end(), u.begin(), u.end());
  }
  pmf::test::CheckedElement element("h264parse");
  g_object_set(element.element(), "config-interval", 1u, NULL);
  PmfCaps *caps = pmf_caps_from_string("video/x-h264");
  ASSERT_EQ(element.push(stripped.data(), stripped.size(), caps), PMF_FLOW_OK);
  pmf_caps_unref(caps);
  EXPECT_TRUE(pmf_pad_push_event(element.src(), pmf_event_new_eos()));
  std::vector<PmfClockTime> with_config;
  for (PmfBuffer *buffer : element.output()) {
    const auto part = split_byte_stream(
        Bytes(PMF_BUFFER_DATA(buffer), PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer)));
    if ((part.front()[0] & 0x1f) == NAL_SPS)
      with_config.push_back(PMF_BUFFER_TIMESTAMP(buffer));
  }
  // IDR pictures every 12 frames (480 ms) over 2 s: 0, then the first at least 1 s later.
  EXPECT_EQ(with_config, (std::vector<PmfClockTime>{0, 1440 * PMF_MSECOND}));
}

}  // namespace
}  // namespace pmf::videoparsers::test
