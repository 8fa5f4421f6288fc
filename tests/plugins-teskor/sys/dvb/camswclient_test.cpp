// The software CAM client against a Unix-socket listener of the test.
#include "plugins-teskor/sys/dvb/camswclient.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "plugins-teskor/sys/dvb/camutils.h"
#include "tests/support/pmf_test_log.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::dvb::test {
namespace {

using Bytes = std::vector<guint8>;

class CamSwClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cam_init();
    path_ = dir_.path("softcam.sock");
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating zero; the address was zeroed above, so the
    // copy need not add one.
    ASSERT_LT(path_.size(), sizeof addr.sun_path);
    path_.copy(addr.sun_path, path_.size());
    ASSERT_EQ(bind(listener_, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr), 0);
    // Once the socket listens, a connect completes without an accept. The tests can therefore open
    // the client first and accept afterwards on the same thread.
    ASSERT_EQ(listen(listener_, 1), 0);
    pmt_ = pmf_structure_new("pmt", "program-number", G_TYPE_UINT, 0x0102, "version-number",
                             G_TYPE_UINT, 1, nullptr);
  }
  void TearDown() override {
    pmf_structure_free(pmt_);
    close(listener_);
  }

  // Everything the peer received within a short while.
  static Bytes received(int peer) {
    // A stream keeps no message boundaries, so chunks are gathered until 200 ms pass in silence or
    // the peer closes. The two messages of a test come back as one run of bytes.
    Bytes bytes;
    for (;;) {
      struct pollfd fds = {peer, POLLIN, 0};
      if (poll(&fds, 1, 200) <= 0)
        return bytes;
      guint8 chunk[256];
      const ssize_t size = read(peer, chunk, sizeof chunk);
      if (size <= 0)
        return bytes;
      bytes.insert(bytes.end(), chunk, chunk + size);
    }
  }

  pmf::test::TempDir dir_;
  std::string path_;
  int listener_ = -1;
  PmfStructure *pmt_ = nullptr;
};

TEST_F(CamSwClientTest, SendsCaPmtApdus) {
  CamSwClient *client = cam_sw_client_new();
  ASSERT_TRUE(cam_sw_client_open(client, path_.c_str()));
  EXPECT_EQ(client->state, CAM_SW_CLIENT_STATE_OPEN);
  EXPECT_STREQ(client->sock_path, path_.c_str());
  const int peer = accept(listener_, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  cam_sw_client_set_pmt(client, pmt_);
  cam_sw_client_update_pmt(client, pmt_);
  // Each message is a tag of 3 bytes, the length 6 and the body. Only the first body byte differs,
  // 0x03 for set and 0x05 for update. Version 1 is sent as 1 × 2 + 1 = 0x03.
  EXPECT_EQ(received(peer), (Bytes{0x9F, 0x80, 0x32, 0x06, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00,
                                   0x9F, 0x80, 0x32, 0x06, 0x05, 0x01, 0x02, 0x03, 0x00, 0x00}));
  cam_sw_client_close(client);
  EXPECT_EQ(client->state, CAM_SW_CLIENT_STATE_CLOSED);
  EXPECT_EQ(client->sock_path, nullptr);
  // The peer sees the end of the connection.
  guint8 byte;
  // Returns 0, the end of the stream, only because received() has already read everything sent
  // before the close.
  EXPECT_EQ(read(peer, &byte, 1), 0);
  close(peer);
  cam_sw_client_free(client);
}

TEST_F(CamSwClientTest, SendsNothingWhileClosed) {
  CamSwClient *client = cam_sw_client_new();
  PMF_EXPECT_CRITICAL(cam_sw_client_set_pmt(client, pmt_));
  PMF_EXPECT_CRITICAL(cam_sw_client_update_pmt(client, pmt_));
  // Closing a client that was never opened is a caller's error and is logged, whereas freeing it
  // below is allowed.
  PMF_EXPECT_CRITICAL(cam_sw_client_close(client));
  PMF_EXPECT_CRITICAL(cam_sw_client_set_pmt(client, nullptr));
  cam_sw_client_free(client);
}

TEST_F(CamSwClientTest, RefusedPaths) {
  CamSwClient *client = cam_sw_client_new();
  // 108 bytes would be cut to a different path: refused before connecting.
  const std::string too_long = "/" + std::string(107, 'a');
  EXPECT_FALSE(cam_sw_client_open(client, too_long.c_str()));
  EXPECT_EQ(client->state, CAM_SW_CLIENT_STATE_CLOSED);
  // This path fits, but nothing listens there, so it is the connect that fails. The client stays
  // closed and can be tried again.
  EXPECT_FALSE(cam_sw_client_open(client, dir_.path("nobody.sock").c_str()));
  EXPECT_EQ(client->state, CAM_SW_CLIENT_STATE_CLOSED);
  PMF_EXPECT_CRITICAL(EXPECT_FALSE(cam_sw_client_open(client, nullptr)));
  cam_sw_client_free(client);
}

}  // namespace
}  // namespace pmf::dvb::test
