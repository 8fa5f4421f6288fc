// The dccp module's elements, made by type in the test process, over the DCCP socket seam:
// the server sink feeding clients that join while data flows, a dead client removed, the
// sources' "sockfd", the client sink's "sockfd" and "close-socket", and the server source's
// one client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugins-teskor/pmf/dccp/pmfdccpclientsink.h"
#include "plugins-teskor/pmf/dccp/pmfdccpclientsrc.h"
#include "plugins-teskor/pmf/dccp/pmfdccpserversink.h"
#include "plugins-teskor/pmf/dccp/pmfdccpserversrc.h"
#include "tests/plugins-teskor/pmf/dccp/dccp_seam.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_log.h"

namespace pmf::dccp::test {
namespace {

using Bytes = std::vector<guint8>;

PmfElement *make(GType type) {
  // A new element has a floating reference; sinking it makes it the caller's own, to be released
  // with pmf_object_unref. Elements meant for a Receiver are created without this, since the
  // pipeline takes the floating reference.
  return PMF_ELEMENT(pmf_object_ref_sink(g_object_new(type, NULL)));
}

// The signal can be emitted on a thread other than the one reading the count, hence the atomic.
void count_connected(PmfElement *, gint, gpointer data) {
  ++*static_cast<std::atomic<int> *>(data);
}

// Polls about every 5 ms. The limit counts sleeps rather than measured time, so the real wait can
// run longer. The last call to done() catches a condition that came true during the final sleep.
bool wait_until(const std::function<bool()> &done, int timeout_ms = 5000) {
  for (int waited = 0; waited < pmf::test::bound_count(timeout_ms); waited += 5) {
    if (done())
      return true;
    g_usleep(5000);
  }
  return done();
}

Bytes payload(int i) {
  // Length and content both identify the payload: number 29 is 129 bytes of value 29. Numbers must
  // stay below 256 for the byte value to be unique.
  return Bytes(std::size_t(100 + i), guint8(i));
}

// A source element feeding a "testcapturesink" in a pipeline of their own.
class Receiver {
 public:
  // The pipeline takes over the source, so the caller must not unref it and may use it only while
  // the Receiver lives.
  explicit Receiver(PmfElement *src) : pipeline_(pmf_pipeline_new(NULL)), src_(src) {
    sink_ = PMF_ELEMENT(g_object_new(pmf::test::test_capture_sink_get_type(), NULL));
    pmf_bin_add(PMF_BIN(pipeline_), src_);
    pmf_bin_add(PMF_BIN(pipeline_), sink_);
    pmf_element_link(src_, sink_);
  }
  ~Receiver() {
    // Going to NULL stops the streaming thread before the pipeline and its elements are released.
    pmf_element_set_state(pipeline_, PMF_STATE_NULL);
    pmf_object_unref(pipeline_);
  }
  PmfStateChangeReturn play() { return pmf_element_set_state(pipeline_, PMF_STATE_PLAYING); }
  void stop() { pmf_element_set_state(pipeline_, PMF_STATE_NULL); }
  // Copies out what has arrived up to now, so it can be polled while the stream is still running.
  std::vector<Bytes> received() const {
    std::vector<Bytes> out;
    for (const auto &b : pmf::test::test_capture_sink_buffers(sink_))
      out.emplace_back(PMF_BUFFER_DATA(b.get()),
                       PMF_BUFFER_DATA(b.get()) + PMF_BUFFER_SIZE(b.get()));
    return out;
  }

