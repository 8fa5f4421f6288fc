// Fuzz target: a transport stream in pieces of random sizes through the mpegtsparse element,
// with a request pad and every programme pad it adds linked to sinks, and a programme
// selection drawn from the input. Every buffer that comes out must be one whole packet.
//
// Input: one byte choosing the programmes, two bytes for the piece size, then the stream.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/mpegdemux/pmfmpegtsparse.h"

#include <vector>

namespace {

constexpr const gchar *kSelections[] = {"", "1", "1:2", "2:3:4"};

PmfFlowReturn take_packet(PmfPad *, PmfBuffer *buffer) {
  const guint size = PMF_BUFFER_SIZE(buffer);
  PMF_FUZZ_CHECK(size == 188 || size == 192 || size == 204 || size == 208);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

gboolean take_event(PmfPad *, PmfEvent *event) {
  pmf_event_unref(event);
  return TRUE;
}

// The sinks of one run, released at its end.
std::vector<PmfPad *> sinks;

void link_sink(PmfElement *, PmfPad *pad, gpointer) {
  PmfPad *sink = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("sink", PMF_PAD_SINK)));
  pmf_pad_set_chain_function(sink, take_packet);
  pmf_pad_set_event_function(sink, take_event);
  pmf_pad_set_active(sink, TRUE);
  PMF_FUZZ_CHECK(pmf_pad_link(pad, sink) == PMF_PAD_LINK_OK);
  sinks.push_back(sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  PmfElement *parse =
      PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_MPEGTS_PARSE, nullptr)));
  g_object_set(parse, "program-numbers", kSelections[input.below(G_N_ELEMENTS(kSelections))],
               nullptr);
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(parse, bus);
  g_signal_connect(parse, "pad-added", G_CALLBACK(link_sink), nullptr);
  PmfPad *upstream = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("src", PMF_PAD_SRC)));
  PmfPad *parse_sink = pmf_element_get_static_pad(parse, "sink");
  pmf_pad_link(upstream, parse_sink);
  pmf_pad_set_active(upstream, TRUE);
  pmf_element_set_state(parse, PMF_STATE_PAUSED);
  PmfPad *request = pmf_element_get_request_pad(parse, "src%d");

  const guint piece = 1 + input.below(1024);
  while (!input.empty())
    pmf_pad_push(upstream, pmf::fuzz::take_buffer(input, piece));
  pmf_pad_push_event(upstream, pmf_event_new_eos());

  pmf_element_set_state(parse, PMF_STATE_NULL);
  pmf_element_release_request_pad(parse, request);
  pmf_object_unref(request);
  pmf_pad_unlink(upstream, parse_sink);
  pmf_object_unref(parse_sink);
  pmf_object_unref(upstream);
  pmf_element_set_bus(parse, nullptr);
  pmf_object_unref(bus);
  pmf::fuzz::release_last_ref(parse);
  for (PmfPad *sink : sinks)
    pmf_object_unref(sink);
  sinks.clear();
  return 0;
}
