// sprinkle-binned: tones, each behind a stereo panner in a bin of their own, added to a playing
// mixer one every 100 ms and removed again three ticks later, twenty in all; the pipeline's
// graph is written at every tick.

#include "examples/vellam/sprinkle/sprinkle_common.h"
#include "examples/vellam/sprinkle/sprinkle_panned.h"

namespace {

using examples::adder;
using examples::PannedSource;
using examples::pipeline;

struct SourceInfo {
  PmfElement *bin;
  PannedSource branch;
  PmfPad *adder_sinkpad;
  PmfPad *bin_srcpad;  // belongs to the bin
};

gpointer add_source(guint number) {
  SourceInfo *info = g_new0(SourceInfo, 1);
  PannedSource *b = &info->branch;
  info->bin = pmf_bin_new(nullptr);
  examples::panned_source_make(b, number);
  pmf_bin_add_many(PMF_BIN(info->bin), b->src, b->fx, NULL);
  info->bin_srcpad = pmf_ghost_pad_new("src", b->fx_srcpad);
  pmf_element_add_pad(info->bin, info->bin_srcpad);
  // Active before the bin starts: its children start first, and the tone's first buffers
  // would otherwise meet a ghost pad still flushing and stop the branch for good.
  pmf_pad_set_active(info->bin_srcpad, TRUE);
  info->adder_sinkpad = pmf_element_get_request_pad(adder, "sink%d");
  pmf_pad_link(b->src_srcpad, b->fx_sinkpad);
  // Left alone by the pipeline until linked: a pipeline still on its way to PLAYING would
  // otherwise start the branch before it has anywhere to push to.
  pmf_element_set_locked_state(info->bin, TRUE);
  pmf_bin_add(PMF_BIN(pipeline), info->bin);
  pmf_pad_link(info->bin_srcpad, info->adder_sinkpad);
  pmf_element_set_locked_state(info->bin, FALSE);
  pmf_element_set_state(info->bin, PMF_STATE_PLAYING);
  examples::panned_source_print_added(b);
  return info;
}

void remove_source(gpointer data) {
  SourceInfo *info = static_cast<SourceInfo *>(data);
  examples::panned_source_print_removed(&info->branch);
  pmf_element_set_locked_state(info->bin, TRUE);
  pmf_element_set_state(info->bin, PMF_STATE_NULL);
  pmf_pad_unlink(info->bin_srcpad, info->adder_sinkpad);
  examples::panned_source_unref_pads(&info->branch);
  pmf_bin_remove(PMF_BIN(pipeline), info->bin);
  pmf_pad_send_event(info->adder_sinkpad, pmf_event_new_eos());
  pmf_element_release_request_pad(adder, info->adder_sinkpad);
  pmf_object_unref(info->adder_sinkpad);
  g_free(info);
}

void write_graph() {
  _pmf_debug_bin_to_dot_file_with_ts(
      PMF_BIN(pipeline),
      static_cast<PmfDebugGraphDetails>(PMF_DEBUG_GRAPH_SHOW_CAPS_DETAILS |
                                        PMF_DEBUG_GRAPH_SHOW_STATES),
      "sprinkle-binned");
}

}  // namespace

int main(int argc, char *argv[]) {
  return examples::sprinkle_main(argc, argv, {20, 2, add_source, remove_source, write_graph});
}