 private:
  PmfElement *pipeline_;
  PmfElement *src_;  // owned by the pipeline
  PmfElement *sink_;
};

// A client source of |port| in its own pipeline, connected once the server listens.
std::unique_ptr<Receiver> connect_client(int port) {
  // The server starts on another thread, and connecting before it listens makes the state change
  // fail. Each failed attempt throws its whole pipeline away and starts with a fresh one after 5
  // ms. The result is null when the attempts run out, so callers have to check it.
  for (int attempt = 0; attempt < pmf::test::bound_count(400); ++attempt) {
    PmfElement *src = PMF_ELEMENT(g_object_new(PMF_TYPE_DCCP_CLIENT_SRC, NULL));
    g_object_set(src, "port", port, NULL);
    auto receiver = std::make_unique<Receiver>(src);
    if (receiver->play() != PMF_STATE_CHANGE_FAILURE)
      return receiver;
    receiver.reset();
    g_usleep(5000);
  }
  return nullptr;
}

// A test pad pushing into the sink pad of |element|.
class Feeder {
 public:
  // The pad has no parent element, so the Feeder owns it. It must be active before anything is
  // pushed, while the reference to the sink pad is needed only for linking.
  explicit Feeder(PmfElement *element) : pad_(pmf_pad_new("src", PMF_PAD_SRC)) {
    PmfPad *sinkpad = pmf_element_get_static_pad(element, "sink");
    pmf_pad_link(pad_, sinkpad);
    pmf_object_unref(sinkpad);
    pmf_pad_set_active(pad_, TRUE);
  }
  ~Feeder() {
    pmf_pad_set_active(pad_, FALSE);
    pmf_object_unref(pad_);
  }
  PmfFlowReturn push(const Bytes &data) {
    PmfBuffer *b = pmf_buffer_new_and_alloc(guint(data.size()));
    std::memcpy(PMF_BUFFER_DATA(b), data.data(), data.size());
    // The push takes over the buffer whatever it returns, so there is no unref here.
    return pmf_pad_push(pad_, b);
  }

