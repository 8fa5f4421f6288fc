// "playbin2" on files ffmpeg makes, many runs each, with the tree's real demuxers, decoders and
// subtitle overlay: an MPEG program stream plays to the end with its video (with MPEG or DVD
// LPCM audio, through either program-stream demuxer), a flushing seek
// in a paused Matroska file with a subtitle track returns (sinks that keep time, prerolled),
// and audio that no decoder takes is left out, with a missing-plug-in message, while the
// video plays.

#include <gtest/gtest.h>
#include <pmf/cxx/ref.h>
#include <pmf/pbutils/missing-plugins.h>
#include <pmf/pmf.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "plugins-vellam/pmf/playback/pmfplay-enum.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_tempdir.h"
#include "tests/support/pmf_test_watchdog.h"

namespace {

using pmf::ObjectRef;

// The files of this program, made once.
class Media {
 public:
  static const Media &get() {
    static const Media media;
    return media;
  }
  std::string uri(const char *name) const { return "file://" + dir_.path(name); }

 private:
  Media() {
    const std::string srt = dir_.path("subtitles.srt");
    g_file_set_contents(srt.c_str(),
                        "1\n00:00:00,100 --> 00:00:00,600\nOne\n\n"
                        "2\n00:00:00,700 --> 00:00:01,000\nTwo\n\n",
                        -1, nullptr);
    const std::vector<std::string> video = {"-f", "lavfi", "-i",
                                            "testsrc=size=64x48:rate=25:duration=1"};
    const std::vector<std::string> audio = {"-f", "lavfi", "-i",
                                            "sine=frequency=440:sample_rate=48000:duration=1"};
    auto make = [&](std::vector<std::string> inputs, std::vector<std::string> rest) {
      inputs.insert(inputs.end(), rest.begin(), rest.end());
      pmf::test::run_ffmpeg_tool(inputs);
    };
    std::vector<std::string> both = video;
    both.insert(both.end(), audio.begin(), audio.end());
    make(both, {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob", dir_.path("program.mpg")});
    // DVD LPCM audio, its first packet ahead of the video's.
    make(both, {"-map", "1", "-map", "0", "-c:v", "mpeg2video", "-c:a", "pcm_dvd", "-f", "dvd",
                dir_.path("lpcm.mpg")});
    std::vector<std::string> subtitled = both;
    subtitled.insert(subtitled.end(), {"-i", srt});
    make(subtitled, {"-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4", "-c:a", "mp2", "-c:s",
                     "srt", dir_.path("subtitled.mkv")});
    make(both, {"-c:v", "mpeg4", "-c:a", "mp2", dir_.path("plain.mkv")});
  }
  pmf::test::TempDir dir_;
};

// A sink counting its buffers, keeping time as a real one does or not.
struct CountingSink {
  ObjectRef<PmfElement> element;
  std::atomic<int> buffers{0};

  explicit CountingSink(bool sync)
      : element(pmf::kAdopt, pmf_element_factory_make("fakesink", nullptr)) {
    pmf_object_ref_sink(element.get());
    g_object_set(element.get(), "sync", gboolean(sync), "signal-handoffs", TRUE, nullptr);
    g_signal_connect(element.get(), "handoff",
                     G_CALLBACK(+[](PmfElement *, PmfBuffer *, PmfPad *, gpointer data) noexcept {
                       static_cast<CountingSink *>(data)->buffers++;
                     }),
                     this);
  }
};

class Player {
 public:
  // Sinks that keep time when |sync|, else as fast as the data comes.
  explicit Player(const std::string &uri, bool sync = true)
      : audio_(sync),
        video_(sync),
        playbin_(pmf::kAdopt, pmf_element_factory_make("playbin2", nullptr)) {
    pmf_object_ref_sink(playbin_.get());
    g_object_set(playbin_.get(), "uri", uri.c_str(), "audio-sink", audio_.element.get(),
                 "video-sink", video_.element.get(), nullptr);
    bus_ = ObjectRef<PmfBus>(pmf::kAdopt, pmf_element_get_bus(playbin_.get()));
  }
  ~Player() { pmf_element_set_state(playbin_.get(), PMF_STATE_NULL); }
  Player(const Player &) = delete;
  Player &operator=(const Player &) = delete;

  PmfElement *playbin() const { return playbin_.get(); }
  int video_buffers() const { return video_.buffers; }
  int audio_buffers() const { return audio_.buffers; }
  int missing_plugin_messages() const { return missing_plugin_messages_; }

  // Plays until end of stream or an error, counting the missing-plug-in messages on the way;
  // the error's text, or "" at end of stream.
  std::string play_to_end() {
    if (pmf_element_set_state(playbin_.get(), PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
      return "the state change failed";
    const auto types =
        static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR | PMF_MESSAGE_ELEMENT);
    PmfMessage *message;
    while ((message = pmf_bus_timed_pop_filtered(bus_.get(), 30 * PMF_SECOND, types)) &&
           PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ELEMENT) {
      missing_plugin_messages_ += pmf_is_missing_plugin_message(message) ? 1 : 0;
      pmf_message_unref(message);
    }
    if (!message)
      return "no end of stream within 30 s";
    std::string text;
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
      GError *error = nullptr;
      pmf_message_parse_error(message, &error, nullptr);
      text = error ? error->message : "error";
      g_clear_error(&error);
    }
    pmf_message_unref(message);
    return text;
  }

 private:
  int missing_plugin_messages_ = 0;
  CountingSink audio_;
  CountingSink video_;
  ObjectRef<PmfElement> playbin_;
  ObjectRef<PmfBus> bus_;
};

// Each run sets up a whole player: as many as a loaded machine runs well within a minute.
constexpr int kRuns = 20;

// The decoding bin is told to skip the factory named |data|, as if it were not installed.
PmfAutoplugSelectResult skip_factory(PmfElement *, PmfPad *, PmfCaps *, PmfElementFactory *factory,
                                     gpointer data) noexcept {
  return std::strcmp(PMF_PLUGIN_FEATURE_NAME(factory), static_cast<const char *>(data)) == 0
             ? PMF_AUTOPLUG_SELECT_SKIP
             : PMF_AUTOPLUG_SELECT_TRY;
}

// Makes the decoding bins of |player| skip the factory |name| (a string that outlives it).
void skip_in_decoding_bins(Player &player, const char *name) {
  g_signal_connect(
      player.playbin(), "element-added",
      G_CALLBACK(+[](PmfBin *, PmfElement *element, gpointer data) noexcept {
        PmfElementFactory *factory = pmf_element_get_factory(element);
        if (factory && std::strcmp(PMF_PLUGIN_FEATURE_NAME(factory), "uridecodebin") == 0)
          g_signal_connect(element, "autoplug-select", G_CALLBACK(skip_factory), data);
      }),
      const_cast<char *>(name));
}

TEST(PlayBin2FilesTest, AProgramStreamPlaysToTheEndWithItsVideo) {
  const std::string uri = Media::get().uri("program.mpg");
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    pmf::test::Watchdog bound("playing a program stream");
    Player player(uri, false);
    ASSERT_EQ(player.play_to_end(), "");
    EXPECT_GT(player.video_buffers(), 0);
    EXPECT_GT(player.audio_buffers(), 0);
  }
}

// The LPCM decoder learns its output format from the first packet only, so the decoding bin
// waits for that pad's caps while the video fills its queue. Many runs for the race.
TEST(PlayBin2FilesTest, AProgramStreamWithLpcmAudioFirstPlaysVideoAndAudio) {
  constexpr int kLpcmRuns = 200;
  const std::string uri = Media::get().uri("lpcm.mpg");
  int played = 0;
  for (int run = 0; run < kLpcmRuns; ++run) {
    SCOPED_TRACE(run);
    pmf::test::Watchdog bound("playing a program stream with LPCM audio");
    Player player(uri, false);
    ASSERT_EQ(player.play_to_end(), "");
    ASSERT_GT(player.video_buffers(), 0);
    ASSERT_GT(player.audio_buffers(), 0);
    ASSERT_EQ(player.missing_plugin_messages(), 0);
    ++played;
  }
  std::printf("%d of %d runs played video and audio to the end\n", played, kLpcmRuns);
}

// mpegdemux gives the private streams (the LPCM audio, the DVD navigation packets) pads without
// caps: the streams that have caps play, and the file ends, once those pads end still without.
TEST(PlayBin2FilesTest, PadsThatEndWithoutCapsDoNotHoldBackTheVideo) {
  const std::string uri = Media::get().uri("lpcm.mpg");
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    pmf::test::Watchdog bound("playing a program stream through mpegdemux");
    Player player(uri, false);
    skip_in_decoding_bins(player, "mpegpsdemux");
    ASSERT_EQ(player.play_to_end(), "");
    EXPECT_GT(player.video_buffers(), 0);
    EXPECT_EQ(player.audio_buffers(), 0);
  }
}

TEST(PlayBin2FilesTest, AFlushingSeekInASubtitledMatroskaFileReturns) {
  const std::string uri = Media::get().uri("subtitled.mkv");
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    pmf::test::Watchdog bound("a flushing seek in a subtitled Matroska file");
    Player player(uri);
    ASSERT_NE(pmf_element_set_state(player.playbin(), PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
    ASSERT_EQ(pmf_element_get_state(player.playbin(), nullptr, nullptr, 30 * PMF_SECOND),
              PMF_STATE_CHANGE_SUCCESS);
    ASSERT_TRUE(pmf_element_seek_simple(
        player.playbin(), PMF_FORMAT_TIME,
        static_cast<PmfSeekFlags>(PMF_SEEK_FLAG_FLUSH | PMF_SEEK_FLAG_ACCURATE),
        500 * PMF_MSECOND));
    ASSERT_EQ(pmf_element_get_state(player.playbin(), nullptr, nullptr, 30 * PMF_SECOND),
              PMF_STATE_CHANGE_SUCCESS);
  }
}

// The decoding bin is told to skip every audio decoder, as if none were installed.
PmfAutoplugSelectResult skip_audio_decoders(PmfElement *, PmfPad *, PmfCaps *,
                                            PmfElementFactory *factory, gpointer) noexcept {
  const gchar *klass = pmf_element_factory_get_klass(factory);
  return std::strstr(klass, "Decoder/Audio") ? PMF_AUTOPLUG_SELECT_SKIP : PMF_AUTOPLUG_SELECT_TRY;
}

void on_element_added(PmfBin *, PmfElement *element, gpointer) noexcept {
  PmfElementFactory *factory = pmf_element_get_factory(element);
  if (factory && std::strcmp(PMF_PLUGIN_FEATURE_NAME(factory), "uridecodebin") == 0)
    g_signal_connect(element, "autoplug-select", G_CALLBACK(skip_audio_decoders), nullptr);
}

TEST(PlayBin2FilesTest, AudioNoDecoderTakesIsLeftOutWhileTheVideoPlays) {
  const std::string uri = Media::get().uri("plain.mkv");
  for (int run = 0; run < kRuns / 4; ++run) {
    SCOPED_TRACE(run);
    pmf::test::Watchdog bound("playing a file whose audio has no decoder");
    Player player(uri, false);
    g_signal_connect(player.playbin(), "element-added", G_CALLBACK(on_element_added), nullptr);
    ASSERT_EQ(player.play_to_end(), "");
    EXPECT_GT(player.video_buffers(), 0);
    EXPECT_EQ(player.audio_buffers(), 0);
    EXPECT_GE(player.missing_plugin_messages(), 1);
  }
}

}  // namespace
