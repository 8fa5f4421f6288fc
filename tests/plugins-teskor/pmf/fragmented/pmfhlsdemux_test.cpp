// hlsdemux on what ffmpeg's HLS muxer writes, served by python's HTTP server on loopback or
// read from files: the chosen variant's fragment bytes in order (decrypted where AES-128 keys
// them), the variant "connection-speed" picks, the duration and seeks of a complete playlist,
// a live playlist followed while ffmpeg writes it, a missing playlist or a vanished server
// as errors, and how downstream's flows end the stream.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_chain.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_net.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::fragmented::test {
namespace {

// A file that cannot be opened reads as an empty string, with no failure reported here.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ffmpeg's HLS of a 4-second test picture at |size| into |out_dir|/index.m3u8, fragments of
// one second, bit-exact so that two runs write the same bytes; |extra| goes before the output.
std::vector<std::string> hls_command(const std::string &out_dir, const std::string &size,
                                     const std::vector<std::string> &extra,
                                     const char *playlist_type) {
  // The directory has to exist before ffmpeg starts, and building the command is what creates it,
  // so callers need not.
  g_mkdir_with_parents(out_dir.c_str(), 0700);
  // The picture runs at 10 frames a second with a key frame every 10, so each one-second cut falls
  // on a key frame and 4 seconds give four fragments, seg0.ts to seg3.ts. The position of "-re"
  // matters: it is element 4, and the erase below removes it by that index, so an option added
  // before it shifts the count.
  std::vector<std::string> argv = {PMF_TEST_FFMPEG,
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-re",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc=duration=4:size=" + size + ":rate=10",
                                   "-c:v",
                                   "mpeg2video",
                                   "-g",
                                   "10",
                                   "-fflags",
                                   "+bitexact",
                                   "-flags",
                                   "+bitexact",
                                   "-f",
                                   "hls",
                                   "-hls_time",
                                   "1",
                                   "-hls_playlist_type",
                                   playlist_type,
                                   "-hls_segment_filename",
                                   out_dir + "/seg%d.ts"};
  // Only a live playlist is written in real time.
  if (std::string(playlist_type) != "event")
    argv.erase(argv.begin() + 4);
  // ffmpeg applies options to the output named after them, so the extra ones must come before the
  // playlist path.
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(out_dir + "/index.m3u8");
  return argv;
}

// Runs ffmpeg to its end, so the playlist and its fragments are complete on return. ASSERT_EQ
// needs a function returning void, and a failure leaves this helper only, not the test that called
// it.
void write_hls(const std::string &out_dir, const std::string &size,
               const std::vector<std::string> &extra) {
  const pmf::test::ProgramRun run =
      pmf::test::run_program(hls_command(out_dir, size, extra, "vod"), {});
  ASSERT_EQ(run.exit_status, 0) << run.err;
}

// The fragments of |dir|'s playlist, concatenated.
std::string fragments_of(const std::string &dir) {
  // Fragments are found by number on disk, from seg0.ts up to the first number that is missing,
  // without reading the playlist. The result is therefore a reference independent of the parser; a
  // directory with no seg0.ts gives an empty string.
  std::string all;
  for (int i = 0;
       g_file_test((dir + "/seg" + std::to_string(i) + ".ts").c_str(), G_FILE_TEST_EXISTS); ++i)
    all += read_file(dir + "/seg" + std::to_string(i) + ".ts");
  return all;
}

// Serves a directory over loopback HTTP for as long as the object lives. The constructor starts
// python on a free port and polls until a connection is accepted, so a test can hand out URLs
// straight away; stop() ends the server early for tests that need it gone.
class HttpServer {
 public:
  explicit HttpServer(const std::string &root)
      : port_(pmf::test::free_tcp_port()),
        server_({PMF_TEST_PYTHON, "-m", "http.server", "--bind", "127.0.0.1", "-d", root,
                 std::to_string(port_)},
                {}) {
    // The python process needs time before it listens. The loop tries to connect with 10 ms
    // between attempts and gives up after a bounded number, returning either way.
    for (int i = 0; i < pmf::test::bound_count(500); ++i) {
      // Each attempt takes a new socket, because one whose connect failed cannot be relied on for
      // another try.
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(guint16(port_));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
      close(fd);
      if (up)
        return;
      g_usleep(10000);
    }
  }
  ~HttpServer() { stop(); }
  void stop() {
    // The flag makes a second call do nothing, so the destructor can follow an explicit stop()
    // without signalling the finished process again.
    if (!stopped_) {
      server_.send_signal(SIGTERM);
      server_.finish(5 * G_USEC_PER_SEC);
      stopped_ = true;
    }
  }
  // The path is relative to the served root and has no leading slash, since one is added here. A
  // trailing slash is kept, so url("enc/") can serve as a base URL.
  std::string url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
  }

