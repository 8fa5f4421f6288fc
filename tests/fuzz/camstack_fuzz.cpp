// Fuzz target: the conditional-access stack (transport, session and application layers with
// the three host resources) fed module frames. The input is a run of frames, each a length
// byte and that many bytes, answering the host's polls one by one after the module's reply to
// the connection request; the host's own writes are drained and dropped.

#include "tests/fuzz/fuzz_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "plugins-teskor/sys/dvb/camhostresources.h"

namespace {

using namespace pmf::dvb;

// The stack answers tags it does not serve with a critical: expected for hostile frames.
void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}

void drain(int fd) {
  guint8 frame[2048];
  for (;;) {
    struct pollfd fds = {fd, POLLIN, 0};
    if (poll(&fds, 1, 0) <= 0 || read(fd, frame, sizeof frame) <= 0)
      return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  static const bool quieted = [] {
    // The module's log domain, and none where the stack is compiled without it (run.sh).
    g_log_set_handler("dvb", GLogLevelFlags(G_LOG_LEVEL_CRITICAL), quiet, nullptr);
    g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_CRITICAL), quiet, nullptr);
    cam_init();
    return true;
  }();
  (void)quieted;
  if (size > 4096)
    return 0;

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0)
    return 0;
  CamTL *tl = cam_tl_new(fds[0]);
  CamSL *sl = cam_sl_new(tl);
  CamAL *al = cam_al_new(sl);
  CamResourceManager *mgr = cam_resource_manager_new();
  CamApplicationInfo *info = cam_application_info_new();
  CamConditionalAccess *cas = cam_conditional_access_new();
  cam_al_install(al, mgr);
  cam_al_install(al, info);
  cam_al_install(al, cas);

  CamTLConnection *connection = nullptr;
  const guint8 created[] = {0, 1, 0x83, 0x01, 1, 0x80, 0x02, 1, 0x00};
  if (cam_tl_create_connection(tl, 0, &connection) == CAM_RETURN_OK &&
      write(fds[1], created, sizeof created) == ssize_t(sizeof created)) {
    cam_tl_read_all(tl, FALSE);
    pmf::fuzz::Input input(data, size);
    // Every frame is queued at once and the module's end stops writing: a read that finds
    // nothing more ends at once instead of waiting for a module that will not answer.
    std::size_t frames = 0;
    while (!input.empty()) {
      std::size_t got = 0;
      const std::uint8_t *frame = input.bytes(input.u8(), &got);
      if (write(fds[1], frame, got) < 0)
        break;
      frames++;
    }
    shutdown(fds[1], SHUT_WR);
    const bool connection_left = tl->connections.contains(1);
    for (std::size_t i = 0; i < frames && connection_left && tl->connections.contains(1); i++) {
      drain(fds[1]);
      tl->expected_tpdus = 0;
      if (cam_tl_connection_poll(tl->connections[1], TRUE) != CAM_RETURN_OK)
        break;
      cam_tl_read_all(tl, FALSE);
    }
    PmfStructure *pmt = pmf_structure_new("pmt", "program-number", G_TYPE_UINT, 1, "version-number",
                                          G_TYPE_UINT, 0, nullptr);
    drain(fds[1]);
    cam_conditional_access_set_pmt(cas, pmt, CAM_CONDITIONAL_ACCESS_PMT_FLAG_ONLY);
    pmf_structure_free(pmt);
  }

  cam_conditional_access_destroy(cas);
  cam_resource_manager_destroy(mgr);
  cam_application_info_destroy(info);
  cam_al_destroy(al);
  cam_sl_destroy(sl);
  cam_tl_destroy(tl);
  close(fds[0]);
  close(fds[1]);
  return 0;
}
