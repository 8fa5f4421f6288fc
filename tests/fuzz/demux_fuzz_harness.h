// A demuxer between a source pad and sink pads that take any caps and drop what they get: the
// input's bytes go in as buffers of sizes the input chooses, none smaller than the target's
// least piece (but the last); every pad the demuxer adds is linked as it comes. The push results
// may only be OK, NOT_LINKED or ERROR, and the demuxer ends cleanly at end of stream and when
// brought down, and goes with the harness's reference. Or the demuxer in pull mode, reading the
// input as ranges.
#pragma once

#include <pmf/pmf.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

#include "tests/support/pmf_test_bound.h"

namespace pmf::fuzz {

// The input starts with the bound of its pieces, in [min_piece, min_piece + 4095]; each piece
// is preceded by its size, in [min_piece, bound]. A demuxer that reads on a thread of its own
// may also end the pushes with UNEXPECTED (|ends_by_itself|) once it has finished.
// The demuxer is |element| (transfer full, floating or not), or a new one of |type|.
inline void run_demuxer(PmfElement *element, Input &input, guint min_piece = 1,
                        bool ends_by_itself = false) {
  struct Sinks {
    std::vector<PmfPad *> pads;
  } sinks;
  element = PMF_ELEMENT(g_object_ref_sink(element));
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

inline void run_demuxer(GType type, Input &input, guint min_piece = 1,
                        bool ends_by_itself = false) {
  run_demuxer(PMF_ELEMENT(g_object_new(type, NULL)), input, min_piece, ends_by_itself);
}

// What the range-serving source of run_pull_demuxer serves.
struct Bytes {
  const std::uint8_t *data;
  std::size_t size;
};

inline PmfFlowReturn get_range(PmfPad *pad, guint64 offset, guint length,
                               PmfBuffer **buffer) noexcept {
  const auto *bytes = static_cast<const Bytes *>(g_object_get_data(G_OBJECT(pad), "bytes"));
  if (offset >= bytes->size)
    return PMF_FLOW_UNEXPECTED;
  const guint got = guint(std::min<guint64>(length, bytes->size - offset));
  *buffer = pmf_buffer_new_and_alloc(got);
  if (got > 0)  // an empty buffer has no memory
    memcpy(PMF_BUFFER_DATA(*buffer), bytes->data + offset, got);
  PMF_BUFFER_OFFSET(*buffer) = offset;
  return PMF_FLOW_OK;
}

// The pads run_pull_demuxer links to the demuxer's, and how many of them ended.
struct PullSinks {
  GMutex lock;
  std::vector<PmfPad *> pads;
  guint ended = 0;
  bool no_more_pads = false;
};

// The demuxer in pull mode behind a source pad that serves the input's bytes as ranges: it must
// end every pad it added with end of stream, or post an error, within 20 s, and go cleanly when
// brought down.
inline void run_pull_demuxer(GType type, const std::uint8_t *data, std::size_t size) {
  Bytes bytes = {data, size};
  PullSinks sinks;
  g_mutex_init(&sinks.lock);
  PmfElement *element = PMF_ELEMENT(g_object_ref_sink(g_object_new(type, NULL)));
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(element, bus);
  g_signal_connect(element, "pad-added", G_CALLBACK(+[](PmfElement *, PmfPad *pad, PullSinks *s) {
                     PmfPad *sink = pmf_pad_new("sink", PMF_PAD_SINK);
                     g_object_set_data(G_OBJECT(sink), "sinks", s);
                     pmf_pad_set_chain_function(sink, [](PmfPad *, PmfBuffer *b) noexcept {
                       pmf_buffer_unref(b);
                       return PMF_FLOW_OK;
                     });
                     pmf_pad_set_event_function(sink, [](PmfPad *p, PmfEvent *e) noexcept {
                       auto *owner =
                           static_cast<PullSinks *>(g_object_get_data(G_OBJECT(p), "sinks"));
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
  g_signal_connect(element, "no-more-pads", G_CALLBACK(+[](PmfElement *, PullSinks *s) {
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

  const gint64 until = g_get_monotonic_time() + pmf::test::bound_us(20 * G_TIME_SPAN_SECOND);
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
  release_last_ref(element);
  for (PmfPad *p : sinks.pads)
    pmf_object_unref(p);
  g_mutex_clear(&sinks.lock);
}

}  // namespace pmf::fuzz
