// The audio parsers on streams made by ffmpeg and sox (AMR written by the media script): the
// frames they cut against the packets ffprobe reads from the same stream (sizes, times, key
// flags), the bytes kept, the caps, the duration, and the recovery from damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_range.h"

namespace pmf::audioparsers::test {
namespace {

struct Packet {
  double pts = 0;
  guint size = 0;
  bool key = false;
};

struct Case {
  const char *file;
  const char *factory;
  const char *caps;    // the source caps are a subset of these
  gint64 duration_ms;  // the parser's exact duration, -1 when it estimates one
  const char *label;
};

std::ostream &operator<<(std::ostream &out, const Case &c) {
  return out << c.file;
}

const Case kCases[] = {
    {"lc.aac", "aacparse",
     "audio/mpeg, mpegversion = (int) 4, stream-format = (string) adts, framed = (boolean) true, "
     "rate = (int) 44100, channels = (int) 2, profile = (string) lc, level = (string) 2",
     -1, "aac_lc"},
    {"lc-mono.aac", "aacparse",
     "audio/mpeg, mpegversion = (int) 4, stream-format = (string) adts, rate = (int) 22050, "
     "channels = (int) 1, profile = (string) lc, level = (string) 1",
     -1, "aac_lc_mono"},
    {"surround.ac3", "ac3parse",
     "audio/x-ac3, framed = (boolean) true, rate = (int) 48000, channels = (int) 6", -1, "ac3_51"},
    {"stereo.eac3", "ac3parse",
     "audio/x-eac3, framed = (boolean) true, rate = (int) 48000, channels = (int) 2", -1, "eac3"},
    {"core.dts", "dcaparse",
     "audio/x-dts, framed = (boolean) true, rate = (int) 48000, channels = (int) 2, depth = "
     "(int) 16, endianness = (int) 4321",
     -1, "dts"},
    {"flac16.flac", "flacparse",
     "audio/x-flac, framed = (boolean) true, rate = (int) 44100, channels = (int) 2", 2000,
     "flac16"},
    {"flac24.flac", "flacparse",
     "audio/x-flac, framed = (boolean) true, rate = (int) 96000, channels = (int) 2", 1000,
     "flac24"},
    {"layer2.mp2", "mpegaudioparse",
     "audio/mpeg, mpegversion = (int) 1, layer = (int) 2, rate = (int) 48000, channels = (int) "
     "2, parsed = (boolean) true",
     -1, "mp2"},
    {"cbr.mp3", "mpegaudioparse",
     "audio/mpeg, mpegversion = (int) 1, layer = (int) 3, rate = (int) 44100, channels = (int) "
     "2, parsed = (boolean) true",
     2000, "mp3_cbr"},
    {"vbr.mp3", "mpegaudioparse",
     "audio/mpeg, mpegversion = (int) 1, layer = (int) 3, rate = (int) 44100, channels = (int) 2",
     2000, "mp3_vbr"},
    {"speech.amr", "amrparse", "audio/AMR, rate = (int) 8000, channels = (int) 1", -1, "amr_nb"},
    {"speech-wb.amr", "amrparse", "audio/AMR-WB, rate = (int) 16000, channels = (int) 1", -1,
     "amr_wb"},
};

std::vector<guint8> read_file(const std::string &name) {
  std::ifstream in(std::string(PMF_AUDIOPARSERS_MEDIA_DIR "/") + name, std::ios::binary);
  return std::vector<guint8>(std::istreambuf_iterator<char>(in), {});
}

// ffprobe's lines: pts_time,duration_time,size,flags.
std::vector<Packet> read_packets(const std::string &name) {
  std::ifstream in(std::string(PMF_AUDIOPARSERS_MEDIA_DIR "/") + name + ".packets");
  std::vector<Packet> packets;
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string pts, duration, size, flags;
    std::getline(fields, pts, ',');
    std::getline(fields, duration, ',');
    std::getline(fields, size, ',');
    std::getline(fields, flags, ',');
    packets.push_back({std::stod(pts), guint(std::stoul(size)), flags.find('K') == 0});
  }
  return packets;
}

// The frames of |packets| as they lie at the end of |file|, each as its bytes.
std::vector<std::string> packet_bytes(const std::vector<guint8> &file,
                                      const std::vector<Packet> &packets) {
  std::size_t total = 0;
  for (const Packet &p : packets)
    total += p.size;
  std::vector<std::string> frames;
  std::size_t at = file.size() - total;
  for (const Packet &p : packets) {
    frames.emplace_back(reinterpret_cast<const char *>(file.data() + at), p.size);
    at += p.size;
  }
  return frames;
}

std::string bytes_of(PmfBuffer *buffer) {
  return std::string(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                     PMF_BUFFER_SIZE(buffer));
}

class ParserRun {
 public:
  explicit ParserRun(const Case &c, bool check_checksums = false) : element_(c.factory) {
    if (g_str_equal(c.factory, "flacparse"))
      g_object_set(element_.element(), "check-frame-checksums", gboolean(check_checksums), NULL);
    pmf_pad_push_event(element_.src(),
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
  }

  void push_all(const std::vector<guint8> &stream, std::size_t piece = 4096) {
    for (std::size_t at = 0; at < stream.size(); at += piece)
      ASSERT_EQ(element_.push(stream.data() + at, std::min(piece, stream.size() - at)),
                PMF_FLOW_OK);
    ASSERT_TRUE(pmf_pad_push_event(element_.src(), pmf_event_new_eos()));
  }

  // The frames pushed, headers left out, and the headers.
  std::vector<PmfBuffer *> frames() const { return select(false); }
  std::vector<PmfBuffer *> headers() const { return select(true); }

  gint64 duration() {
    PmfPad *pad = pmf_element_get_static_pad(element_.element(), "src");
    PmfFormat format = PMF_FORMAT_TIME;
    gint64 duration = -1;
    if (!pmf_pad_query_duration(pad, &format, &duration))
      duration = -1;
    pmf_object_unref(pad);
    return duration;
  }

  pmf::test::CheckedElement &element() { return element_; }

 private:
  std::vector<PmfBuffer *> select(bool in_caps) const {
    std::vector<PmfBuffer *> out;
    for (PmfBuffer *buffer : element_.output())
      if (PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_IN_CAPS) == in_caps)
        out.push_back(buffer);
    return out;
  }

