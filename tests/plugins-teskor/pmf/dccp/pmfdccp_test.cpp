// The dccp module's socket layer through the test seam (this kernel has no DCCP): names and
// addresses, packets of at most the packet size, waiting out EAGAIN, end of stream, refused
// CCIDs and connections, and the errors it posts with their codes and texts.
#include "plugins-teskor/pmf/dccp/pmfdccp.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/plugins-teskor/pmf/dccp/dccp_seam.h"

namespace pmf::dccp::test {
namespace {

// An element with a bus of its own, to post errors on.
class Poster {
 public:
  // The element stays in its first state and serves only as the object that errors are posted
  // from. No main loop watches the bus, so messages wait there until errors() or the destructor
  // pops them.
  Poster() : element_(pmf_element_factory_make("fakesink", NULL)), bus_(pmf_bus_new()) {
    pmf_element_set_bus(element_, bus_);
  }
  ~Poster() {
    // The element lets go of the bus first, then the messages no test asked for are dropped along
    // with the bus.
    pmf_element_set_bus(element_, NULL);
    while (PmfMessage *m = pmf_bus_pop(bus_))
      pmf_message_unref(m);
    pmf_object_unref(bus_);
    pmf_object_unref(element_);
  }
  PmfElement *element() const { return element_; }

  struct Error {
    GQuark domain;
    gint code;
    std::string text, debug;
  };
  // The errors posted so far.
  std::vector<Error> errors() {
    // Popping empties the bus, so a call returns only the errors posted since the previous one,
    // and messages of other types are discarded. That is why a test can expect exactly one error
    // after each failing step.
    std::vector<Error> out;
    while (PmfMessage *m = pmf_bus_pop(bus_)) {
      if (PMF_MESSAGE_TYPE(m) == PMF_MESSAGE_ERROR) {
        GError *err = nullptr;
        gchar *debug = nullptr;
        // The parse hands over an error and a debug string that belong to this loop, so both are
        // freed below once their texts are copied.
        pmf_message_parse_error(m, &err, &debug);
        // The debug text follows a line naming the source position and the element.
        std::string text = debug ? debug : "";
        // "position: element:\nOnly 0 of 3000 bytes" becomes "Only 0 of 3000 bytes". A text
        // without a newline is kept whole.
        const std::size_t newline = text.find('\n');
        if (newline != std::string::npos)
          text.erase(0, newline + 1);
        out.push_back({err->domain, err->code, err->message, text});
        g_error_free(err);
        g_free(debug);
      }
      pmf_message_unref(m);
    }
    return out;
  }

