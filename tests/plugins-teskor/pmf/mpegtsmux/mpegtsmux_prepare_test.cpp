// The multiplexer's stream preparation: an MP4's H.264 samples become a byte stream that
// ffmpeg decodes to the MP4's frames, its AAC frames the ADTS stream ffmpeg writes; the
// parameter-set cache, its repetition, prefix sizes, and ADTS fields from the config.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux_aac.h"
#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux_h264.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::mpegtsmux::test {
namespace {

using Bytes = std::vector<guint8>;
const std::string kMedia = PMF_MPEGTSMUX_MEDIA;

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

PmfBuffer *buffer_of(const guint8 *data, size_t size, PmfClockTime ts = PMF_CLOCK_TIME_NONE) {
  PmfBuffer *b = pmf_buffer_new_and_alloc(size);
  memcpy(PMF_BUFFER_DATA(b), data, size);
  PMF_BUFFER_TIMESTAMP(b) = ts;
  return b;
}

// The payload of the first box |type| in |file| (a plain search: the fixture is small).
Bytes box(const Bytes &file, const char *type) {
  for (size_t i = 4; i + 4 <= file.size(); i++) {
    if (memcmp(&file[i], type, 4) != 0)
      continue;
    const size_t size =
        (size_t(file[i - 4]) << 24) | (file[i - 3] << 16) | (file[i - 2] << 8) | file[i - 1];
    if (size < 8 || i - 4 + size > file.size())
      continue;
    return Bytes(file.begin() + i + 4, file.begin() + i - 4 + size);
  }
  return {};
}

// The DecoderSpecificInfo (tag 5) of an esds box: the AudioSpecificConfig.
Bytes audio_specific_config(const Bytes &esds) {
  for (size_t i = 4; i < esds.size(); i++) {
    if (esds[i] != 0x05)
      continue;
    size_t len = 0, j = i + 1;
    while (j < esds.size()) {
      len = (len << 7) | (esds[j] & 0x7F);
      if (!(esds[j++] & 0x80))
        break;
    }
    if (len >= 2 && j + len <= esds.size())
      return Bytes(esds.begin() + j, esds.begin() + j + len);
  }
  return {};
}

// "time,size" per sample, in file order.
std::vector<std::pair<double, size_t>> samples(const std::string &name) {
  std::ifstream in(kMedia + "/" + name + ".sizes");
  std::vector<std::pair<double, size_t>> out;
  std::string line;
  while (std::getline(in, line)) {
    const auto comma = line.find(',');
    out.emplace_back(std::stod(line.substr(0, comma)), std::stoul(line.substr(comma + 1)));
  }
  return out;
}

// The md5 column of a framemd5 listing.
std::vector<std::string> md5s(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    out.push_back(line.substr(line.rfind(' ') + 1));
  }
  return out;
}

TEST(PrepareH264, Mp4SamplesDecodeToTheMp4Frames) {
  const Bytes mp4 = read_file(kMedia + "/av.mp4");
  const Bytes avcc = box(mp4, "avcC");
  ASSERT_FALSE(avcc.empty());
  MpegTsPadData pad{};
  pad.codec_data = buffer_of(avcc.data(), avcc.size());
  const Bytes in = read_file(kMedia + "/v.samples");
  Bytes stream;
  size_t offset = 0;
  for (auto [time, size] : samples("v")) {
    if (time < 0)
      time = 0;
    ASSERT_LE(offset + size, in.size());
    PmfBuffer *sample = buffer_of(in.data() + offset, size, PmfClockTime(time * PMF_SECOND));
    PmfBuffer *out = mpegtsmux_prepare_h264(sample, &pad, nullptr);
    stream.insert(stream.end(), PMF_BUFFER_DATA(out), PMF_BUFFER_DATA(out) + PMF_BUFFER_SIZE(out));
    EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out), PMF_BUFFER_TIMESTAMP(sample));
    pmf_buffer_unref(out);
    pmf_buffer_unref(sample);
    offset += size;
  }
  pad.free_func(pad.prepare_data);
  pmf_buffer_unref(pad.codec_data);

  pmf::test::TempDir dir;
  const std::string path = dir.path() + "/out.h264";
  ASSERT_TRUE(g_file_set_contents(path.c_str(), reinterpret_cast<const gchar *>(stream.data()),
                                  stream.size(), nullptr));
  const gchar *argv[] = {PMF_FFMPEG, "-hide_banner", "-loglevel", "error",    "-f", "h264",
                         "-i",       path.c_str(),   "-f",        "framemd5", "-",  nullptr};
  gchar *output = nullptr;
  gint status = -1;
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                           nullptr, &output, nullptr, &status, nullptr));
  const std::vector<std::string> ours = md5s(output);
  g_free(output);
  std::ifstream ref(kMedia + "/v.framemd5");
  std::stringstream text;
  text << ref.rdbuf();
  const std::vector<std::string> expected = md5s(text.str());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ours, expected);
}

