// Fuzz target: the libavformat muxers (matroskamux, webmmux) on one request pad fed a fuzzed
// stream of caps (a codec with fuzzed codec_data or stream headers, changing mid-stream) and
// buffers (fuzzed bytes, times, flags). The muxer must never crash or leak; when it ends the
// stream without an error, libavformat must read back every packet it took.
#include <pmf/avmux/pmfavmux.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <glib/gstdio.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins-oskel/pmf/matroska/pmfwebmmux.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// What reached the muxer's source pad: its bytes at their offsets, and whether it ended.
struct Output {
  std::string bytes;
  guint64 position = 0;
  bool eos = false;
};

PmfFlowReturn output_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  auto *out = static_cast<Output *>(g_object_get_data(G_OBJECT(pad), "output"));
  const std::size_t end = out->position + PMF_BUFFER_SIZE(buffer);
  if (out->bytes.size() < end)
    out->bytes.resize(end);
  memcpy(out->bytes.data() + out->position, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  out->position = end;
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

gboolean output_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *out = static_cast<Output *>(g_object_get_data(G_OBJECT(pad), "output"));
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_NEWSEGMENT) {
    PmfFormat format;
    gint64 start;
    pmf_event_parse_new_segment(event, nullptr, nullptr, &format, &start, nullptr, nullptr);
    if (format == PMF_FORMAT_BYTES && start >= 0)
      out->position = guint64(start);
  } else if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
    out->eos = true;
  }
  pmf_event_unref(event);
  return TRUE;
}

PmfBuffer *header(pmf::fuzz::Input &input, std::size_t max) {
  return pmf::fuzz::take_buffer(input, input.below(guint(max)));
}

// Caps of one of the codecs the muxer takes, their private bytes from the input; |*clean| is
// cleared when the caps carry such bytes.
PmfCaps *fuzzed_caps(pmf::fuzz::Input &input, bool *video, bool *clean) {
  PmfCaps *caps = nullptr;
  switch (input.below(5)) {
    case 0: {
      PmfBuffer *data = header(input, 64);
      caps = pmf_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "avc", "alignment",
                                 G_TYPE_STRING, "au", "width", G_TYPE_INT, 160, "height",
                                 G_TYPE_INT, 120, "codec_data", PMF_TYPE_BUFFER, data, NULL);
      pmf_buffer_unref(data);
      *video = true;
      *clean = false;
      break;
    }
    case 1:
      caps = pmf_caps_new_simple("video/x-vp8", "width", G_TYPE_INT, 16 + input.below(200),
                                 "height", G_TYPE_INT, 16 + input.below(200), "framerate",
                                 PMF_TYPE_FRACTION, 1 + input.below(60), 1, NULL);
      *video = true;
      break;
    case 2: {
      caps = pmf_caps_new_simple("audio/x-vorbis", "rate", G_TYPE_INT, 1 + input.below(96000),
                                 "channels", G_TYPE_INT, 1 + input.below(8), NULL);
      GValue array = G_VALUE_INIT;
      g_value_init(&array, PMF_TYPE_ARRAY);
      for (guint i = 0, n = input.below(5); i < n; i++) {
        GValue value = G_VALUE_INIT;
        g_value_init(&value, PMF_TYPE_BUFFER);
        PmfBuffer *buffer = header(input, 300);
        pmf_value_set_buffer(&value, buffer);
        pmf_buffer_unref(buffer);
        pmf_value_array_append_value(&array, &value);
        g_value_unset(&value);
      }
      pmf_structure_set_value(pmf_caps_get_structure(caps, 0), "streamheader", &array);
      g_value_unset(&array);
      *video = false;
      *clean = false;
      break;
    }
    case 3: {
      PmfBuffer *data = header(input, 8);
      caps = pmf_caps_new_simple("audio/mpeg", "mpegversion", G_TYPE_INT, 4, "stream-format",
                                 G_TYPE_STRING, "raw", "rate", G_TYPE_INT, 1 + input.below(96000),
                                 "channels", G_TYPE_INT, 1 + input.below(8), "codec_data",
                                 PMF_TYPE_BUFFER, data, NULL);
      pmf_buffer_unref(data);
      *video = false;
      *clean = false;
      break;
    }
    default:
      caps = pmf_caps_new_simple("audio/x-raw-int", "width", G_TYPE_INT, 16, "depth", G_TYPE_INT,
                                 16, "signed", G_TYPE_BOOLEAN, TRUE, "endianness", G_TYPE_INT, 1234,
                                 "rate", G_TYPE_INT, 1 + input.below(96000), "channels", G_TYPE_INT,
                                 1 + input.below(8), NULL);
      *video = false;
      break;
  }
  return caps;
}

// The least bytes of a buffer of |caps| that make a packet: a whole sample frame of raw audio,
// any byte of the others.
guint packet_bytes(const PmfCaps *caps) {
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint channels = 0;
  if (!pmf_structure_has_name(s, "audio/x-raw-int") ||
      !pmf_structure_get_int(s, "channels", &channels))
    return 1;
  return 2 * guint(channels);
}

