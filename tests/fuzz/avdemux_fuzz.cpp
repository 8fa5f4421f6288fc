// Fuzz target: the libavformat demuxers (qtdemux, matroskademux, avidemux, flvdemux), in push
// mode through the demuxer harness and in pull mode from a source pad that serves the input's
// bytes as ranges. The first byte picks the container (low two bits) and the mode (bit 2).
// In pull mode the demuxer must end every pad it added with end of stream, or post an error,
// within 20 s, and go cleanly when brought down.
#include <pmf/avdemux/pmfavdemux.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/fuzz/demux_fuzz_harness.h"

namespace {

struct Bytes {
  const std::uint8_t *data;
  std::size_t size;
};

PmfFlowReturn get_range(PmfPad *pad, guint64 offset, guint length, PmfBuffer **buffer) noexcept {
  const auto *bytes = static_cast<const Bytes *>(g_object_get_data(G_OBJECT(pad), "bytes"));
  if (offset >= bytes->size)
    return PMF_FLOW_UNEXPECTED;
  const guint got = guint(std::min<guint64>(length, bytes->size - offset));
  *buffer = pmf_buffer_new_and_alloc(got);
  memcpy(PMF_BUFFER_DATA(*buffer), bytes->data + offset, got);
  PMF_BUFFER_OFFSET(*buffer) = offset;
  return PMF_FLOW_OK;
}

struct Sinks {
  GMutex lock;
  std::vector<PmfPad *> pads;
  guint ended = 0;
  bool no_more_pads = false;
};

void run_pull(GType type, const std::uint8_t *data, std::size_t size) {
  Bytes bytes = {data, size};
  Sinks sinks;
  g_mutex_init(&sinks.lock);
  PmfElement *element = PMF_ELEMENT(g_object_ref_sink(g_object_new(type, NULL)));
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(element, bus);
  g_signal_connect(element, "pad-added", G_CALLBACK(+[](PmfElement *, PmfPad *pad, Sinks *s) {
                     PmfPad *sink = pmf_pad_new("sink", PMF_PAD_SINK);
                     g_object_set_data(G_OBJECT(sink), "sinks", s);
                     pmf_pad_set_chain_function(sink, [](PmfPad *, PmfBuffer *b) noexcept {
                       pmf_buffer_unref(b);
                       return PMF_FLOW_OK;
                     });
                     pmf_pad_set_event_function(sink, [](PmfPad *p, PmfEvent *e) noexcept {
                       auto *owner = static_cast<Sinks *>(g_object_get_data(G_OBJECT(p), "sinks"));
                       if (PMF_EVENT_TYPE(e) == PMF_EVENT_EOS) {
                         g_mutex_lock(&owner->lock);
                         owner->ended++;
                         g_mutex_unlock(&owner->lock);
                       }
                       pmf_event_unref(e);
                       return gboolean(TRUE);
                     });
                     pmf_pad_set_acceptcaps_function(
                         sink, [](PmfPad *, PmfCaps *) noexcept { return gboolean(TRUE); });
                     pmf_pad_set_active(sink, TRUE);
                     pmf_pad_link(pad, sink);
                     g_mutex_lock(&s->lock);
                     s->pads.push_back(sink);
                     g_mutex_unlock(&s->lock);
                   }),
                   &sinks);
  g_signal_connect(element, "no-more-pads", G_CALLBACK(+[](PmfElement *, Sinks *s) {
                     g_mutex_lock(&s->lock);
                     s->no_more_pads = true;
                     g_mutex_unlock(&s->lock);
                   }),
                   &sinks);
  PmfPad *upstream = pmf_pad_new("src", PMF_PAD_SRC);
  g_object_set_data(G_OBJECT(upstream), "bytes", &bytes);
  pmf_pad_set_getrange_function(upstream, get_range);
  pmf_pad_set_checkgetrange_function(upstream, [](PmfPad *) noexcept { return gboolean(TRUE); });
  PmfPad *sinkpad = pmf_element_get_static_pad(element, "sink");
  PMF_FUZZ_CHECK(pmf_pad_link(upstream, sinkpad) == PMF_PAD_LINK_OK);
  pmf_element_set_state(element, PMF_STATE_PAUSED);

  const gint64 until = g_get_monotonic_time() + 20 * G_TIME_SPAN_SECOND;
  for (;;) {
    PmfMessage *error = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR);
    if (error) {
      pmf_message_unref(error);
      break;
    }
    g_mutex_lock(&sinks.lock);
    const bool done = sinks.no_more_pads && sinks.ended >= sinks.pads.size();
    g_mutex_unlock(&sinks.lock);
    if (done)
      break;
    PMF_FUZZ_CHECK(g_get_monotonic_time() < until);
    g_usleep(1000);
  }
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_pad_unlink(upstream, sinkpad);
  pmf_object_unref(sinkpad);
  pmf_object_unref(upstream);
  pmf_element_set_bus(element, NULL);
  pmf_object_unref(bus);
  pmf::fuzz::release_last_ref(element);
  for (PmfPad *p : sinks.pads)
    pmf_object_unref(p);
  g_mutex_clear(&sinks.lock);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  if (size == 0)
    return 0;
  GType (*const types[])() = {pmf_av_demux_qtdemux_get_type, pmf_av_demux_matroskademux_get_type,
                              pmf_av_demux_avidemux_get_type, pmf_av_demux_flvdemux_get_type};
  const GType type = types[data[0] & 3]();
  if (data[0] & 4) {
    run_pull(type, data + 1, size - 1);
  } else {
    pmf::fuzz::Input input(data + 1, size - 1);
    pmf::fuzz::run_demuxer(type, input, 1, true);
  }
  return 0;
}
