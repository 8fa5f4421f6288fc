// "playbin2" over the common kinds of file, each made by ffmpeg when the test runs, played into
// two fakesinks as a user's player does: paused, its duration asked, a flushing accurate seek
// to the middle, played to the end. Each kind prints one line of a table (warnings and errors
// on the bus, the duration beside ffprobe's, where the seek showed its first buffer, whether it
// ended) and is held to what that kind already does right.
#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_tempdir.h"

namespace {

using pmf::kAdopt;
using pmf::MiniObjectRef;
using pmf::ObjectRef;

constexpr double kSeconds = 4.0;

// What a run is held to: no warning or error on the bus, the duration ffprobe gives, the first
// buffer after the seek at the middle, the end of stream.
enum Check : unsigned {
  kClean = 1,
  kDuration = 2,
  kSeek = 4,
  kEnds = 8,
  kAll = kClean | kDuration | kSeek | kEnds,
};

// One kind of file: its name in the table, the file's suffix, the ffmpeg arguments that make
// it from a test picture and a tone, whether it has a picture, what its run is held to (a kind
// that does not do everything right yet says in a comment what it lacks), and how many bytes
// of noise go in front of what ffmpeg wrote.
struct FileKind {
  const char *name;
  const char *suffix;
  std::vector<std::string> args;
  bool video;
  unsigned checks = kAll;
  std::size_t noise = 0;
};

std::vector<std::string> sources(bool video) {
  const std::string duration = std::to_string(kSeconds);
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=" + duration};
  if (video) {
    args.insert(args.end(),
                {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + duration,
                 "-pix_fmt", "yuv420p"});
  }
  return args;
}

std::vector<FileKind> file_kinds() {
  return {
      {"H.264/AAC MP4", ".mp4", {"-c:v", "libx264", "-g", "25", "-c:a", "aac"}, true},
      // The Matroska demuxer gives the Opus stream no pad yet: a warning says it is left out.
      {"H.264/Opus MKV",
       ".mkv",
       {"-c:v", "libx264", "-g", "25", "-c:a", "libopus"},
       true,
       kDuration | kSeek | kEnds},
      {"VP8/Vorbis WebM", ".webm", {"-c:v", "libvpx", "-g", "25", "-c:a", "libvorbis"}, true},
      {"MPEG-4/MP3 AVI", ".avi", {"-c:v", "mpeg4", "-g", "25", "-c:a", "libmp3lame"}, true},
      {"H.264/AAC TS", ".ts", {"-c:v", "libx264", "-g", "25", "-c:a", "aac", "-f", "mpegts"}, true},
      {"TS behind 4 KB noise",
       ".ts",
       {"-c:v", "libx264", "-g", "25", "-c:a", "aac", "-f", "mpegts"},
       true,
       kAll,
       4096},
      {"MPEG-2/MP2 PS",
       ".mpg",
       {"-c:v", "mpeg2video", "-g", "12", "-c:a", "mp2", "-f", "vob"},
       true},
      {"H.264/MP2 PS", ".mpg", {"-c:v", "libx264", "-g", "25", "-c:a", "mp2", "-f", "vob"}, true},
      {"MPEG-4/MP2 PS", ".mpg", {"-c:v", "mpeg4", "-g", "25", "-c:a", "mp2", "-f", "mpeg"}, true},
      {"Theora/Vorbis Ogg", ".ogv", {"-c:v", "libtheora", "-g", "25", "-c:a", "libvorbis"}, true},
      {"MP3", ".mp3", {"-c:a", "libmp3lame"}, false},
      {"FLAC", ".flac", {"-c:a", "flac"}, false},
      {"WAV", ".wav", {"-c:a", "pcm_s16le"}, false},
      {"Vorbis Ogg", ".ogg", {"-c:a", "libvorbis"}, false},
      {"ADTS AAC", ".aac", {"-c:a", "aac", "-f", "adts"}, false},
      {"WAV49 (GSM)", ".wav", {"-ar", "8000", "-ac", "1", "-c:a", "libgsm_ms"}, false},
      {"float WAV", ".wav", {"-c:a", "pcm_f32le"}, false},
  };
}

std::string case_name(const ::testing::TestParamInfo<FileKind> &info) {
  std::string name;
  for (const char *c = info.param.name; *c; ++c)
    name += g_ascii_isalnum(*c) ? *c : '_';
  return name;
}

// What the sinks saw: the first buffer's timestamp after the seek, and every timestamp.
struct SinkLog {
  std::mutex mutex;
  bool seeked = false;
  PmfClockTime first_after_seek = PMF_CLOCK_TIME_NONE;
  int buffers = 0;

