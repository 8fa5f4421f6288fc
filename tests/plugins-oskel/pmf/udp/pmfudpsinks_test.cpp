// multiudpsink and dynudpsink as the udp module registers them, on loopback sockets: every
// client of the list gets every datagram, clients come and go with their signals and stats,
// datagrams leave from the application's socket when it gives one; dynudpsink answers each
// sender of a udpsrc, sends to a buffer's "to" address and drops buffers without an address.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/netbuffer/pmfnetbuffer.h>

#include <map>
#include <mutex>

#include "tests/plugins-oskel/pmf/udp/udp_socket.h"
#include "tests/support/pmf_test_launch.h"

namespace pmf::udp::test {
namespace {

using Bytes = std::vector<guint8>;

// The caps are ANY because the tests push buffers that have no caps set.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// A sink of |factory| fed by a test source pad, playing.
class SinkHarness {
 public:
  // Builds the sink but does not start it, so a test can connect signals and set properties before
  // play(). The buffers have no timestamps to wait for, so "sync" is off and they are sent as they
  // are pushed.
  explicit SinkHarness(const char *factory) {
    sink_ = pmf_check_setup_element(factory);
    g_object_set(sink_, "sync", FALSE, NULL);
    src_ = pmf_check_setup_src_pad(sink_, &src_template, nullptr);
    pmf_pad_set_active(src_, TRUE);
  }
  ~SinkHarness() {
    // The sink is stopped before its pad is taken away, so it is no longer running when the
    // teardown functions release both.
    pmf_element_set_state(sink_, PMF_STATE_NULL);
    pmf_pad_set_active(src_, FALSE);
    pmf_check_teardown_src_pad(sink_);
    pmf_check_teardown_element(sink_);
  }
  void play() {
    ASSERT_NE(pmf_element_set_state(sink_, PMF_STATE_PLAYING), PMF_STATE_CHANGE_FAILURE);
    // The segment has to come before the first buffer. It starts at 0 and its stop of -1 leaves
    // the end open. A failed state change returns from play() alone, not from the test that called
    // it.
    pmf_pad_push_event(src_, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  }
  // The push takes over the caller's reference, so tests do not unref a buffer after it.
  PmfFlowReturn push(PmfBuffer *buffer) { return pmf_pad_push(src_, buffer); }
  PmfElement *sink() const { return sink_; }

 private:
  PmfElement *sink_;
  PmfPad *src_;
};

PmfBuffer *buffer_of(const Bytes &bytes) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(bytes.size()));
  // An empty vector may give a null data pointer, which memcpy does not accept even for a length
  // of 0.
  if (!bytes.empty())
    memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
  return buffer;
}

// Who was added and removed, from the sink's signals.
struct ClientLog {
  // Guards events, as a signal handler runs in whichever thread emits the signal. The test takes
  // the lock too when it compares the list.
  std::mutex lock;
  std::vector<std::string> events;

