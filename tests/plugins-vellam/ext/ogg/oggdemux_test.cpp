// "oggdemux" through its module on files written by ffmpeg and oggenc: every pad's buffers
// against ffprobe's packets in pull and push mode, caps with the codec headers, chained files,
// duration and seeks in pull mode, damaged copies, and files through decodebin2.
#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/pmf-ffmpeg/pmf-libs/pmf/avdemux/avdemux_run.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::ogg::test {
namespace {

using pmf::avdemux::test::DemuxRun;
using pmf::avdemux::test::expect_backward_chunks;
using pmf::avdemux::test::fields_of;
using pmf::avdemux::test::Packet;
using pmf::avdemux::test::Recorded;

std::string media(const std::string &name) {
  return std::string(PMF_OGG_MEDIA_DIR) + "/" + name;
}

// The pad names of the demuxer in the order it added them.
class PadOrder {
 public:
  explicit PadOrder(DemuxRun &runner) {
    PmfElement *demux = pmf_bin_get_by_name(PMF_BIN(runner.pipeline()), "demux");
    g_signal_connect(demux, "pad-added", G_CALLBACK(added), this);
    pmf_object_unref(demux);
  }
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> guard(lock_);
    return names_;
  }

 private:
  static void added(PmfElement *, PmfPad *pad, gpointer data) noexcept {
    auto *self = static_cast<PadOrder *>(data);
    gchar *name = pmf_object_get_name(PMF_OBJECT(pad));
    std::lock_guard<std::mutex> guard(self->lock_);
    self->names_.push_back(name);
    g_free(name);
  }
  std::mutex lock_;
  std::vector<std::string> names_;
};

// ffprobe's packets of NAME.probe per stream index, timed from the granule positions (a
// packet before zero has no time), and the file's duration.
struct Probe {
  std::vector<std::vector<Packet>> streams;
  gint64 duration = -1;
};

Probe read_probe(const std::string &path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  Probe probe;
  std::vector<AVRational> bases;
  for (const std::string &line : lines) {
    auto f = fields_of(line);
    if (line.rfind("format|", 0) == 0)
      probe.duration = gint64(std::stod(f["duration"]) * 1e9 + 0.5);
    if (line.rfind("stream|", 0) != 0)
      continue;
    int num = 1, den = 1;
    sscanf(f["time_base"].c_str(), "%d/%d", &num, &den);
    bases.resize(size_t(std::stoi(f["index"])) + 1);
    bases[size_t(std::stoi(f["index"]))] = AVRational{num, den};
  }
  probe.streams.resize(bases.size());
  for (const std::string &line : lines) {
    if (line.rfind("packet|", 0) != 0)
      continue;
    auto f = fields_of(line);
    const size_t index = size_t(std::stoi(f["stream_index"]));
    Packet p;
    p.size = guint(std::stoul(f["size"]));
    const gint64 pts = std::stoll(f["pts"]);
    p.time = pts < 0 ? -1 : av_rescale_q(pts, bases[index], AVRational{1, 1000000000});
    p.key = f["flags"].find('K') != std::string::npos;
    probe.streams[index].push_back(p);
  }
  return probe;
}

struct FileCase {
  const char *file;
  bool push;
};

class OggDemuxFileTest : public ::testing::TestWithParam<FileCase> {};

