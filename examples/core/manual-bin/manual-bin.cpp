// manual-bin: a bin made by hand, two elements put in it and linked, the bin put in a
// pipeline.

#include <pmf/pmf.h>

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);

  PmfElement *pipeline = pmf_pipeline_new("my_pipeline");
  PmfElement *bin = pmf_bin_new("my_bin");
  PmfElement *source = pmf_element_factory_make("fakesrc", "source");
  PmfElement *sink = pmf_element_factory_make("fakesink", "sink");

  pmf_bin_add_many(PMF_BIN(bin), source, sink, NULL);
  pmf_bin_add(PMF_BIN(pipeline), bin);
  pmf_element_link(source, sink);

  pmf_object_unref(pipeline);
  return 0;
}