  static void handoff(PmfElement *, PmfBuffer *buffer, PmfPad *, gpointer data) noexcept {
    auto *self = static_cast<SinkLog *>(data);
    std::lock_guard<std::mutex> guard(self->mutex);
    ++self->buffers;
    if (self->seeked && self->first_after_seek == PMF_CLOCK_TIME_NONE)
      self->first_after_seek = PMF_BUFFER_TIMESTAMP(buffer);
  }
  void seek_done() {
    std::lock_guard<std::mutex> guard(mutex);
    seeked = true;
    first_after_seek = PMF_CLOCK_TIME_NONE;
  }
  PmfClockTime first() {
    std::lock_guard<std::mutex> guard(mutex);
    return first_after_seek;
  }
  int count() {
    std::lock_guard<std::mutex> guard(mutex);
    return buffers;
  }
};

// One run of playbin2 over a file, with what it posted.
class Play {
 public:
  explicit Play(const std::string &path)
      : bin_(kAdopt, pmf_element_factory_make("playbin2", nullptr)) {
    EXPECT_TRUE(bin_);
    if (!bin_)
      return;
    pmf_object_ref_sink(bin_.get());
    bus_ = ObjectRef<PmfBus>(kAdopt, pmf_element_get_bus(bin_.get()));
    const std::string uri = "file://" + path;
    g_object_set(bin_.get(), "uri", uri.c_str(), "audio-sink", sink(&audio_), "video-sink",
                 sink(&video_), nullptr);
  }
  ~Play() {
    if (bin_)
      pmf_element_set_state(bin_.get(), PMF_STATE_NULL);
  }
  Play(const Play &) = delete;
  Play &operator=(const Play &) = delete;

  // Waits for a message of |type| (noting warnings and errors); whether it came before an error.
  bool wait_for(PmfMessageType type, gint64 timeout_s = 60) {
    const gint64 end = g_get_monotonic_time() + timeout_s * G_USEC_PER_SEC;
    while (g_get_monotonic_time() < end) {
      MiniObjectRef<PmfMessage> message(kAdopt, pmf_bus_timed_pop(bus_.get(), 100 * PMF_MSECOND));
      if (!message)
        continue;
      const PmfMessageType got = PMF_MESSAGE_TYPE(message.get());
      if (got == PMF_MESSAGE_ERROR || got == PMF_MESSAGE_WARNING) {
        GError *error = nullptr;
        gchar *debug = nullptr;
        if (got == PMF_MESSAGE_ERROR)
          pmf_message_parse_error(message.get(), &error, &debug);
        else
          pmf_message_parse_warning(message.get(), &error, &debug);
        gchar *source = pmf_object_get_name(PMF_MESSAGE_SRC(message.get()));
        problems.push_back(std::string(got == PMF_MESSAGE_ERROR ? "error " : "warning ") + source +
                           ": " + error->message);
        details.push_back(debug ? debug : "");
        g_free(source);
        g_error_free(error);
        g_free(debug);
        if (got == PMF_MESSAGE_ERROR)
          return false;
      }
      if (got == type && (type != PMF_MESSAGE_ASYNC_DONE ||
                          PMF_MESSAGE_SRC(message.get()) == PMF_OBJECT(bin_.get())))
        return true;
    }
    problems.push_back("timed out");
    return false;
  }

