// The tcp module's elements as the module registers them: the sources read what ffmpeg serves
// or sends byte for byte, the sinks write a file to socat byte for byte, tcpclientsink sends
// the caps' stream headers first, a source waiting for its peer stops at once, and multifdsink on
// socket pairs adds, removes, counts, drops a slow client and gives late clients the stream headers
// first.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pmf/check/pmfcheck.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "plugins-vellam/pmf/tcp/pmfmultifdsink.h"

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_net.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::tcp::test {
namespace {

using Bytes = std::string;
using pmf::test::eventually;

// The binary mode keeps every byte as it is. A file that cannot be opened gives an empty string,
// so a comparison with the expected bytes fails instead of throwing.
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Some bytes that no two tests share by chance.
Bytes payload(std::size_t size, guint32 seed) {
  Bytes bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The guint32 arithmetic wraps modulo 2^32, so one seed gives the same bytes on each run. Seed
    // 1 becomes 1103527590 on the first turn.
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the lowest bits of such a generator repeat after very few
    // steps. 1103527590 >> 16 is 16838, whose low byte 0xC6 starts payload(n, 1).
    bytes[i] = char(seed >> 16);
  }
  return bytes;
}

// Whether some socket listens on TCP |port| (from /proc/net/tcp and tcp6).
bool tcp_port_listening(int port) {
  // Reading the tables leaves the listener alone. A trial connection would be accepted by ffmpeg
  // or socat as the one client they wait for. A table that cannot be opened yields no lines and is
  // passed over.
  for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
      unsigned local_port = 0, state = 0;
      // Skips the row number, the local address and the whole remote address, keeping the local
      // port and the state, both in hex. A row with "0100007F:1F90 00000000:0000 0A" gives port
      // 8080 in the listening state. The heading line does not match the pattern, so sscanf
      // returns something other than 2.
      if (std::sscanf(line.c_str(), " %*d: %*[0-9A-Fa-f]:%x %*[0-9A-Fa-f]:%*x %x", &local_port,
                      &state) == 2 &&
          int(local_port) == port && state == 0x0A)
        return true;
    }
  }
  return false;
}

// The full path of |name| on PATH (the test fails when it is missing).
std::string program(const char *name) {
  // The lookup returns a newly allocated string or null. EXPECT is used because ASSERT cannot
  // return from a function with a value, so the bare name serves as a fallback after the failure
  // is recorded.
  gchar *path = g_find_program_in_path(name);
  EXPECT_NE(path, nullptr) << name << " is not installed";
  std::string result = path ? path : name;
  g_free(path);
  return result;
}