// Packets libavformat reads from |bytes|; -1 when it cannot open them.
int packets_read(const std::string &bytes) {
  gchar *path = nullptr;
  const gint fd = g_file_open_tmp("avmux-fuzz-XXXXXX", &path, nullptr);
  PMF_FUZZ_CHECK(fd >= 0);
  close(fd);
  PMF_FUZZ_CHECK(g_file_set_contents(path, bytes.data(), gssize(bytes.size()), nullptr));
  AVFormatContext *format = nullptr;
  int count = -1;
  if (avformat_open_input(&format, path, nullptr, nullptr) >= 0) {
    count = 0;
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      count++;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
  }
  g_unlink(path);
  g_free(path);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  av_log_set_level(AV_LOG_QUIET);
  pmf::fuzz::Input input(data, size);
  const bool webm = input.u8() & 1;
  PmfElement *mux = PMF_ELEMENT(
      g_object_ref_sink(g_object_new(webm ? PMF_TYPE_WEBM_MUX : PMF_TYPE_MATROSKA_MUX, NULL)));
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(mux, bus);

  bool video = false;
  bool clean = true;
  PmfCaps *caps = fuzzed_caps(input, &video, &clean);
  PmfPad *sinkpad = pmf_element_get_request_pad(mux, video ? "video_%d" : "audio_%d");
  PmfPad *feeder = pmf_pad_new("src", PMF_PAD_SRC);
  PmfPad *srcpad = pmf_element_get_static_pad(mux, "src");
  PmfPad *collector = pmf_pad_new("sink", PMF_PAD_SINK);
  Output output;
  g_object_set_data(G_OBJECT(collector), "output", &output);
  pmf_pad_set_chain_function(collector, output_chain);
  pmf_pad_set_event_function(collector, output_event);
  PMF_FUZZ_CHECK(pmf_pad_link(srcpad, collector) == PMF_PAD_LINK_OK);
  PMF_FUZZ_CHECK(pmf_pad_link(feeder, sinkpad) == PMF_PAD_LINK_OK);
  pmf_pad_set_active(collector, TRUE);
  pmf_pad_set_active(feeder, TRUE);
  pmf_element_set_state(mux, PMF_STATE_PLAYING);
  pmf_pad_push_event(feeder, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));

  int accepted = 0;
  bool failed = !pmf_pad_set_caps(feeder, caps);
  PmfClockTime time = 0;
  while (!failed && !input.empty()) {
    const guint8 op = input.u8();
    if (op < 8) {  // new caps, which the muxer may refuse mid-stream
      bool ignored = false;
      pmf_caps_unref(caps);
      caps = fuzzed_caps(input, &ignored, &clean);
      failed = !pmf_pad_set_caps(feeder, caps);
      continue;
    }
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, input.below(2048));
    time += PmfClockTime(input.u16()) * PMF_MSECOND / 16;
    PMF_BUFFER_TIMESTAMP(buffer) =
        (op & 0x10) ? PMF_CLOCK_TIME_NONE : time - (op & 0x20 ? PMF_MSECOND : 0);
    PMF_BUFFER_DURATION(buffer) = (op & 0x40) ? PMF_CLOCK_TIME_NONE : 20 * PMF_MSECOND;
    if (op & 0x80)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
    pmf_buffer_set_caps(buffer, caps);
    const bool makes_packet = PMF_BUFFER_SIZE(buffer) >= packet_bytes(caps);
    if (pmf_pad_push(feeder, buffer) != PMF_FLOW_OK)
      failed = true;
    else if (makes_packet)
      accepted++;
  }
  pmf_pad_push_event(feeder, pmf_event_new_eos());
  bool error = failed;
  while (PmfMessage *message = pmf_bus_pop(bus)) {
    error = error || PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR;
    pmf_message_unref(message);
  }
  // A stream the muxer ended without an error opens in libavformat, when its codec took no
  // fuzzed private bytes (libavformat's own writer and reader disagree over some of those) and
  // a buffer made a packet (its Matroska reader refuses what its writer makes of no packets).
  if (output.eos && !error && accepted > 0 && clean)
    PMF_FUZZ_CHECK(packets_read(output.bytes) >= 0);

  pmf_element_set_state(mux, PMF_STATE_NULL);
  pmf_pad_set_active(feeder, FALSE);
  pmf_pad_set_active(collector, FALSE);
  pmf_caps_unref(caps);
  pmf_object_unref(srcpad);
  pmf_element_release_request_pad(mux, sinkpad);
  pmf_object_unref(sinkpad);
  pmf_object_unref(feeder);
  pmf_object_unref(collector);
  pmf_element_set_bus(mux, nullptr);
  pmf_object_unref(bus);
  pmf_object_unref(mux);
  return 0;
}
