// legacyh264parse on streams x264 and ffmpeg's libx264 wrote at build time (Baseline with
// slices and access-unit delimiters, High with a B-pyramid, interlaced MBAFF, CAVLC with an open
// GOP, HRD timing): every input framing (byte stream, samples with 4- and 2-byte prefixes and
// avcC codec data) to every output format, in unit and access-unit mode, against what ffprobe
// counts and against the avcC of ffmpeg's MP4 files; and reverse playback of whole groups.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "plugins-teskor/pmf/h264parse/h264nal.h"
#include "tests/plugins-teskor/pmf/h264parse/harness.h"

namespace pmf::h264parse::test {
namespace {

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

struct Expected {
  int width = 0, height = 0, units = 0, intra = 0;
};

std::map<std::string, Expected> read_expected() {
  std::map<std::string, Expected> out;
  std::ifstream in(std::string(PMF_H264_MEDIA_DIR) + "/expected.txt");
  std::string name;
  Expected e;
  while (in >> name >> e.width >> e.height >> e.units >> e.intra)
    out[name] = e;
  return out;
}

// The avcC record of an MP4 file, found by its box type.
Bytes mp4_avcc(const Bytes &file) {
  static const char kType[] = "avcC";
  for (std::size_t i = 4; i + 4 <= file.size(); i++) {
    if (memcmp(&file[i], kType, 4) != 0)
      continue;
    std::size_t size = std::size_t(file[i - 4]) << 24 | std::size_t(file[i - 3]) << 16 |
                       std::size_t(file[i - 2]) << 8 | file[i - 1];
    if (size < 8 || i - 4 + size > file.size())
      continue;
    return Bytes(file.begin() + i + 4, file.begin() + i - 4 + size);
  }
  return {};
}

bool is_slice(const Bytes &u) {
  return (u[0] & 0x1f) == 1 || (u[0] & 0x1f) == 5;
}

// Groups NAL units into access units: a new one begins at a delimiter, at an SEI or parameter
// set after a slice, or at a slice with first_mb_in_slice 0 after a slice.
std::vector<std::vector<Bytes>> access_units(const std::vector<Bytes> &units) {
  std::vector<std::vector<Bytes>> aus;
  bool slice_seen = false;
  for (const Bytes &u : units) {
    guint type = u[0] & 0x1f;
    bool begins = aus.empty() || type == 9 ||
                  (slice_seen && ((type >= 6 && type <= 8) || (is_slice(u) && (u[1] & 0x80))));
    if (begins) {
      aus.emplace_back();
      slice_seen = false;
    }
    aus.back().push_back(u);
    slice_seen = slice_seen || is_slice(u);
  }
  return aus;
}

std::string hex(const Bytes &b) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class LegacyH264ParseMedia : public H264ParseHarness,
                             public ::testing::WithParamInterface<const char *> {
 protected:
  void SetUp() override {
    expected_ = read_expected()[GetParam()];
    ASSERT_GT(expected_.units, 0) << "no ffprobe line for " << GetParam();
    stream_ = read_file(std::string(PMF_H264_MEDIA_DIR) + "/" + GetParam() + ".h264");
    units_ = split_byte_stream(stream_);
    aus_ = access_units(units_);
    mp4_avcc_ = mp4_avcc(read_file(std::string(PMF_H264_MEDIA_DIR) + "/" + GetParam() + ".mp4"));
    ASSERT_FALSE(mp4_avcc_.empty());
    for (const Bytes &u : units_) {
      if ((u[0] & 0x1f) == 7 && sps_.empty())
        sps_ = u;
      if ((u[0] & 0x1f) == 8 && pps_.empty())
        pps_ = u;
    }
  }

  Expected expected_;
  Bytes stream_;
  std::vector<Bytes> units_;
  std::vector<std::vector<Bytes>> aus_;
  Bytes mp4_avcc_;
  Bytes sps_, pps_;
};

TEST_P(LegacyH264ParseMedia, OurAccessUnitsAndCodecDataAgreeWithFfmpeg) {
  EXPECT_EQ(int(aus_.size()), expected_.units);
  // The avcC that the tests hand in is the one ffmpeg's MP4 muxer wrote (up to the extension
  // fields it may add for high profiles).
  const Bytes ours = avcc({sps_}, {pps_}, 4);
  ASSERT_GE(mp4_avcc_.size(), ours.size());
  EXPECT_EQ(Bytes(mp4_avcc_.begin(), mp4_avcc_.begin() + ours.size()), ours);
}

TEST_P(LegacyH264ParseMedia, EveryInputFramingToEveryOutputFormat) {
  struct Input {
    const char *name;
    unsigned prefix;  // 0: byte stream
  };
  const Input inputs[] = {{"byte-stream", 0}, {"avc 4-byte", 4}, {"avc 2-byte", 2}};
  for (const Input &in : inputs) {
    for (bool access_unit : {false, true}) {
      for (int format : {0, 1, 2}) {
        SCOPED_TRACE(std::string(in.name) + (access_unit ? ", access units" : ", units") +
                     ", output format " + std::to_string(format));
        outputs_.clear();
        Props props;
        props.access_unit = access_unit;
        props.output_format = format;
        std::string caps;
        if (in.prefix)
          caps =
              "video/x-h264, stream-format=(string)avc, alignment=(string)au, "
              "codec_data=(buffer)" +
              hex(avcc({sps_}, {pps_}, in.prefix));
        start(props, in.prefix ? caps.c_str() : nullptr);
        if (in.prefix == 0) {
          // In pieces that cut units anywhere.
          for (std::size_t at = 0; at < stream_.size(); at += 1500)
            ASSERT_EQ(push(Bytes(stream_.begin() + at,
                                 stream_.begin() + std::min(at + 1500, stream_.size()))),
                      PMF_FLOW_OK);
        } else {
          for (const auto &au : aus_) {
            ASSERT_EQ(push(length_prefixed(au, in.prefix)), PMF_FLOW_OK);
          }
        }
        eos();

        const bool sample_out = format == 0 || (format == 2 && in.prefix);
        const unsigned out_prefix = in.prefix ? in.prefix : 4;
        std::vector<Bytes> got;
        for (const Output &o : outputs_) {
          auto units =
              sample_out ? split_length_prefixed(o.data, out_prefix) : split_byte_stream(o.data);
          got.insert(got.end(), units.begin(), units.end());
        }
        // Every unit in order; samples turned into a byte stream also carry the codec data's
        // parameter sets in band before the first picture.
        std::vector<Bytes> want;
        if (in.prefix && format == 1)
          want = {sps_, pps_};
        want.insert(want.end(), units_.begin(), units_.end());
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);

        if (access_unit || in.prefix) {
          // In unit mode the codec data's parameter sets leave as buffers of their own.
          const int in_band = in.prefix && format == 1 && !access_unit ? 2 : 0;
          ASSERT_EQ(int(outputs_.size()), expected_.units + in_band);
          int keys = 0;
          for (const Output &o : outputs_)
            keys += o.delta ? 0 : 1;
          EXPECT_EQ(keys, expected_.intra + in_band);
        }

        ASSERT_FALSE(outputs_.empty());
        PmfCaps *out_caps = pmf_caps_from_string(outputs_.back().caps.c_str());
        ASSERT_NE(out_caps, nullptr) << outputs_.back().caps;
        const PmfStructure *s = pmf_caps_get_structure(out_caps, 0);
        gint width = 0, height = 0;
        EXPECT_TRUE(pmf_structure_get_int(s, "width", &width));
        EXPECT_TRUE(pmf_structure_get_int(s, "height", &height));
        EXPECT_EQ(width, expected_.width);
        EXPECT_EQ(height, expected_.height);
        EXPECT_STREQ(pmf_structure_get_string(s, "stream-format"),
                     sample_out ? "avc" : "byte-stream");
        EXPECT_STREQ(pmf_structure_get_string(s, "alignment"),
                     access_unit || in.prefix ? "au" : "nal");
        const GValue *cd = pmf_structure_get_value(s, "codec_data");
        EXPECT_EQ(cd != nullptr, sample_out);
        if (cd && in.prefix == 0) {
          PmfBuffer *buf = pmf_value_get_buffer(cd);
          Bytes written(PMF_BUFFER_DATA(buf), PMF_BUFFER_DATA(buf) + PMF_BUFFER_SIZE(buf));
          ASSERT_LE(written.size(), mp4_avcc_.size());
          EXPECT_EQ(written, Bytes(mp4_avcc_.begin(), mp4_avcc_.begin() + written.size()));
        }
        pmf_caps_unref(out_caps);
        TearDown();
      }
    }
  }
}

TEST_P(LegacyH264ParseMedia, AccessUnitsAreTimedFromTheStream) {
  Props props;
  props.access_unit = true;
  start(props);
  ASSERT_EQ(push(stream_), PMF_FLOW_OK);
  eos();
  ASSERT_EQ(int(outputs_.size()), expected_.units);
  const bool hrd = std::string(GetParam()) == "vui";
  PmfClockTime previous = 0;
  for (std::size_t i = 0; i < outputs_.size(); i++) {
    if (hrd) {
      // Removal times from the buffering-period and picture-timing messages, each period
      // counted from the removal time of its first picture: one frame apart, give or take
      // the nanoseconds truncated at each base.
      if (i > 0) {
        EXPECT_GE(outputs_[i].timestamp - previous, 33366660u) << i;
        EXPECT_LE(outputs_[i].timestamp - previous, 33366670u) << i;
      }
    } else {
      // Two ticks of 1001/60000 s a frame: 33 366 666 ns, truncated, added each time.
      EXPECT_EQ(outputs_[i].timestamp, PmfClockTime(i) * 33366666) << i;
    }
    previous = outputs_[i].timestamp;
  }
  PmfCaps *caps = pmf_caps_from_string(outputs_.back().caps.c_str());
  gint num = 0, den = 0;
  // The caps get a frame rate from a fixed rate of progressive frames without pic_struct:
  // not for the interlaced stream, nor for libx264 through ffmpeg (no fixed_frame_rate_flag).
  if (std::string(GetParam()) != "mbaff" && std::string(GetParam()) != "cavlc") {
    ASSERT_TRUE(
        pmf_structure_get_fraction(pmf_caps_get_structure(caps, 0), "framerate", &num, &den));
    EXPECT_EQ(gint64(num) * 1001, gint64(den) * 30000);
  }
  pmf_caps_unref(caps);
}

TEST_P(LegacyH264ParseMedia, ReversePlaybackSendsGroupsNewestFirst) {
  // Groups of pictures: each begins with the access unit of an I picture.
  std::vector<std::vector<Bytes>> groups;
  for (const auto &au : aus_) {
    bool intra = false;
    for (const Bytes &u : au) {
      if (!is_slice(u))
        continue;
      PmfNalBs bs;
      pmf_nal_bs_init(&bs, u.data() + 1, guint(u.size() - 1));
      pmf_nal_bs_read_ue(&bs);
      intra = intra || pmf_h264_slice_type_is_i(guint(pmf_nal_bs_read_ue(&bs)));
    }
    if (intra || groups.empty())
      groups.emplace_back();
    groups.back().insert(groups.back().end(), au.begin(), au.end());
  }
  ASSERT_GE(groups.size(), 2u);
  start();
  segment(-1.0);
  for (std::size_t g = groups.size(); g-- > 0;) {
    const Bytes chunk = byte_stream(groups[g]);
    const std::size_t half = chunk.size() / 2;
    ASSERT_EQ(push(Bytes(chunk.begin(), chunk.begin() + half), g * PMF_SECOND, true), PMF_FLOW_OK);
    ASSERT_EQ(push(Bytes(chunk.begin() + half, chunk.end())), PMF_FLOW_OK);
  }
  eos();
  std::vector<Bytes> want, got;
  for (std::size_t g = groups.size(); g-- > 0;)
    want.insert(want.end(), groups[g].begin(), groups[g].end());
  for (const Output &o : outputs_) {
    auto units = split_byte_stream(o.data);
    got.insert(got.end(), units.begin(), units.end());
  }
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

INSTANTIATE_TEST_SUITE_P(Streams, LegacyH264ParseMedia,
                         ::testing::Values("baseline", "high", "mbaff", "cavlc", "vui"),
                         [](const ::testing::TestParamInfo<const char *> &param_info) {
                           return std::string(param_info.param);
                         });

}  // namespace
}  // namespace pmf::h264parse::test