 private:
  // Must stay declared before server_: members are initialised in declaration order, and the
  // server's command line uses the port.
  int port_;
  pmf::test::RunningProgram server_;
  bool stopped_ = false;
};

TEST(HlsDemux, VodFromFilesGivesTheFragmentsInOrder) {
  pmf::test::TempDir dir;
  write_hls(dir.path("v"), "160x120", {});
  pmf::test::CapturePipeline pipeline("filesrc location=\"" + dir.path("v/index.m3u8") +
                                      "\" ! hlsdemux");
  EXPECT_EQ(pipeline.play_to_end(), "");
  const std::string expected = fragments_of(dir.path("v"));
  // Without this, an empty reference would equal an empty output and the next check would prove
  // nothing.
  ASSERT_GT(expected.size(), 0u);
  EXPECT_TRUE(pipeline.bytes() == expected);
  const auto buffers = pipeline.buffers();
  ASSERT_FALSE(buffers.empty());
  // The first buffer of a stream follows nothing, so it has to carry the discontinuity flag.
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(buffers[0].get(), PMF_BUFFER_FLAG_DISCONT));
  gchar *caps = pmf_caps_to_string(PMF_BUFFER_CAPS(buffers[0].get()));
  EXPECT_NE(std::string(caps).find("video/mpegts"), std::string::npos) << caps;
  g_free(caps);
}

TEST(HlsDemux, Aes128FragmentsOverHttpArriveDecrypted) {
  pmf::test::TempDir dir;
  write_hls(dir.path("plain"), "160x120", {});
  // AES-128 takes a key of exactly 16 bytes.
  const std::string key(16, '\x2a');
  dir.write_file("www/key.bin", key);
  HttpServer server(dir.path("www"));
  // ffmpeg's key info file has three lines: the key URI to write into the playlist, the local path
  // ffmpeg reads the key from, and the IV in hexadecimal. The first two name the same file, once
  // through the server and once on disk.
  const std::string info =
      dir.write_file("keyinfo", server.url("key.bin") + "\n" + dir.path("www/key.bin") + "\n" +
                                    "000102030405060708090a0b0c0d0e0f\n");
  // The base URL goes in front of each fragment name, so the playlist lists absolute HTTP
  // addresses although it is itself read from a file.
  write_hls(dir.path("www/enc"), "160x120",
            {"-hls_key_info_file", info, "-hls_base_url", server.url("enc/")});
  // The playlist itself comes from a file; what it names, over HTTP.
  pmf::test::CapturePipeline pipeline("filesrc location=\"" + dir.path("www/enc/index.m3u8") +
                                      "\" ! hlsdemux");
  EXPECT_EQ(pipeline.play_to_end(), "");
  // The reference is a separate unencrypted run, which works only because the encoder and muxer
  // flags make two runs write the same bytes.
  EXPECT_TRUE(pipeline.bytes() == fragments_of(dir.path("plain")));
  // Shows that the files on the server really were encrypted; otherwise passing them through
  // untouched would satisfy the check above.
  EXPECT_TRUE(pipeline.bytes() != fragments_of(dir.path("www/enc")));
}