  // The argument order is that of the signal, with the pointer given to g_signal_connect last,
  // which is how the static function finds its log.
  static void added(PmfElement *, const gchar *host, gint port, gpointer data) {
    static_cast<ClientLog *>(data)->add("added " + std::string(host) + ":" + std::to_string(port));
  }
  static void removed(PmfElement *, const gchar *host, gint port, gpointer data) {
    static_cast<ClientLog *>(data)->add("removed " + std::string(host) + ":" +
                                        std::to_string(port));
  }
  void add(std::string e) {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back(std::move(e));
  }
};

// The signal returns an array that the caller has to free, so the values are copied out first. A
// host and port that are not in the list give an empty result.
std::vector<guint64> stats(PmfElement *sink, const char *host, int port) {
  GValueArray *array = nullptr;
  g_signal_emit_by_name(sink, "get-stats", host, port, &array);
  std::vector<guint64> values;
  // GLib marks GValueArray as deprecated, but the signal returns that type, so the warnings are
  // turned off around its use.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  for (guint i = 0; i < array->n_values; ++i)
    values.push_back(g_value_get_uint64(g_value_array_get_nth(array, i)));
  g_value_array_free(array);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return values;
}

TEST(MultiUdpSinkTest, EveryClientGetsEveryDatagram) {
  // The first two are clients from the start. The third stays out at first, for the check of an
  // unknown client, and is added later.
  LoopbackSocket a, b, c;
  SinkHarness h("multiudpsink");
  ClientLog log;
  g_signal_connect(h.sink(), "client-added", G_CALLBACK(ClientLog::added), &log);
  g_signal_connect(h.sink(), "client-removed", G_CALLBACK(ClientLog::removed), &log);
  const std::string a_name = "127.0.0.1:" + std::to_string(a.port());
  const std::string b_name = "127.0.0.1:" + std::to_string(b.port());
  // Set after the handlers are connected, so the additions made through the property are logged
  // too.
  g_object_set(h.sink(), "clients", (a_name + ", " + b_name).c_str(), NULL);
  h.play();

  const std::vector<Bytes> datagrams = {{1, 2, 3}, Bytes(1400, 9), {}, {7}};
  for (const Bytes &d : datagrams)
    ASSERT_EQ(h.push(buffer_of(d)), PMF_FLOW_OK);
  // The datagrams wait in the sockets, so one receiver can be read to the end before the other.
  // The empty datagram counts as one of the four.
  for (LoopbackSocket *receiver : {&a, &b}) {
    for (const Bytes &d : datagrams) {
      Bytes got;
      ASSERT_TRUE(receiver->receive(&got, 1000));
      EXPECT_EQ(got, d);
    }
  }
  // The bytes are 3 + 1400 + 0 + 1 = 1404 in 4 datagrams. The value at index 2 has no fixed number
  // to expect, so it is taken from a second call and only has to be the same in both.
  EXPECT_EQ(stats(h.sink(), "127.0.0.1", a.port()),
            (std::vector<guint64>{1404, 4, stats(h.sink(), "127.0.0.1", a.port())[2], 0}));
  EXPECT_TRUE(stats(h.sink(), "127.0.0.1", c.port()).empty());

  // A client added twice stays until removed twice; "clear" removes the rest.
  g_signal_emit_by_name(h.sink(), "add", "127.0.0.1", c.port());
  g_signal_emit_by_name(h.sink(), "add", "127.0.0.1", c.port());
  g_signal_emit_by_name(h.sink(), "remove", "127.0.0.1", c.port());
  g_signal_emit_by_name(h.sink(), "remove", "127.0.0.1", a.port());
  ASSERT_EQ(h.push(buffer_of({5})), PMF_FLOW_OK);
  Bytes got;
  EXPECT_TRUE(c.receive(&got, 1000));
  EXPECT_TRUE(b.receive(&got, 1000));
  // Read last and with a shorter wait: the other two have their datagram by now, so one for the
  // removed client would have been sent as well.
  EXPECT_FALSE(a.receive(&got, 200));
  gchar *clients = nullptr;
  g_object_get(h.sink(), "clients", &clients, NULL);
  // The list is written with a bare comma although it was set with a comma and a space. The client
  // added twice appears once.
  EXPECT_EQ(std::string(clients), b_name + ",127.0.0.1:" + std::to_string(c.port()));
  g_free(clients);
  g_signal_emit_by_name(h.sink(), "remove", "127.0.0.1", c.port());
  g_signal_emit_by_name(h.sink(), "clear");

  const std::string c_name = "127.0.0.1:" + std::to_string(c.port());
  std::lock_guard<std::mutex> guard(log.lock);
  // The repeated add and the first of the two removals leave no entry: the signals tell of a
  // client entering or leaving the list, not of the count in between. The last entry comes from
  // "clear".
  EXPECT_EQ(log.events, (std::vector<std::string>{"added " + a_name, "added " + b_name,
                                                  "added " + c_name, "removed " + a_name,
                                                  "removed " + c_name, "removed " + b_name}));
}

TEST(MultiUdpSinkTest, ClientListsParseOrAreIgnored) {
  PmfElement *sink = pmf_element_factory_make("multiudpsink", NULL);
  ASSERT_NE(sink, nullptr);
  const struct {
    const char *set;
    const char *get;
  } cases[] = {
      {"127.0.0.1:5000,[::1]:5002", "127.0.0.1:5000,[::1]:5002"},
      {" 127.0.0.1:5000 ,, ", "127.0.0.1:5000"},
      {"127.0.0.1, 127.0.0.1:x, :5, 127.0.0.1:70000, [::1]5", ""},
      {"", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.set);
    g_object_set(sink, "clients", c.set, NULL);
    gchar *clients = nullptr;
    g_object_get(sink, "clients", &clients, NULL);
    EXPECT_STREQ(clients, c.get);
    g_free(clients);
  }
  pmf_object_unref(sink);
}

// The datagrams leave from the socket the application gives.
TEST(MultiUdpSinkTest, SendsFromTheGivenSocket) {
  LoopbackSocket from, to;
  SinkHarness h("multiudpsink");
  g_object_set(h.sink(), "sockfd", from.fd(), "clients",
               ("127.0.0.1:" + std::to_string(to.port())).c_str(), NULL);
  h.play();
  ASSERT_EQ(h.push(buffer_of({1})), PMF_FLOW_OK);
  // The plain recvfrom is used because the sender's address is needed here. Polling first bounds
  // the wait, as recvfrom alone could block for ever.
  struct pollfd pfd = {to.fd(), POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 1000), 1);
  guint8 byte;
  struct sockaddr_in sender = {};
  socklen_t len = sizeof sender;
  ASSERT_EQ(recvfrom(to.fd(), &byte, 1, 0, reinterpret_cast<struct sockaddr *>(&sender), &len), 1);
  EXPECT_EQ(ntohs(sender.sin_port), from.port());
  // The socket stays the application's.
  pmf_element_set_state(h.sink(), PMF_STATE_NULL);
  // Sending still works after the sink has gone to NULL, which it would not if the sink had closed
  // the descriptor.
  EXPECT_TRUE(from.send_to(to.port(), {2}));
}

