// Fuzz target: the FLAC decoder "flacdec" in pull mode over hostile files. Its task reads the
// input as ranges through libFLAC's seekable callbacks until it ends the stream or posts an
// error; then a seek that the input's first bytes choose (in time or samples, flushing or not, a
// segment seek or not, with or without a stop) must be refused or end the same way. It must
// never crash, hang or leak.
#include "plugins-oskel/ext/flac/pmfflacdec.h"
#include "tests/fuzz/demux_fuzz_harness.h"

#include "tests/support/pmf_test_bound.h"

namespace {

// What the decoder's source pad sent: end-of-stream events.
struct Ends {
  GMutex lock;
  guint eos = 0;
};

gboolean take_event(PmfPad *pad, PmfEvent *event) noexcept {
  auto *ends = static_cast<Ends *>(g_object_get_data(G_OBJECT(pad), "ends"));
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
    g_mutex_lock(&ends->lock);
    ends->eos++;
    g_mutex_unlock(&ends->lock);
  }
  pmf_event_unref(event);
  return TRUE;
}

// Waits until |ends| counts |eos| end-of-stream events or the bus has an error or a
// segment-done; a run longer than 20 s is a hang.
void wait_end(PmfBus *bus, Ends *ends, guint eos) {
  const gint64 until = g_get_monotonic_time() + pmf::test::bound_us(20 * G_TIME_SPAN_SECOND);
  for (;;) {
    PmfMessage *message = pmf_bus_timed_pop_filtered(
        bus, 0, PmfMessageType(PMF_MESSAGE_ERROR | PMF_MESSAGE_SEGMENT_DONE));
    if (message) {
      pmf_message_unref(message);
      return;
    }
    g_mutex_lock(&ends->lock);
    const bool done = ends->eos >= eos;
    g_mutex_unlock(&ends->lock);
    if (done)
      return;
    PMF_FUZZ_CHECK(g_get_monotonic_time() < until);
    g_usleep(1000);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const guint8 how = input.u8();
  const guint32 where = input.u32();
  std::size_t got = 0;
  const std::uint8_t *file = input.bytes(input.remaining(), &got);
  pmf::fuzz::Bytes bytes = {file, got};

  Ends ends;
  g_mutex_init(&ends.lock);
  PmfElement *element = PMF_ELEMENT(g_object_ref_sink(g_object_new(PMF_TYPE_FLAC_DEC, NULL)));
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(element, bus);
  PmfPad *upstream = pmf_pad_new("src", PMF_PAD_SRC);
  g_object_set_data(G_OBJECT(upstream), "bytes", &bytes);
  pmf_pad_set_getrange_function(upstream, pmf::fuzz::get_range);
  pmf_pad_set_checkgetrange_function(upstream, [](PmfPad *) noexcept { return gboolean(TRUE); });
  PmfPad *downstream = pmf_pad_new("sink", PMF_PAD_SINK);
  g_object_set_data(G_OBJECT(downstream), "ends", &ends);
  pmf_pad_set_chain_function(downstream, [](PmfPad *, PmfBuffer *b) noexcept {
    pmf_buffer_unref(b);
    return PMF_FLOW_OK;
  });
  pmf_pad_set_event_function(downstream, take_event);
  pmf_pad_set_acceptcaps_function(downstream,
                                  [](PmfPad *, PmfCaps *) noexcept { return gboolean(TRUE); });
  pmf_pad_set_active(downstream, TRUE);
  PmfPad *sinkpad = pmf_element_get_static_pad(element, "sink");
  PmfPad *srcpad = pmf_element_get_static_pad(element, "src");
  PMF_FUZZ_CHECK(pmf_pad_link(upstream, sinkpad) == PMF_PAD_LINK_OK);
  PMF_FUZZ_CHECK(pmf_pad_link(srcpad, downstream) == PMF_PAD_LINK_OK);

  if (pmf_element_set_state(element, PMF_STATE_PAUSED) != PMF_STATE_CHANGE_FAILURE) {
    wait_end(bus, &ends, 1);
    int flags = 0;
    if (how & 2)
      flags |= PMF_SEEK_FLAG_FLUSH;
    if (how & 4)
      flags |= PMF_SEEK_FLAG_SEGMENT;
    const PmfFormat format = (how & 1) ? PMF_FORMAT_DEFAULT : PMF_FORMAT_TIME;
    const gint64 start = (how & 1) ? gint64(where) : gint64(where) * PMF_USECOND;
    const gint64 stop =
        (how & 8) ? start + gint64(how >> 4) * ((how & 1) ? 1000 : PMF_MSECOND) : -1;
    g_mutex_lock(&ends.lock);
    const guint eos = ends.eos;
    g_mutex_unlock(&ends.lock);
    if (pmf_pad_send_event(
            srcpad, pmf_event_new_seek(1.0, format, PmfSeekFlags(flags), PMF_SEEK_TYPE_SET, start,
                                       PMF_SEEK_TYPE_SET, stop)))
      wait_end(bus, &ends, eos + 1);
  }
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_pad_set_active(downstream, FALSE);
  pmf_pad_unlink(upstream, sinkpad);
  pmf_pad_unlink(srcpad, downstream);
  pmf_object_unref(sinkpad);
  pmf_object_unref(srcpad);
  pmf_object_unref(upstream);
  pmf_object_unref(downstream);
  // The bus's messages hold the element: it lets go of the bus before the bus goes.
  pmf_element_set_bus(element, NULL);
  pmf_object_unref(bus);
  pmf::fuzz::release_last_ref(element);
  g_mutex_clear(&ends.lock);
  return 0;
}
