// launch-mp3-decode: an MP3 file played to the OSS device through a pipeline built from a
// launch description. The decoder's 32-bit samples are converted to what the device takes:
// OSS devices play 8 or 16 bits.

#include "examples/core/common/event_loop.h"

#include <pmf/pmf.h>

#include <cstdlib>

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  if (argc != 2) {
    g_print("usage: %s <mp3 file>\n", argv[0]);
    exit(-1);
  }

  GError *error = nullptr;
  PmfElement *pipeline =
      pmf_parse_launch("filesrc name=my_filesrc ! mad ! audioconvert ! osssink", &error);
  if (!pipeline) {
    g_printerr("Parse error: %s", error->message);
    exit(-1);
  }
  if (error)
    g_error_free(error);

  PmfElement *filesrc = pmf_bin_get_by_name(PMF_BIN(pipeline), "my_filesrc");
  g_object_set(filesrc, "location", argv[1], NULL);
  pmf_object_unref(filesrc);

  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  examples::event_loop(pipeline);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  exit(0);
}
