// sprinkle-panned: tones, each behind a stereo panner, added to a playing mixer one every
// 100 ms and removed again three ticks later, twenty in all.

#include "examples/vellam/sprinkle/sprinkle_common.h"
#include "examples/vellam/sprinkle/sprinkle_panned.h"

namespace {

using examples::adder;
using examples::PannedSource;
using examples::pipeline;

struct SourceInfo {
  PannedSource branch;
  PmfPad *adder_sinkpad;
};

gpointer add_source(guint number) {
  SourceInfo *info = g_new0(SourceInfo, 1);
  PannedSource *b = &info->branch;
  examples::panned_source_make(b, number);
  // Left alone by the pipeline until linked: a pipeline still on its way to PLAYING would
  // otherwise start them before they have anywhere to push to.
  pmf_element_set_locked_state(b->src, TRUE);
  pmf_element_set_locked_state(b->fx, TRUE);
  pmf_bin_add_many(PMF_BIN(pipeline), b->src, b->fx, NULL);
  info->adder_sinkpad = pmf_element_get_request_pad(adder, "sink%d");
  // Downstream first, so that no buffer meets an unlinked pad.
  pmf_pad_link(b->fx_srcpad, info->adder_sinkpad);
  pmf_pad_link(b->src_srcpad, b->fx_sinkpad);
  pmf_element_set_locked_state(b->src, FALSE);
  pmf_element_set_locked_state(b->fx, FALSE);
  pmf_element_set_state(b->fx, PMF_STATE_PLAYING);
  pmf_element_set_state(b->src, PMF_STATE_PLAYING);
  examples::panned_source_print_added(b);
  return info;
}

void remove_source(gpointer data) {
  SourceInfo *info = static_cast<SourceInfo *>(data);
  PannedSource *b = &info->branch;
  examples::panned_source_print_removed(b);
  pmf_element_set_locked_state(b->src, TRUE);
  pmf_element_set_locked_state(b->fx, TRUE);
  pmf_element_set_state(b->fx, PMF_STATE_NULL);
  pmf_element_set_state(b->src, PMF_STATE_NULL);
  pmf_pad_unlink(b->src_srcpad, b->fx_sinkpad);
  pmf_pad_unlink(b->fx_srcpad, info->adder_sinkpad);
  examples::panned_source_unref_pads(b);
  pmf_bin_remove_many(PMF_BIN(pipeline), b->src, b->fx, NULL);
  pmf_pad_send_event(info->adder_sinkpad, pmf_event_new_eos());
  pmf_element_release_request_pad(adder, info->adder_sinkpad);
  pmf_object_unref(info->adder_sinkpad);
  g_free(info);
}

}  // namespace

int main(int argc, char *argv[]) {
  return examples::sprinkle_main(argc, argv, {20, 2, add_source, remove_source, nullptr});
}