 private:
  PmfElement *element_;
  PmfBus *bus_;
};

// A connected pair: the layer's socket (client) and the test's end (server side).
struct Pair {
  int client = -1;
  int peer = -1;
  int listener = -1;
  // One thread can play both sides because the listener exists before the connect, and the kernel
  // queues the connection until accept takes it. The checks are EXPECT because a constructor
  // cannot use ASSERT, which returns from the function.
  explicit Pair(Poster &poster) {
    const int port = DccpSeam::next_port();
    listener = DccpSeam::listening_socket(port);
    client = pmf_dccp_create_new_socket(poster.element());
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    // The port goes into the address in network byte order, as in a real IPv4 address.
    addr.sin_port = htons(guint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_TRUE(pmf_dccp_connect_to_server(poster.element(), addr, client));
    peer = accept(listener, nullptr, nullptr);
  }
  // A descriptor of -1 counts as already closed. A test that closes an end itself must set the
  // field to -1, or the number is closed twice and may by then belong to another file.
  ~Pair() {
    for (int fd : {client, peer, listener})
      if (fd >= 0)
        close(fd);
  }
};

PmfBuffer *buffer_of(std::size_t size) {
  PmfBuffer *b = pmf_buffer_new_and_alloc(guint(size));
  // Byte i holds i * 13 modulo 256, so byte 20 is 260 - 256 = 4.
  for (std::size_t i = 0; i < size; ++i)
    PMF_BUFFER_DATA(b)[i] = guint8(i * 13);
  return b;
}

// Each recv takes one whole message, so the result shows where the sender cut the data.
// MSG_DONTWAIT ends the loop once the queue is empty instead of blocking. A message above 4096
// bytes would be cut short and reported as 4096.
std::vector<std::size_t> received_sizes(int fd) {
  std::vector<std::size_t> sizes;
  guint8 data[4096];
  ssize_t got;
  while ((got = recv(fd, data, sizeof data, MSG_DONTWAIT)) > 0)
    sizes.push_back(std::size_t(got));
  return sizes;
}

class DccpLayerTest : public ::testing::Test {
 protected:
  // Members are built in order and destroyed in reverse, so the seam is in place before the poster
  // exists and outlives it. A Pair local to a test body is gone before either.
  DccpSeam seam_;
  Poster poster_;
};

TEST_F(DccpLayerTest, BuffersGoOutInPacketsOfThePacketSize) {
  Pair pair(poster_);
  PmfBuffer *buffer = buffer_of(3000);
  // 3000 bytes at 1400 a packet leave 3000 - 2 * 1400 = 200 for the last one.
  EXPECT_EQ(pmf_dccp_send_buffer(poster_.element(), buffer, pair.client, 1400), PMF_FLOW_OK);
  EXPECT_EQ(received_sizes(pair.peer), (std::vector<std::size_t>{1400, 1400, 200}));
  // A send that would block is waited out and repeated.
  DccpSeam::inject_eagain(3);
  // The same buffer is sent again, so sending must leave the caller's reference alone; the test
  // drops it afterwards. Three equal packets at the peer show that the repeated sends neither lost
  // nor doubled data.
  EXPECT_EQ(pmf_dccp_send_buffer(poster_.element(), buffer, pair.client, 1000), PMF_FLOW_OK);
  EXPECT_EQ(DccpSeam::eagain_given(), 3);
  EXPECT_EQ(received_sizes(pair.peer), (std::vector<std::size_t>{1000, 1000, 1000}));
  pmf_buffer_unref(buffer);
  // An empty buffer sends nothing.
  PmfBuffer *empty = pmf_buffer_new();
  EXPECT_EQ(pmf_dccp_send_buffer(poster_.element(), empty, pair.client, 1400), PMF_FLOW_OK);
  pmf_buffer_unref(empty);
  EXPECT_TRUE(received_sizes(pair.peer).empty());
  EXPECT_TRUE(poster_.errors().empty());
}

TEST_F(DccpLayerTest, FailedSendsAndUnusablePacketSizes) {
  Pair pair(poster_);
  PmfBuffer *buffer = buffer_of(3000);
  // A failed size query: nothing sent, nothing posted.
  EXPECT_EQ(pmf_dccp_send_buffer(poster_.element(), buffer, pair.client, -1), PMF_FLOW_ERROR);
  // pmf_dccp_get_max_packet_size posts its own error when it returns -1, so the send adds no
  // second one.
  EXPECT_TRUE(poster_.errors().empty());
  // A packet size of 0 could never carry the buffer: a write error.
  EXPECT_EQ(pmf_dccp_send_buffer(poster_.element(), buffer, pair.client, 0), PMF_FLOW_ERROR);
  auto errors = poster_.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].domain, PMF_RESOURCE_ERROR);
  EXPECT_EQ(errors[0].code, PMF_RESOURCE_ERROR_WRITE);
  // The peer gone: the send fails and says how much went out.
  close(pair.peer);
  // Keeps the destructor of Pair from closing the descriptor again.
  pair.peer = -1;
  EXPECT_EQ(pmf_dccp_send_buffer(poster_.element(), buffer, pair.client, 1400), PMF_FLOW_ERROR);
  errors = poster_.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, PMF_RESOURCE_ERROR_WRITE);
  EXPECT_EQ(errors[0].text,
            "Error while sending data to socket " + std::to_string(pair.client) + ".");
  // Position 0 means the debug text starts with this phrase; whatever follows the colon is left
  // open.
  EXPECT_EQ(errors[0].debug.find("Only 0 of 3000 bytes written: "), 0u) << errors[0].debug;
  pmf_buffer_unref(buffer);
}

TEST_F(DccpLayerTest, ReadsOneMessageABufferAndEndOfStream) {
  Pair pair(poster_);
  const char message[] = "one DCCP message";
  // The size counts the terminating NUL: 16 characters and one more byte make 17.
  ASSERT_EQ(send(pair.peer, message, sizeof message, 0), ssize_t(sizeof message));
  // Both messages are queued before the first read. If reading joined them, the first buffer would
  // hold 18 bytes rather than 17.
  ASSERT_EQ(send(pair.peer, "x", 1, 0), 1);
  PmfBuffer *buffer = nullptr;
  ASSERT_EQ(pmf_dccp_read_buffer(poster_.element(), pair.client, &buffer), PMF_FLOW_OK);
  ASSERT_EQ(PMF_BUFFER_SIZE(buffer), sizeof message);
  EXPECT_EQ(std::memcmp(PMF_BUFFER_DATA(buffer), message, sizeof message), 0);
  EXPECT_FALSE(PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_TIMESTAMP(buffer)));
  pmf_buffer_unref(buffer);
  ASSERT_EQ(pmf_dccp_read_buffer(poster_.element(), pair.client, &buffer), PMF_FLOW_OK);
  EXPECT_EQ(PMF_BUFFER_SIZE(buffer), 1u);
  pmf_buffer_unref(buffer);
  close(pair.peer);
  pair.peer = -1;
  EXPECT_EQ(pmf_dccp_read_buffer(poster_.element(), pair.client, &buffer), PMF_FLOW_UNEXPECTED);
  // The pointer still held the previous, released buffer before this call, so null here proves
  // that the call resets it at the end of the stream.
  EXPECT_EQ(buffer, nullptr);
  EXPECT_TRUE(poster_.errors().empty());
}

