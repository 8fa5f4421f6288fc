// rtsp-server-stop-demo: makes an RTSP server, attaches it to the main loop for two seconds and
// takes it down again.

#include <pmf/pmf.h>
#include <pmf/rtsp-server/rtsp-server.h>

namespace {

gboolean timeout(gpointer data) {
  g_main_loop_quit(static_cast<GMainLoop *>(data));
  return FALSE;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  PmfRTSPServer *server = pmf_rtsp_server_new();
  const guint id = pmf_rtsp_server_attach(server, nullptr);
  if (id == 0) {
    g_print("failed to attach the server\n");
    g_object_unref(server);
    g_main_loop_unref(loop);
    return -1;
  }
  g_timeout_add_seconds(2, timeout, loop);
  g_main_loop_run(loop);
  g_source_remove(id);
  g_object_unref(server);
  g_main_loop_unref(loop);
  return 0;
}
