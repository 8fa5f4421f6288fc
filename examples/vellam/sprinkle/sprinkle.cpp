// sprinkle: test tones added to a playing mixer one every 100 ms and removed again three ticks
// later, ten in all.

#include "examples/vellam/sprinkle/sprinkle_common.h"

namespace {

using examples::adder;
using examples::pipeline;

struct SourceInfo {
  PmfElement *element;
  PmfPad *srcpad;
  PmfPad *sinkpad;
  gdouble freq;
};

gpointer add_source(guint number) {
  SourceInfo *info = g_new0(SourceInfo, 1);
  info->freq = 200.0 + 100.0 * number;
  info->element = pmf_element_factory_make("audiotestsrc", nullptr);
  g_object_set(info->element, "freq", info->freq, NULL);
  // Left alone by the pipeline until linked: a pipeline still on its way to PLAYING would
  // otherwise start the source before it has anywhere to push to.
  pmf_element_set_locked_state(info->element, TRUE);
  pmf_bin_add(PMF_BIN(pipeline), info->element);
  info->srcpad = pmf_element_get_static_pad(info->element, "src");
  info->sinkpad = pmf_element_get_request_pad(adder, "sink%d");
  pmf_pad_link(info->srcpad, info->sinkpad);
  pmf_element_set_locked_state(info->element, FALSE);
  pmf_element_set_state(info->element, PMF_STATE_PLAYING);
  g_print("added freq %f\n", info->freq);
  return info;
}

void remove_source(gpointer data) {
  SourceInfo *info = static_cast<SourceInfo *>(data);
  g_print("remove freq %f\n", info->freq);
  pmf_element_set_locked_state(info->element, TRUE);
  pmf_element_set_state(info->element, PMF_STATE_NULL);
  pmf_pad_unlink(info->srcpad, info->sinkpad);
  pmf_object_unref(info->srcpad);
  pmf_bin_remove(PMF_BIN(pipeline), info->element);
  pmf_element_release_request_pad(adder, info->sinkpad);
  pmf_object_unref(info->sinkpad);
  g_free(info);
}

}  // namespace

int main(int argc, char *argv[]) {
  return examples::sprinkle_main(argc, argv, {10, 1, add_source, remove_source, nullptr});
}
