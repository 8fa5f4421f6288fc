// Fuzz target: the RIFF/CDXA parser over hostile files. The input is the file, served in pull
// mode; its first byte says whether upstream tells its size. The element's task must reach
// the end of stream (or refuse the file at start) with whole payloads only.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include <cstring>

#include "plugins-teskor/pmf/cdxaparse/pmfcdxaparse.h"

#include "tests/support/pmf_test_bound.h"

namespace {

// Runs the parser between two bare pads: get_range feeds it slices of the input, while
// take_payload and take_event receive what comes out. The callbacks share their state with the
// harness through these globals. The file's fields are set before the element starts and stay
// unchanged while it runs; eos is what the callbacks hand back, waking the harness through the
// condition.
const std::uint8_t *file_data = nullptr;
std::size_t file_size = 0;
bool answer_size = false;
GMutex lock;
GCond ended;
bool eos = false;  // under |lock|

PmfFlowReturn get_range(PmfPad *, guint64 offset, guint length, PmfBuffer **buffer) noexcept {
  // Past this test the subtraction below cannot wrap and leaves at least one byte.
  if (offset >= file_size)
    return PMF_FLOW_UNEXPECTED;
  // A range over the end is cut short: 20 bytes at offset 90 of a 100-byte file give 10.
  const guint size = guint(MIN(guint64(length), file_size - offset));
  *buffer = pmf_buffer_new_and_alloc(size);
  memcpy(PMF_BUFFER_DATA(*buffer), file_data + offset, size);
  return PMF_FLOW_OK;
}

gboolean check_get_range(PmfPad *) noexcept {
  return TRUE;
}

gboolean size_query(PmfPad *, PmfQuery *query) noexcept {
  // Refusing the duration makes the parser work without knowing the file's size.
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_DURATION || !answer_size)
    return FALSE;
  pmf_query_set_duration(query, PMF_FORMAT_BYTES, gint64(file_size));
  return TRUE;
}

PmfFlowReturn take_payload(PmfPad *, PmfBuffer *buffer) noexcept {
  PMF_FUZZ_CHECK(PMF_BUFFER_SIZE(buffer) == 2324);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

gboolean take_event(PmfPad *, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
    g_mutex_lock(&lock);
    // Set under the lock, so the harness either sees it before waiting or is already waiting when
    // the signal comes.
    eos = true;
    g_cond_signal(&ended);
    g_mutex_unlock(&lock);
  }
  pmf_event_unref(event);
  return TRUE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  // The first byte is read below, and size - 1 would wrap for an empty input.
  if (size == 0)
    return 0;
  answer_size = data[0] & 1;
  // Points into the caller's input without copying, so reading must have stopped before this
  // function returns.
  file_data = data + 1;
  file_size = size - 1;
  // Globals outlast a run; a value left from the last input would end the wait at once.
  eos = false;
  PmfElement *element = PMF_ELEMENT(g_object_ref_sink(g_object_new(PMF_TYPE_CDXA_PARSE, NULL)));
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(element, bus);
  PmfPad *upstream = pmf_pad_new("src", PMF_PAD_SRC);
  pmf_pad_set_getrange_function(upstream, get_range);
  pmf_pad_set_checkgetrange_function(upstream, check_get_range);
  pmf_pad_set_query_function(upstream, size_query);
  PmfPad *downstream = pmf_pad_new("sink", PMF_PAD_SINK);
  pmf_pad_set_chain_function(downstream, take_payload);
  pmf_pad_set_event_function(downstream, take_event);
  PmfPad *sinkpad = pmf_element_get_static_pad(element, "sink");
  PmfPad *srcpad = pmf_element_get_static_pad(element, "src");
  PMF_FUZZ_CHECK(pmf_pad_link(upstream, sinkpad) == PMF_PAD_LINK_OK);
  PMF_FUZZ_CHECK(pmf_pad_link(srcpad, downstream) == PMF_PAD_LINK_OK);
  pmf_pad_set_active(downstream, TRUE);

  // After a refused start no end of stream need come, so waiting for one could only time out.
  if (pmf_element_set_state(element, PMF_STATE_PAUSED) != PMF_STATE_CHANGE_FAILURE) {
    // The deadline is fixed once, so early wakeups do not extend it.
    const gint64 end = g_get_monotonic_time() + pmf::test::bound_us(10 * G_TIME_SPAN_SECOND);
    g_mutex_lock(&lock);
    // The wait may wake without a signal, hence the loop; at the deadline it returns FALSE and the
    // check fails.
    while (!eos)
      PMF_FUZZ_CHECK(g_cond_wait_until(&ended, &lock, end));
    g_mutex_unlock(&lock);
  }

  // Stops the element first, as its task uses the pads and the input released after this.
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_pad_set_active(downstream, FALSE);
  pmf_pad_unlink(upstream, sinkpad);
  pmf_pad_unlink(srcpad, downstream);
  // With the bus detached the element can post nothing more to it, so the loop below empties it
  // for good.
  pmf_element_set_bus(element, NULL);
  while (PmfMessage *message = pmf_bus_pop(bus))
    pmf_message_unref(message);
  pmf_object_unref(bus);
  pmf_object_unref(sinkpad);
  pmf_object_unref(srcpad);
  pmf_object_unref(upstream);
  pmf_object_unref(downstream);
  pmf_object_unref(element);
  return 0;
}