TEST(HlsDemux, ConnectionSpeedPicksTheBestVariantUnderIt) {
  pmf::test::TempDir dir;
  // The two picture sizes give different bytes, which is how the output tells which variant was
  // played.
  write_hls(dir.path("www/low"), "96x64", {});
  write_hls(dir.path("www/high"), "320x240", {});
  HttpServer server(dir.path("www"));
  // The bandwidths are set by hand here and not measured from the streams; only these figures
  // matter to the choice.
  const std::string master = dir.write_file(
      "www/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=96x64\n" +
                             server.url("low/index.m3u8") +
                             "\n#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=320x240\n" +
                             server.url("high/index.m3u8") + "\n");
  // The speeds are in thousands of bits per second. 1000 covers the 900000 variant; 500 lies
  // between the two and gets the 200000 one; 100 is below both, and the lowest variant is still
  // played rather than none.
  const struct {
    int speed;
    const char *variant;
  } cases[] = {{1000, "www/high"}, {500, "www/low"}, {100, "www/low"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.speed);
    pmf::test::CapturePipeline pipeline(
        "filesrc location=\"" + master +
        "\" ! hlsdemux connection-speed=" + std::to_string(c.speed));
    EXPECT_EQ(pipeline.play_to_end(), "");
    EXPECT_TRUE(pipeline.bytes() == fragments_of(dir.path(c.variant)));
  }
}

// A pipeline description: a master playlist of one variant, |variant_url|, read from a file
// into hlsdemux (with |options|).
std::string through_master(const pmf::test::TempDir &dir, const std::string &variant_url,
                           const std::string &options) {
  // The file name is fixed, so a second call with the same directory overwrites the first master
  // playlist. The options are appended directly after the element name and need a leading space,
  // as in " name=demux".
  const std::string master = dir.write_file(
      "master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=200000\n" + variant_url + "\n");
  return "filesrc location=\"" + master + "\" ! hlsdemux" + options;
}

std::string segment(const std::string &dir, int i) {
  return read_file(dir + "/seg" + std::to_string(i) + ".ts");
}

TEST(HlsDemux, VodAnswersItsDurationAndSeeksToTheFragmentStart) {
  pmf::test::TempDir dir;
  write_hls(dir.path("www/v"), "160x120", {});
  HttpServer server(dir.path("www"));
  pmf::test::CapturePipeline pipeline(
      through_master(dir, server.url("v/index.m3u8"), " name=demux"));
  ASSERT_TRUE(pipeline.preroll());
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 duration = -1;
  ASSERT_TRUE(pmf_element_query_duration(pipeline.element("demux"), &format, &duration));
  // Four fragments of one second each, summed from the playlist.
  EXPECT_EQ(duration, gint64(4 * PMF_SECOND));
  PmfQuery *seeking = pmf_query_new_seeking(PMF_FORMAT_TIME);
  ASSERT_TRUE(pmf_element_query(pipeline.element("demux"), seeking));
  gboolean seekable = FALSE;
  pmf_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
  EXPECT_TRUE(seekable);
  pmf_query_unref(seeking);

  // 2.5 s lies in the third fragment: playing goes on from its first byte.
  ASSERT_TRUE(pipeline.seek(2500 * PMF_MSECOND, PMF_CLOCK_TIME_NONE));
  ASSERT_TRUE(pipeline.preroll());
  EXPECT_EQ(pipeline.play_to_end(), "");
  const auto buffers = pipeline.buffers();
  // One buffer for each remaining fragment, the third and the fourth.
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(buffers[0].get(), PMF_BUFFER_FLAG_DISCONT));
  // The timestamp is the start of the fragment, 2 s, and not the 2.5 s that was asked for.
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(buffers[0].get()), 2 * PMF_SECOND);
  EXPECT_TRUE(pipeline.bytes() == segment(dir.path("www/v"), 2) + segment(dir.path("www/v"), 3));

  // Past the end: the stream ends at once.
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PAUSED);
  ASSERT_TRUE(pipeline.preroll());
  // The playlist lasts 4 s, so no fragment holds this position.
  ASSERT_TRUE(pipeline.seek(5 * PMF_SECOND, PMF_CLOCK_TIME_NONE));
  EXPECT_EQ(pipeline.play_to_end(), "");
  // Still the two buffers of the earlier seek: this one added none.
  EXPECT_EQ(pipeline.buffers().size(), 2u);
}

