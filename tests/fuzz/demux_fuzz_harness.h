// A demuxer between a source pad and sink pads that take any caps and drop what they get: the
// input's bytes go in as buffers of sizes the input chooses, none smaller than the target's
// least piece (but the last); every pad the demuxer adds is linked as it comes. The push results
// may only be OK, NOT_LINKED or ERROR, and the demuxer ends cleanly at end of stream and when
// brought down, and goes with the harness's reference.
#pragma once

#include <pmf/pmf.h>

#include <vector>

#include "tests/fuzz/fuzz_support.h"

namespace pmf::fuzz {

// The input starts with the bound of its pieces, in [min_piece, min_piece + 4095]; each piece
// is preceded by its size, in [min_piece, bound]. A demuxer that reads on a thread of its own
// may also end the pushes with UNEXPECTED (|ends_by_itself|) once it has finished.
inline void run_demuxer(GType type, Input &input, guint min_piece = 1,
                        bool ends_by_itself = false) {
  struct Sinks {
    std::vector<PmfPad *> pads;
  } sinks;
  PmfElement *element = PMF_ELEMENT(g_object_ref_sink(g_object_new(type, NULL)));
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(element, bus);
  g_signal_connect(element, "pad-added", G_CALLBACK(+[](PmfElement *, PmfPad *pad, Sinks *s) {
                     PmfPad *sink = pmf_pad_new("sink", PMF_PAD_SINK);
                     pmf_pad_set_chain_function(sink, [](PmfPad *, PmfBuffer *b) noexcept {
                       pmf_buffer_unref(b);
                       return PMF_FLOW_OK;
                     });
                     pmf_pad_set_event_function(sink,
                                                [](PmfPad *, PmfEvent *e) noexcept -> gboolean {
                                                  pmf_event_unref(e);
                                                  return TRUE;
                                                });
                     // A stream may change its caps: the sink takes any.
                     pmf_pad_set_acceptcaps_function(
                         sink, [](PmfPad *, PmfCaps *) noexcept { return gboolean(TRUE); });
                     pmf_pad_set_active(sink, TRUE);
                     pmf_pad_link(pad, sink);
                     s->pads.push_back(sink);
                   }),
                   &sinks);
  PmfPad *upstream = pmf_pad_new("src", PMF_PAD_SRC);
  PmfPad *sinkpad = pmf_element_get_static_pad(element, "sink");
  PMF_FUZZ_CHECK(pmf_pad_link(upstream, sinkpad) == PMF_PAD_LINK_OK);
  pmf_pad_set_active(upstream, TRUE);
  pmf_element_set_state(element, PMF_STATE_PAUSED);
  const guint piece_bound = min_piece + input.below(4096);
  guint64 offset = 0;
  while (!input.empty()) {
    PmfBuffer *buffer = take_buffer(input, min_piece + input.below(piece_bound - min_piece + 1));
    PMF_BUFFER_OFFSET(buffer) = offset;
    offset += PMF_BUFFER_SIZE(buffer);
    const PmfFlowReturn ret = pmf_pad_push(upstream, buffer);
    PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_NOT_LINKED || ret == PMF_FLOW_ERROR ||
                   (ends_by_itself && ret == PMF_FLOW_UNEXPECTED));
    if (ret != PMF_FLOW_OK)
      break;
  }
  pmf_pad_push_event(upstream, pmf_event_new_eos());
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_pad_set_active(upstream, FALSE);
  pmf_pad_unlink(upstream, sinkpad);
  pmf_object_unref(sinkpad);
  pmf_object_unref(upstream);
  // The bus's messages hold the element: it lets go of the bus before the bus goes.
  pmf_element_set_bus(element, NULL);
  pmf_object_unref(bus);
  release_last_ref(element);
  for (PmfPad *p : sinks.pads)
    pmf_object_unref(p);
}

}  // namespace pmf::fuzz
