// shout2send against a real Icecast server on loopback: MP3 (lame) and Ogg (oggenc) files
// reach a curl listener as a run of the file, MP3 tags become the server's song title, a wrong
// password is a connection error that names no password, and refused settings stop the start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "plugins-oskel/ext/shout2send/pmfshout2send.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_net.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::shout2send::test {
namespace {

constexpr char kPassword[] = "hunter-7f3a";

// The element's record, seen through the module's layout: the type itself belongs to the
// module the registry loaded.
PmfShout2send *shout2(PmfBaseSink *sink) {
  return reinterpret_cast<PmfShout2send *>(sink);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// Icecast in the foreground with a configuration of the test's own on a free loopback port;
// as root it runs as nobody (Icecast refuses root). It is up once it answers for its status
// page: a port that another test's server took between the choice and Icecast's bind leaves
// that server answering the connection and Icecast gone, and is chosen again.
class Icecast {
 public:
  explicit Icecast(const pmf::test::TempDir &dir) : dir_(dir) {
    for (int attempt = 0; attempt < 5 && !up_; ++attempt) {
      if (icecast_) {
        icecast_->send_signal(SIGTERM);
        icecast_->finish(pmf::test::bound_us(5 * G_USEC_PER_SEC));
      }
      port_ = pmf::test::free_tcp_port();
      icecast_ = std::make_unique<pmf::test::RunningProgram>(command(), pmf::test::EnvChanges{});
      up_ = wait_for_status("\"icestats\"");
    }
  }
  ~Icecast() {
    icecast_->send_signal(SIGTERM);
    icecast_->finish(pmf::test::bound_us(5 * G_USEC_PER_SEC));
  }
  bool up() const { return up_; }
  int port() const { return port_; }
  std::string url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string status() const {
    return pmf::test::run_program({PMF_TEST_CURL, "-s", "--max-time", "5", url("/status-json.xsl")},
                                  {})
        .out;
  }
  // Waits until |text| stands in the server's status; whether it did within five seconds.
  bool wait_for_status(const std::string &text) const {
    for (int i = 0; i < pmf::test::bound_count(100); ++i) {
      if (status().find(text) != std::string::npos)
        return true;
      g_usleep(50000);
    }
    return false;
  }
  // What Icecast logged of its errors, for a test's failure message.
  std::string error_log() const { return read_file(dir_.path("error.log")); }

 private:
  std::vector<std::string> command() {
    const std::string config = dir_.write_file(
        "icecast.xml",
        "<icecast><location>loopback</location><admin>nobody@localhost</admin>"
        "<limits><clients>8</clients><sources>4</sources><source-timeout>10</source-timeout>"
        "<burst-on-connect>1</burst-on-connect><burst-size>65536</burst-size></limits>"
        "<authentication><source-password>" +
            std::string(kPassword) +
            "</source-password><admin-user>admin</admin-user>"
            "<admin-password>admin-pw</admin-password></authentication>"
            "<hostname>127.0.0.1</hostname><listen-socket><port>" +
            std::to_string(port_) +
            "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
            "<fileserve>1</fileserve><paths><basedir>/usr/share/icecast2</basedir><logdir>" +
            dir_.path() +
            "</logdir><webroot>/usr/share/icecast2/web</webroot>"
            "<adminroot>/usr/share/icecast2/admin</adminroot></paths>"
            "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
            "<loglevel>3</loglevel></logging></icecast>\n");
    if (geteuid() != 0)
      return {PMF_TEST_ICECAST, "-c", config};
    chmod(dir_.path().c_str(), 0777);
    return {PMF_TEST_SETPRIV,
            "--reuid=nobody",
            "--regid=nogroup",
            "--clear-groups",
            PMF_TEST_ICECAST,
            "-c",
            config};
  }

  const pmf::test::TempDir &dir_;
  int port_ = 0;
  std::unique_ptr<pmf::test::RunningProgram> icecast_;
  bool up_ = false;
};

// |seconds| of stereo noise (which compresses little) as WAV, encoded by lame (MP3) or oggenc
// (Ogg Vorbis).
std::string make_media(const pmf::test::TempDir &dir, bool mp3, int seconds = 2) {
  const std::string wav = dir.path("tone.wav");
  pmf::test::ProgramRun run = pmf::test::run_program(
      {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
       "anoisesrc=duration=" + std::to_string(seconds) + ":sample_rate=44100:amplitude=0.3:seed=7",
       "-ac", "2", "-y", wav},
      {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  const std::string out = dir.path(mp3 ? "tone.mp3" : "tone.ogg");
  run = mp3 ? pmf::test::run_program({PMF_TEST_LAME, "--silent", "-b", "128", wav, out}, {})
            : pmf::test::run_program({PMF_TEST_OGGENC, "-Q", "-o", out, wav}, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return out;
}

// Whether |heard|, from one of its first Ogg pages (or from its start, for MP3), is a run of
// |file| of at least |min_size| bytes: a server sends a listener the stream headers it keeps
// (rebuilt, for Ogg) and then the stream from where it stands.
bool is_run_of(const std::string &heard, const std::string &file, size_t min_size = 4096) {
  if (heard.size() >= min_size && file.find(heard) != std::string::npos)
    return true;
  size_t page = heard.find("OggS");
  for (int pages = 0; page != std::string::npos && pages < 8; ++pages) {
    const std::string rest = heard.substr(page);
    if (rest.size() >= min_size && file.find(rest) != std::string::npos)
      return true;
    page = heard.find("OggS", page + 1);
  }
  return false;
}

// Ogg |data| with the serial number and checksum of each page zeroed: Icecast gives a Vorbis
// stream a serial number of its own and pages it again with the same packets.
std::string without_serials(std::string data) {
  size_t page = 0;
  while (page + 27 <= data.size() && data.compare(page, 4, "OggS") == 0) {
    const size_t segments = static_cast<unsigned char>(data[page + 26]);
    if (page + 27 + segments > data.size())
      break;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i)
      body += static_cast<unsigned char>(data[page + 27 + i]);
    std::fill_n(data.begin() + page + 14, 4, '\0');
    std::fill_n(data.begin() + page + 22, 4, '\0');
    page += 27 + segments + body;
  }
  return data;
}

struct Streamed {
  std::string error;   // "" at end of stream, else the error posted and its details
  std::string heard;   // what a listener got
  std::string status;  // the server's status while streaming
};

// Streams |description| (its shout2send named "sink") to |mount| while a curl listener hears it.
Streamed stream_to(const Icecast &icecast, const pmf::test::TempDir &dir,
                   const std::string &description, const std::string &mount,
                   const std::string &status_text) {
  Streamed result;
  pmf::test::LaunchPipeline pipeline(description + " port=" + std::to_string(icecast.port()) +
                                     " password=" + kPassword + " mount=" + mount);
  EXPECT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  EXPECT_TRUE(icecast.wait_for_status("\"listenurl\":\"" + icecast.url(mount) + "\""))
      << icecast.status() << icecast.error_log();
  const std::string heard = dir.path("heard");
  pmf::test::RunningProgram listener(
      {PMF_TEST_CURL, "-s", "--max-time", "15", "-o", heard, icecast.url(mount)}, {});
  if (!status_text.empty())
    EXPECT_TRUE(icecast.wait_for_status(status_text)) << icecast.status();
  result.status = icecast.status();
  pmf::test::MessageRef message = pmf::test::pop_message(
      pipeline.bus(), PmfMessageType(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR), 20 * PMF_SECOND);
  EXPECT_TRUE(message);
  if (message && PMF_MESSAGE_TYPE(message.get()) == PMF_MESSAGE_ERROR) {
    GError *error = nullptr;
    gchar *debug = nullptr;
    pmf_message_parse_error(message.get(), &error, &debug);
    result.error =
        std::string(error ? error->message : "error") + " (" + (debug ? debug : "") + ")";
    g_clear_error(&error);
    g_free(debug);
  }
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  listener.finish(pmf::test::bound_us(10 * G_USEC_PER_SEC));
  result.heard = read_file(heard);
  return result;
}

class Shout2sendIcecast : public ::testing::Test {
 protected:
  void SetUp() override {
    icecast_ = std::make_unique<Icecast>(dir_);
    ASSERT_TRUE(icecast_->up()) << icecast_->error_log();
  }
  pmf::test::TempDir dir_;
  std::unique_ptr<Icecast> icecast_;
};

TEST_F(Shout2sendIcecast, Mp3ReachesAListenerAndTagsBecomeTheSongTitle) {
  const std::string mp3 = make_media(dir_, true);
  const Streamed streamed = stream_to(
      *icecast_, dir_,
      "filesrc location=" + mp3 +
          " ! audio/mpeg,mpegversion=1,layer=3 ! taginject tags=\"title=\\\"Song A\\\"\" ! "
          "taginject tags=\"artist=\\\"Band B\\\"\" ! shout2send name=sink",
      "/tone.mp3", "\"title\":\"Band B - Song A\"");
  EXPECT_EQ(streamed.error, "");
  const std::string file = read_file(mp3);
  EXPECT_GT(streamed.heard.size(), 4096u);
  EXPECT_TRUE(is_run_of(without_serials(streamed.heard), without_serials(file)));
}

TEST_F(Shout2sendIcecast, OggReachesAListenerAsARunOfTheFile) {
  const std::string ogg = make_media(dir_, false);
  const Streamed streamed =
      stream_to(*icecast_, dir_,
                "filesrc location=" + ogg +
                    " ! application/ogg ! taginject tags=\"title=\\\"Song A\\\"\" ! "
                    "shout2send name=sink",
                "/tone.ogg", "");
  EXPECT_EQ(streamed.error, "");
  const std::string file = read_file(ogg);
  EXPECT_EQ(streamed.heard.compare(0, 4, "OggS"), 0);
  EXPECT_GT(streamed.heard.size(), 4096u);
  EXPECT_TRUE(is_run_of(without_serials(streamed.heard), without_serials(file)))
      << streamed.heard.size() << " bytes heard of " << file.size();
  // Tags of an Ogg stream travel in the stream: no song text of the element's.
  EXPECT_EQ(streamed.status.find("Song A"), std::string::npos) << streamed.status;
}

// The stream lasts long enough for its mount to be seen on the server's status page however
// loaded the machine (a two-second one could end before the first look), and for a stop that
// waited out the pacing to stand far above the bound.
TEST_F(Shout2sendIcecast, StoppingWhileTheServerPacesReturnsAtOnce) {
  const std::string mp3 = make_media(dir_, true, 30);
  pmf::test::LaunchPipeline pipeline("filesrc location=" + mp3 +
                                     " ! audio/mpeg,mpegversion=1,layer=3 ! shout2send "
                                     "name=sink mount=/pace.mp3 port=" +
                                     std::to_string(icecast_->port()) + " password=" + kPassword);
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  ASSERT_TRUE(icecast_->wait_for_status("/pace.mp3"))
      << icecast_->status() << icecast_->error_log();
  g_usleep(300000);
  const gint64 start = g_get_monotonic_time();
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  EXPECT_LT(g_get_monotonic_time() - start, pmf::test::bound_us(500000));
}

// Debug lines of every thread.
struct CapturedLines {
  std::mutex mutex;
  std::vector<std::string> lines;  // guarded by |mutex|
};

void capture_line(PmfDebugCategory *, PmfDebugLevel, const gchar *, const gchar *, gint, GObject *,
                  PmfDebugMessage *message, gpointer data) {
  auto *captured = static_cast<CapturedLines *>(data);
  std::string line = pmf_debug_message_get(message);
  std::lock_guard<std::mutex> lock(captured->mutex);
  captured->lines.push_back(std::move(line));
}

TEST_F(Shout2sendIcecast, WrongPasswordIsAConnectionErrorThatShowsNoPassword) {
  const std::string mp3 = make_media(dir_, true);
  constexpr char kWrong[] = "wrong-pw-51c9";
  CapturedLines captured;
  pmf_debug_set_active(TRUE);
  pmf_debug_set_default_threshold(PMF_LEVEL_MEMDUMP);
  pmf_debug_remove_log_function(pmf_debug_log_default);
  pmf_debug_add_log_function(capture_line, &captured);

  pmf::test::LaunchPipeline pipeline("filesrc location=" + mp3 +
                                     " ! audio/mpeg,mpegversion=1,layer=3 ! shout2send "
                                     "name=sink mount=/wrong.mp3 port=" +
                                     std::to_string(icecast_->port()));
  g_object_set(pipeline.sink(), "password", kWrong, nullptr);
  struct Problems {
    int count = 0;
    gint shout_errno = 0;
  } problems;
  g_signal_connect(pipeline.sink(), "connection-problem",
                   G_CALLBACK(+[](PmfElement *, gint shout_errno, gpointer data) {
                     static_cast<Problems *>(data)->count++;
                     static_cast<Problems *>(data)->shout_errno = shout_errno;
                   }),
                   &problems);
  const std::string error = pipeline.play_to_end();
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);

  pmf_debug_remove_log_function_by_data(&captured);
  pmf_debug_add_log_function(pmf_debug_log_default, nullptr);
  pmf_debug_set_default_threshold(PMF_LEVEL_NONE);
  pmf_debug_set_active(FALSE);

  EXPECT_EQ(error.rfind("Could not connect to server (", 0), 0u) << error;
  EXPECT_NE(error.find("shout_open() failed: err="), std::string::npos) << error;
  EXPECT_EQ(problems.count, 1);
  EXPECT_NE(problems.shout_errno, 0);
  EXPECT_EQ(error.find(kWrong), std::string::npos);
  EXPECT_FALSE(captured.lines.empty());
  for (const std::string &line : captured.lines) {
    EXPECT_EQ(line.find(kWrong), std::string::npos) << line;
    EXPECT_EQ(line.find("vorpel"), std::string::npos) << line;
  }
}

// A setting libshout refuses stops the start with the setting's name.
TEST(Shout2send, RefusedSettingsFailTheStartNamingTheSetting) {
  struct Case {
    const char *property;
    const char *message;
  };
  for (const Case &c :
       {Case{"password", "Error setting password: "}, Case{"ip", "Error setting ip: "},
        Case{"username", "Error setting username: "}}) {
    pmf::test::LaunchPipeline pipeline("fakesrc ! shout2send name=sink");
    g_object_set(pipeline.sink(), c.property, nullptr, nullptr);
    EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED),
              PMF_STATE_CHANGE_FAILURE);
    pmf::test::MessageRef message =
        pmf::test::pop_message(pipeline.bus(), PMF_MESSAGE_ERROR, PMF_SECOND);
    ASSERT_TRUE(message) << c.property;
    GError *err = nullptr;
    gchar *debug = nullptr;
    pmf_message_parse_error(message.get(), &err, &debug);
    EXPECT_TRUE(g_error_matches(err, PMF_LIBRARY_ERROR, PMF_LIBRARY_ERROR_SETTINGS));
    EXPECT_NE(std::string(debug).find(c.message), std::string::npos) << debug;
    g_error_free(err);
    g_free(debug);
  }
}

TEST(Shout2send, CapsChooseTheFormat) {
  struct Case {
    const char *caps;
    gboolean accepted;
    guint16 format;
  };
  PmfElement *element = pmf_element_factory_make("shout2send", nullptr);
  pmf_object_ref_sink(element);
  PmfBaseSink *sink = PMF_BASE_SINK(element);
  for (const Case &c : {Case{"audio/mpeg, mpegversion = (int) 1, layer = (int) 3", TRUE, 1},
                        Case{"application/ogg", TRUE, 0}, Case{"audio/x-vorbis", FALSE, 0}}) {
    PmfCaps *caps = pmf_caps_from_string(c.caps);
    shout2(sink)->audio_format = 7;
    EXPECT_EQ(PMF_BASE_SINK_GET_CLASS(sink)->set_caps(sink, caps), c.accepted) << c.caps;
    if (c.accepted)
      EXPECT_EQ(shout2(sink)->audio_format, c.format) << c.caps;
    pmf_caps_unref(caps);
  }
  pmf_object_unref(element);
}

// The song text from the artist and title tags of an MP3 stream, before any connection.
TEST(Shout2send, TagsMakeTheSongText) {
  PmfElement *element = pmf_element_factory_make("shout2send", nullptr);
  pmf_object_ref_sink(element);
  PmfBaseSink *sink = PMF_BASE_SINK(element);
  auto send_tag = [&](const char *tag, const char *value) {
    PmfTagList *list = pmf_tag_list_new();
    pmf_tag_list_add(list, PMF_TAG_MERGE_REPLACE, tag, value, nullptr);
    PmfEvent *event = pmf_event_new_tag(list);
    EXPECT_TRUE(PMF_BASE_SINK_GET_CLASS(sink)->event(sink, event));
    pmf_event_unref(event);
  };
  // Ogg: tags change nothing.
  shout2(sink)->audio_format = 0;
  send_tag(PMF_TAG_TITLE, "Song A");
  EXPECT_EQ(shout2(sink)->songmetadata, nullptr);
  shout2(sink)->audio_format = 1;
  send_tag(PMF_TAG_TITLE, "Song A");
  EXPECT_STREQ(shout2(sink)->songmetadata, "Unknown - Song A");
  send_tag(PMF_TAG_ARTIST, "Band B");
  EXPECT_STREQ(shout2(sink)->songmetadata, "Band B - Song A");
  send_tag(PMF_TAG_ALBUM, "Record C");
  EXPECT_STREQ(shout2(sink)->songmetadata, "Band B - Song A");
  pmf_object_unref(element);
}

}  // namespace
}  // namespace pmf::shout2send::test