// The common options go before the caller's, so that they apply to the whole run. With -nostdin
// ffmpeg does not read commands from the terminal the tests run in.
std::vector<std::string> ffmpeg(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {program("ffmpeg"), "-hide_banner", "-loglevel", "error",
                                   "-nostdin"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The bytes a capture pipeline received, in order.
Bytes captured(const pmf::test::CapturePipeline &pipeline) {
  // Joining the buffers drops their boundaries on purpose: TCP keeps no message borders, so only
  // the byte sequence can be compared with what was sent.
  Bytes out;
  for (const auto &b : pipeline.buffers())
    out.append(reinterpret_cast<const char *>(PMF_BUFFER_DATA(b.get())), PMF_BUFFER_SIZE(b.get()));
  return out;
}

TEST(TcpSrcTest, ClientSrcReadsWhatFfmpegServesByteForByte) {
  pmf::test::TempDir dir;
  const Bytes data = payload(300000, 1);
  const std::string in = dir.write_file("in.bin", data);
  const int port = pmf::test::free_tcp_port();
  // The "data" format with stream copy adds no container around the bytes, and "listen=1" makes
  // ffmpeg the server side of the connection.
  pmf::test::RunningProgram server(
      ffmpeg({"-f", "data", "-i", in, "-map", "0", "-c", "copy", "-f", "data",
              "tcp://127.0.0.1:" + std::to_string(port) + "?listen=1"}),
      {});
  ASSERT_TRUE(server.started());
  // The source connects while it starts, so the listener has to be there first. Without this wait
  // the connection could be refused, which fails the state change as in
  // ClientSrcWithoutServerFailsToStart.
  ASSERT_TRUE(eventually([&] { return tcp_port_listening(port); }));

  pmf::test::CapturePipeline pipeline("tcpclientsrc host=127.0.0.1 port=" + std::to_string(port));
  EXPECT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(captured(pipeline), data);
  EXPECT_EQ(server.finish(5 * G_USEC_PER_SEC).exit_status, 0);
}

TEST(TcpSrcTest, ServerSrcReadsWhatFfmpegSendsByteForByte) {
  pmf::test::TempDir dir;
  const Bytes data = payload(250000, 2);
  const std::string in = dir.write_file("in.bin", data);
  // Port 0 lets the kernel pick a free port, so nothing can take the number between choosing and
  // binding it. The real number is then polled from "current-port", and only after that can ffmpeg
  // be told where to connect.
  pmf::test::CapturePipeline pipeline("tcpserversrc name=src host=127.0.0.1 port=0");
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  gint port = 0;
  ASSERT_TRUE(eventually([&] {
    g_object_get(pipeline.element("src"), "current-port", &port, NULL);
    return port > 0;
  }));
  pmf::test::RunningProgram client(ffmpeg({"-f", "data", "-i", in, "-map", "0", "-c", "copy", "-f",
                                           "data", "tcp://127.0.0.1:" + std::to_string(port)}),
                                   {});
  ASSERT_TRUE(client.started());
  EXPECT_EQ(pipeline.play_to_end(), "");
  EXPECT_EQ(captured(pipeline), data);
  EXPECT_EQ(client.finish(5 * G_USEC_PER_SEC).exit_status, 0);
}

// A source waiting for a peer that never comes (a client that never connects, a server that
// never sends) stops at once.
TEST(TcpSrcTest, StopEndsAWaitForThePeer) {
  // This socket listens but the test does not accept on it. The kernel still completes the
  // handshake from the backlog, so tcpclientsrc connects and then waits for data that does not
  // come.
  const int listen_fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listen_fd, reinterpret_cast<struct sockaddr *>(&addr), len), 0);
  ASSERT_EQ(listen(listen_fd, 1), 0);
  // The address was bound with port 0, so the port the kernel chose has to be read back before the
  // source can be given it.
  getsockname(listen_fd, reinterpret_cast<struct sockaddr *>(&addr), &len);
  const std::string silent_server = std::to_string(ntohs(addr.sin_port));

  // The first entry is spelled as std::string so that both have one type. A plain literal next to
  // a std::string would leave the list's type undeducible.
  for (const std::string &source : {std::string("tcpserversrc host=127.0.0.1 port=0"),
                                    "tcpclientsrc host=127.0.0.1 port=" + silent_server}) {
    SCOPED_TRACE(source);
    pmf::test::CapturePipeline pipeline(source);
    ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
              PMF_STATE_CHANGE_FAILURE);
    // Gives the source 100 ms to get into its wait, so that the change to NULL has a blocked wait
    // to end and not just a source that is still starting.
    g_usleep(100000);
    EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
    EXPECT_TRUE(pipeline.buffers().empty());
  }
  close(listen_fd);
}

// The port was free a moment ago and nobody listens on it, so the connection is refused. The
// failure has to show in the result of the state change itself, not later in the stream.
TEST(TcpSrcTest, ClientSrcWithoutServerFailsToStart) {
  pmf::test::CapturePipeline pipeline("tcpclientsrc host=127.0.0.1 port=" +
                                      std::to_string(pmf::test::free_tcp_port()));
  EXPECT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
}

// Caps naming |headers| as their "streamheader" buffers (flagged IN_CAPS).
PmfCaps *caps_with_headers(const std::vector<Bytes> &headers) {
  // The caller owns the returned caps and unrefs them at the end of the test.
  PmfCaps *caps = pmf_caps_from_string("application/x-test");
  GValue array = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  for (const Bytes &h : headers) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(h.size()));
    memcpy(PMF_BUFFER_DATA(buffer), h.data(), h.size());
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_IN_CAPS);
    // A fresh zeroed value on each turn, since g_value_init accepts no value that is already
    // initialised. The item takes over the buffer's reference, so the buffer is not unreffed
    // separately.
    GValue item = G_VALUE_INIT;
    g_value_init(&item, PMF_TYPE_BUFFER);
    pmf_value_take_buffer(&item, buffer);
    pmf_value_array_append_value(&array, &item);
    g_value_unset(&item);
  }
  pmf_structure_set_value(pmf_caps_get_structure(caps, 0), "streamheader", &array);
  g_value_unset(&array);
  return caps;
}