TEST(HlsDemux, LivePlaylistIsFollowedWhileWrittenToItsEnd) {
  pmf::test::TempDir dir;
  // The reference is a finished run of the same picture, made beforehand, since the live directory
  // is still growing when the pipeline starts.
  write_hls(dir.path("expected"), "160x120", {});
  HttpServer server(dir.path("www"));
  // ffmpeg writes the same fragments in real time, the playlist growing until its end list.
  pmf::test::RunningProgram writer(hls_command(dir.path("www/live"), "160x120", {}, "event"), {});
  // The pipeline needs a playlist to fetch, so wait, for a bounded time, until ffmpeg has written
  // the first one.
  for (int i = 0; i < pmf::test::bound_count(500) &&
                  !g_file_test(dir.path("www/live/index.m3u8").c_str(), G_FILE_TEST_EXISTS);
       ++i)
    g_usleep(10000);
  const std::string live = read_file(dir.path("www/live/index.m3u8"));
  // If the end list were already there, the rest would test a complete playlist and not a live
  // one.
  ASSERT_EQ(live.find("#EXT-X-ENDLIST"), std::string::npos) << "not live: " << live;
  pmf::test::CapturePipeline pipeline(
      through_master(dir, server.url("live/index.m3u8"), " name=demux"));
  ASSERT_TRUE(pipeline.preroll());
  // Live: no duration, no seeking.
  PmfFormat format = PMF_FORMAT_TIME;
  gint64 duration = -1;
  // With more fragments still to come the total is unknown, so the query has to be refused rather
  // than answered with the length so far.
  EXPECT_FALSE(pmf_element_query_duration(pipeline.element("demux"), &format, &duration));
  EXPECT_FALSE(pipeline.seek(0, PMF_CLOCK_TIME_NONE));
  EXPECT_EQ(pipeline.play_to_end(), "");
  // The writer must have ended by itself with success, or the playlist would not have been
  // finished properly.
  EXPECT_EQ(writer.finish(10 * G_USEC_PER_SEC).exit_status, 0);
  // Every fragment once, in order.
  EXPECT_EQ(pipeline.buffers().size(), 4u);
  EXPECT_TRUE(pipeline.bytes() == fragments_of(dir.path("expected")));
}

