// The tempo demo's player driven directly on a FLAC file that ffmpeg writes: rates come from the
// segments its sinks see, seeks count from the end, the zero rate pauses, and switching
// "scaletempo" out keeps position and rate.

#include "examples/teskor/pmf-scaletempo-demo/demo-player.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using pmf::test::TempDir;

// Records what the player signals; the rate arrives from a streaming thread.
struct Seen {
  GMutex lock;
  std::vector<std::string> errors;
  std::vector<double> rates;
  int started = 0, paused = 0, ended = 0;
};

void on_error(DemoPlayer *, const gchar *message, Seen *seen) {
  g_mutex_lock(&seen->lock);
  seen->errors.emplace_back(message);
  g_mutex_unlock(&seen->lock);
}

void on_rate(DemoPlayer *, gdouble rate, Seen *seen) {
  g_mutex_lock(&seen->lock);
  seen->rates.push_back(rate);
  g_mutex_unlock(&seen->lock);
}

void on_started(DemoPlayer *, Seen *seen) {
  ++seen->started;
}
void on_paused(DemoPlayer *, Seen *seen) {
  ++seen->paused;
}
void on_ended(DemoPlayer *, Seen *seen) {
  ++seen->ended;
}

class DemoPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The automatic audio sink finds no device and plays into its synchronised null sink.
    static TempDir home;
    home.write_file(".asoundrc", "pcm.!default { type hw card 63 }\n");
    g_setenv("HOME", home.path().c_str(), TRUE);
    g_setenv("PULSE_SERVER", "unix:/nonexistent", TRUE);
    g_unsetenv("DISPLAY");
    // The desktop's GConf sinks reach GConf over a session bus, which this process has not:
    // without their module the player takes the automatic sinks.
    PmfRegistry *registry = pmf_registry_get_default();
    if (PmfPlugin *gconf = pmf_registry_find_plugin(registry, "gconfelements")) {
      pmf_registry_remove_plugin(registry, gconf);
      pmf_object_unref(gconf);
    }
  }

  void SetUp() override {
    g_mutex_init(&seen_.lock);
    const pmf::test::ProgramRun made =
        pmf::test::run_program({"/usr/bin/ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                                "sine=d=60:r=8000", dir_.path("tone.mp3")},
                               {});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    player_ = DEMO_PLAYER(g_object_new(DEMO_TYPE_PLAYER, nullptr));
    g_signal_connect(player_, "error", G_CALLBACK(on_error), &seen_);
    g_signal_connect(player_, "rate-changed", G_CALLBACK(on_rate), &seen_);
    g_signal_connect(player_, "playing-started", G_CALLBACK(on_started), &seen_);
    g_signal_connect(player_, "playing-paused", G_CALLBACK(on_paused), &seen_);
    g_signal_connect(player_, "playing-ended", G_CALLBACK(on_ended), &seen_);
  }

  void TearDown() override {
    g_object_unref(player_);
    g_mutex_clear(&seen_.lock);
  }

  // Runs the default main context until |done| holds or |seconds| pass.
  template <typename Done>
  bool iterate_until(Done done, double seconds = 10) {
    const gint64 end =
        g_get_monotonic_time() + pmf::test::bound_us(static_cast<gint64>(seconds * G_USEC_PER_SEC));
    while (!done()) {
      if (g_get_monotonic_time() > end)
        return false;
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(2000);
    }
    return true;
  }

  double last_rate() {
    g_mutex_lock(&seen_.lock);
    const double rate = seen_.rates.empty() ? 0 : seen_.rates.back();
    g_mutex_unlock(&seen_.lock);
    return rate;
  }

  std::vector<std::string> errors() {
    g_mutex_lock(&seen_.lock);
    const std::vector<std::string> copy = seen_.errors;
    g_mutex_unlock(&seen_.lock);
    return copy;
  }

  double rate_property() {
    gdouble rate = 0;
    g_object_get(player_, "rate", &rate, NULL);
    return rate;
  }

  // Loads the file and waits until it is paused at its start.
  void load() {
    demo_player_load_uri(player_, dir_.path("tone.mp3").c_str());
    ASSERT_TRUE(iterate_until([&] { return seen_.paused > 0; })) << "never paused";
  }

  TempDir dir_;
  Seen seen_;
  DemoPlayer *player_ = nullptr;
};

TEST_F(DemoPlayerTest, WithoutMediaEveryOperationSaysSo) {
  demo_player_play(player_);
  demo_player_pause(player_);
  demo_player_seek_by(player_, 5);
  demo_player_seek_to(player_, 5);
  demo_player_set_rate(player_, 2);
  demo_player_scale_rate(player_, 2);
  EXPECT_EQ(errors(), std::vector<std::string>(6, "No media loaded"));
  EXPECT_EQ(demo_player_get_position(player_), -1);
  EXPECT_EQ(demo_player_get_duration(player_), -1);
}

