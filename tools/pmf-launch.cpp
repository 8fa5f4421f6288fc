// pmf-launch-0.10: builds a pipeline from the description on its command line and runs it
// until the end of the stream, an error or an interrupt.
//
//   pmf-launch-0.10 [OPTION...] PIPELINE-DESCRIPTION
//
// Exit status: 0 after the end of the stream or an interrupt, 1 when the description does not
// make a pipeline or the pipeline reports an error.

#include "tools/launch.h"
#include "tools/toolstart.h"

#include <pmf/cxx/ref.h>

namespace {

// The pipeline described by |description| (transfer full), or NULL when it makes none.
PmfElement *build_pipeline(char **description) {
  GError *error = nullptr;
  PmfElement *element = pmf_parse_launchv(const_cast<const gchar **>(description), &error);
  if (element)
    pmf_object_ref_sink(element);
  if (error) {
    g_printerr("ERROR: pipeline could not be constructed: %s.\n", error->message);
    g_error_free(error);
    if (element)
      pmf_object_unref(element);
    return nullptr;
  }
  if (!element) {
    g_printerr("ERROR: pipeline could not be constructed: no element.\n");
    return nullptr;
  }
  if (PMF_IS_PIPELINE(element))
    return element;
  // A single element, or a bin: it runs in a pipeline of its own.
  auto *pipeline = PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new(nullptr)));
  pmf_bin_add(PMF_BIN(pipeline), element);
  pmf_object_unref(element);
  return pipeline;
}

}  // namespace

int main(int argc, char *argv[]) {
  gboolean verbose = FALSE, messages = FALSE, tags = FALSE, quiet = FALSE;
  gboolean eos_on_shutdown = FALSE, no_fault = FALSE, version = FALSE;
  const GOptionEntry entries[] = {
      {"tags", 't', 0, G_OPTION_ARG_NONE, &tags, "Output tags (also known as metadata)", nullptr},
      {"verbose", 'v', 0, G_OPTION_ARG_NONE, &verbose,
       "Output status information and property notifications", nullptr},
      {"quiet", 'q', 0, G_OPTION_ARG_NONE, &quiet, "Do not print any progress information",
       nullptr},
      {"messages", 'm', 0, G_OPTION_ARG_NONE, &messages, "Output messages", nullptr},
      {"no-fault", 'f', 0, G_OPTION_ARG_NONE, &no_fault, "Do not install a fault handler", nullptr},
      {"eos-on-shutdown", 'e', 0, G_OPTION_ARG_NONE, &eos_on_shutdown,
       "Force EOS on sources before shutting the pipeline down", nullptr},
      {"version", 'V', 0, G_OPTION_ARG_NONE, &version, "Print version information and exit",
       nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
  if (!pmf::tools::start_tool("pmf-launch", "PIPELINE-DESCRIPTION", entries, &argc, &argv))
    return 1;
  if (version) {
    pmf::tools::print_version();
    return 0;
  }
  if (!no_fault)
    pmf::tools::install_fault_handler();

  pmf::ObjectRef<PmfElement> pipeline(pmf::kAdopt, build_pipeline(argv + 1));
  if (!pipeline)
    return 1;
  if (verbose)
    g_signal_connect(pipeline.get(), "deep-notify", G_CALLBACK(pmf_object_default_deep_notify),
                     nullptr);

  const pmf::tools::LaunchSettings settings{.messages = messages != FALSE,
                                            .tags = tags != FALSE,
                                            .quiet = quiet != FALSE,
                                            .eos_on_shutdown = eos_on_shutdown != FALSE};
  const int status = pmf::tools::run_pipeline(pipeline.get(), settings);
  pmf::tools::print_progress(settings, "Freeing pipeline ...\n");
  return status;
}