TEST(HlsDemux, LiveFragmentsThatLeftThePlaylistAreSkippedWithAWarning) {
  pmf::test::TempDir dir;
  write_hls(dir.path("www"), "160x120", {});
  HttpServer server(dir.path("www"));
  // A sliding window: fragments 0 and 1 first; by the reload 2 and 3 have gone, 4 and 5 are
  // there (the files seg2 and seg3) and the list ends.
  auto window = [&](int first, bool end) {
    // Lists two fragments with sequence numbers |first| and |first| + 1, taken from the files
    // numbered |first| / 2 onwards. So window(0) is sequences 0 and 1 from seg0 and seg1, and
    // window(4) is sequences 4 and 5 from seg2 and seg3: the sequence jumps while the files run
    // on.
    std::string text =
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    for (int i = 0; i < 2; ++i)
      text += "#EXTINF:1.0,\n" + server.url("seg" + std::to_string(first / 2 + i) + ".ts") + "\n";
    if (end)
      text += "#EXT-X-ENDLIST\n";
    dir.write_file("www/window.tmp", text);
    // The rename swaps the playlist in one step, so a reload gets either the old window or the new
    // one and never a half-written file.
    ASSERT_EQ(std::rename(dir.path("www/window.tmp").c_str(), dir.path("www/window.m3u8").c_str()),
              0);
  };
  window(0, false);
  pmf::test::CapturePipeline pipeline(through_master(dir, server.url("window.m3u8"), ""));
  // The order matters: prerolling makes the element take the first window before it is replaced
  // below. Otherwise it could start at sequence 4 and have nothing to skip.
  ASSERT_TRUE(pipeline.preroll());
  window(4, true);
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  // Errors are accepted by the filter too, so an unexpected one fails the type check below at once
  // instead of using up the timeout.
  pmf::test::MessageRef warning = pmf::test::pop_message(
      pipeline.bus(), PmfMessageType(PMF_MESSAGE_WARNING | PMF_MESSAGE_ERROR), 10 * PMF_SECOND);
  ASSERT_TRUE(warning);
  ASSERT_EQ(PMF_MESSAGE_TYPE(warning.get()), PMF_MESSAGE_WARNING);
  GError *error = nullptr;
  gchar *debug = nullptr;
  pmf_message_parse_warning(warning.get(), &error, &debug);
  // The first window ended at sequence 1 and the next starts at 4, so the lost ones are 2 and 3.
  EXPECT_NE(std::string(debug).find("fragments 2 to 3 left the playlist"), std::string::npos)
      << debug;
  g_error_free(error);
  g_free(debug);
  EXPECT_TRUE(pmf::test::pop_message(pipeline.bus(), PMF_MESSAGE_EOS, 10 * PMF_SECOND));
  const auto buffers = pipeline.buffers();
  ASSERT_EQ(buffers.size(), 4u);
  // Fragment 1 follows fragment 0 directly and is not flagged; the first buffer after the gap is.
  EXPECT_FALSE(PMF_BUFFER_FLAG_IS_SET(buffers[1].get(), PMF_BUFFER_FLAG_DISCONT));
  EXPECT_TRUE(PMF_BUFFER_FLAG_IS_SET(buffers[2].get(), PMF_BUFFER_FLAG_DISCONT));
  EXPECT_TRUE(pipeline.bytes() == segment(dir.path("www"), 0) + segment(dir.path("www"), 1) +
                                      segment(dir.path("www"), 2) + segment(dir.path("www"), 3));
}

TEST(HlsDemux, StoppingEndsTheWaitForALiveReload) {
  pmf::test::TempDir dir;
  write_hls(dir.path("v"), "160x120", {});
  // A live playlist reloaded only every minute.
  const std::string live =
      dir.write_file("live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:60\n#EXTINF:1.0,\nv/seg0.ts\n");
  pmf::test::CapturePipeline pipeline("filesrc location=\"" + live + "\" ! hlsdemux");
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  // Stopping is only worth timing once the fragment is through and nothing but the reload is left.
  for (int i = 0; i < pmf::test::bound_count(500) && pipeline.buffers().empty(); ++i)
    g_usleep(10000);
  ASSERT_EQ(pipeline.buffers().size(), 1u);
  const gint64 before = g_get_monotonic_time();
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  // Going to NULL joins the waiting work, so it has to interrupt the wait: 5 seconds is far below
  // the minute a full wait would take.
  EXPECT_LT(g_get_monotonic_time() - before, 5 * G_USEC_PER_SEC);
}

TEST(HlsDemux, MissingFragmentsAndVanishedServersAreErrors) {
  pmf::test::TempDir dir;
  HttpServer server(dir.path(""));
  // The playlist is valid and complete, but nothing.ts is never written, so the failure comes from
  // fetching the fragment and not from parsing.
  const std::string missing =
      dir.write_file("missing.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" +
                                         server.url("nothing.ts") + "\n#EXT-X-ENDLIST\n");
  {
    pmf::test::LaunchPipeline pipeline("filesrc location=\"" + missing +
                                       "\" ! hlsdemux ! fakesink");
    const std::string error = pipeline.play_to_end();
    EXPECT_NE(error.find("HTTP 404"), std::string::npos) << error;
  }
  // The same playlist again, now with nobody listening on the port: no HTTP status can come back,
  // and the error has to name the address instead.
  server.stop();
  {
    pmf::test::LaunchPipeline pipeline("filesrc location=\"" + missing +
                                       "\" ! hlsdemux ! fakesink");
    const std::string error = pipeline.play_to_end();
    EXPECT_NE(error.find("Could not fetch \"" + server.url("nothing.ts") + "\""), std::string::npos)
        << error;
  }
}

