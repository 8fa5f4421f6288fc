// What the fuzz targets of elements that gather a whole file and then render it from a task of
// their own share (game music, MIDI): the input goes in as buffers of sizes it chooses, then
// end of stream; the element must then end its output with end of stream or post an error
// within a bound, and go cleanly when brought down. A song plays for minutes: the sink takes a
// few buffers of it and then refuses more, which must end the element's task as well.
#pragma once

#include <pmf/pmf.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "tests/fuzz/fuzz_support.h"

namespace pmf::fuzz {

// How a rendering run went; the harness waits on |changed| for its end.
struct RenderRun {
  std::mutex mutex;  // guards the fields below
  std::condition_variable changed;
  guint buffers = 0;
  bool ended = false;  // end of stream came out, or an error was posted

  // The buffers taken before the sink refuses the rest.
  static constexpr guint kTaken = 8;
};

inline RenderRun *render_run_of(PmfPad *pad) {
  return static_cast<RenderRun *>(pmf_pad_get_element_private(pad));
}

inline PmfFlowReturn take_rendered(PmfPad *pad, PmfBuffer *buffer) noexcept {
  pmf_buffer_unref(buffer);
  RenderRun *run = render_run_of(pad);
  std::lock_guard<std::mutex> guard(run->mutex);
  return ++run->buffers > RenderRun::kTaken ? PMF_FLOW_UNEXPECTED : PMF_FLOW_OK;
}

inline void note_end(RenderRun *run) {
  std::lock_guard<std::mutex> guard(run->mutex);
  run->ended = true;
  run->changed.notify_all();
}

inline gboolean take_rendered_event(PmfPad *pad, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
    note_end(render_run_of(pad));
  pmf_event_unref(event);
  return TRUE;
}

inline PmfBusSyncReply note_error(PmfBus *, PmfMessage *message, gpointer data) noexcept {
  if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_ERROR)
    note_end(static_cast<RenderRun *>(data));
  return PMF_BUS_DROP;
}

// Pushes the bytes of |input| into |element| (transfer full, floating) in pieces of a size the
// input's first two bytes choose, then end of stream, and waits for the rendering to end.
inline void render(PmfElement *element, const char *caps_text, Input &input) {
  RenderRun run;
  PmfBus *bus = pmf_bus_new();
  pmf_bus_set_sync_handler(bus, note_error, &run);
  {
    ElementHarness harness(element, take_rendered, "sink", "src", take_rendered_event);
    pmf_pad_set_element_private(harness.sink(), &run);
    pmf_element_set_bus(harness.element(), bus);
    PmfCaps *caps = caps_text ? pmf_caps_from_string(caps_text) : nullptr;
    const guint piece = 1 + input.below(4096);
    PmfFlowReturn ret = PMF_FLOW_OK;
    while (!input.empty() && ret == PMF_FLOW_OK) {
      PmfBuffer *buffer = take_buffer(input, piece);
      pmf_buffer_set_caps(buffer, caps);
      ret = pmf_pad_push(harness.src(), buffer);
      PMF_FUZZ_CHECK(ret == PMF_FLOW_OK || ret == PMF_FLOW_ERROR);
    }
    if (caps)
      pmf_caps_unref(caps);
    if (ret == PMF_FLOW_OK) {
      pmf_pad_push_event(harness.src(), pmf_event_new_eos());
      std::unique_lock<std::mutex> lock(run.mutex);
      // A file the element gave up on without a word would keep a player waiting forever.
      PMF_FUZZ_CHECK(run.changed.wait_for(lock, std::chrono::seconds(20), [&run] {
        return run.ended || run.buffers > RenderRun::kTaken;
      }));
    }
  }
  pmf_bus_set_sync_handler(bus, nullptr, nullptr);
  pmf_object_unref(bus);
}

}  // namespace pmf::fuzz