TEST_F(DemoPlayerTest, RatesComeFromTheSegmentsTheSinkSees) {
  load();
  EXPECT_EQ(demo_player_get_duration(player_), 60);
  demo_player_set_rate(player_, 1.5);
  ASSERT_TRUE(iterate_until([&] { return last_rate() == 1.5; }))
      << last_rate() << (errors().empty() ? "" : " " + errors().back());
  EXPECT_DOUBLE_EQ(rate_property(), 1.5);
  // 2 × 1.5: the seek asks for 3.0, and the rate follows once the new segment arrives.
  demo_player_scale_rate(player_, 2);
  ASSERT_TRUE(iterate_until([&] { return last_rate() == 3.0; })) << last_rate();
  EXPECT_DOUBLE_EQ(rate_property(), 3.0);

  // Zero pauses instead (it is paused already) and keeps the rate.
  demo_player_set_rate(player_, 0);
  const std::vector<std::string> seen_errors = errors();
  ASSERT_GE(seen_errors.size(), 2u);
  EXPECT_EQ(seen_errors[seen_errors.size() - 2], "Cannot set playback to zero.  Pausing instead.");
  EXPECT_EQ(seen_errors.back(), "Already paused");
  EXPECT_DOUBLE_EQ(rate_property(), 3.0);
}

// Paused after each seek, the position is the second sought however soon it is asked, while
// the decoder's first frames begin before that second.
TEST_F(DemoPlayerTest, SeeksCountFromTheEndAndStopAtTheStart) {
  load();
  demo_player_seek_to(player_, -10);
  ASSERT_TRUE(iterate_until([&] { return demo_player_get_position(player_) == 50; }))
      << demo_player_get_position(player_);
  demo_player_seek_by(player_, -30);
  ASSERT_TRUE(iterate_until([&] { return demo_player_get_position(player_) == 20; }))
      << demo_player_get_position(player_);
  demo_player_seek_by(player_, -30);
  ASSERT_TRUE(iterate_until([&] { return demo_player_get_position(player_) == 0; }))
      << demo_player_get_position(player_);
  EXPECT_TRUE(errors().empty());
}

TEST_F(DemoPlayerTest, DisablingScaletempoKeepsPositionRateAndState) {
  load();
  demo_player_set_rate(player_, 1.5);
  ASSERT_TRUE(iterate_until([&] { return last_rate() == 1.5; }));
  // The seek keeps the rate.
  demo_player_seek_to(player_, 20);
  ASSERT_TRUE(iterate_until([&] { return demo_player_get_position(player_) == 20; }))
      << demo_player_get_position(player_);
  // The player takes the next settled state after a seek for the seek's: play once it came.
  iterate_until([] { return false; }, 0.5);
  demo_player_play(player_);
  ASSERT_TRUE(iterate_until([&] { return seen_.started > 0; }));
  EXPECT_DOUBLE_EQ(rate_property(), 1.5);

  g_object_set(player_, "disabled", TRUE, NULL);
  gboolean disabled = FALSE;
  g_object_get(player_, "disabled", &disabled, NULL);
  EXPECT_TRUE(disabled);
  // Through the other audio path: the same rate, from about the same second, playing.
  ASSERT_TRUE(iterate_until([&] { return seen_.started > 1; }));
  EXPECT_TRUE(iterate_until([&] { return rate_property() == 1.5; })) << rate_property();
  const gint position = demo_player_get_position(player_);
  EXPECT_GE(position, 20);
  EXPECT_LE(position, 24);
  EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(DemoPlayerTest, NamesAreResolvedAgainstTheCurrentDirectory) {
  gchar *old_dir = g_get_current_dir();
  ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  demo_player_load_uri(player_, "tone.mp3");
  const bool paused = iterate_until([&] { return seen_.paused > 0; });
  ASSERT_EQ(chdir(old_dir), 0);
  g_free(old_dir);
  EXPECT_TRUE(paused) << (errors().empty() ? "" : errors().front());
  EXPECT_EQ(demo_player_get_duration(player_), 60);

  // The tuning properties are the element's.
  g_object_set(player_, "stride", 30u, "overlap", 0.5, "search", 7u, NULL);
  guint stride = 0, search = 0;
  gdouble overlap = 0;
  g_object_get(player_, "stride", &stride, "overlap", &overlap, "search", &search, NULL);
  EXPECT_EQ(stride, 30u);
  EXPECT_DOUBLE_EQ(overlap, 0.5);
  EXPECT_EQ(search, 7u);
}

}  // namespace
