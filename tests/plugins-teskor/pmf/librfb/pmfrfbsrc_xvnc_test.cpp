// rfbsrc on a real VNC server: Xvnc on a display and a loopback port of the test's own, its
// root window in the classic stipple. Each protocol version with None and with VNC
// authentication gives the picture ffmpeg grabs from the same display (x11grab), at 32 and at
// 16 bits; a wrong password is an error.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "plugins-teskor/pmf/librfb/vncauth.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_net.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::librfb::test {
namespace {

using Bytes = std::vector<guint8>;

// Xvnc with a 64x48 screen of |depth| bits.
class Xvnc {
 public:
  Xvnc(const pmf::test::TempDir &dir, int depth, bool vnc_auth)
      : port_(pmf::test::free_tcp_port()), display_(":" + std::to_string(90 + port_ % 500)) {
    std::vector<std::string> argv = {PMF_TEST_XVNC,
                                     display_,
                                     "-geometry",
                                     "64x48",
                                     "-depth",
                                     std::to_string(depth),
                                     "-retro",
                                     "-rfbport",
                                     std::to_string(port_),
                                     "-localhost",
                                     "-nolisten",
                                     "tcp",
                                     "-SecurityTypes",
                                     vnc_auth ? "VncAuth" : "None"};
    if (vnc_auth) {
      const std::string file = dir.path("passwd");
      vncEncryptAndStorePasswd("s3cret", file.c_str());
      argv.insert(argv.end(), {"-PasswordFile", file});
    }
    server_ = std::make_unique<pmf::test::RunningProgram>(argv, pmf::test::EnvChanges{});
    for (int i = 0; i < pmf::test::bound_count(500) && !up_; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(guint16(port_));
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      up_ = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
      close(fd);
      if (!up_)
        g_usleep(10000);
    }
  }
  ~Xvnc() {
    server_->send_signal(SIGTERM);
    server_->finish(5 * G_USEC_PER_SEC);
  }
  bool up() const { return up_; }
  int port() const { return port_; }
  // The screen's top 16 rows as x11grab sees them, in |pix_fmt| of |bytes| a pixel.
  Bytes grab(const std::string &pix_fmt, std::size_t bytes) const {
    const pmf::test::ProgramRun run = pmf::test::run_program(
        {PMF_TEST_FFMPEG, "-hide_banner", "-loglevel", "error", "-f", "x11grab", "-i", display_,
         "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"},
        {});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    const std::size_t size = std::min(run.out.size(), 64 * 16 * bytes);
    return Bytes(run.out.begin(), run.out.begin() + std::ptrdiff_t(size));
  }

 private:
  int port_;
  std::string display_;
  std::unique_ptr<pmf::test::RunningProgram> server_;
  bool up_ = false;
};

// The first frame rfbsrc gives of the screen's top 16 rows (the pointer, which the server
// paints into its framebuffer, sits in the middle), or its error.
Bytes first_frame(int port, const char *version, const char *password, std::string *error) {
  pmf::test::CapturePipeline pipeline("rfbsrc height=16 port=" + std::to_string(port) +
                                      " version=" + version + " password=\"" + password + "\"");
  if (pmf_element_set_state(pipeline.pipeline(), PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE) {
    PmfMessage *m =
        pmf_bus_timed_pop_filtered(pipeline.bus(), pmf::test::bound(PMF_SECOND), PMF_MESSAGE_ERROR);
    if (m) {
      GError *e = nullptr;
      pmf_message_parse_error(m, &e, nullptr);
      *error = e->message;
      g_error_free(e);
      pmf_message_unref(m);
    }
    return {};
  }
  for (int i = 0; i < pmf::test::bound_count(500) && pipeline.buffers().empty(); ++i)
    g_usleep(10000);
  if (pipeline.buffers().empty())
    return {};
  PmfBuffer *b = pipeline.buffers()[0].get();
  return Bytes(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
}

// The x-r-g-b words without their unused byte.
Bytes colour_bytes(const Bytes &bgrx) {
  Bytes out;
  for (std::size_t i = 0; i + 3 < bgrx.size(); i += 4)
    out.insert(out.end(), {bgrx[i], bgrx[i + 1], bgrx[i + 2]});
  return out;
}

TEST(RfbSrcXvnc, EachVersionAndSecurityGivesTheScreen) {
  for (const bool vnc_auth : {false, true}) {
    pmf::test::TempDir dir;
    Xvnc server(dir, 24, vnc_auth);
    ASSERT_TRUE(server.up());
    const Bytes screen = server.grab("bgr0", 4);
    ASSERT_EQ(screen.size(), 64u * 16 * 4);
    for (const char *version : {"3.3", "3.7", "3.8"}) {
      SCOPED_TRACE(std::string(version) + (vnc_auth ? " VncAuth" : " None"));
      std::string error;
      const Bytes frame = first_frame(server.port(), version, "s3cret", &error);
      EXPECT_TRUE(colour_bytes(frame) == colour_bytes(screen)) << error;
    }
  }
}

TEST(RfbSrcXvnc, SixteenBitScreenIsKept) {
  pmf::test::TempDir dir;
  Xvnc server(dir, 16, false);
  ASSERT_TRUE(server.up());
  std::string error;
  const Bytes frame = first_frame(server.port(), "3.8", "", &error);
  const Bytes screen = server.grab("rgb565le", 2);
  ASSERT_EQ(frame.size(), screen.size()) << error;
  EXPECT_TRUE(frame == screen);
}

TEST(RfbSrcXvnc, WrongPasswordIsAnError) {
  pmf::test::TempDir dir;
  Xvnc server(dir, 24, true);
  ASSERT_TRUE(server.up());
  std::string error;
  EXPECT_TRUE(first_frame(server.port(), "3.8", "wrong", &error).empty());
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace pmf::librfb::test
