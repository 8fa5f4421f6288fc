// alaw-rtp-sender-demo: sends a test tone as G.711 A-law RTP to the loopback address through
// pmfrtpbin (RTP on port 5002, RTCP out on 5003 and in on 5007) and prints the session's
// source statistics every second.

#include <pmf/pmf.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Sends a generated tone as A-law RTP and prints statistics from a timer. main links the audio
// chain up to the payloader, then joins it and the UDP elements to session 0 of rtpbin by pad
// name. Requesting send_rtp_sink_0 is what makes send_rtp_src_0 appear, so those two links must
// stay in that order. The main loop then drives print_stats, which asks rtpbin for the session and
// prints each of its sources.
constexpr const char *kHost = "127.0.0.1";

// Ends the program with |message| on standard error.
[[noreturn]] void fail(const char *message) {
  g_printerr("%s\n", message);
  exit(1);
}

// Does not return null: a factory that gives no element ends the program with its name in the
// message.
PmfElement *make(const char *factory, const char *name) {
  PmfElement *element = pmf_element_factory_make(factory, name);
  if (!element) {
    g_printerr("Failed to create %s element\n", factory);
    exit(1);
  }
  return element;
}

// Consumes both references, which lets main nest the pad getters in the call.
void link_pads(PmfPad *src, PmfPad *sink, const char *message) {
  if (!src || !sink || pmf_pad_link(src, sink) != PMF_PAD_LINK_OK)
    fail(message);
  pmf_object_unref(src);
  pmf_object_unref(sink);
}

void print_source_stats(GObject *source) {
  PmfStructure *stats = nullptr;
  // The structure handed back is the caller's own, so it is freed below along with its text.
  g_object_get(source, "stats", &stats, nullptr);
  gchar *text = pmf_structure_to_string(stats);
  g_print("source stats: %s\n", text);
  g_free(text);
  pmf_structure_free(stats);
}

gboolean print_stats(gpointer data) {
  auto *rtpbin = static_cast<PmfElement *>(data);
  g_print("***********************************\n");
  GObject *session = nullptr;
  // Session 0 is the one that the pad names ending in _0 belong to.
  g_signal_emit_by_name(rtpbin, "get-internal-session", 0, &session);
  // The session's "sources" is a GValueArray.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValueArray *arr = nullptr;
  g_object_get(session, "sources", &arr, nullptr);
  // A null array gives no rounds. The objects are borrowed from the array, so they are not
  // released one by one.
  for (guint i = 0; arr && i < arr->n_values; i++)
    print_source_stats(static_cast<GObject *>(g_value_get_object(g_value_array_get_nth(arr, i))));
  if (arr)
    g_value_array_free(arr);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(session);
  // TRUE keeps the timer running; FALSE would make this the last report.
  return TRUE;
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  PmfElement *pipeline = pmf_pipeline_new(nullptr);

  PmfElement *audiosrc = make("audiotestsrc", "audiosrc");
  PmfElement *audioconv = make("audioconvert", "audioconv");
  PmfElement *audiores = make("audioresample", "audiores");
  PmfElement *audioenc = make("alawenc", "audioenc");
  PmfElement *audiopay = make("rtppcmapay", "audiopay");
  pmf_bin_add_many(PMF_BIN(pipeline), audiosrc, audioconv, audiores, audioenc, audiopay, nullptr);
  if (!pmf_element_link_many(audiosrc, audioconv, audiores, audioenc, audiopay, nullptr))
    fail("Failed to link audiosrc, audioconv, audioresample, audio encoder and audio payloader");

  PmfElement *rtpbin = make("pmfrtpbin", "rtpbin");
  pmf_bin_add(PMF_BIN(pipeline), rtpbin);
  PmfElement *rtpsink = make("udpsink", "rtpsink");
  g_object_set(rtpsink, "port", 5002, "host", kHost, nullptr);
  PmfElement *rtcpsink = make("udpsink", "rtcpsink");
  // RTCP is sparse, so async off spares the pipeline from waiting for a first packet, and sync off
  // sends reports without holding them for the clock.
  g_object_set(rtcpsink, "port", 5003, "host", kHost, "async", FALSE, "sync", FALSE, nullptr);
  PmfElement *rtcpsrc = make("udpsrc", "rtcpsrc");
  // The port the receiver sends its RTCP to. It differs from 5003, which the receiver listens on,
  // so both programs can run on one host.
  g_object_set(rtcpsrc, "port", 5007, nullptr);
  pmf_bin_add_many(PMF_BIN(pipeline), rtpsink, rtcpsink, rtcpsrc, nullptr);

  link_pads(pmf_element_get_static_pad(audiopay, "src"),
            pmf_element_get_request_pad(rtpbin, "send_rtp_sink_0"),
            "Failed to link audio payloader to rtpbin");
  link_pads(pmf_element_get_static_pad(rtpbin, "send_rtp_src_0"),
            pmf_element_get_static_pad(rtpsink, "sink"), "Failed to link rtpbin to rtpsink");
  link_pads(pmf_element_get_request_pad(rtpbin, "send_rtcp_src_0"),
            pmf_element_get_static_pad(rtcpsink, "sink"), "Failed to link rtpbin to rtcpsink");
  link_pads(pmf_element_get_static_pad(rtcpsrc, "src"),
            pmf_element_get_request_pad(rtpbin, "recv_rtcp_sink_0"),
            "Failed to link rtcpsrc to rtpbin");

  g_print("starting sender pipeline\n");
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  // The first report comes a second after the start. rtpbin is passed without a reference of its
  // own, as the pipeline keeps it alive while the loop runs.
  g_timeout_add(1000, print_stats, rtpbin);
  g_main_loop_run(loop);

  g_print("stopping sender pipeline\n");
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  return 0;
}