// Copies |bytes| into a new buffer, whose reference goes on to pmf_pad_push in these tests. |caps|
// may be null, and the caller keeps its own reference to them. The flags are or-ed in so that
// those set at allocation stay.
PmfBuffer *buffer_of(const Bytes &bytes, PmfCaps *caps, guint flags = 0) {
  PmfBuffer *buf = pmf_buffer_new_and_alloc(guint(bytes.size()));
  memcpy(PMF_BUFFER_DATA(buf), bytes.data(), bytes.size());
  PMF_BUFFER_FLAGS(buf) |= flags;
  pmf_buffer_set_caps(buf, caps);
  return buf;
}

// Template of the test pad that stands upstream of the sinks. With ANY caps it can push the x-test
// caps as well as buffers without caps.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// The caps' stream headers go first, once; buffers that repeat them are not sent again.
TEST(TcpSinkTest, ClientSinkSendsStreamHeadersFirst) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<struct sockaddr *>(&addr), len), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  getsockname(listener, reinterpret_cast<struct sockaddr *>(&addr), &len);

  PmfElement *sink = pmf_check_setup_element("tcpclientsink");
  // With "sync" off the sink does not hold buffers back for the clock. The port is cast to gint
  // because g_object_set reads its variable arguments by the property's type.
  g_object_set(sink, "host", "127.0.0.1", "port", gint(ntohs(addr.sin_port)), "sync", FALSE, NULL);
  PmfPad *src = pmf_check_setup_src_pad(sink, &src_template, nullptr);
  pmf_pad_set_active(src, TRUE);
  ASSERT_NE(pmf_element_set_state(sink, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
  // Blocks until the sink has connected, so the buffers pushed below have a peer.
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  pmf_pad_push_event(src, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  PmfCaps *caps = caps_with_headers({"HEAD1", "HEAD2"});
  // Flagged IN_CAPS and equal to the first header, this buffer must add nothing: the caps alone
  // bring "HEAD1HEAD2", followed by "data" and "more", 18 bytes in all.
  EXPECT_EQ(pmf_pad_push(src, buffer_of("HEAD1", caps, PMF_BUFFER_FLAG_IN_CAPS)), PMF_FLOW_OK);
  EXPECT_EQ(pmf_pad_push(src, buffer_of("data", caps)), PMF_FLOW_OK);
  EXPECT_EQ(pmf_pad_push(src, buffer_of("more", caps)), PMF_FLOW_OK);
  // Stopping the sink comes before the read loop, which ends only when the connection closes. The
  // few bytes sent wait in the socket buffer until then.
  pmf_element_set_state(sink, PMF_STATE_NULL);

  Bytes received;
  char chunk[256];
  ssize_t got;
  while ((got = read(peer, chunk, sizeof chunk)) > 0)
    received.append(chunk, std::size_t(got));
  EXPECT_EQ(received, "HEAD1HEAD2datamore");
  pmf_caps_unref(caps);
  close(peer);
  close(listener);
  pmf_pad_set_active(src, FALSE);
  pmf_check_teardown_src_pad(sink);
  pmf_check_teardown_element(sink);
}

TEST(TcpSinkTest, ClientSinkWritesAFileToSocatByteForByte) {
  pmf::test::TempDir dir;
  const Bytes data = payload(400000, 3);
  const std::string in = dir.write_file("in.bin", data);
  const std::string out = dir.path("out.bin");
  const int port = pmf::test::free_tcp_port();
  pmf::test::RunningProgram server(
      {program("socat"), "-u", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr",
       "CREATE:" + out},
      {});
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(eventually([&] { return tcp_port_listening(port); }));
  pmf::test::LaunchPipeline pipeline(
      "filesrc location=" + in +
      " ! tcpclientsink name=sink host=127.0.0.1 port=" + std::to_string(port));
  EXPECT_EQ(pipeline.play_to_end(), "");
  // The sink is stopped before the wait for socat, which exits once its connection ends. Only
  // after that exit is out.bin complete and ready to compare.
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  EXPECT_EQ(server.finish(5 * G_USEC_PER_SEC).exit_status, 0);
  EXPECT_EQ(read_file(out), data);
}

TEST(TcpSinkTest, ServerSinkServesAFileToSocatByteForByte) {
  pmf::test::TempDir dir;
  const Bytes data = payload(400000, 4);
  const std::string in = dir.write_file("in.bin", data);
  const std::string out = dir.path("out.bin");
  pmf::test::LaunchPipeline pipeline("filesrc location=" + in +
                                     " ! tcpserversink name=sink host=127.0.0.1 port=0");
  // Prerolling opens the server and makes its port readable while the file is held back, so a
  // client can still join ahead of the first byte.
  ASSERT_TRUE(pipeline.preroll());
  gint port = 0;
  g_object_get(pipeline.sink(), "current-port", &port, NULL);
  ASSERT_GT(port, 0);
  pmf::test::RunningProgram client(
      {program("socat"), "-u", "TCP:127.0.0.1:" + std::to_string(port), "CREATE:" + out}, {});
  ASSERT_TRUE(client.started());
  // A started socat is not yet a client. Playing before the sink counts it could let the beginning
  // of the file pass without it.
  ASSERT_TRUE(eventually([&] {
    gint n = 0;
    g_object_get(pipeline.sink(), "num-fds", &n, NULL);
    return n == 1;
  }));
  EXPECT_EQ(pipeline.play_to_end(), "");
  guint64 served = 0;
  g_object_get(pipeline.sink(), "bytes-served", &served, NULL);
  // The count adds up what all clients got, so it equals the file size only because there is
  // exactly one client.
  EXPECT_EQ(served, data.size());
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  EXPECT_EQ(client.finish(5 * G_USEC_PER_SEC).exit_status, 0);
  EXPECT_EQ(read_file(out), data);
}

// multifdsink between a test source pad and socket pairs.
class MultiFdSinkTest : public ::testing::Test {
 protected:
  // Builds a playing sink that has its segment but no buffer yet, which is why the state change is
  // expected to answer ASYNC. The handler is connected before the sink starts so that no removal
  // is missed.
  void SetUp() override {
    sink_ = pmf_check_setup_element("multifdsink");
    g_object_set(sink_, "sync", FALSE, NULL);
    src_ = pmf_check_setup_src_pad(sink_, &src_template, nullptr);
    pmf_pad_set_active(src_, TRUE);
    g_signal_connect(sink_, "client-removed", G_CALLBACK(on_removed), this);
    ASSERT_EQ(pmf_element_set_state(sink_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_ASYNC);
    pmf_pad_push_event(src_, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  }
  // The sink goes first and the descriptors last, so it does not work on numbers that are closed
  // or already reused. The test closes both ends of each pair, since removing a client leaves its
  // descriptor open.
  void TearDown() override {
    pmf_element_set_state(sink_, PMF_STATE_NULL);
    pmf_pad_set_active(src_, FALSE);
    pmf_check_teardown_src_pad(sink_);
    pmf_check_teardown_element(sink_);
    for (int fd : fds_)
      close(fd);
  }

  // A socket pair whose first end the sink gets: the second end, for the test to read.
  int add_client(int sndbuf = 0) {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // Small buffers make a peer that does not read fill up after a few kilobytes, so its backlog
    // builds in the sink and not in the kernel.
    if (sndbuf > 0) {
      setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
      setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &sndbuf, sizeof sndbuf);
    }
    fds_.push_back(pair[0]);
    fds_.push_back(pair[1]);
    g_signal_emit_by_name(sink_, "add", pair[0]);
    peer_of_[pair[1]] = pair[0];
    return pair[1];
  }
  // |peer| has to come from add_client, because operator[] would create an entry of 0 for an
  // unknown number.
  int sink_end(int peer) { return peer_of_[peer]; }

  PmfFlowReturn push(const Bytes &bytes, PmfCaps *caps = nullptr, guint flags = 0) {
    return pmf_pad_push(src_, buffer_of(bytes, caps, flags));
  }

  // Reads from |fd| until |size| bytes came or nothing more comes for a second.
  static Bytes read_bytes(int fd, std::size_t size) {
    // Each read takes up to 65536 bytes, so the result can be longer than |size|, and surplus
    // bytes make an exact comparison fail. After a hang-up poll reports the descriptor ready, read
    // returns 0 and the loop ends without waiting out the second.
    Bytes out;
    while (out.size() < size) {
      struct pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0)
        break;
      char chunk[65536];
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got <= 0)
        break;
      out.append(chunk, std::size_t(got));
    }
    return out;
  }

  int num_fds() {
    // Starts at -1 so that a property that was not filled in cannot pass for "no clients".
    gint n = -1;
    g_object_get(sink_, "num-fds", &n, NULL);
    return n;
  }

  std::vector<guint64> stats(int fd) {
    // The signal returns a new array that is freed here once its values are copied. For a
    // descriptor the sink does not know, the tests expect an empty array. The guards silence
    // GLib's deprecation of GValueArray.
    GValueArray *array = nullptr;
    g_signal_emit_by_name(sink_, "get-stats", fd, &array);
    std::vector<guint64> values;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    for (guint i = 0; i < array->n_values; ++i)
      values.push_back(g_value_get_uint64(g_value_array_get_nth(array, i)));
    g_value_array_free(array);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return values;
  }

  std::vector<std::pair<int, int>> removed() {
    // Hands out a copy made under the lock, since on_removed may append from another thread while
    // the test is looking.
    std::lock_guard<std::mutex> guard(removed_lock_);
    return removed_;
  }

  static void on_removed(PmfElement *, gint fd, gint status, gpointer data) {
    auto *self = static_cast<MultiFdSinkTest *>(data);
    std::lock_guard<std::mutex> guard(self->removed_lock_);
    self->removed_.emplace_back(fd, status);
  }

  PmfElement *sink_ = nullptr;
  PmfPad *src_ = nullptr;
  // Holds both ends of each pair for TearDown. A test that closes one itself must erase it here,
  // or the number is closed a second time when it may belong to something else.
  std::vector<int> fds_;
  // Maps the end the test reads to the end the sink writes, which is the number the sink's signals
  // use.
  std::map<int, int> peer_of_;
  std::mutex removed_lock_;
  std::vector<std::pair<int, int>> removed_;
};

TEST_F(MultiFdSinkTest, EveryClientGetsEveryBufferAndStatsCount) {
  const int a = add_client();
  const int b = add_client();
  EXPECT_EQ(num_fds(), 2);
  // The second buffer is larger than one 65536-byte read, so its bytes have to be put together
  // from several reads.
  const Bytes first = payload(1000, 5), second = payload(70000, 6);
  ASSERT_EQ(push(first), PMF_FLOW_OK);
  ASSERT_EQ(push(second), PMF_FLOW_OK);
  for (int peer : {a, b})
    EXPECT_EQ(read_bytes(peer, first.size() + second.size()), first + second);

  // Per client: bytes sent (71000 here), a start time, an end time that stays 0 while the client
  // is connected, and a duration or time no smaller than the start. "bytes-served" counts both
  // clients, so it is 142000.
  const auto s = stats(sink_end(a));
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0], first.size() + second.size());
  EXPECT_GT(s[1], 0u);
  EXPECT_EQ(s[2], 0u);
  EXPECT_GE(s[3], s[1]);
  guint64 served = 0;
  g_object_get(sink_, "bytes-served", &served, NULL);
  EXPECT_EQ(served, 2 * (first.size() + second.size()));

  // Removed: no more data, the descriptor stays open, and its stats say when it left.
  g_signal_emit_by_name(sink_, "remove", sink_end(a));
  EXPECT_EQ(num_fds(), 1);
  EXPECT_EQ(removed(),
            (std::vector<std::pair<int, int>>{{sink_end(a), PMF_CLIENT_STATUS_REMOVED}}));
  ASSERT_EQ(push(first), PMF_FLOW_OK);
  EXPECT_EQ(read_bytes(b, first.size()), first);
  // All 71000 earlier bytes were read above, so anything arriving now would have been sent after
  // the removal. This check costs the full second of silence.
  EXPECT_EQ(read_bytes(a, 1), "");
  // F_GETFD fails with -1 on a closed descriptor, so this shows that the sink let go of it without
  // closing it.
  EXPECT_GE(fcntl(sink_end(a), F_GETFD), 0);
  const auto gone = stats(sink_end(a));
  ASSERT_EQ(gone.size(), 4u);
  EXPECT_GE(gone[2], gone[1]);
  EXPECT_TRUE(stats(12345).empty());

  g_signal_emit_by_name(sink_, "clear");
  EXPECT_EQ(num_fds(), 0);
}

