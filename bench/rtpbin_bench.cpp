// Packets per second through pmfrtpbin (session, SSRC demuxer, jitter buffer, payload type
// demuxer) into rtppcmadepay, beside the same packets through a queue into rtppcmadepay: 200 000
// PCMA packets of 160 bytes from one source, 1 % of them swapped with their successor, pushed
// as fast as the pipeline takes them into a silent fakesink. Each pipeline is made anew for a
// round; a round of both warms up, then three rounds of both alternate and each rate is the
// median of its three. The last line is the ratio of the two rates (above 1: pmfrtpbin is
// faster).
//
//   rtpbin_bench [PACKETS]
#include "bench/bench_support.h"

#include <pmf/pmf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr guint kPayload = 160;

using pmf::bench::Clock;
using pmf::bench::seconds_since;

// The packets: sequence and RTP time in order, then every hundredth swapped with the next.
std::vector<PmfBuffer *> make_packets(guint count, PmfCaps *caps) {
  std::vector<PmfBuffer *> packets;
  for (guint i = 0; i < count; ++i) {
    PmfBuffer *b = pmf_buffer_new_and_alloc(12 + kPayload);
    guint8 *d = PMF_BUFFER_DATA(b);
    d[0] = 0x80;
    d[1] = 8;
    d[2] = guint8(i >> 8);
    d[3] = guint8(i);
    const guint32 ts = i * kPayload;
    const guint32 ssrc = 0x12345678;
    for (int k = 0; k < 4; ++k) {
      d[4 + k] = guint8(ts >> (24 - 8 * k));
      d[8 + k] = guint8(ssrc >> (24 - 8 * k));
    }
    std::fill(d + 12, d + 12 + kPayload, guint8(0xD5));
    pmf_buffer_set_caps(b, caps);
    packets.push_back(b);
  }
  for (guint i = 50; i + 1 < count; i += 100)
    std::swap(packets[i], packets[i + 1]);
  return packets;
}

void link_to_depayloader(PmfElement *, PmfPad *pad, gpointer depay) noexcept {
  PmfPad *sink = pmf_element_get_static_pad(PMF_ELEMENT(depay), "sink");
  pmf_pad_link(pad, sink);
  pmf_object_unref(sink);
}

// Pushes |count| new packets into |first|'s pad |pad_name| of |pipeline|, each with its only
// reference, as a network source hands them on, and waits for the end of stream; packets per
// second, 0 on failure. The packets are made before the clock starts.
double run(PmfElement *pipeline, PmfElement *first, const char *pad_name, guint count,
           PmfCaps *caps) {
  PmfPad *src = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("src", PMF_PAD_SRC)));
  PmfPad *sink = pmf_element_get_request_pad(first, pad_name);
  if (!sink)
    sink = pmf_element_get_static_pad(first, pad_name);
  if (!sink || pmf_pad_link(src, sink) != PMF_PAD_LINK_OK) {
    std::fprintf(stderr, "rtpbin_bench: cannot link to %s\n", pad_name);
    return 0;
  }
  pmf_object_unref(sink);
  pmf_pad_set_active(src, TRUE);
  std::vector<PmfBuffer *> packets = make_packets(count, caps);
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  pmf_pad_push_event(src, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  const Clock::time_point start = Clock::now();
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (pmf_pad_push(src, std::exchange(packets[i], nullptr)) != PMF_FLOW_OK) {
      std::fprintf(stderr, "rtpbin_bench: a push failed\n");
      for (PmfBuffer *left : packets)
        if (left)
          pmf_buffer_unref(left);
      return 0;
    }
  }
  pmf_pad_push_event(src, pmf_event_new_eos());
  PmfBus *bus = pmf_element_get_bus(pipeline);
  PmfMessage *msg = pmf_bus_timed_pop_filtered(bus, 120 * PMF_SECOND,
                                               PmfMessageType(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  const double seconds = seconds_since(start);
  const bool eos = msg && PMF_MESSAGE_TYPE(msg) == PMF_MESSAGE_EOS;
  if (msg)
    pmf_message_unref(msg);
  pmf_object_unref(bus);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_pad_set_active(src, FALSE);
  pmf_object_unref(src);
  if (!eos) {
    std::fprintf(stderr, "rtpbin_bench: no end of stream\n");
    return 0;
  }
  return double(packets.size()) / seconds;
}

PmfElement *make(const char *factory) {
  PmfElement *e = pmf_element_factory_make(factory, nullptr);
  if (!e) {
    std::fprintf(stderr, "rtpbin_bench: no %s element\n", factory);
    std::exit(1);
  }
  return e;
}

// pmfrtpbin, its stream pad linked to the depayloader when it appears.
double run_bin(guint count, PmfCaps *caps) {
  PmfElement *pipeline = pmf_pipeline_new("rtpbin");
  PmfElement *rtpbin = make("pmfrtpbin");
  PmfElement *depay = make("rtppcmadepay");
  PmfElement *sink = make("fakesink");
  g_object_set(sink, "silent", TRUE, "sync", FALSE, "async", FALSE, nullptr);
  pmf_bin_add_many(PMF_BIN(pipeline), rtpbin, depay, sink, nullptr);
  pmf_element_link(depay, sink);
  g_signal_connect(rtpbin, "pad-added", G_CALLBACK(link_to_depayloader), depay);
  const double rate = run(pipeline, rtpbin, "recv_rtp_sink_0", count, caps);
  pmf_object_unref(pipeline);
  return rate;
}

// A queue in pmfrtpbin's place.
double run_queue(guint count, PmfCaps *caps) {
  PmfElement *pipeline = pmf_pipeline_new("queue");
  PmfElement *queue = make("queue");
  PmfElement *depay = make("rtppcmadepay");
  PmfElement *sink = make("fakesink");
  g_object_set(sink, "silent", TRUE, "sync", FALSE, "async", FALSE, nullptr);
  pmf_bin_add_many(PMF_BIN(pipeline), queue, depay, sink, nullptr);
  pmf_element_link_many(queue, depay, sink, nullptr);
  const double rate = run(pipeline, queue, "sink", count, caps);
  pmf_object_unref(pipeline);
  return rate;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  const guint count = argc > 1 ? guint(std::strtoul(argv[1], nullptr, 10)) : 200000;
  PmfCaps *caps = pmf_caps_from_string(
      "application/x-rtp, media=(string)audio, payload=(int)8, clock-rate=(int)8000, "
      "encoding-name=(string)PCMA");

  // Round 0 warms both up and is not counted.
  constexpr int kRounds = 3;
  std::vector<double> with_bin, with_queue;
  for (int round = 0; round <= kRounds; ++round) {
    const double bin_rate = run_bin(count, caps);
    const double queue_rate = run_queue(count, caps);
    if (bin_rate == 0 || queue_rate == 0)
      return 1;
    if (round == 0)
      continue;
    with_bin.push_back(bin_rate);
    with_queue.push_back(queue_rate);
  }
  pmf_caps_unref(caps);
  const double bin_rate = median(with_bin);
  const double queue_rate = median(with_queue);
  std::printf("pmfrtpbin ! rtppcmadepay: %.0f packets/s\n", bin_rate);
  std::printf("queue ! rtppcmadepay:     %.0f packets/s\n", queue_rate);
  std::printf(
      "ratio pmfrtpbin / queue in packets per second (above 1: pmfrtpbin is faster): %.3f\n",
      bin_rate / queue_rate);
  return 0;
}