// A complete playlist in |dir| of two small fragments named by absolute file URIs, which
// need no playlist location to resolve.
std::string two_file_fragments(const pmf::test::TempDir &dir) {
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  for (int i = 0; i < 2; ++i) {
    const std::string path = dir.write_file("seg" + std::to_string(i) + ".ts", "fragment");
    text += "#EXTINF:1.0,\nfile://" + path + "\n";
  }
  return text + "#EXT-X-ENDLIST\n";
}

// The pad functions below are lambdas without captures, as plain function pointers require, so
// what they record lives at namespace scope. The counter is atomic because the chain function may
// run on the element's thread while the test reads it.
std::atomic<int> chained{0};
// The ends of stream the test pad took, and their arrival.
std::mutex eos_lock;
std::condition_variable eos_arrived;
int eos_seen = 0;  // guarded by eos_lock

// Downstream wanting no more after the first fragment ends the stream there: end of stream
// goes on, and no error is posted.
TEST(HlsDemux, DownstreamAtItsEndEndsTheStreamWithoutAnError) {
  pmf::test::TempDir dir;
  const std::string playlist = two_file_fragments(dir);
  // These outlive a test run, so they are reset in case the test is repeated in the same process.
  chained = 0;
  {
    std::lock_guard guard(eos_lock);
    eos_seen = 0;
  }
  pmf::test::CheckedElement demux("hlsdemux");
  // The pad function owns the buffer it is given and has to release it. It refuses from the first
  // buffer on, so a second call would show up in the count.
  pmf_pad_set_chain_function(demux.sink(), [](PmfPad *, PmfBuffer *buffer) noexcept {
    pmf_buffer_unref(buffer);
    ++chained;
    return PMF_FLOW_UNEXPECTED;
  });
  // The event is owned here as well and is released whatever its type; only ends of stream are
  // counted.
  pmf_pad_set_event_function(demux.sink(), [](PmfPad *, PmfEvent *event) noexcept -> gboolean {
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
      std::lock_guard guard(eos_lock);
      ++eos_seen;
      eos_arrived.notify_all();
    }
    pmf_event_unref(event);
    return TRUE;
  });
  ASSERT_EQ(demux.push(reinterpret_cast<const guint8 *>(playlist.data()), playlist.size()),
            PMF_FLOW_OK);
  // The end of stream tells the element that the playlist text is whole.
  ASSERT_TRUE(pmf_pad_push_event(demux.src(), pmf_event_new_eos()));
  {
    std::unique_lock guard(eos_lock);
    // The predicate is checked before waiting, so an end of stream that arrived earlier is not
    // missed, and a spurious wakeup does not end the wait.
    eos_arrived.wait_for(guard, pmf::test::bound(std::chrono::seconds(5)),
                         [] { return eos_seen > 0; });
    EXPECT_EQ(eos_seen, 1);
  }
  // The playlist has two fragments, so a count of 1 shows that the second was not pushed after the
  // refusal.
  EXPECT_EQ(chained, 1);
  EXPECT_EQ(demux.first_error().first, GQuark(0));
}

// Nothing linked downstream: the stream stops with an error rather than waiting forever.
TEST(HlsDemux, UnlinkedSourcePadStopsWithAStreamError) {
  pmf::test::TempDir dir;
  const std::string playlist = dir.write_file("index.m3u8", two_file_fragments(dir));
  // The description ends at hlsdemux, which leaves its source pad without a peer.
  pmf::test::LaunchPipeline pipeline("filesrc location=\"" + playlist + "\" ! hlsdemux");
  const std::string error = pipeline.play_to_end();
  EXPECT_NE(error.find("not-linked"), std::string::npos) << error;
}

}  // namespace
}  // namespace pmf::fragmented::test
