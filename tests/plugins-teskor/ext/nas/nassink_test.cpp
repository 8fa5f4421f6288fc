// nassink against a real NAS server: nasd on a local transport, playing into the simulated
// OSS audio device preloaded into it (libpmfosssim.so), which keeps every byte it is given.
// A tone in one or two channels reaches the device as the same tone; mute sends nothing; a
// stream longer than the server's buffer plays whole; without a server READY fails, naming it.
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

#include <pmf/cxx/ref.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace pmf::nas::test {
namespace {

using pmf::test::LaunchPipeline;

// nasd on display number |display|, its output the simulated device; started once for the
// program.
class NasServer {
 public:
  explicit NasServer(int channels) {
    display_ = 200 + int(getpid() % 500) + channels;
    const std::string config = dir_.path("nasd.conf");
    std::ofstream(config) << "ReleaseDevice \"no\"\n"
                          << "outputsection\n"
                          << "  device \"" << dir_.path("dsp") << "\"\n"
                          << "  mixer \"" << dir_.path("mixer") << "\"\n"
                          << "  minrate 4000\n  maxrate 48000\n"
                          << "  numchans " << channels << "\n  wordsize 16\n"
                          << "  autoOpen \"yes\"\n  readwrite \"no\"\nend\n";
    server_ = std::make_unique<pmf::test::RunningProgram>(
        std::vector<std::string>{PMF_NASD, ":" + std::to_string(display_), "-local", "-config",
                                 config},
        pmf::test::EnvChanges{{"LD_PRELOAD", PMF_OSSSIM_PRELOAD},
                              {"PMF_OSSSIM_DSP", dir_.path("dsp")},
                              {"PMF_OSSSIM_MIXER", dir_.path("mixer")},
                              {"PMF_OSSSIM_OUT", dir_.path("played")}});
    // Debian's NAS keeps its local sockets in /var/run/nasd, the upstream one in /tmp/.sockets.
    // A socket left by an earlier server on the same number may still be there: the server is
    // ready once it accepts a connection.
    const std::string number = std::to_string(display_);
    auto listening = [&] {
      return accepts("/var/run/nasd/audio" + number) || accepts("/tmp/.sockets/audio" + number);
    };
    for (int i = 0; i < pmf::test::bound_count(500) && !listening(); ++i)
      g_usleep(10 * 1000);
    ready_ = listening();
  }

  bool ready() const { return ready_; }
  std::string host() const { return ":" + std::to_string(display_); }
  std::vector<char> played() const {
    std::ifstream in(dir_.path("played"), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The runs of bytes the device played in one format: offset, channels and rate.
  struct Run {
    std::size_t offset;
    int channels, rate;
  };
  std::vector<Run> runs() const {
    std::ifstream in(dir_.path("played.format"));
    std::vector<Run> found;
    std::size_t offset;
    int format, channels, rate;
    while (in >> offset >> format >> channels >> rate)
      found.push_back({offset, channels, rate});
    return found;
  }

 private:
  static bool accepts(const std::string &path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    g_strlcpy(address.sun_path, path.c_str(), sizeof address.sun_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool connected =
        fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
      close(fd);
    return connected;
  }

  pmf::test::TempDir dir_;
  int display_ = 0;
  std::unique_ptr<pmf::test::RunningProgram> server_;
  bool ready_ = false;
};

// The first channel of 16-bit little-endian |bytes| in |channels| channels.
std::vector<double> first_channel(const std::vector<char> &bytes, int channels) {
  std::vector<double> samples;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += std::size_t(2 * channels))
    samples.push_back(double(gint16(guint8(bytes[i]) | (guint8(bytes[i + 1]) << 8))));
  return samples;
}

// The frequency of |samples| at |rate| from the rising zero crossings of its loud part.
double frequency(const std::vector<double> &samples, int rate) {
  int first = -1, last = -1, crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0 && std::abs(samples[i] - samples[i - 1]) > 200) {
      if (first < 0)
        first = int(i);
      else
        crossings++;
      last = int(i);
    }
  }
  return crossings > 0 ? double(crossings) * rate / (last - first) : 0;
}

bool loud(const std::vector<double> &samples) {
  for (double s : samples)
    if (std::abs(s) > 1000)
      return true;
  return false;
}

TEST(NasSink, Registration) {
  pmf::test::expect_factory_details("nassink", PMF_RANK_NONE, "nas", "NAS audio sink", "Sink/Audio",
                                    "Plays audio to a Network Audio Server");
  // An unset "host" names the server of AUDIOSERVER, else of DISPLAY.
  struct Case {
    const char *audioserver, *display, *host;
  };
  for (const Case &c :
       {Case{"tcp/elsewhere:8000", ":3", "tcp/elsewhere:8000"}, Case{nullptr, ":3", ":3"}}) {
    if (c.audioserver)
      g_setenv("AUDIOSERVER", c.audioserver, TRUE);
    else
      g_unsetenv("AUDIOSERVER");
    g_setenv("DISPLAY", c.display, TRUE);
    pmf::ObjectRef<PmfElement> sink(
        pmf::kAdopt, PMF_ELEMENT(g_object_ref_sink(pmf_element_factory_make("nassink", nullptr))));
    gchar *host = nullptr;
    g_object_get(sink.get(), "host", &host, nullptr);
    EXPECT_STREQ(host, c.host);
    g_free(host);
  }
  g_unsetenv("AUDIOSERVER");
  g_unsetenv("DISPLAY");
}

// A 440 Hz tone in one or two channels reaches the server's device, through its output of as
// many tracks, as a 440 Hz tone; muted, nothing loud does.
TEST(NasSink, PlaysThroughTheServer) {
  NasServer server(2);
  ASSERT_TRUE(server.ready()) << "nasd did not start";
  struct Case {
    int channels;
    bool mute;
  };
  for (const Case &c : {Case{2, false}, Case{2, true}, Case{1, false}}) {
    const bool mute = c.mute;
    SCOPED_TRACE(std::to_string(c.channels) + (mute ? " channels, muted" : " channels, playing"));
    const std::size_t before = server.played().size();
    LaunchPipeline pipeline(
        "audiotestsrc freq=440 volume=0.5 num-buffers=25 samplesperbuffer=1600 ! "
        "audio/x-raw-int,rate=16000,channels=" +
        std::to_string(c.channels) + ",width=16,depth=16 ! nassink name=sink host=" +
        server.host() + (mute ? " mute=true" : ""));
    ASSERT_EQ(pipeline.play_to_end(), "");
    pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
    g_usleep(300 * 1000);
    // The tone is in the runs played since, each in the rate the server set for it.
    const auto played = server.played();
    const auto runs = server.runs();
    bool heard = false;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::size_t end = i + 1 < runs.size() ? runs[i + 1].offset : played.size();
      if (end <= before || runs[i].offset >= end)
        continue;
      const std::size_t start = std::max(before, runs[i].offset);
      const std::vector<char> run(played.begin() + std::ptrdiff_t(start),
                                  played.begin() + std::ptrdiff_t(end));
      const auto samples = first_channel(run, runs[i].channels);
      if (!loud(samples))
        continue;
      heard = true;
      EXPECT_NEAR(frequency(samples, runs[i].rate), 440.0, 10.0)
          << "at " << runs[i].rate << " Hz, " << runs[i].channels << " channels";
    }
    EXPECT_EQ(heard, !mute) << played.size() - before << " bytes played";
  }
}