 private:
  PmfPad *pad_;
};

class DccpElementsTest : public ::testing::Test {
 protected:
  DccpSeam seam_;
};

TEST_F(DccpElementsTest, ServerSinkFeedsClientsJoiningWhileDataFlows) {
  const int port = DccpSeam::next_port();
  PmfElement *sink = make(PMF_TYPE_DCCP_SERVER_SINK);
  // With "wait-connections" the state change does not finish until a client has joined. "sync" off
  // renders without waiting for the clock, and "async" off lets the change report SUCCESS without
  // a first buffer.
  g_object_set(sink, "port", port, "wait-connections", TRUE, "sync", FALSE, "async", FALSE, NULL);
  std::atomic<int> connected{0};
  g_signal_connect(sink, "connected", G_CALLBACK(count_connected), &connected);
  auto feeder = std::make_unique<Feeder>(sink);

  PmfStateChangeReturn started = PMF_STATE_CHANGE_FAILURE;
  // The state change blocks until a client connects, so it runs on its own thread while this one
  // supplies the client. The result is read only after the join.
  std::thread starter([&] { started = pmf_element_set_state(sink, PMF_STATE_PLAYING); });
  std::vector<std::unique_ptr<Receiver>> clients;
  clients.push_back(connect_client(port));
  starter.join();
  ASSERT_NE(clients[0], nullptr);
  ASSERT_EQ(started, PMF_STATE_CHANGE_SUCCESS);

  // Client c joins just before payload 10 * c. Round 0 needs no wait, because the state change
  // already waited for the first client.
  for (int round = 0; round < 3; ++round) {
    if (round > 0) {
      clients.push_back(connect_client(port));
      ASSERT_NE(clients.back(), nullptr);
      // The server has the new client in its list once it said so.
      ASSERT_TRUE(wait_until([&] { return connected == round + 1; }));
    }
    for (int i = 0; i < 10; ++i) {
      ASSERT_EQ(feeder->push(payload(round * 10 + i)), PMF_FLOW_OK);
    }
  }
  for (int c = 0; c < 3; ++c) {
    // Client 0 gets payloads 0 to 29, client 1 gets 10 to 29 (20 of them) and client 2 gets 20 to
    // 29.
    const std::size_t expected = std::size_t(30 - 10 * c);
    ASSERT_TRUE(wait_until([&] { return clients[c]->received().size() >= expected; })) << c;
    const std::vector<Bytes> got = clients[c]->received();
    // The wait accepts more than expected, so the exact count is checked separately to catch
    // duplicates.
    ASSERT_EQ(got.size(), expected) << c;
    for (std::size_t k = 0; k < got.size(); ++k) {
      // The k-th buffer of client c is payload 10 * c + k: buffer 3 of client 1 must be payload
      // 13. This covers order as well as content.
      EXPECT_EQ(got[k], payload(int(10 * c + k))) << c;
    }
  }
  // The server closes the client sockets; the clients see the end of the stream.
  pmf_element_set_state(sink, PMF_STATE_NULL);
  // The feeder's pad is linked to the sink, so it goes before the sink's last reference.
  feeder.reset();
  clients.clear();
  pmf_object_unref(sink);
}

TEST_F(DccpElementsTest, ServerSinkRemovesADeadClient) {
  const int port = DccpSeam::next_port();
  PmfElement *sink = make(PMF_TYPE_DCCP_SERVER_SINK);
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(sink, bus);
  g_object_set(sink, "port", port, "wait-connections", TRUE, "sync", FALSE, "async", FALSE, NULL);
  std::atomic<int> connected{0};
  g_signal_connect(sink, "connected", G_CALLBACK(count_connected), &connected);
  auto feeder = std::make_unique<Feeder>(sink);
  PmfStateChangeReturn started = PMF_STATE_CHANGE_FAILURE;
  std::thread starter([&] { started = pmf_element_set_state(sink, PMF_STATE_PLAYING); });
  auto alive = connect_client(port);
  starter.join();
  ASSERT_NE(alive, nullptr);
  ASSERT_EQ(started, PMF_STATE_CHANGE_SUCCESS);
  // A bare socket rather than a pipeline, so the test decides exactly when this client dies.
  const int doomed = DccpSeam::connected_socket(port);
  ASSERT_GE(doomed, 0);
  // The first client and this one are both counted before the close, so the server meets the dead
  // socket while sending, not while accepting.
  ASSERT_TRUE(wait_until([&] { return connected == 2; }));
  close(doomed);

  for (int i = 0; i < 20; ++i) {
    // Every push must still return OK: losing one client does not end the stream for the other.
    ASSERT_EQ(feeder->push(payload(i)), PMF_FLOW_OK);
    g_usleep(1000);
  }
  ASSERT_TRUE(wait_until([&] { return alive->received().size() >= 20; }));
  EXPECT_EQ(alive->received().size(), 20u);
  // The send to the dead client failed once; the client was removed, not tried again.
  int write_errors = 0;
  while (PmfMessage *m = pmf_bus_pop(bus)) {
    // Adds 1 for an error and 0 for any other type, such as state changes.
    write_errors += PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ERROR;
    pmf_message_unref(m);
  }
  // Had the dead client stayed in the list, later pushes would have failed on it too and raised
  // the count.
  EXPECT_EQ(write_errors, 1);
  pmf_element_set_state(sink, PMF_STATE_NULL);
  pmf_element_set_bus(sink, NULL);
  pmf_object_unref(bus);
  feeder.reset();
  alive.reset();
  pmf_object_unref(sink);
}

TEST_F(DccpElementsTest, ClientSinkOnAGivenSocketKeepsItOpen) {
  const int port = DccpSeam::next_port();
  const int listener = DccpSeam::listening_socket(port);
  const int fd = DccpSeam::connected_socket(port);
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  // Set before the sink starts; 1200 bytes then go out as 500 + 500 + 200.
  DccpSeam::set_packet_size(500);
  PmfElement *sink = make(PMF_TYPE_DCCP_CLIENT_SINK);
  g_object_set(sink, "sockfd", fd, "close-socket", FALSE, "sync", FALSE, "async", FALSE, NULL);
  std::atomic<int> connected{0};
  g_signal_connect(sink, "connected", G_CALLBACK(count_connected), &connected);
  {
    Feeder feeder(sink);
    ASSERT_EQ(pmf_element_set_state(sink, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
    ASSERT_EQ(feeder.push(Bytes(1200, 5)), PMF_FLOW_OK);
    // The sink is stopped before the peer is read, so everything it sent is already queued.
    pmf_element_set_state(sink, PMF_STATE_NULL);
  }
  std::vector<ssize_t> sizes;
  guint8 data[2048];
  ssize_t got;
  // The sink's socket stays open, so the loop ends when the queue is empty, not at an end of
  // stream.
  while ((got = recv(peer, data, sizeof data, MSG_DONTWAIT)) > 0)
    sizes.push_back(got);
  EXPECT_EQ(sizes, (std::vector<ssize_t>{500, 500, 200}));
  // The signal reports connections the element makes itself, and this socket came already
  // connected.
  EXPECT_EQ(connected, 0);
  // "close-socket" off: the socket is still open and still the element's.
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  gint sockfd = -1;
  g_object_get(sink, "sockfd", &sockfd, NULL);
  EXPECT_EQ(sockfd, fd);
  pmf_object_unref(sink);
  // The element left the socket open, so closing it falls to the test.
  for (int s : {fd, peer, listener})
    close(s);
}

TEST_F(DccpElementsTest, SourcesReadGivenAndAcceptedSockets) {
  // The client source on a socket the application connected: no connecting, no "connected".
  const int port = DccpSeam::next_port();
  const int listener = DccpSeam::listening_socket(port);
  const int fd = DccpSeam::connected_socket(port);
  const int peer = accept(listener, nullptr, nullptr);
  PmfElement *src = PMF_ELEMENT(g_object_new(PMF_TYPE_DCCP_CLIENT_SRC, NULL));
  g_object_set(src, "sockfd", fd, "ccid", 258, NULL);
  gint ccid = 0;
  g_object_get(src, "ccid", &ccid, NULL);
  // Only the low eight bits are kept: 258 = 256 + 2 reads back as 2.
  EXPECT_EQ(ccid, 2);
  std::atomic<int> connected{0};
  g_signal_connect(src, "connected", G_CALLBACK(count_connected), &connected);
  {
    Receiver receiver(src);
    // Anything but FAILURE will do, because a pipeline may complete its state change later, once
    // data arrives.
    ASSERT_NE(receiver.play(), PMF_STATE_CHANGE_FAILURE);
    ASSERT_EQ(send(peer, "abc", 3, 0), 3);
    ASSERT_TRUE(wait_until([&] { return receiver.received().size() == 1; }));
    EXPECT_EQ(receiver.received()[0], Bytes({'a', 'b', 'c'}));
    close(peer);  // the end of the stream lets the source stop
  }
  EXPECT_EQ(connected, 0);
  close(listener);

  // The server source waits in its state change for its one client.
  const int server_port = DccpSeam::next_port();
  PmfElement *server = PMF_ELEMENT(g_object_new(PMF_TYPE_DCCP_SERVER_SRC, NULL));
  g_object_set(server, "port", server_port, NULL);
  std::atomic<int> server_connected{0};
  g_signal_connect(server, "connected", G_CALLBACK(count_connected), &server_connected);
  Receiver receiver(server);
  PmfStateChangeReturn started = PMF_STATE_CHANGE_FAILURE;
  // Play blocks until a client connects, so it needs a thread of its own while this one connects.
  std::thread starter([&] { started = receiver.play(); });
  int client = -1;
  // Connecting gives a negative value until the server listens, so the attempt is repeated and the
  // first good descriptor stays in client.
  ASSERT_TRUE(wait_until([&] { return (client = DccpSeam::connected_socket(server_port)) >= 0; }));
  starter.join();
  EXPECT_NE(started, PMF_STATE_CHANGE_FAILURE);
  EXPECT_EQ(server_connected, 1);
  ASSERT_EQ(send(client, "hello", 5, 0), 5);
  ASSERT_TRUE(wait_until([&] { return receiver.received().size() == 1; }));
  EXPECT_EQ(receiver.received()[0], Bytes({'h', 'e', 'l', 'l', 'o'}));
  // Closed before the receiver goes out of scope, so that the source's read can end and the
  // pipeline can stop.
  close(client);
}

TEST_F(DccpElementsTest, HostOfNoneIsRefused) {
  PmfElement *src = make(PMF_TYPE_DCCP_CLIENT_SRC);
  {
    // The warning is expected within this block only, so the property must be set inside it.
    pmf::test::ExpectLog warning(G_LOG_LEVEL_WARNING, "host property cannot be NULL");
    // The first NULL is the value, the second ends the property list.
    g_object_set(src, "host", NULL, NULL);
  }
  gchar *host = nullptr;
  g_object_get(src, "host", &host, NULL);
  // The refused value leaves the earlier host, here the default, in place.
  EXPECT_STREQ(host, "127.0.0.1");
  g_free(host);
  pmf_object_unref(src);
}

}  // namespace
}  // namespace pmf::dccp::test