TEST(PrepareH264, CacheAndRepetition) {
  // avcC: version, profile, compatibility, level, 0xFF (4-byte lengths), one SPS of 25 bytes,
  // one PPS of 4 bytes.
  Bytes avcc = {1, 0x42, 0, 0x1E, 0xFF, 0xE1, 0, 25};
  avcc.insert(avcc.end(), 25, 0x67);
  avcc.insert(avcc.end(), {1, 0, 4, 0x68, 0xCE, 0x3C, 0x80});
  MpegTsPadData pad{};
  pad.codec_data = buffer_of(avcc.data(), avcc.size());
  // Two units of 100 and 20 bytes.
  Bytes sample = {0, 0, 0, 100};
  sample.insert(sample.end(), 100, 0x65);
  sample.insert(sample.end(), {0, 0, 0, 20});
  sample.insert(sample.end(), 20, 0x41);
  std::vector<size_t> sizes;
  for (PmfClockTime t : {0 * PMF_MSECOND, 500 * PMF_MSECOND, 1600 * PMF_MSECOND}) {
    PmfBuffer *in = buffer_of(sample.data(), sample.size(), t);
    PmfBuffer *out = mpegtsmux_prepare_h264(in, &pad, nullptr);
    sizes.push_back(PMF_BUFFER_SIZE(out));
    if (t == 0) {
      const guint8 *d = PMF_BUFFER_DATA(out);
      EXPECT_EQ(memcmp(d, "\0\0\0\1", 4), 0);
      EXPECT_EQ(d[4], 0x67);
      EXPECT_EQ(memcmp(d + 29, "\0\0\0\1\x68", 5), 0);
    }
    pmf_buffer_unref(out);
    pmf_buffer_unref(in);
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{37 + 128, 128, 37 + 128}));
  pad.free_func(pad.prepare_data);
  pmf_buffer_unref(pad.codec_data);
}

// Prefixes of 1, 2 and 3 bytes: every unit comes out whole (short prefixes used to run out of
// room; 3-byte ones read as length 0).
TEST(PrepareH264, ShortAndThreeBytePrefixes) {
  for (guint prefix : {1u, 2u, 3u}) {
    SCOPED_TRACE(prefix);
    const Bytes avcc = {1, 0x42, 0, 0x1E, guint8(0xFC | (prefix - 1)), 0xE0, 0};
    MpegTsPadData pad{};
    pad.codec_data = buffer_of(avcc.data(), avcc.size());
    Bytes sample, expected;
    for (int u = 0; u < 40; u++) {
      for (guint i = prefix; i > 0; i--)
        sample.push_back(guint8(i == 1 ? 3 : 0));
      sample.insert(sample.end(), {0x41, guint8(u), 0x7F});
      expected.insert(expected.end(), {0, 0, 0, 1, 0x41, guint8(u), 0x7F});
    }
    PmfBuffer *in = buffer_of(sample.data(), sample.size());
    PmfBuffer *out = mpegtsmux_prepare_h264(in, &pad, nullptr);
    EXPECT_EQ(Bytes(PMF_BUFFER_DATA(out), PMF_BUFFER_DATA(out) + PMF_BUFFER_SIZE(out)), expected);
    pmf_buffer_unref(out);
    pmf_buffer_unref(in);
    pad.free_func(pad.prepare_data);
    pmf_buffer_unref(pad.codec_data);
  }
}