// Seconds of loud sound the server's device played, in slices of 10 ms at the rate of each
// run.
double loud_seconds(const NasServer &server) {
  const auto played = server.played();
  const auto runs = server.runs();
  double seconds = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::size_t end = i + 1 < runs.size() ? runs[i + 1].offset : played.size();
    const std::size_t slice = std::size_t(2 * runs[i].channels) * std::size_t(runs[i].rate / 100);
    for (std::size_t at = runs[i].offset; at + slice <= end; at += slice) {
      const std::vector<char> part(played.begin() + std::ptrdiff_t(at),
                                   played.begin() + std::ptrdiff_t(at + slice));
      if (loud(first_channel(part, runs[i].channels)))
        seconds += 0.01;
    }
  }
  return seconds;
}

// A stream longer than the server's buffer of 2 s plays to its end, none of it dropped on the
// way to the server.
TEST(NasSink, PlaysAStreamLongerThanTheServersBuffer) {
  NasServer server(1);
  ASSERT_TRUE(server.ready()) << "nasd did not start";
  constexpr double kSeconds = 6;
  LaunchPipeline pipeline(
      "audiotestsrc freq=440 volume=0.5 num-buffers=60 samplesperbuffer=800 ! "
      "audio/x-raw-int,rate=8000,channels=1,width=16,depth=16 ! nassink name=sink host=" +
      server.host());
  ASSERT_EQ(pipeline.play_to_end(), "");
  // At the end of the stream the server still holds up to its buffer's 2 s, which stopping the
  // flow drops: until those have been played (20 s at most).
  double played = loud_seconds(server);
  for (int i = 0; i < 400 && played < kSeconds - 0.1; ++i) {
    g_usleep(50 * 1000);
    played = loud_seconds(server);
  }
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  EXPECT_NEAR(played, kSeconds, 0.3) << server.played().size() << " bytes played";
}

TEST(NasSink, WithoutAServerReadyFailsNamingIt) {
  LaunchPipeline pipeline("audiotestsrc num-buffers=1 ! nassink name=sink host=:4999");
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  pmf::test::MessageRef message = pmf::test::pop_message(pipeline.bus(), PMF_MESSAGE_ERROR, 0);
  ASSERT_TRUE(message);
  GError *error = nullptr;
  pmf_message_parse_error(message.get(), &error, nullptr);
  EXPECT_TRUE(g_error_matches(error, PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_OPEN_WRITE));
  EXPECT_EQ(std::string(error->message), "Could not connect to the NAS server \":4999\".");
  g_error_free(error);
}

}  // namespace
}  // namespace pmf::nas::test