TEST_F(DccpLayerTest, CcidsPacketSizeAndClosing) {
  Pair pair(poster_);
  EXPECT_TRUE(pmf_dccp_set_ccid(poster_.element(), pair.client, 2));
  EXPECT_TRUE(pmf_dccp_set_ccid(poster_.element(), pair.client, 3));
  EXPECT_FALSE(pmf_dccp_set_ccid(poster_.element(), pair.client, 4));
  EXPECT_TRUE(poster_.errors().empty());  // only logged
  // No size has been chosen in this test, so this is the seam's own default.
  EXPECT_EQ(pmf_dccp_get_max_packet_size(poster_.element(), pair.client), 1400);
  DccpSeam::set_packet_size(-1);
  EXPECT_EQ(pmf_dccp_get_max_packet_size(poster_.element(), pair.client), -1);
  auto errors = poster_.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, PMF_RESOURCE_ERROR_SETTINGS);
  EXPECT_EQ(errors[0].debug.find("Could not get current MTU "), 0u);

  int fd = pair.client;
  // The descriptor now belongs to the close call below, so the pair must forget it.
  pair.client = -1;
  pmf_dccp_socket_close(poster_.element(), &fd);
  // The close writes -1 through the pointer, which is what makes the second call harmless.
  EXPECT_EQ(fd, -1);
  pmf_dccp_socket_close(poster_.element(), &fd);  // nothing to do
  EXPECT_EQ(fd, -1);
}

TEST_F(DccpLayerTest, NamesAndRefusedConnections) {
  gchar *ip = pmf_dccp_host_to_ip(poster_.element(), "127.0.0.1");
  EXPECT_STREQ(ip, "127.0.0.1");
  g_free(ip);
  ip = pmf_dccp_host_to_ip(poster_.element(), "localhost");
  EXPECT_STREQ(ip, "127.0.0.1");
  g_free(ip);
  // The ".invalid" top-level domain is reserved and never resolves, so the lookup fails on any
  // network.
  EXPECT_EQ(pmf_dccp_host_to_ip(poster_.element(), "no-such-host.invalid"), nullptr);
  auto errors = poster_.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, PMF_RESOURCE_ERROR_NOT_FOUND);
  EXPECT_EQ(errors[0].debug, "Could not find IP address for host \"no-such-host.invalid\".");

  const int fd = pmf_dccp_create_new_socket(poster_.element());
  ASSERT_GE(fd, 0);
  const int port = DccpSeam::next_port();  // nobody listens there
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(guint16(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_FALSE(pmf_dccp_connect_to_server(poster_.element(), addr, fd));
  errors = poster_.errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, PMF_RESOURCE_ERROR_OPEN_WRITE);
  // The address carries the port in network order, but the message has to show it in host order.
  EXPECT_EQ(errors[0].text, "Connection to 127.0.0.1:" + std::to_string(port) + " refused.");
  close(fd);
}

// A plain TEST has no fixture, so no seam is installed and the calls go straight to the kernel.
TEST(DccpKernelTest, RealDccpSocket) {
  // Without the seam: the system's own DCCP.
  const int fd = socket(AF_INET, PMF_SOCK_DCCP, PMF_IPPROTO_DCCP);
  if (fd < 0)
    GTEST_SKIP() << "this kernel has no DCCP sockets: " << g_strerror(errno);
  guint8 ccids[4];
  // The length is passed in as the room available, here four CCIDs. Only the success of the query
  // is checked, not which CCIDs the kernel offers.
  socklen_t len = sizeof ccids;
  EXPECT_EQ(getsockopt(fd, PMF_SOL_DCCP, PMF_DCCP_SOCKOPT_AVAILABLE_CCIDS, ccids, &len), 0);
  close(fd);
}

}  // namespace
}  // namespace pmf::dccp::test
