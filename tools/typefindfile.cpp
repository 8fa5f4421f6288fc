// pmf-typefind: one file through "filesrc ! typefind ! fakesink", brought to PAUSED, which
// the type finder reaches once it has told the type of the stream, or fails when it cannot.

#include "tools/typefindfile.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

namespace pmf::tools {

namespace {

// "have-type" of the type finder, in the streaming thread, before the pipeline reaches
// PAUSED: keeps a copy of the caps for the thread waiting for that.
void have_type(PmfElement *, guint, PmfCaps *caps, gpointer data) noexcept {
  static_cast<CapsRef *>(data)->reset(pmf_caps_copy(caps));
}

// The error posted on |pipeline|'s bus, if there is one already.
std::string posted_error(PmfElement *pipeline) {
  ObjectRef<PmfBus> bus(kAdopt, pmf_element_get_bus(pipeline));
  MiniObjectRef<PmfMessage> message(kAdopt, pmf_bus_poll(bus.get(), PMF_MESSAGE_ERROR, 0));
  if (!message)
    return "unknown error";
  GError *error = nullptr;
  pmf_message_parse_error(message.get(), &error, nullptr);
  GErrorPtr owned(error);
  return error ? error->message : "unknown error";
}

// A new element of |factory| named |name| added to |bin|, or NULL when there is no such
// element.
PmfElement *add_element(PmfElement *bin, const gchar *factory, const gchar *name) {
  PmfElement *element = pmf_element_factory_make(factory, name);
  if (element)
    pmf_bin_add(PMF_BIN(bin), element);
  return element;
}

}  // namespace

void typefind_file(const gchar *filename) {
  // Declared first: the streaming thread may write it until the pipeline is stopped.
  CapsRef found;
  ObjectRef<PmfElement> pipeline(kAdopt,
                                 PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new("pipeline"))));
  PmfElement *source = add_element(pipeline.get(), "filesrc", "source");
  PmfElement *typefind = add_element(pipeline.get(), "typefind", "typefind");
  PmfElement *sink = add_element(pipeline.get(), "fakesink", "fakesink");
  if (!source || !typefind || !sink || !pmf_element_link_many(source, typefind, sink, nullptr)) {
    g_printerr("%s - FAILED: %s\n", filename,
               "the elements filesrc, typefind and fakesink are not all available");
    return;
  }
  g_signal_connect(typefind, "have-type", G_CALLBACK(have_type), &found);
  g_object_set(source, "location", filename, nullptr);
  PMF_DEBUG("Starting typefinding for %s", filename);

  pmf_element_set_state(pipeline.get(), PMF_STATE_PAUSED);
  switch (pmf_element_get_state(pipeline.get(), nullptr, nullptr, PMF_CLOCK_TIME_NONE)) {
    case PMF_STATE_CHANGE_SUCCESS:
      if (found) {
        GCharPtr text(pmf_caps_to_string(found.get()));
        g_print("%s - %s\n", filename, text.get());
      } else {
        g_print("%s - No type found\n", filename);
      }
      break;
    case PMF_STATE_CHANGE_FAILURE:
      g_printerr("%s - FAILED: %s\n", filename, posted_error(pipeline.get()).c_str());
      break;
    default:
      // An unbounded wait on these elements ends in success or failure.
      g_error("Unexpected result of the state change to PAUSED for %s", filename);
  }
  pmf_element_set_state(pipeline.get(), PMF_STATE_NULL);
}

}  // namespace pmf::tools