  pmf::test::CheckedElement element_;
};

class MediaTest : public ::testing::TestWithParam<Case> {};

TEST_P(MediaTest, FramesMatchFfprobesPackets) {
  const Case &c = GetParam();
  const std::vector<guint8> file = read_file(c.file);
  const std::vector<Packet> packets = read_packets(c.file);
  ASSERT_GT(packets.size(), 10u);
  ParserRun run(c);
  run.push_all(file, 1000);

  const std::vector<PmfBuffer *> frames = run.frames();
  ASSERT_EQ(frames.size(), packets.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(PMF_BUFFER_SIZE(frames[i]), packets[i].size) << "frame " << i;
    ASSERT_NEAR(double(PMF_BUFFER_TIMESTAMP(frames[i])) / PMF_SECOND, packets[i].pts, 1.5e-6)
        << "frame " << i;
    ASSERT_EQ(!PMF_BUFFER_FLAG_IS_SET(frames[i], PMF_BUFFER_FLAG_DELTA_UNIT), packets[i].key);
  }

  // Every byte after what the parser takes off the front (AMR magic, an encoder's header
  // frame) goes out, headers first, in order.
  std::string out;
  for (PmfBuffer *buffer : run.element().output())
    out += bytes_of(buffer);
  ASSERT_LE(out.size(), file.size());
  EXPECT_EQ(out, std::string(file.end() - std::ptrdiff_t(out.size()), file.end()));

  PmfCaps *expected = pmf_caps_from_string(c.caps);
  PmfCaps *caps = PMF_BUFFER_CAPS(frames.back());
  ASSERT_NE(caps, nullptr);
  EXPECT_TRUE(pmf_caps_is_subset(caps, expected))
      << pmf_caps_to_string(caps) << " against " << c.caps;
  pmf_caps_unref(expected);
  if (c.duration_ms >= 0)
    EXPECT_EQ(run.duration(), c.duration_ms * gint64(PMF_MSECOND));
  EXPECT_EQ(run.element().first_error().first, 0u);
}

// A FLAC stream's headers: the marker and every metadata block, in the caps and pushed first.
TEST_P(MediaTest, HeadersGoOutFirstAndInTheCaps) {
  const Case &c = GetParam();
  if (!g_str_equal(c.factory, "flacparse"))
    GTEST_SKIP() << "only FLAC streams have headers";
  const std::vector<guint8> file = read_file(c.file);
  ParserRun run(c);
  run.push_all(file);
  const std::vector<PmfBuffer *> headers = run.headers();
  ASSERT_GE(headers.size(), 2u);
  EXPECT_EQ(bytes_of(headers[0]), "fLaC");
  EXPECT_EQ(run.element().output()[headers.size() - 1], headers.back());
  const GValue *streamheader = pmf_structure_get_value(
      pmf_caps_get_structure(PMF_BUFFER_CAPS(run.frames()[0]), 0), "streamheader");
  ASSERT_NE(streamheader, nullptr);
  ASSERT_EQ(pmf_value_array_get_size(streamheader), headers.size());
  for (guint i = 0; i < headers.size(); ++i)
    EXPECT_EQ(bytes_of(pmf_value_get_buffer(pmf_value_array_get_value(streamheader, i))),
              bytes_of(headers[i]));
}

// Garbage between two frames, a frame whose header is overwritten, and a stream cut in its
// last frame: the parser resynchronises and what goes out are the intact frames, unchanged,
// every one of them but the two damaged. (The damage lies far enough apart for a parser that
// confirms a frame by the four after it.)
TEST_P(MediaTest, DamagedStreamsResynchronise) {
  const Case &c = GetParam();
  const std::vector<guint8> file = read_file(c.file);
  const std::vector<Packet> packets = read_packets(c.file);
  const std::vector<std::string> originals = packet_bytes(file, packets);
  std::vector<std::size_t> starts;
  std::size_t at = file.size();
  for (const std::string &frame : originals)
    at -= frame.size();
  for (const std::string &frame : originals) {
    starts.push_back(at);
    at += frame.size();
  }

  std::vector<guint8> damaged(file.begin(),
                              file.end() - std::ptrdiff_t((originals.back().size() + 1) / 2));
  for (std::size_t i = 0; i < 4; ++i)
    damaged[starts[11] + i] = 0x01;
  std::vector<guint8> garbage(700);
  for (std::size_t i = 0; i < garbage.size(); ++i)
    garbage[i] = guint8(i * 37 + 0xE0);
  damaged.insert(damaged.begin() + std::ptrdiff_t(starts[5]), garbage.begin(), garbage.end());

  ParserRun run(c, true);
  run.push_all(damaged, 1000);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i + 1 < originals.size(); ++i)
    if (i != 11)
      expected.push_back(originals[i]);
  std::vector<std::string> out;
  for (PmfBuffer *buffer : run.frames())
    out.push_back(bytes_of(buffer));
  auto sizes = [](const std::vector<std::string> &frames) {
    std::string text;
    for (const std::string &frame : frames)
      text += std::to_string(frame.size()) + " ";
    return text;
  };
  EXPECT_EQ(sizes(out), sizes(expected));
  EXPECT_TRUE(out == expected);
  EXPECT_EQ(run.element().first_error().first, 0u);
}

