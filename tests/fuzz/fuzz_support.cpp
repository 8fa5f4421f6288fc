#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmfinit.h>

#include <cstring>

namespace pmf::fuzz {

namespace {

// Prints a message as GLib would, and aborts on a warning or a critical: the fuzzer keeps the
// input of an abort, where GLib's own fatal messages stop at a breakpoint trap it does not
// catch.
void abort_on_misuse(const gchar *domain, GLogLevelFlags level, const gchar *message,
                     gpointer) {
  g_log_default_handler(domain, level, message, nullptr);
  if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING))
    std::abort();
}

}  // namespace

void init() {
  static const bool done = [] {
    g_log_set_default_handler(abort_on_misuse, nullptr);
    pmf_init(nullptr, nullptr);
    return true;
  }();
  (void)done;
}

PmfBuffer *take_buffer(Input &input, std::size_t len) {
  std::size_t got = 0;
  const std::uint8_t *run = input.bytes(len, &got);
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(got));
  if (got > 0)
    std::memcpy(PMF_BUFFER_DATA(buffer), run, got);
  return buffer;
}

namespace {

gboolean drop_event(PmfPad *, PmfEvent *event) noexcept {
  pmf_event_unref(event);
  return TRUE;
}

// The harness's sink pad takes any caps, also after others: a pad without a template would
// take only caps that meet its current ones.
PmfCaps *any_caps(PmfPad *) noexcept { return pmf_caps_new_any(); }

}  // namespace

ElementHarness::ElementHarness(PmfElement *element, PmfPadChainFunction take)
    : element_(PMF_ELEMENT(pmf_object_ref_sink(element))) {
  upstream_ = pmf_pad_new("src", PMF_PAD_SRC);
  downstream_ = pmf_pad_new("sink", PMF_PAD_SINK);
  pmf_pad_set_chain_function(downstream_, take);
  pmf_pad_set_event_function(downstream_, drop_event);
  pmf_pad_set_getcaps_function(downstream_, any_caps);
  sinkpad_ = pmf_element_get_static_pad(element_, "sink");
  srcpad_ = pmf_element_get_static_pad(element_, "src");
  PMF_FUZZ_CHECK(pmf_pad_link(upstream_, sinkpad_) == PMF_PAD_LINK_OK);
  PMF_FUZZ_CHECK(pmf_pad_link(srcpad_, downstream_) == PMF_PAD_LINK_OK);
  pmf_pad_set_active(upstream_, TRUE);
  pmf_pad_set_active(downstream_, TRUE);
  pmf_element_set_state(element_, PMF_STATE_PLAYING);
}

ElementHarness::~ElementHarness() {
  pmf_element_set_state(element_, PMF_STATE_NULL);
  pmf_pad_set_active(upstream_, FALSE);
  pmf_pad_set_active(downstream_, FALSE);
  pmf_pad_unlink(upstream_, sinkpad_);
  pmf_pad_unlink(srcpad_, downstream_);
  pmf_object_unref(sinkpad_);
  pmf_object_unref(srcpad_);
  pmf_object_unref(upstream_);
  pmf_object_unref(downstream_);
  pmf_object_unref(element_);
}

}  // namespace pmf::fuzz
