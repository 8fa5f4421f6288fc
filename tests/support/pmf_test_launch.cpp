// Pipelines from launch descriptions.

#include "tests/support/pmf_test_launch.h"

#include <gtest/gtest.h>

#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_chain.h"

namespace pmf::test {

// Builds a pipeline from a text description and drives it through preroll, seeks and playback to
// the end. The constructor takes the references to the pipeline, its sink and its bus that the
// other methods work on, and the destructor stops the pipeline. The outcome of playback is read
// from the bus, so an end or error message that a test has already popped is not seen again by
// play_to_end.
LaunchPipeline::LaunchPipeline(const std::string &description) {
  GError *error = nullptr;
  PmfElement *pipeline = pmf_parse_launch(description.c_str(), &error);
  GErrorPtr owned_error(error);
  if (!pipeline) {
    ADD_FAILURE() << description << ": " << (error ? error->message : "no pipeline");
    // An empty pipeline stands in after a failed parse, so the steps below still have an object to
    // work on; it holds no element named "sink".
    pipeline = pmf_pipeline_new(nullptr);
  }
  // Sinking turns a floating reference into an owned one, which kAdopt then takes over without
  // adding another.
  pipeline_ = ObjectRef<PmfElement>(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pipeline)));
  sink_ = ObjectRef<PmfElement>(kAdopt, pmf_bin_get_by_name(PMF_BIN(pipeline), "sink"));
  bus_ = ObjectRef<PmfBus>(kAdopt, pmf_element_get_bus(pipeline));
}

LaunchPipeline::~LaunchPipeline() {
  pmf_element_set_state(pipeline(), PMF_STATE_NULL);
}

PmfElement *LaunchPipeline::element(const char *name) const {
  ObjectRef<PmfElement> element(kAdopt, pmf_bin_get_by_name(PMF_BIN(pipeline()), name));
  // The local reference ends on return, so the pointer is good only while the element stays in the
  // pipeline.
  return element.get();  // the pipeline keeps it
}

bool LaunchPipeline::preroll() {
  // The state change may complete asynchronously, so every result but failure leads to the wait; a
  // timeout there gives false.
  return pmf_element_set_state(pipeline(), PMF_STATE_PAUSED) != PMF_STATE_CHANGE_FAILURE &&
         pmf_element_get_state(pipeline(), nullptr, nullptr, bound(10 * PMF_SECOND)) ==
             PMF_STATE_CHANGE_SUCCESS;
}

bool LaunchPipeline::seek(PmfClockTime start, PmfClockTime stop) {
  return pmf_element_send_event(
      pipeline(),
      pmf_event_new_seek(1.0, PMF_FORMAT_TIME, PMF_SEEK_FLAG_FLUSH, PMF_SEEK_TYPE_SET,
                         static_cast<gint64>(start), PMF_SEEK_TYPE_SET, static_cast<gint64>(stop)));
}

std::string LaunchPipeline::play_to_end() {
  if (pmf_element_set_state(pipeline(), PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE)
    return "the pipeline does not play";
  MessageRef message = pop_message(
      bus(), static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR), 20 * PMF_SECOND);
  if (!message)
    return "no end of stream";
  if (PMF_MESSAGE_TYPE(message.get()) == PMF_MESSAGE_EOS)
    return "";
  GError *error = nullptr;
  gchar *debug = nullptr;
  pmf_message_parse_error(message.get(), &error, &debug);
  GErrorPtr owned_error(error);
  GCharPtr owned_debug(debug);
  // With no debug text the parentheses stay empty, as in "not found ()".
  return std::string(error->message) + " (" + (debug ? debug : "") + ")";
}

}  // namespace pmf::test
