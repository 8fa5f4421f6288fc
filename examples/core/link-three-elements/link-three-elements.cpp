// link-three-elements: a source, a filter and a sink added to a pipeline and linked in a row.
// A link that fails is reported and ends the program with a failure status.

#include <pmf/pmf.h>

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);

  PmfElement *pipeline = pmf_pipeline_new("my-pipeline");
  PmfElement *source = pmf_element_factory_make("fakesrc", "source");
  PmfElement *filter = pmf_element_factory_make("identity", "filter");
  PmfElement *sink = pmf_element_factory_make("fakesink", "sink");

  pmf_bin_add_many(PMF_BIN(pipeline), source, filter, sink, NULL);
  int status = 0;
  if (!pmf_element_link_many(source, filter, sink, NULL)) {
    g_warning("Failed to link elements!");
    status = 1;
  }

  pmf_object_unref(pipeline);
  return status;
}
