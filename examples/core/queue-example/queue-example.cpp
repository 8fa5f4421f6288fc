// queue-example: an MP3 file decoded in one thread and played to ALSA from another, the queue
// between them starting the second.

#include "examples/core/common/event_loop.h"

#include <pmf/pmf.h>

#include <cstdlib>

// Chains a file source, an MP3 decoder, a queue and an ALSA sink in one pipeline and plays the
// named file. Each element is asserted as soon as it is made, so the adding and linking below work
// on real elements. main then blocks in the shared event loop and, once that returns, stops the
// pipeline before releasing it.
int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  if (argc != 2) {
    g_print("usage: %s <filename>\n", argv[0]);
    exit(-1);
  }

  PmfElement *pipeline = pmf_pipeline_new("pipeline");
  g_assert(pipeline != NULL);
  PmfElement *filesrc = pmf_element_factory_make("filesrc", "disk_source");
  g_assert(filesrc != NULL);
  g_object_set(G_OBJECT(filesrc), "location", argv[1], NULL);
  PmfElement *decode = pmf_element_factory_make("mad", "decode");
  g_assert(decode != NULL);
  PmfElement *queue = pmf_element_factory_make("queue", "queue");
  g_assert(queue != NULL);
  PmfElement *audiosink = pmf_element_factory_make("alsasink", "play_audio");
  g_assert(audiosink != NULL);

  pmf_bin_add_many(PMF_BIN(pipeline), filesrc, decode, queue, audiosink, NULL);
  // The argument order is the path of the data, with the queue placed after the decoder.
  pmf_element_link_many(filesrc, decode, queue, audiosink, NULL);

  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  examples::event_loop(pipeline);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(PMF_OBJECT(pipeline));
  exit(0);
}