// Every buffer of every pad: its bytes, timestamp and key flag are ffprobe's packet; the
// header packets go first, in the caps too.
TEST_P(OggDemuxFileTest, BuffersEqualFfprobePackets) {
  const FileCase &c = GetParam();
  const Probe probe = read_probe(media(std::string(c.file) + ".probe"));
  DemuxRun runner("oggdemux", media(c.file), c.push);
  PadOrder order(runner);
  const Recorded run = runner.play();
  EXPECT_TRUE(run.eos) << run.error;
  EXPECT_TRUE(run.no_more_pads);
  const std::vector<std::string> pads = order.names();
  ASSERT_EQ(pads.size(), probe.streams.size());
  for (size_t i = 0; i < pads.size(); i++) {
    SCOPED_TRACE(pads[i]);
    EXPECT_TRUE(g_regex_match_simple("^src_[0-9a-f]{8}$", pads[i].c_str(), GRegexCompileFlags(0),
                                     GRegexMatchFlags(0)));
    ASSERT_TRUE(run.pads.count(pads[i]));
    const std::vector<Packet> &got = run.pads.at(pads[i]);
    const std::vector<Packet> &want = probe.streams[i];
    ASSERT_EQ(got.size(), want.size());
    for (size_t j = 0; j < got.size(); j++)
      ASSERT_EQ(got[j], want[j]) << "buffer " << j;
    EXPECT_TRUE(got.front().discont);
    EXPECT_GE(run.headers.at(pads[i]), 1u);
    EXPECT_NE(run.caps.at(pads[i]).find("streamheader"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, OggDemuxFileTest,
    ::testing::Values(FileCase{"vorbis.ogg", false}, FileCase{"vorbis.ogg", true},
                      FileCase{"oggenc.ogg", false}, FileCase{"opus.opus", false},
                      FileCase{"flac.oga", false}, FileCase{"speex.spx", false},
                      FileCase{"theora-vorbis.ogv", false}, FileCase{"theora-vorbis.ogv", true}),
    [](const ::testing::TestParamInfo<FileCase> &file_case) {
      const FileCase &c = file_case.param;
      std::string name = std::string(c.file) + (c.push ? "_push" : "_pull");
      for (char &ch : name)
        if (!g_ascii_isalnum(ch))
          ch = '_';
      return name;
    });

// Caps our decoders take: each codec's media type, its format fields and its headers (three
// for Vorbis and Theora, the FLAC stream marker first).
TEST(OggDemuxTest, CapsAndCodecHeaders) {
  const struct {
    const char *file;
    const char *caps;
    guint headers;
  } cases[] = {
      {"vorbis.ogg", "audio/x-vorbis, rate=(int)44100, channels=(int)2", 3},
      {"opus.opus", "audio/x-opus, rate=(int)48000, channels=(int)1", 2},
      {"flac.oga", "audio/x-flac, rate=(int)44100, channels=(int)1", 2},
      {"speex.spx", "audio/x-speex, rate=(int)16000, channels=(int)1", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    DemuxRun runner("oggdemux", media(c.file), false);
    const Recorded run = runner.play();
    ASSERT_EQ(run.caps.size(), 1u);
    const auto &[pad, caps] = *run.caps.begin();
    EXPECT_EQ(caps.rfind(c.caps, 0), 0u) << caps;
    EXPECT_EQ(run.headers.at(pad), c.headers);
  }
  DemuxRun runner("oggdemux", media("theora-vorbis.ogv"), false);
  const Recorded run = runner.play();
  bool theora = false;
  for (const auto &[pad, caps] : run.caps) {
    if (caps.rfind("video/x-theora", 0) != 0)
      continue;
    theora = true;
    EXPECT_NE(caps.find("width=(int)160, height=(int)120, framerate=(fraction)25/1"),
              std::string::npos)
        << caps;
    EXPECT_EQ(run.headers.at(pad), 3u);
  }
  EXPECT_TRUE(theora);
}

// A chained file: the second chain's stream gets a pad of its own, and its times follow the
// first chain's end.
TEST(OggDemuxTest, ChainedStreamsGetNewPads) {
  const Probe first = read_probe(media("oggenc.ogg.probe"));
  for (bool push : {false, true}) {
    SCOPED_TRACE(push ? "push" : "pull");
    DemuxRun runner("oggdemux", media("chained.ogg"), push);
    PadOrder order(runner);
    const Recorded run = runner.play();
    EXPECT_TRUE(run.eos) << run.error;
    const std::vector<std::string> pads = order.names();
    ASSERT_EQ(pads.size(), 2u);
    EXPECT_NE(pads[0], pads[1]);
    EXPECT_EQ(run.pads.at(pads[0]).size(), first.streams[0].size());
    // The second chain (a single page) starts where the first ended.
    const std::vector<Packet> &second = run.pads.at(pads[1]);
    ASSERT_GE(second.size(), 2u);
    EXPECT_GE(second[0].time, first.duration - 30 * gint64(PMF_MSECOND));
    EXPECT_LT(second[0].time, first.duration + 30 * gint64(PMF_MSECOND));
    EXPECT_GT(second.back().time, second[1].time + 900 * gint64(PMF_MSECOND));
  }
}

// A chain whose stream has the serial number of the stream before (a file chained to itself):
// the stream goes on on the pad of that name, with its headers again, and both chains play.
TEST(OggDemuxTest, ChainedStreamOfTheSameSerialNumber) {
  const Probe once = read_probe(media("oggenc.ogg.probe"));
  for (bool push : {false, true}) {
    SCOPED_TRACE(push ? "push" : "pull");
    DemuxRun runner("oggdemux", media("repeated.ogg"), push);
    PadOrder order(runner);
    const Recorded run = runner.play();
    EXPECT_TRUE(run.eos) << run.error;
    const std::vector<std::string> pads = order.names();
    ASSERT_EQ(pads.size(), 1u);
    ASSERT_EQ(run.pads.size(), 1u);
    EXPECT_EQ(run.headers.at(pads[0]), 6u);
    const std::vector<Packet> &packets = run.pads.begin()->second;
    ASSERT_EQ(packets.size(), 2 * once.streams[0].size());
    // The second chain's priming packet has no time, as the first's; the next follows the
    // first chain's end.
    const size_t second = once.streams[0].size();
    EXPECT_EQ(packets[second].time, -1);
    EXPECT_GE(packets[second + 1].time, once.duration - 30 * gint64(PMF_MSECOND));
    EXPECT_LT(packets[second + 1].time, once.duration + 30 * gint64(PMF_MSECOND));
  }
}

std::string read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A chain cut after its first page, then another chain: the cut chain gets no pad, and the
// pad of the chain before it still ends, so that the pipeline ends.
TEST(OggDemuxTest, ChainCutAfterItsFirstPage) {
  pmf::test::TempDir dir;
  const std::string second = read_bytes(media("second.ogg"));
  // The first page: its header, segment table and segments.
  const auto segments = guint8(second[26]);
  size_t first_page = 27 + segments;
  for (size_t i = 0; i < segments; i++)
    first_page += guint8(second[27 + i]);
  const std::string path = dir.write_file(
      "cut-chain.ogg", read_bytes(media("oggenc.ogg")) + second.substr(0, first_page) + second);
  for (bool push : {false, true}) {
    SCOPED_TRACE(push ? "push" : "pull");
    DemuxRun runner("oggdemux", path, push);
    PadOrder order(runner);
    const Recorded run = runner.play();
    EXPECT_TRUE(run.eos) << run.error;
    EXPECT_EQ(order.names().size(), 2u);
  }
}

gint64 query_duration(PmfElement *pipeline) {
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 duration = -1;
  if (!pmf_element_query_duration(pipeline, &format, &duration))
    return -1;
  return duration;
}

// Pull mode reads the duration from the last page; push mode does not know it.
TEST(OggDemuxTest, DurationFromTheLastPage) {
  for (const char *file : {"vorbis.ogg", "opus.opus", "flac.oga", "theora-vorbis.ogv"}) {
    SCOPED_TRACE(file);
    const Probe probe = read_probe(media(std::string(file) + ".probe"));
    DemuxRun runner("oggdemux", media(file), false);
    ASSERT_TRUE(runner.preroll());
    const gint64 duration = query_duration(runner.pipeline());
    EXPECT_NEAR(double(duration), double(probe.duration), 1e7);
  }
  DemuxRun runner("oggdemux", media("vorbis.ogg"), true);
  ASSERT_TRUE(runner.preroll());
  EXPECT_EQ(query_duration(runner.pipeline()), -1);
}

// A flushing seek bisects to the target: audio restarts on the page before it (a second of
// these files at most), video at the key frame before it; both marked DISCONT. Push mode
// refuses to seek.
TEST(OggDemuxTest, SeeksBisectToTheTarget) {
  const gint64 target = 5700 * PMF_MSECOND;
  for (const char *file : {"vorbis.ogg", "opus.opus", "flac.oga", "theora-vorbis.ogv"}) {
    SCOPED_TRACE(file);
    DemuxRun runner("oggdemux", media(file), false);
    PadOrder order(runner);
    ASSERT_TRUE(runner.preroll());
    ASSERT_TRUE(pmf_element_seek_simple(runner.pipeline(), PMF_FORMAT_TIME,
                                        PmfSeekFlags(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_KEY_UNIT),
                                        target));
    const Recorded run = runner.play();
    EXPECT_TRUE(run.eos) << run.error;
    const std::string pad = order.names().front();
    ASSERT_TRUE(run.pads.count(pad));
    const Packet &first = run.pads.at(pad).front();
    EXPECT_TRUE(first.discont);
    EXPECT_TRUE(first.key);
    EXPECT_LE(first.time, target);
    const bool video = std::string(file).find(".ogv") != std::string::npos;
    // Video goes back to its key frame (every 12 frames at 25 per second).
    EXPECT_GT(first.time, target - (video ? 500 : 2000) * gint64(PMF_MSECOND));
  }
  DemuxRun runner("oggdemux", media("vorbis.ogg"), true);
  ASSERT_TRUE(runner.preroll());
  EXPECT_FALSE(
      pmf_element_seek_simple(runner.pipeline(), PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, target));
}

// Played backwards from the end, each file comes in chunks, each earlier than the one before
// and marked DISCONT, video starting on a key frame; together they hold every packet the file
// plays forwards, once.
TEST(OggDemuxTest, PlaysBackwardsInChunks) {
  for (const char *file : {"vorbis.ogg", "theora-vorbis.ogv"}) {
    SCOPED_TRACE(file);
    Recorded forwards;
    {
      DemuxRun runner("oggdemux", media(file), false);
      forwards = runner.play();
    }
    DemuxRun runner("oggdemux", media(file), false);
    PadOrder order(runner);
    ASSERT_TRUE(runner.preroll());
    ASSERT_TRUE(pmf_element_send_event(
        runner.pipeline(), pmf_event_new_seek(-1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                              PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, -1)));
    const Recorded run = runner.play();
    EXPECT_TRUE(run.eos) << run.error;
    for (const auto &[pad, want] : forwards.pads) {
      SCOPED_TRACE(pad);
      ASSERT_TRUE(run.pads.count(pad));
      const bool video = run.caps.at(pad).rfind("video/", 0) == 0;
      EXPECT_GT(expect_backward_chunks(run.pads.at(pad), want, video), 2);
    }
  }
}

// The pipeline's seek reaches the demuxer once from each pad's sink and is taken once: one
// flush on every pad. As a segment seek it plays the segment asked, each pad from before its
// start (video from its key frame) to its stop, and ends with segment-done, not end of stream.
TEST(OggDemuxTest, SegmentSeekTakenOnceEndsInSegmentDone) {
  const gint64 start = 2 * PMF_SECOND, stop = 4 * PMF_SECOND;
  DemuxRun runner("oggdemux", media("theora-vorbis.ogv"), false);
  PadOrder order(runner);
  ASSERT_TRUE(runner.preroll());
  PmfElement *demux = pmf_bin_get_by_name(PMF_BIN(runner.pipeline()), "demux");
  const std::vector<std::string> names = order.names();
  ASSERT_EQ(names.size(), 2u);
  std::atomic<guint> flushes[2] = {0, 0};
  for (size_t i = 0; i < names.size(); i++) {
    PmfPad *pad = pmf_element_get_static_pad(demux, names[i].c_str());
    auto count = [](PmfPad *, PmfEvent *event, gpointer data) noexcept -> gboolean {
      if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_START)
        ++*static_cast<std::atomic<guint> *>(data);
      return TRUE;
    };
    pmf_pad_add_event_probe(pad, G_CALLBACK(+count), &flushes[i]);
    pmf_object_unref(pad);
  }
  pmf_object_unref(demux);
  ASSERT_TRUE(pmf_element_send_event(
      runner.pipeline(),
      pmf_event_new_seek(1.0, PMF_FORMAT_TIME,
                         PmfSeekFlags(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_SEGMENT),
                         PMF_SEEK_TYPE_SET, start, PMF_SEEK_TYPE_SET, stop)));
  const Recorded run = runner.play();
  EXPECT_FALSE(run.eos);
  EXPECT_EQ(run.error, "");
  for (size_t i = 0; i < names.size(); i++) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(flushes[i], 1u);
    ASSERT_TRUE(run.pads.count(names[i]));
    const std::vector<Packet> &packets = run.pads.at(names[i]);
    ASSERT_FALSE(packets.empty());
    EXPECT_LE(packets.front().time, start);
    EXPECT_GT(packets.back().time, stop - PMF_SECOND / 4);
    for (const Packet &packet : packets)
      EXPECT_LT(packet.time, stop);
  }
}

// Files through decodebin2 into raw audio or video.
TEST(OggDemuxTest, FilesThroughDecodebin2) {
  const std::pair<const char *, const char *> cases[] = {
      {"vorbis.ogg", "audio/x-raw-float"},
      {"oggenc.ogg", "audio/x-raw-float"},
      {"flac.oga", "audio/x-raw-int"},
      {"theora-vorbis.ogv", "video/x-raw-yuv"},
  };
  for (const auto &[file, raw] : cases) {
    SCOPED_TRACE(file);
    pmf::test::LaunchPipeline pipeline("filesrc location=" + media(file) + " ! decodebin2 ! " +
                                       raw + " ! fakesink name=sink");
    EXPECT_EQ(pipeline.play_to_end(), "");
  }
}

// The last page's granule position reaches the decoder with the packet it ends: the Vorbis
// decoder trims the last block to it and gives as many samples as ffmpeg counts (oggenc's and
// ffmpeg's files end inside their last block).
TEST(OggDemuxTest, VorbisEndsAtTheLastGranulePosition) {
  for (const char *file : {"oggenc.ogg", "vorbis.ogg"}) {
    SCOPED_TRACE(file);
    const auto decoded =
        pmf::test::decode_with("filesrc location=" + media(file) + " ! oggdemux ! vorbisdec");
    ASSERT_EQ(decoded.error, "");
    const std::size_t channels = decoded.caps.find("channels=(int)2") != std::string::npos ? 2 : 1;
    EXPECT_EQ(std::to_string(pmf::test::joined(decoded).size() / (4 * channels)),
              pmf::test::ffprobe_entry(media(file), "a", "stream=duration_ts"));
  }
}

// Damaged copies end in end of stream or an error, never a hang or a crash: cut short, bytes
// flipped in the middle, garbage before the file; garbage alone is a clear error.
TEST(OggDemuxTest, DamagedFilesEnd) {
  pmf::test::TempDir dir;
  for (const char *file : {"vorbis.ogg", "theora-vorbis.ogv"}) {
    std::ifstream in(media(file), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string flipped = bytes;
    for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64; i++)
      flipped[i] = char(~flipped[i]);
    const std::pair<const char *, std::string> copies[] = {
        {"cut", bytes.substr(0, bytes.size() / 2)},
        {"flipped", flipped},
        {"prefixed", std::string(1000, '\x5a') + bytes},
    };
    for (const auto &[what, content] : copies) {
      for (bool push : {false, true}) {
        SCOPED_TRACE(std::string(file) + " " + what + (push ? " push" : " pull"));
        DemuxRun runner("oggdemux", dir.write_file(std::string(what) + file, content), push);
        const Recorded run = runner.play();
        EXPECT_TRUE(run.eos) << run.error;
        EXPECT_FALSE(run.pads.empty());
      }
    }
  }
  DemuxRun runner("oggdemux", dir.write_file("garbage.ogg", std::string(5000, '\x5a')), false);
  const Recorded run = runner.play();
  EXPECT_FALSE(run.eos);
  EXPECT_EQ(run.error, "This file has no stream that can be played.");
}

}  // namespace
}  // namespace pmf::ogg::test