TEST_F(MultiFdSinkTest, ClientThatHangsUpIsRemovedAsClosed) {
  const int peer = add_client();
  const int fd = sink_end(peer);
  close(peer);
  // Already closed by the test, so TearDown must not close it again.
  std::erase(fds_, peer);
  ASSERT_EQ(push(payload(100, 7)), PMF_FLOW_OK);
  // The client goes from the count first; "client-removed" follows.
  EXPECT_TRUE(eventually([&] { return num_fds() == 0 && !removed().empty(); }));
  ASSERT_EQ(removed().size(), 1u);
  EXPECT_EQ(removed()[0].first, fd);
  // Either status is right: the hang-up may be noticed as an end of file or as a failed write,
  // whichever comes first.
  EXPECT_TRUE(removed()[0].second == PMF_CLIENT_STATUS_CLOSED ||
              removed()[0].second == PMF_CLIENT_STATUS_ERROR);
}

TEST_F(MultiFdSinkTest, SlowClientIsRemovedWhileOthersGoOn) {
  // Four buffers is the furthest a client may lag. The slow one reads nothing and has 4096-byte
  // socket buffers against 32768-byte chunks, so 20 pushes take it well past that. The fast one is
  // drained after each push.
  g_object_set(sink_, "buffers-max", 4, NULL);
  const int slow = add_client(4096);
  const int fast = add_client();
  const Bytes chunk = payload(32768, 8);
  Bytes received;
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(push(chunk), PMF_FLOW_OK);
    received += read_bytes(fast, chunk.size());
  }
  EXPECT_EQ(received.size(), 20 * chunk.size());
  EXPECT_TRUE(eventually([&] { return num_fds() == 1; }));
  const auto r = removed();
  ASSERT_EQ(r.size(), 1u);
  // The status is cast to int so that make_pair yields the same pair type as the recorded entries.
  EXPECT_EQ(r[0], std::make_pair(sink_end(slow), int(PMF_CLIENT_STATUS_SLOW)));
}

