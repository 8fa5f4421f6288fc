// rtsp-file-server-demo: serves one MP4 file over RTSP at "/test": its H.264 video and AAC audio
// as two RTP streams.

#include <pmf/pmf.h>
#include <pmf/rtsp-server/rtsp-media-factory.h>
#include <pmf/rtsp-server/rtsp-server.h>

#include <string>

namespace {

// |text| as one quoted value of the launch syntax: a file name with spaces, quotes or " ! "
// stays one file name.
std::string launch_quoted(const char *text) {
  std::string out = "\"";
  for (const char *p = text; *p; ++p) {
    if (*p == '"' || *p == '\\')
      out += '\\';
    out += *p;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  if (argc < 2) {
    g_message("usage: %s <filename>", argv[0]);
    return -1;
  }

  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  PmfRTSPServer *server = pmf_rtsp_server_new();
  PmfRTSPMediaMapping *mapping = pmf_rtsp_server_get_media_mapping(server);

  gchar *launch = g_strdup_printf(
      "( filesrc location=%s ! qtdemux name=d d. ! queue ! rtph264pay pt=96 name=pay0 d. ! queue "
      "! rtpmp4apay pt=97 name=pay1 )",
      launch_quoted(argv[1]).c_str());
  PmfRTSPMediaFactory *factory = pmf_rtsp_media_factory_new();
  pmf_rtsp_media_factory_set_launch(factory, launch);
  g_free(launch);
  pmf_rtsp_media_mapping_add_factory(mapping, "/test", factory);
  g_object_unref(mapping);

  pmf_rtsp_server_attach(server, nullptr);
  g_main_loop_run(loop);
  return 0;
}