  // Paused, the duration (-1 when not answered), seeked to |middle| (when given), played to the
  // end.
  void run(std::optional<double> middle) {
    if (pmf_element_set_state(bin_.get(), PMF_STATE_PAUSED) == PMF_STATE_CHANGE_FAILURE ||
        !wait_for(PMF_MESSAGE_ASYNC_DONE))
      return;
    PmfFormat format = PMF_FORMAT_TIME;
    gint64 duration = -1;
    if (pmf_element_query_duration(bin_.get(), &format, &duration) && duration >= 0)
      this->duration = double(duration) / PMF_SECOND;
    if (middle) {
      audio_.seek_done();
      video_.seek_done();
      seeked = pmf_element_seek_simple(bin_.get(), PMF_FORMAT_TIME,
                                       PmfSeekFlags(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_ACCURATE),
                                       gint64(*middle * PMF_SECOND));
      if (seeked && !wait_for(PMF_MESSAGE_ASYNC_DONE))
        return;
    }
    if (pmf_element_set_state(bin_.get(), PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
      return;
    ended = wait_for(PMF_MESSAGE_EOS);
  }

  // The pictures the video sink received.
  int pictures() { return video_.count(); }

  // Where the first buffer after the seek lay, in seconds (the earlier of the sinks'), -1 when
  // none came.
  double first_after_seek() {
    double first = -1;
    for (SinkLog *log : {&audio_, &video_}) {
      const PmfClockTime ts = log->first();
      if (ts != PMF_CLOCK_TIME_NONE && (first < 0 || double(ts) / PMF_SECOND < first))
        first = double(ts) / PMF_SECOND;
    }
    return first;
  }

  std::vector<std::string> problems;
  std::vector<std::string> details;  // the debug texts of |problems|
  double duration = -1;
  bool seeked = false;
  bool ended = false;

 private:
  static PmfElement *sink(SinkLog *log) {
    PmfElement *sink = pmf_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", TRUE, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(SinkLog::handoff), log);
    return sink;
  }

  SinkLog audio_;
  SinkLog video_;
  ObjectRef<PmfElement> bin_;
  ObjectRef<PmfBus> bus_;
};

double ffprobe_duration(const std::string &path) {
  const std::string out = pmf::test::run_tool(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  return out.empty() ? -1 : std::stod(out);
}

// Puts |size| bytes of noise in front of the file at |path|.
void put_noise_in_front(const std::string &path, std::size_t size) {
  std::string bytes;
  g_autofree gchar *contents = nullptr;
  gsize length = 0;
  ASSERT_TRUE(g_file_get_contents(path.c_str(), &contents, &length, nullptr));
  GRand *rand = g_rand_new_with_seed(66);
  for (std::size_t i = 0; i < size; i++)
    bytes.push_back(char(g_rand_int_range(rand, 0, 256)));
  g_rand_free(rand);
  bytes.append(contents, length);
  ASSERT_TRUE(g_file_set_contents(path.c_str(), bytes.data(), gssize(bytes.size()), nullptr));
}

class Playbin2Files : public ::testing::TestWithParam<FileKind> {
 protected:
  pmf::test::TempDir dir_;
};

TEST_P(Playbin2Files, PlaysSeeksAndEndsWithoutAWarning) {
  const FileKind &kind = GetParam();
  const std::string path = dir_.path(std::string("file") + kind.suffix);
  std::vector<std::string> args = sources(kind.video);
  args.insert(args.end(), kind.args.begin(), kind.args.end());
  args.insert(args.end(), {"-t", std::to_string(kSeconds), path});
  pmf::test::run_ffmpeg_tool(args);
  if (kind.noise > 0)
    put_noise_in_front(path, kind.noise);
  const double expected = ffprobe_duration(path);

  Play play(path);
  play.run(expected / 2);
  std::string problems;
  for (const std::string &p : play.problems)
    problems += (problems.empty() ? "" : "; ") + p;
  std::printf("| %-18s | %-40s | %6.3f | %6.3f | %6.3f | %s |\n", kind.name,
              problems.empty() ? "none" : problems.c_str(), play.duration, expected,
              play.first_after_seek(), play.ended ? "yes" : "no");

  if (kind.checks & kClean)
    EXPECT_TRUE(play.problems.empty()) << ::testing::PrintToString(play.details);
  if (kind.checks & kDuration)
    EXPECT_NEAR(play.duration, expected, 0.1);
  if (kind.checks & kSeek) {
    EXPECT_TRUE(play.seeked);
    EXPECT_NEAR(play.first_after_seek(), expected / 2, 0.1);
  }
  if (kind.checks & kEnds)
    EXPECT_TRUE(play.ended);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Playbin2Files, ::testing::ValuesIn(file_kinds()), case_name);

struct PictureCase {
  const char *name;
  std::vector<std::string> args;  // ffmpeg's video codec and muxer
};

class Playbin2ProgramStreams : public ::testing::TestWithParam<PictureCase> {
 protected:
  pmf::test::TempDir dir_;
};

// A program stream of each video codec ffmpeg writes into one plays every picture ffprobe
// counts, without a warning, and knows its duration.
TEST_P(Playbin2ProgramStreams, EveryPictureIsDecoded) {
  const PictureCase &c = GetParam();
  const std::string path = dir_.path("file.mpg");
  std::vector<std::string> args = sources(true);
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.insert(args.end(), {"-c:a", "mp2", "-t", "2", path});
  pmf::test::run_ffmpeg_tool(args);
  const int pictures = std::stoi(pmf::test::ffprobe_entry(path, "v", "stream=nb_read_frames"));
  ASSERT_GT(pictures, 0);

  Play play(path);
  play.run(std::nullopt);
  EXPECT_TRUE(play.problems.empty()) << ::testing::PrintToString(play.problems);
  EXPECT_TRUE(play.ended);
  EXPECT_EQ(play.pictures(), pictures);
  EXPECT_NEAR(play.duration, ffprobe_duration(path), 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, Playbin2ProgramStreams,
    ::testing::Values(PictureCase{"H264", {"-c:v", "libx264", "-f", "vob"}},
                      PictureCase{"Mpeg4", {"-c:v", "mpeg4", "-f", "mpeg"}},
                      PictureCase{"Mpeg2", {"-c:v", "mpeg2video", "-f", "vob"}}),
    [](const ::testing::TestParamInfo<PictureCase> &p) { return std::string(p.param.name); });

}  // namespace