// From a source that serves ranges the parser pulls the file itself; a flushing seek to the
// middle then brings the frames from about there to the end, the same bytes as before, the
// first timed within three frames of where ffprobe puts it.
TEST_P(MediaTest, SeeksInPullMode) {
  const Case &c = GetParam();
  const std::vector<guint8> file = read_file(c.file);
  const std::vector<Packet> packets = read_packets(c.file);
  const std::vector<std::string> originals = packet_bytes(file, packets);
  pmf::test::RangeSource source(file);
  pmf::test::Collector sink;
  PmfElement *parser = pmf_element_factory_make(c.factory, NULL);
  ASSERT_NE(parser, nullptr);
  pmf_object_ref_sink(parser);
  PmfPad *sinkpad = pmf_element_get_static_pad(parser, "sink");
  PmfPad *srcpad = pmf_element_get_static_pad(parser, "src");
  ASSERT_EQ(pmf_pad_link(source.pad(), sinkpad), PMF_PAD_LINK_OK);
  ASSERT_EQ(pmf_pad_link(srcpad, sink.pad()), PMF_PAD_LINK_OK);
  ASSERT_NE(pmf_element_set_state(parser, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(sink.wait_eos());
  std::size_t frames = 0;
  for (const auto &buffer : sink.buffers())
    frames += PMF_BUFFER_FLAG_IS_SET(buffer.get(), PMF_BUFFER_FLAG_IN_CAPS) ? 0 : 1;
  EXPECT_EQ(frames, packets.size());

  sink.clear();
  const double target = packets[packets.size() / 2].pts;
  ASSERT_TRUE(pmf_pad_send_event(
      srcpad, pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                                 gint64(target * PMF_SECOND), PMF_SEEK_TYPE_NONE, -1)));
  ASSERT_TRUE(sink.wait_eos(2));
  std::vector<std::string> out;
  PmfClockTime first_time = PMF_CLOCK_TIME_NONE;
  for (const auto &buffer : sink.buffers()) {
    if (out.empty())
      first_time = PMF_BUFFER_TIMESTAMP(buffer.get());
    out.push_back(bytes_of(buffer.get()));
  }
  ASSERT_FALSE(out.empty());
  ASSERT_LE(out.size(), originals.size());
  const std::size_t k = originals.size() - out.size();
  EXPECT_TRUE(std::equal(out.begin(), out.end(), originals.begin() + std::ptrdiff_t(k)));
  const double frame_time = packets[1].pts - packets[0].pts;
  EXPECT_NEAR(packets[k].pts, target, 3 * frame_time + 0.05);
  EXPECT_NEAR(double(first_time) / PMF_SECOND, packets[k].pts, 3 * frame_time);

  ASSERT_EQ(pmf_element_set_state(parser, PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  pmf_object_unref(sinkpad);
  pmf_object_unref(srcpad);
  pmf_object_unref(parser);
}

INSTANTIATE_TEST_SUITE_P(Streams, MediaTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.label); });

}  // namespace
}  // namespace pmf::audioparsers::test