// A client that takes nothing for longer than "timeout" is removed as slow; one that reads
// stays.
TEST_F(MultiFdSinkTest, InactiveClientTimesOut) {
  // The cast matters: the property is read as 64 bits from the variable arguments.
  g_object_set(sink_, "timeout", guint64(300 * PMF_MSECOND), NULL);
  const int stuck = add_client(4096);
  const int reading = add_client();
  const Bytes chunk = payload(65536, 9);
  // Thirty turns of at least 20 ms make 600 ms, twice the timeout, during which the reading client
  // empties each chunk and the stuck one takes nothing once its buffers are full.
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(push(chunk), PMF_FLOW_OK);
    EXPECT_EQ(read_bytes(reading, chunk.size()).size(), chunk.size());
    g_usleep(20000);
  }
  EXPECT_TRUE(eventually([&] { return num_fds() == 1; }));
  EXPECT_EQ(removed(),
            (std::vector<std::pair<int, int>>{{sink_end(stuck), PMF_CLIENT_STATUS_SLOW}}));
}

TEST_F(MultiFdSinkTest, LateClientsGetStreamHeadersFirst) {
  PmfCaps *caps = caps_with_headers({"HD1", "HD2"});
  const int early = add_client();
  // The headers as buffers of the stream are not sent twice.
  ASSERT_EQ(push("HD1", caps, PMF_BUFFER_FLAG_IN_CAPS), PMF_FLOW_OK);
  ASSERT_EQ(push("HD2", caps, PMF_BUFFER_FLAG_IN_CAPS), PMF_FLOW_OK);
  ASSERT_EQ(push("one", caps), PMF_FLOW_OK);
  // Joins between "one" and "two", so it misses "one" but must still get both headers: 9 bytes,
  // against 12 for the early client.
  const int late = add_client();
  ASSERT_EQ(push("two", caps), PMF_FLOW_OK);
  EXPECT_EQ(read_bytes(early, 12), "HD1HD2onetwo");
  EXPECT_EQ(read_bytes(late, 9), "HD1HD2two");
  pmf_caps_unref(caps);
}

TEST_F(MultiFdSinkTest, NextKeyframeSyncSkipsDeltaUnits) {
  // Set before the client is added, since it decides where a new client starts in the stream.
  g_object_set(sink_, "sync-method", PMF_SYNC_METHOD_NEXT_KEYFRAME, NULL);
  const int peer = add_client();
  ASSERT_EQ(push("d1", nullptr, PMF_BUFFER_FLAG_DELTA_UNIT), PMF_FLOW_OK);
  ASSERT_EQ(push("K2"), PMF_FLOW_OK);
  ASSERT_EQ(push("d3", nullptr, PMF_BUFFER_FLAG_DELTA_UNIT), PMF_FLOW_OK);
  // "d1" is dropped because no keyframe has come yet; "K2" lacks the delta flag and starts the
  // client, and from then on delta units such as "d3" go through. Had "d1" been sent, it would
  // lead the result and fail the comparison.
  EXPECT_EQ(read_bytes(peer, 4), "K2d3");
}

}  // namespace
}  // namespace pmf::tcp::test
