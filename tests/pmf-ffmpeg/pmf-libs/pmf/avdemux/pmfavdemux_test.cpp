// The libavformat demuxers ("qtdemux", "matroskademux", "avidemux", "flvdemux", "asfdemux",
// "rmdemux", "aiffparse") through their
// modules on files written by ffmpeg and mkvmerge: every pad's buffers against ffprobe's
// packets, pull and push mode, codec headers and caps, tags, seeks against av_seek_frame,
// damaged copies, and an edit list's start cutting an AAC encoder's priming.
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <pmf/pmf.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <fstream>
#include <iterator>
#include <string>

#include "tests/pmf-ffmpeg/pmf-libs/pmf/avdemux/avdemux_run.h"
#include "tests/support/pmf_test_aac_priming.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::avdemux::test {
namespace {

std::string media(const std::string &name) {
  return std::string(PMF_CONTAINER_MEDIA_DIR) + "/" + name;
}

void expect_equal_to_probe(const Recorded &run, const Probe &probe) {
  ASSERT_FALSE(probe.pads.empty());
  EXPECT_EQ(run.pads.size(), probe.pads.size());
  for (const auto &[pad, want] : probe.pads) {
    SCOPED_TRACE(pad);
    auto found = run.pads.find(pad);
    ASSERT_NE(found, run.pads.end());
    const std::vector<Packet> &got = found->second;
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
      ASSERT_EQ(got[i], want[i]) << "buffer " << i;
    EXPECT_TRUE(got.front().discont);
  }
}

struct FileCase {
  const char *factory;
  const char *file;
  bool push;
};

class DemuxFileTest : public ::testing::TestWithParam<FileCase> {};

// Every buffer of every pad: its bytes, timestamp and key flag are ffprobe's packet.
TEST_P(DemuxFileTest, BuffersEqualFfprobePackets) {
  const FileCase &c = GetParam();
  DemuxRun runner(c.factory, media(c.file), c.push);
  const Recorded run = runner.play();
  EXPECT_EQ(run.error, "");
  EXPECT_TRUE(run.eos);
  EXPECT_TRUE(run.no_more_pads);
  expect_equal_to_probe(run, read_probe(media(std::string(c.file) + ".probe")));
}

std::string case_name(const ::testing::TestParamInfo<FileCase> &info) {
  std::string name = std::string(info.param.file) + (info.param.push ? "_push" : "_pull");
  for (char &ch : name)
    if (!g_ascii_isalnum(ch))
      ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, DemuxFileTest,
    ::testing::Values(
        FileCase{"qtdemux", "index-first.mp4", false}, FileCase{"qtdemux", "index-first.mp4", true},
        FileCase{"qtdemux", "index-end.mp4", false}, FileCase{"qtdemux", "fragmented.mp4", false},
        FileCase{"qtdemux", "fragmented.mp4", true}, FileCase{"qtdemux", "movie.mov", false},
        FileCase{"qtdemux", "movie.3gp", false}, FileCase{"matroskademux", "movie.mkv", false},
        FileCase{"matroskademux", "movie.mkv", true},
        FileCase{"matroskademux", "mkvmerge.mkv", false},
        FileCase{"matroskademux", "movie.webm", false}, FileCase{"avidemux", "movie.avi", false},
        FileCase{"avidemux", "movie.avi", true}, FileCase{"flvdemux", "movie.flv", false},
        FileCase{"flvdemux", "movie.flv", true}, FileCase{"asfdemux", "movie.asf", false},
        FileCase{"asfdemux", "movie.asf", true}, FileCase{"rmdemux", "sound.rm", false},
        FileCase{"rmdemux", "sound.rm", true}, FileCase{"aiffparse", "sound.aiff", false},
        FileCase{"aiffparse", "sound.aiff", true}),
    case_name);

// A file larger than twice what push mode queues ahead of the demuxer (the pusher waits for
// room and goes on as the reader takes the bytes), pulled and pushed: every buffer is
// ffprobe's packet, its bytes too.
TEST(AVDemuxTest, LargeFilesGiveEveryPacketsBytes) {
  pmf::test::TempDir dir;
  const struct {
    const char *factory;
    const char *file;
  } files[] = {{"qtdemux", "large.mp4"}, {"matroskademux", "large.mkv"}};
  for (const auto &f : files) {
    const std::string path = dir.path(f.file);
    pmf::test::run_ffmpeg_tool(
        {"-f",   "lavfi",   "-i",        "testsrc2=size=640x480:rate=25:duration=8",
         "-f",   "lavfi",   "-i",        "sine=duration=8",
         "-c:v", "libx264", "-preset",   "ultrafast",
         "-qp",  "4",       "-g",        "25",
         "-c:a", "aac",     "-movflags", "+faststart",
         path});
    std::string listing = pmf::test::run_tool(
        {"ffprobe", "-v", "error", "-show_data_hash", "CRC32", "-show_entries",
         "format=start_time:stream=index,codec_type,time_base", "-show_entries",
         "packet=stream_index,pts,dts,size,flags,data_hash", "-of", "compact", path});
    // A packet with side data has it end its line; the packet's hash follows on the next.
    for (size_t at; (at = listing.find("\n|")) != std::string::npos;)
      listing.erase(at, 1);
    const std::string probe_path = dir.write_file(std::string(f.file) + ".probe", listing);
    struct stat info {};
    ASSERT_EQ(g_stat(path.c_str(), &info), 0);
    ASSERT_GT(info.st_size, 4 * 1024 * 1024) << "the file is to outgrow the push queue twice";
    const Probe probe = read_probe(probe_path);
    for (bool push : {false, true}) {
      SCOPED_TRACE(std::string(f.file) + (push ? " push" : " pull"));
      DemuxRun runner(f.factory, path, push);
      const Recorded run = runner.play();
      EXPECT_EQ(run.error, "");
      EXPECT_TRUE(run.eos);
      expect_equal_to_probe(run, probe);
      for (const auto &[pad, want] : probe.pads) {
        const std::vector<Packet> &got = run.pads.at(pad);
        for (size_t i = 0; i < got.size() && i < want.size(); i++)
          ASSERT_EQ(got[i].hash, want[i].hash) << pad << " buffer " << i;
      }
    }
  }
}

// An MP4 whose index follows the media cannot be played without seeking back: push mode ends
// in an error saying so rather than in silence.
TEST(AVDemuxTest, IndexAtTheEndInPushModeIsAClearError) {
  DemuxRun runner("qtdemux", media("index-end.mp4"), true);
  const Recorded run = runner.play();
  EXPECT_NE(run.error.find("seeking"), std::string::npos) << run.error;
  EXPECT_TRUE(run.pads.empty());
}

// Caps our parsers and decoders take: H.264 in avc form and AAC raw with their codec data,
// Vorbis with its three headers in "streamheader" and sent first, subtitles as text.
TEST(AVDemuxTest, CapsAndCodecHeaders) {
  {
    DemuxRun runner("qtdemux", media("index-first.mp4"), false);
    const Recorded run = runner.play();
    ASSERT_TRUE(run.caps.count("video_00") && run.caps.count("audio_00"));
    EXPECT_EQ(run.caps.at("video_00").rfind("video/x-h264", 0), 0u);
    EXPECT_NE(run.caps.at("video_00").find("stream-format=(string)avc"), std::string::npos);
    EXPECT_NE(run.caps.at("video_00").find("codec_data=(buffer)01"), std::string::npos);
    EXPECT_NE(run.caps.at("video_00").find("width=(int)160"), std::string::npos);
    EXPECT_NE(run.caps.at("video_00").find("framerate=(fraction)25/1"), std::string::npos);
    EXPECT_NE(run.caps.at("audio_00").find("mpegversion=(int)4"), std::string::npos);
    EXPECT_NE(run.caps.at("audio_00").find("stream-format=(string)raw"), std::string::npos);
    EXPECT_NE(run.caps.at("audio_00").find("codec_data=(buffer)"), std::string::npos);
    EXPECT_NE(run.caps.at("audio_00").find("rate=(int)44100"), std::string::npos);
  }
  DemuxRun runner("matroskademux", media("movie.mkv"), false);
  const Recorded run = runner.play();
  ASSERT_TRUE(run.caps.count("audio_00") && run.caps.count("subtitle_00"));
  EXPECT_EQ(run.caps.at("audio_00").rfind("audio/x-vorbis", 0), 0u);
  EXPECT_NE(run.caps.at("audio_00").find("streamheader=(buffer)<"), std::string::npos);
  EXPECT_EQ(run.headers.count("audio_00") ? run.headers.at("audio_00") : 0u, 3u);
  EXPECT_EQ(run.caps.at("subtitle_00").rfind("text/plain", 0), 0u);
}

// The container's title and artist, and the audio track's language, as ffprobe reads them.
TEST(AVDemuxTest, ContainerAndStreamTags) {
  DemuxRun runner("matroskademux", media("movie.mkv"), false);
  const Recorded run = runner.play();
  bool title = false, language = false;
  for (const std::string &tags : run.tags) {
    title = title || (tags.find("title=(string)\"Container test\"") != std::string::npos &&
                      tags.find("artist=(string)Plumora") != std::string::npos);
    language = language || tags.find("language-code=(string)fre") != std::string::npos;
  }
  EXPECT_TRUE(title);
  EXPECT_TRUE(language);
}

// Where av_seek_frame lands for |time| (nanoseconds from the start) on the video stream: that
// packet's time less the start.
gint64 av_landing(const std::string &path, gint64 time) {
  AVFormatContext *format = nullptr;
  EXPECT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
  EXPECT_GE(avformat_find_stream_info(format, nullptr), 0);
  const int64_t start = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
  EXPECT_GE(av_seek_frame(format, -1, time / 1000 + start, AVSEEK_FLAG_BACKWARD), 0);
  AVPacket *packet = av_packet_alloc();
  gint64 landing = -1;
  while (av_read_frame(format, packet) >= 0) {
    const AVStream *stream = format->streams[packet->stream_index];
    const bool video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (video && packet->pts != AV_NOPTS_VALUE) {
      landing = av_rescale_q(packet->pts, stream->time_base, AVRational{1, 1000000000}) -
                av_rescale_q(start, AV_TIME_BASE_Q, AVRational{1, 1000000000});
      av_packet_unref(packet);
      break;
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return landing;
}

// The files with video whose demuxers seek, for the seek tests.
const struct {
  const char *factory;
  const char *file;
} kSeekableFiles[] = {{"qtdemux", "index-first.mp4"},
                      {"matroskademux", "movie.mkv"},
                      {"avidemux", "movie.avi"},
                      {"flvdemux", "movie.flv"}};

// A flushing key-unit seek starts each file's video where av_seek_frame lands, on a key frame
// marked DISCONT; a segment seek ends in SEGMENT_DONE.
TEST(AVDemuxTest, SeeksLandWhereLibavformatDoes) {
  for (const auto &c : kSeekableFiles) {
    SCOPED_TRACE(c.file);
    DemuxRun runner(c.factory, media(c.file), false);
    ASSERT_TRUE(runner.preroll());
    const gint64 target = 1700 * PMF_MSECOND;
    ASSERT_TRUE(pmf_element_seek_simple(runner.pipeline(), PMF_FORMAT_TIME,
                                        PmfSeekFlags(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_KEY_UNIT),
                                        target));
    const Recorded run = runner.play();
    EXPECT_TRUE(run.eos);
    ASSERT_TRUE(run.pads.count("video_00"));
    const Packet &first = run.pads.at("video_00").front();
    EXPECT_EQ(first.time, av_landing(media(c.file), target));
    EXPECT_TRUE(first.key);
    EXPECT_TRUE(first.discont);
  }
  DemuxRun runner("qtdemux", media("index-first.mp4"), false);
  ASSERT_TRUE(runner.preroll());
  ASSERT_TRUE(pmf_element_send_event(
      runner.pipeline(),
      pmf_event_new_seek(1.0, PMF_FORMAT_TIME,
                         PmfSeekFlags(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_SEGMENT),
                         PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_SET, PMF_SECOND)));
  pmf_element_set_state(runner.pipeline(), PMF_STATE_PLAYING);
  runner.wait_end();
  const Recorded run = runner.take();
  EXPECT_FALSE(run.eos);
  EXPECT_EQ(run.error, "");
  for (const auto &[pad, packets] : run.pads)
    for (const Packet &p : packets)
      EXPECT_LT(p.time, gint64(PMF_SECOND)) << pad;
}

// Played backwards from the end, each file comes in chunks: each starts on a key frame marked
// DISCONT, earlier than the chunk before, and runs up to where that one began; together they
// hold every packet ffprobe finds, once, in a segment of rate -1 that ends at the file's end.
TEST(AVDemuxTest, PlaysBackwardsInChunksFromKeyFrames) {
  for (const auto &c : kSeekableFiles) {
    SCOPED_TRACE(c.file);
    DemuxRun runner(c.factory, media(c.file), false);
    ASSERT_TRUE(runner.preroll());
    ASSERT_TRUE(pmf_element_send_event(
        runner.pipeline(), pmf_event_new_seek(-1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH,
                                              PMF_SEEK_TYPE_SET, 0, PMF_SEEK_TYPE_NONE, -1)));
    const Recorded run = runner.play();
    EXPECT_TRUE(run.eos);
    EXPECT_EQ(run.error, "");
    const Probe probe = read_probe(media(std::string(c.file) + ".probe"));
    for (const auto &[pad, want] : probe.pads) {
      SCOPED_TRACE(pad);
      ASSERT_TRUE(run.pads.count(pad));
      expect_backward_chunks(run.pads.at(pad), want, pad.rfind("video", 0) == 0);
    }
  }
}

// decodebin2 finds each demuxer by the caps our type finders give and plays the file through.
TEST(AVDemuxTest, FilesThroughDecodebin2) {
  for (const char *file :
       {"index-first.mp4", "movie.3gp", "movie.mkv", "movie.webm", "movie.avi", "movie.flv"}) {
    SCOPED_TRACE(file);
    pmf::test::LaunchPipeline pipeline("filesrc location=" + media(file) +
                                       " ! decodebin2 ! fakesink name=sink");
    EXPECT_EQ(pipeline.play_to_end(), "");
  }
}

// Damaged copies end in end of stream or an error, never a hang or a crash: cut short,
// bytes flipped in the middle, garbage before the file.
TEST(AVDemuxTest, DamagedFilesEnd) {
  pmf::test::TempDir dir;
  const struct {
    const char *factory;
    const char *file;
  } files[] = {{"qtdemux", "index-first.mp4"},
               {"matroskademux", "movie.mkv"},
               {"avidemux", "movie.avi"},
               {"flvdemux", "movie.flv"}};
  for (const auto &f : files) {
    std::ifstream in(media(f.file), std::ios::binary);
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
        SCOPED_TRACE(std::string(f.file) + " " + what + (push ? " push" : " pull"));
        DemuxRun runner(f.factory, dir.write_file(std::string(what) + f.file, content), push);
        const Recorded run = runner.play();
        EXPECT_TRUE(run.eos || !run.error.empty());
      }
    }
  }
}

// FLV has no header of streams: libavformat adds a stream when its first packet comes. Audio
// that starts after more video than libavformat looks at before playing is such a stream; it
// has no pad and is left out, and the video plays to its end, pulled or pushed.
TEST(AVDemuxTest, StreamFoundWhileReadingIsLeftOut) {
  pmf::test::TempDir dir;
  const std::string path = dir.path("late-audio.flv");
  // Noise keeps the video large: some 7 MB come before the audio, past libavformat's 5 MB.
  pmf::test::run_ffmpeg_tool({"-f",         "lavfi",
                              "-i",         "color=s=160x120:r=25:d=8,noise=alls=100:allf=t",
                              "-itsoffset", "7",
                              "-f",         "lavfi",
                              "-i",         "sine=duration=1:sample_rate=22050",
                              "-map",       "0",
                              "-map",       "1",
                              "-c:v",       "flv1",
                              "-q:v",       "2",
                              "-c:a",       "adpcm_swf",
                              path});
  const std::string video_packets =
      pmf::test::run_tool({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                           "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path});
  for (bool push : {false, true}) {
    SCOPED_TRACE(push ? "push" : "pull");
    DemuxRun runner("flvdemux", path, push);
    const Recorded run = runner.play();
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(run.eos);
    ASSERT_EQ(run.pads.size(), 1u);
    ASSERT_EQ(run.pads.count("video_00"), 1u);
    EXPECT_EQ(run.pads.at("video_00").size(), std::stoul(video_packets));
  }
}

// A file none of whose streams has a codec the framework plays (Zip Motion Blocks video, as
// ffmpeg writes it) ends in an error that says so, whole or cut short, pulled or pushed,
// instead of waiting for pads that never come.
TEST(AVDemuxTest, NoPlayableStreamIsAnError) {
  pmf::test::TempDir dir;
  const struct {
    const char *factory;
    const char *format;
    const char *file;
  } containers[] = {{"matroskademux", "matroska", "zmbv.mkv"}, {"asfdemux", "asf", "zmbv.asf"}};
  for (const auto &c : containers) {
    const std::string path = dir.path(c.file);
    pmf::test::run_ffmpeg_tool({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
                                "-c:v", "zmbv", "-f", c.format, path});
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string &content : {bytes, bytes.substr(0, bytes.size() / 2)}) {
      for (bool push : {false, true}) {
        SCOPED_TRACE(std::string(c.file) + (content.size() < bytes.size() ? " cut" : "") +
                     (push ? " push" : " pull"));
        DemuxRun runner(c.factory, dir.write_file(std::string("copy-") + c.file, content), push);
        const Recorded run = runner.play();
        EXPECT_NE(run.error.find("no playable streams"), std::string::npos) << run.error;
        EXPECT_TRUE(run.pads.empty());
      }
    }
  }
}

// AAC files whose edit list starts the track after the encoder's priming (1024 samples, and
// 2112), decoded behind qtdemux in pull and push mode, are ffmpeg's own decoding of the file,
// sample for sample: what lies before the start is cut off.
TEST(AVDemuxTest, EditListStartCutsTheEncodersPriming) {
  pmf::test::TempDir dir;
  for (const std::string &file : pmf::test::make_primed_aac_files(dir)) {
    const std::string want = dir.path("want.raw");
    pmf::test::run_ffmpeg_tool({"-i", file, "-f", "f32le", want});
    const pmf::test::Bytes expected = pmf::test::read_file(want);
    ASSERT_FALSE(expected.empty());
    for (const char *queue : {"", " ! queue"}) {
      SCOPED_TRACE(file + queue);
      const std::string got = dir.path("got.raw");
      pmf::test::LaunchPipeline pipeline(
          "filesrc location=" + file + queue +
          " ! qtdemux ! ffdec_aac ! audio/x-raw-float,width=32 ! filesink location=" + got);
      ASSERT_EQ(pipeline.play_to_end(), "");
      const pmf::test::Bytes decoded = pmf::test::read_file(got);
      EXPECT_EQ(decoded.size(), expected.size());
      EXPECT_TRUE(decoded == expected);
    }
  }
}

}  // namespace
}  // namespace pmf::avdemux::test