namespace pmf::audioparsers::test {
namespace {

// Downstream that takes only raw AAC gets the frames without their ADTS headers, with the
// AudioSpecificConfig the headers stand for as codec_data.
TEST(AacParse, RawOutputForDownstreamThatTakesNoAdts) {
  const std::vector<guint8> file = read_file("lc.aac");
  const std::vector<Packet> packets = read_packets("lc.aac");
  pmf::test::CheckedElement parse(
      "aacparse", "audio/mpeg, mpegversion = (int) 4, stream-format = (string) raw");
  for (std::size_t at = 0; at < file.size(); at += 1000)
    ASSERT_EQ(parse.push(file.data() + at, std::min<std::size_t>(1000, file.size() - at)),
              PMF_FLOW_OK);
  ASSERT_TRUE(pmf_pad_push_event(parse.src(), pmf_event_new_eos()));
  const std::vector<PmfBuffer *> out = parse.output();
  ASSERT_EQ(out.size(), packets.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(PMF_BUFFER_SIZE(out[i]), packets[i].size - 7) << "frame " << i;
    EXPECT_EQ(bytes_of(out[i]), std::string(reinterpret_cast<const char *>(file.data() + at + 7),
                                            packets[i].size - 7));
    at += packets[i].size;
  }
  PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0);
  EXPECT_STREQ(pmf_structure_get_string(s, "stream-format"), "raw");
  PmfBuffer *config = pmf_value_get_buffer(pmf_structure_get_value(s, "codec_data"));
  ASSERT_NE(config, nullptr);
  // AAC LC (2), 44.1 kHz (index 4), two channels.
  EXPECT_EQ(bytes_of(config), std::string("\x12\x10", 2));
}

// An ADIF file cannot be cut into frames: its bytes go on as they come, under caps from the
// header's program configuration.
TEST(AacParse, AdifGoesOnWholeUnderItsHeadersCaps) {
  // Fields after "ADIF", most significant bit first: no copyright id, original/home, a
  // variable bitstream of 128 kbit/s, one program configuration: LC at 44.1 kHz with one
  // front channel pair element.
  const std::pair<guint32, guint> fields[] = {
      {0, 1}, {0, 2}, {1, 1}, {128000, 23}, {0, 4},                  // header
      {0, 4}, {1, 2}, {4, 4}, {1, 4},       {0, 4}, {0, 4}, {0, 2},  // tag .. LFE elements
      {0, 3}, {0, 4}, {0, 3},                                        // assoc, cc, mixdowns
      {1, 1}, {0, 4}};                                               // a channel pair
  std::vector<guint8> file = {'A', 'D', 'I', 'F'};
  guint64 acc = 0;
  guint bits = 0;
  for (const auto &[value, width] : fields) {
    acc = (acc << width) | value;
    bits += width;
    for (; bits >= 8; bits -= 8)
      file.push_back(guint8(acc >> (bits - 8)));
  }
  file.push_back(guint8(acc << (8 - bits)));
  for (guint i = 0; i < 3000; ++i)
    file.push_back(guint8(i * 13));
  pmf::test::CheckedElement parse("aacparse");
  // Five bytes a buffer: the header spans several.
  for (std::size_t at = 0; at < file.size(); at += 5)
    ASSERT_EQ(parse.push(file.data() + at, std::min<std::size_t>(5, file.size() - at)),
              PMF_FLOW_OK);
  ASSERT_TRUE(pmf_pad_push_event(parse.src(), pmf_event_new_eos()));
  std::string out;
  for (PmfBuffer *buffer : parse.output())
    out += bytes_of(buffer);
  EXPECT_EQ(out, std::string(file.begin(), file.end()));
  PmfCaps *expected = pmf_caps_from_string(
      "audio/mpeg, mpegversion = (int) 4, stream-format = (string) adif, rate = (int) 44100, "
      "channels = (int) 2, profile = (string) lc");
  EXPECT_TRUE(pmf_caps_is_subset(PMF_BUFFER_CAPS(parse.output()[0]), expected));
  pmf_caps_unref(expected);
}

// An E-AC-3 frame goes out with the dependent substream frames that follow it; they add no
// time of their own.
TEST(Ac3Parse, DependentSubstreamsGoWithTheirIndependentFrame) {
  const std::vector<guint8> file = read_file("stereo.eac3");
  const std::vector<Packet> packets = read_packets("stereo.eac3");
  std::vector<guint8> stream;
  std::size_t at = 0;
  for (const Packet &packet : packets) {
    std::vector<guint8> frame(file.begin() + std::ptrdiff_t(at),
                              file.begin() + std::ptrdiff_t(at + packet.size));
    stream.insert(stream.end(), frame.begin(), frame.end());
    frame[2] = guint8((frame[2] & 0x3F) | 0x40);  // stream type 1: dependent
    stream.insert(stream.end(), frame.begin(), frame.end());
    at += packet.size;
  }
  pmf::test::CheckedElement parse("ac3parse");
  for (std::size_t i = 0; i < stream.size(); i += 1000)
    ASSERT_EQ(parse.push(stream.data() + i, std::min<std::size_t>(1000, stream.size() - i)),
              PMF_FLOW_OK);
  ASSERT_TRUE(pmf_pad_push_event(parse.src(), pmf_event_new_eos()));
  const std::vector<PmfBuffer *> out = parse.output();
  ASSERT_EQ(out.size(), packets.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(PMF_BUFFER_SIZE(out[i]), 2 * packets[i].size) << "frame " << i;
    ASSERT_NEAR(double(PMF_BUFFER_TIMESTAMP(out[i])) / PMF_SECOND, packets[i].pts, 1.5e-6);
  }
}

// The little-endian form of a DTS stream frames alike and says so in its caps.
TEST(DcaParse, LittleEndianWordsFrameAlike) {
  std::vector<guint8> file = read_file("core.dts");
  const std::vector<Packet> packets = read_packets("core.dts");
  for (std::size_t i = 0; i + 1 < file.size(); i += 2)
    std::swap(file[i], file[i + 1]);
  pmf::test::CheckedElement parse("dcaparse");
  for (std::size_t at = 0; at < file.size(); at += 1000)
    ASSERT_EQ(parse.push(file.data() + at, std::min<std::size_t>(1000, file.size() - at)),
              PMF_FLOW_OK);
  ASSERT_TRUE(pmf_pad_push_event(parse.src(), pmf_event_new_eos()));
  const std::vector<PmfBuffer *> out = parse.output();
  ASSERT_EQ(out.size(), packets.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(PMF_BUFFER_SIZE(out[i]), packets[i].size) << "frame " << i;
  gint endianness = 0;
  pmf_structure_get_int(pmf_caps_get_structure(PMF_BUFFER_CAPS(out[0]), 0), "endianness",
                        &endianness);
  EXPECT_EQ(endianness, G_LITTLE_ENDIAN);
}

}  // namespace
}  // namespace pmf::audioparsers::test
