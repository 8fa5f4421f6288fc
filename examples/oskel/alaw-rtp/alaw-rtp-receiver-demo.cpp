// alaw-rtp-receiver-demo: receives the G.711 A-law RTP stream of alaw-rtp-sender-demo on the
// loopback address through pmfrtpbin, decodes it and plays it, and answers with RTCP.

#include <pmf/pmf.h>

#include <cstdlib>

namespace {

// Plays A-law audio received over RTP and exchanges RTCP with the sender. Packets from port 5002
// pass through rtpbin and leave by a pad that appears only when a stream has arrived; pad_added_cb
// joins it to the decoding chain main has already linked. RTCP comes in on 5003 and goes out to
// 5007, and on_ssrc_active_cb prints the statistics of the local and the remote source.
constexpr const char *kHost = "127.0.0.1";
// RTP packets do not carry their clock rate or encoding name, so udpsrc is told them here. At 8000
// units a second, a timestamp step of 160 means 20 ms.
constexpr const char *kAudioCaps =
    "application/x-rtp,media=(string)audio,clock-rate=(int)8000,encoding-name=(string)PCMA";

[[noreturn]] void fail(const char *message) {
  g_printerr("%s\n", message);
  exit(1);
}

PmfElement *make(const char *factory, const char *name) {
  PmfElement *element = pmf_element_factory_make(factory, name);
  if (!element) {
    g_printerr("Failed to create %s element\n", factory);
    exit(1);
  }
  return element;
}

// Takes over both pad references, so the result of a pad getter can be passed in directly. A null
// pad is reported like a failed link.
void link_pads(PmfPad *src, PmfPad *sink, const char *message) {
  if (!src || !sink || pmf_pad_link(src, sink) != PMF_PAD_LINK_OK)
    fail(message);
  pmf_object_unref(src);
  pmf_object_unref(sink);
}

void print_source_stats(GObject *source) {
  // A null source is logged as a critical message and skipped.
  g_return_if_fail(source != NULL);
  PmfStructure *stats = nullptr;
  g_object_get(source, "stats", &stats, nullptr);
  gchar *text = pmf_structure_to_string(stats);
  g_print("source stats: %s\n", text);
  g_free(text);
  pmf_structure_free(stats);
}

void on_ssrc_active_cb(PmfElement *rtpbin, guint sessid, guint ssrc, PmfElement *) {
  g_print("got RTCP from session %u, SSRC %u\n", sessid, ssrc);
  GObject *session = nullptr;
  // The signal's return value is written to the last argument; the reference received is dropped
  // at the end of the function.
  g_signal_emit_by_name(rtpbin, "get-internal-session", sessid, &session);
  GObject *internal = nullptr;
  g_object_get(session, "internal-source", &internal, nullptr);
  print_source_stats(internal);
  if (internal)
    g_object_unref(internal);
  GObject *remote = nullptr;
  g_signal_emit_by_name(session, "get-source-by-ssrc", ssrc, &remote);
  print_source_stats(remote);
  if (remote)
    g_object_unref(remote);
  g_object_unref(session);
}

// depay arrives as the signal's user data. Only sinkpad is released here, since new_pad belongs to
// the emitter.
void pad_added_cb(PmfElement *, PmfPad *new_pad, PmfElement *depay) {
  g_print("new payload on pad: %s\n", PMF_PAD_NAME(new_pad));
  PmfPad *sinkpad = pmf_element_get_static_pad(depay, "sink");
  if (!sinkpad)
    fail("the depayloader has no sink pad");
  if (pmf_pad_link(new_pad, sinkpad) != PMF_PAD_LINK_OK)
    fail("Failed to link the new payload pad to the depayloader");
  pmf_object_unref(sinkpad);
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  PmfElement *pipeline = pmf_pipeline_new(nullptr);

  PmfElement *rtpsrc = make("udpsrc", "rtpsrc");
  PmfCaps *caps = pmf_caps_from_string(kAudioCaps);
  g_object_set(rtpsrc, "port", 5002, "caps", caps, nullptr);
  pmf_caps_unref(caps);
  PmfElement *rtcpsrc = make("udpsrc", "rtcpsrc");
  g_object_set(rtcpsrc, "port", 5003, nullptr);
  PmfElement *rtcpsink = make("udpsink", "rtcpsink");
  // async off keeps the pipeline from waiting for a first RTCP packet before it reaches PLAYING;
  // sync off sends each packet at once instead of holding it for the clock.
  g_object_set(rtcpsink, "port", 5007, "host", kHost, "async", FALSE, "sync", FALSE, nullptr);
  pmf_bin_add_many(PMF_BIN(pipeline), rtpsrc, rtcpsrc, rtcpsink, nullptr);

  PmfElement *audiodepay = make("rtppcmadepay", "audiodepay");
  PmfElement *audiodec = make("alawdec", "audiodec");
  PmfElement *audioconv = make("audioconvert", "audioconv");
  PmfElement *audiores = make("audioresample", "audiores");
  PmfElement *audiosink = make("autoaudiosink", "audiosink");
  pmf_bin_add_many(PMF_BIN(pipeline), audiodepay, audiodec, audioconv, audiores, audiosink,
                   nullptr);
  if (!pmf_element_link_many(audiodepay, audiodec, audioconv, audiores, audiosink, nullptr))
    fail("Failed to link audiodepay, audiodec, audioconv, audiores and audiosink");

  PmfElement *rtpbin = make("pmfrtpbin", "rtpbin");
  pmf_bin_add(PMF_BIN(pipeline), rtpbin);
  link_pads(pmf_element_get_static_pad(rtpsrc, "src"),
            pmf_element_get_request_pad(rtpbin, "recv_rtp_sink_0"),
            "Failed to link rtpsrc to rtpbin");
  link_pads(pmf_element_get_static_pad(rtcpsrc, "src"),
            pmf_element_get_request_pad(rtpbin, "recv_rtcp_sink_0"),
            "Failed to link rtcpsrc to rtpbin");
  // Here rtpbin is the producing side, so its requested pad is the source.
  link_pads(pmf_element_get_request_pad(rtpbin, "send_rtcp_src_0"),
            pmf_element_get_static_pad(rtcpsink, "sink"), "Failed to link rtpbin to rtcpsink");

  // Connected after the pads above were requested, so that pad_added_cb is not called for those
  // and does not try to link them to the depayloader.
  g_signal_connect(rtpbin, "pad-added", G_CALLBACK(pad_added_cb), audiodepay);
  g_signal_connect(rtpbin, "on-ssrc-active", G_CALLBACK(on_ssrc_active_cb), audiodepay);

  g_print("starting receiver pipeline\n");
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  g_main_loop_run(loop);

  g_print("stopping receiver pipeline\n");
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  return 0;
}
