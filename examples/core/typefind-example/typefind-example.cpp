// typefind-example: the type of a file's stream, found by "typefind", printed as a small XML
// document.

#include "examples/core/common/event_loop.h"

#include <pmf/pmf.h>

#include <cstdlib>

namespace {

// Reports what kind of data a file holds without decoding it. main links a file source, typefind
// and a fake sink, and connects type_found before it starts the pipeline, so the signal cannot be
// missed. type_found turns the caps into text and prints them with markup escaping, which keeps
// ampersands and angle brackets from breaking the XML. main waits in the shared event loop, then
// stops and releases the pipeline.
void type_found(PmfElement *, guint, PmfCaps *caps, gpointer) {
  gchar *caps_text = pmf_caps_to_string(caps);
  gchar *document = g_markup_printf_escaped(
      "<?xml version=\"1.0\"?>\n<Capabilities>\n <Caps1>%s</Caps1>\n</Capabilities>", caps_text);
  g_print("%s\n", document);
  g_free(document);
  g_free(caps_text);
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  if (argc != 2) {
    g_print("usage: %s <filename>\n", argv[0]);
    exit(-1);
  }

  PmfElement *pipeline = pmf_pipeline_new("pipeline");
  g_assert(pipeline != NULL);
  PmfElement *filesrc = pmf_element_factory_make("filesrc", "file_source");
  g_assert(filesrc != NULL);
  g_object_set(G_OBJECT(filesrc), "location", argv[1], NULL);
  PmfElement *typefind = pmf_element_factory_make("typefind", "typefind");
  g_assert(typefind != NULL);
  // Discards the data, but gives typefind a peer to push it to.
  PmfElement *sink = pmf_element_factory_make("fakesink", "sink");
  g_assert(sink != NULL);

  pmf_bin_add(PMF_BIN(pipeline), filesrc);
  pmf_bin_add(PMF_BIN(pipeline), typefind);
  pmf_bin_add(PMF_BIN(pipeline), sink);
  g_signal_connect(typefind, "have-type", G_CALLBACK(type_found), nullptr);
  pmf_element_link_many(filesrc, typefind, sink, NULL);

  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  examples::event_loop(pipeline);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(PMF_OBJECT(pipeline));
  exit(0);
}