TEST(DynUdpSinkTest, UdpSrcToDynUdpSinkAnswersEachSender) {
  pmf::test::LaunchPipeline pipeline("udpsrc name=src port=0 ! dynudpsink name=sink sync=false");
  ASSERT_NE(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING),
            PMF_STATE_CHANGE_FAILURE);
  gint port = 0;
  g_object_get(pipeline.element("src"), "port", &port, NULL);
  ASSERT_GT(port, 0);
  LoopbackSocket first, second;
  for (int i = 0; i < 3; ++i) {
    // The first byte names the sender and the second the round, so an answer to the wrong socket
    // or out of order fails the comparison below.
    ASSERT_TRUE(first.send_to(port, {1, guint8(i)}));
    ASSERT_TRUE(second.send_to(port, {2, guint8(i)}));
  }
  for (int i = 0; i < 3; ++i) {
    Bytes got;
    ASSERT_TRUE(first.receive(&got, 2000));
    EXPECT_EQ(got, Bytes({1, guint8(i)}));
    ASSERT_TRUE(second.receive(&got, 2000));
    EXPECT_EQ(got, Bytes({2, guint8(i)}));
  }
}

TEST(DynUdpSinkTest, SendsToTheToAddressAndDropsBuffersWithoutOne) {
  LoopbackSocket to, from;
  SinkHarness h("dynudpsink");
  h.play();
  PmfNetBuffer *addressed = pmf_netbuffer_new();
  // Allocated with g_malloc and not freed here: as the buffer's MALLOCDATA it is released together
  // with the buffer.
  guint8 *data = static_cast<guint8 *>(g_malloc(2));
  data[0] = 't';
  data[1] = 'o';
  PMF_BUFFER_DATA(addressed) = PMF_BUFFER_MALLOCDATA(addressed) = data;
  PMF_BUFFER_SIZE(addressed) = 2;
  // Both addresses are set, to different sockets, so the test can tell which one the sink uses.
  // They are stored in network byte order.
  pmf_netaddress_set_ip4_address(&addressed->to, htonl(INADDR_LOOPBACK), htons(guint16(to.port())));
  pmf_netaddress_set_ip4_address(&addressed->from, htonl(INADDR_LOOPBACK),
                                 htons(guint16(from.port())));
  ASSERT_EQ(h.push(PMF_BUFFER(addressed)), PMF_FLOW_OK);
  // Neither a plain buffer nor a network buffer without addresses goes anywhere.
  ASSERT_EQ(h.push(buffer_of({1})), PMF_FLOW_OK);
  // A dropped buffer still gives PMF_FLOW_OK, so a buffer without an address does not stop the
  // stream.
  ASSERT_EQ(h.push(PMF_BUFFER(pmf_netbuffer_new())), PMF_FLOW_OK);
  Bytes got;
  ASSERT_TRUE(to.receive(&got, 1000));
  EXPECT_EQ(got, Bytes({'t', 'o'}));
  EXPECT_FALSE(to.receive(&got, 200));
  // The wait of 200 just before has already given a stray datagram time to arrive, so a short one
  // is enough here.
  EXPECT_FALSE(from.receive(&got, 50));
}

}  // namespace
}  // namespace pmf::udp::test