TEST(PrepareAac, Mp4FramesGiveFfmpegsAdts) {
  const Bytes asc = audio_specific_config(box(read_file(kMedia + "/av.mp4"), "esds"));
  ASSERT_GE(asc.size(), 2u);
  MpegTsPadData pad{};
  pad.codec_data = buffer_of(asc.data(), asc.size());
  const Bytes in = read_file(kMedia + "/a.samples");
  Bytes stream;
  size_t offset = 0;
  for (auto [time, size] : samples("a")) {
    PmfBuffer *frame = buffer_of(in.data() + offset, size);
    PmfBuffer *out = mpegtsmux_prepare_aac(frame, &pad, nullptr);
    EXPECT_EQ(PMF_BUFFER_SIZE(out), size + 7);
    stream.insert(stream.end(), PMF_BUFFER_DATA(out), PMF_BUFFER_DATA(out) + PMF_BUFFER_SIZE(out));
    pmf_buffer_unref(out);
    pmf_buffer_unref(frame);
    offset += size;
  }
  pmf_buffer_unref(pad.codec_data);
  EXPECT_EQ(stream, read_file(kMedia + "/a.adts"));
}

TEST(PrepareAac, HeaderFieldsFromTheConfig) {
  // ISO/IEC 14496-3 fields: object type (5 bits), rate index (4), channels (4).
  //   0x11 0x90: LC, 48 kHz, stereo.
  //   0x15 0x88: LC, index 11 (8 kHz), mono (the rate index used to be right below 8 only).
  //   0x0A 0x10: Main, 44.1 kHz, stereo.
  //   0x11 0xB0: LC, 48 kHz, 6 channels (channel bit 2 in byte 2).
  //   0x2B 0x11 0x88: HE-AAC at 24 kHz, stereo, extension at 48 kHz, core LC: the core's
  //   profile and rate.
  const struct {
    Bytes config;
    guint8 byte2, byte3;
  } table[] = {
      {{0x11, 0x90}, 0x4C, 0x80}, {{0x15, 0x88}, 0x6C, 0x40},       {{0x0A, 0x10}, 0x10, 0x80},
      {{0x11, 0xB0}, 0x4D, 0x80}, {{0x2B, 0x11, 0x88}, 0x58, 0x80},
  };
  for (const auto &c : table) {
    MpegTsPadData pad{};
    pad.codec_data = buffer_of(c.config.data(), c.config.size());
    Bytes frame(200, 0x21);
    PmfBuffer *in = buffer_of(frame.data(), frame.size());
    PmfBuffer *out = mpegtsmux_prepare_aac(in, &pad, nullptr);
    const guint8 *h = PMF_BUFFER_DATA(out);
    EXPECT_EQ(h[0], 0xFF);
    EXPECT_EQ(h[1], 0xF1);
    EXPECT_EQ(h[2], c.byte2) << int(c.config[0]);
    EXPECT_EQ(h[3], c.byte3) << int(c.config[0]);
    EXPECT_EQ(h[4], 0x19);
    EXPECT_EQ(h[5], 0xFF);
    EXPECT_EQ(h[6], 0xFC);
    pmf_buffer_unref(out);
    pmf_buffer_unref(in);
    pmf_buffer_unref(pad.codec_data);
  }
}

// A frame longer than the ADTS length field holds (13 bits, header included) gets no header
// with a wrapped length: it is refused, and the muxer drops it.
TEST(MpegTsMuxPrepareAac, RefusesFramesLongerThanTheLengthField) {
  const guint8 config[] = {0x11, 0x90};
  MpegTsPadData pad{};
  pad.codec_data = buffer_of(config, sizeof config);
  for (const auto &[size, fits] : {std::pair{8184u, true}, std::pair{8185u, false}}) {
    Bytes frame(size, 0x21);
    PmfBuffer *in = buffer_of(frame.data(), frame.size());
    PmfBuffer *out = mpegtsmux_prepare_aac(in, &pad, nullptr);
    EXPECT_EQ(out != nullptr, fits) << size;
    if (out)
      pmf_buffer_unref(out);
    pmf_buffer_unref(in);
  }
  pmf_buffer_unref(pad.codec_data);
}

}  // namespace
}  // namespace pmf::mpegtsmux::test
