// Fuzz target: arbitrary bytes in pieces of random sizes through "decodebin2" (or "decodebin",
// the same bin under its older name) and whatever it plugs from the registry (the type
// finders, the parsers, the multiqueue behind demuxers), with every pad it exposes linked to a
// sink. Each run must end, within a few seconds of the end of its input, in end of stream on
// every exposed pad or an error on the bus, and leave nothing behind.
//
// Input: two bytes, the low 12 bits for the piece size and bit 15 for "decodebin", then the
// stream.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "plugins-vellam/pmf/playback/pmfdecodebin2.h"

namespace {

// How long a run may take after its last byte.
constexpr std::chrono::seconds kEndWithin(10);

// What the run has come to; the harness waits on |changed| for its end.
struct Run {
  std::mutex mutex;  // guards the fields below
  std::condition_variable changed;
  std::vector<PmfPad *> sinks;  // each a reference
  guint exposed = 0;
  guint ended = 0;  // sinks that got end of stream
  bool no_more_pads = false;
  bool error = false;  // an error was posted

  // Whether the run is over: an error was posted, or every exposed pad ended (the bin having
  // exposed what it had).
  bool over() const { return error || (no_more_pads && ended == exposed); }
};

Run *run_of(PmfPad *pad) {
  return static_cast<Run *>(pmf_pad_get_element_private(pad));
}

PmfFlowReturn take_buffer(PmfPad *, PmfBuffer *buffer) {
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

gboolean take_event(PmfPad *pad, PmfEvent *event) {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
    Run *run = run_of(pad);
    std::lock_guard<std::mutex> guard(run->mutex);
    run->ended++;
    run->changed.notify_all();
  }
  pmf_event_unref(event);
  return TRUE;
}

void link_sink(PmfElement *, PmfPad *pad, gpointer data) {
  auto *run = static_cast<Run *>(data);
  PmfPad *sink = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("sink", PMF_PAD_SINK)));
  pmf_pad_set_element_private(sink, run);
  pmf_pad_set_chain_function(sink, take_buffer);
  pmf_pad_set_event_function(sink, take_event);
  pmf_pad_set_active(sink, TRUE);
  PMF_FUZZ_CHECK(pmf_pad_link(pad, sink) == PMF_PAD_LINK_OK);
  std::lock_guard<std::mutex> guard(run->mutex);
  run->sinks.push_back(sink);
  run->exposed++;
}

// Notes an error as it is posted, so that the harness stops waiting at once; no message is
// kept.
PmfBusSyncReply watch_errors(PmfBus *, PmfMessage *message, gpointer data) {
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR) {
    auto *run = static_cast<Run *>(data);
    std::lock_guard<std::mutex> guard(run->mutex);
    run->error = true;
    run->changed.notify_all();
  }
  return PMF_BUS_DROP;
}

void on_no_more_pads(PmfElement *, gpointer data) {
  auto *run = static_cast<Run *>(data);
  std::lock_guard<std::mutex> guard(run->mutex);
  run->no_more_pads = true;
  run->changed.notify_all();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const guint16 head = input.u16();
  const GType type = (head & 0x8000) ? PMF_TYPE_DECODE_BIN : PMF_TYPE_DECODE_BIN2;
  PmfElement *bin = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(type, nullptr)));
  Run run;
  PmfBus *bus = pmf_bus_new();
  pmf_bus_set_sync_handler(bus, watch_errors, &run);
  pmf_element_set_bus(bin, bus);
  g_signal_connect(bin, "pad-added", G_CALLBACK(link_sink), &run);
  g_signal_connect(bin, "no-more-pads", G_CALLBACK(on_no_more_pads), &run);
  PmfPad *upstream = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("src", PMF_PAD_SRC)));
  PmfPad *bin_sink = pmf_element_get_static_pad(bin, "sink");
  PMF_FUZZ_CHECK(pmf_pad_link(upstream, bin_sink) == PMF_PAD_LINK_OK);
  pmf_pad_set_active(upstream, TRUE);
  pmf_element_set_state(bin, PMF_STATE_PLAYING);

  const guint piece = 1 + head % 4096;
  pmf_pad_push_event(upstream, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
  PmfFlowReturn ret = PMF_FLOW_OK;  // the bin refuses the rest after an error
  while (!input.empty() && ret == PMF_FLOW_OK)
    ret = pmf_pad_push(upstream, pmf::fuzz::take_buffer(input, piece));
  pmf_pad_push_event(upstream, pmf_event_new_eos());

  bool done;
  {
    std::unique_lock<std::mutex> lock(run.mutex);
    done = run.changed.wait_for(lock, kEndWithin, [&run] { return run.over(); });
  }
  // A stream the bin gave up on without a word would keep a player waiting forever.
  PMF_FUZZ_CHECK(done);

  pmf_element_set_state(bin, PMF_STATE_NULL);
  pmf_pad_unlink(upstream, bin_sink);
  pmf_object_unref(bin_sink);
  pmf_object_unref(upstream);
  pmf_element_set_bus(bin, nullptr);
  pmf_object_unref(bin);
  pmf_bus_set_sync_handler(bus, nullptr, nullptr);
  pmf_object_unref(bus);
  for (PmfPad *sink : run.sinks)
    pmf_object_unref(sink);
  return 0;
}
