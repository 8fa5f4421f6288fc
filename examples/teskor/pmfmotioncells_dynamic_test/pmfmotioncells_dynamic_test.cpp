// pmfmotioncells_dynamic_test: motion cells on live or test video, its properties listed, then
// changed one at a time from standard input while the video plays.
//
//   pmfmotioncells_dynamic_test               the camera (v4l2src)
//   pmfmotioncells_dynamic_test test          the test pattern (videotestsrc)
//   pmfmotioncells_dynamic_test rtsp URL      a network camera (rtspsrc)

#include "motioncells_commands.h"
#include "pmf_element_print_properties.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

void print_usage(const char *program) {
  g_printerr("Usage: %s test or rtsp <rtsp url of the camera>\n", program);
}

}  // namespace

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  // Shown on every start, not just after wrong arguments. It goes to standard error and so stays
  // out of the property table on standard output.
  print_usage(argv[0]);

  PmfElement *pipeline = pmf_pipeline_new("moitoncells-pipeline");
  PmfElement *source = nullptr;
  // The count is tested first, so argv[1] is read only when it exists. The result also decides
  // below whether a decodebin is made and linked.
  const bool rtsp = argc == 3 && strcmp(argv[1], "rtsp") == 0;
  if (argc == 1) {
    source = pmf_element_factory_make("v4l2src", "v4l2");
  } else if (argc == 2 && strcmp(argv[1], "test") == 0) {
    source = pmf_element_factory_make("videotestsrc", "vidsrc");
    if (source)
      g_object_set(source, "pattern", 18, NULL);
  } else if (rtsp) {
    source = pmf_element_factory_make("rtspsrc", "rtspsrc0");
    if (source)
      g_object_set(source, "location", argv[2], "latency", 1000, NULL);
  } else {
    // Only the pipeline exists at this point, so it is the only thing to release.
    print_usage(argv[0]);
    pmf_object_unref(pipeline);
    return -1;
  }

  PmfElement *videorate = pmf_element_factory_make("videorate", "videor");
  PmfElement *videoscale = pmf_element_factory_make("videoscale", "videos");
  PmfElement *capsfilter = pmf_element_factory_make("capsfilter", "capsf");
  // Null is the normal result for the other sources. That is why decodebin stays out of the made
  // array, where a null means failure, and is tested separately.
  PmfElement *decodebin = rtsp ? pmf_element_factory_make("decodebin", "decode") : nullptr;
  PmfElement *colorspace0 = pmf_element_factory_make("ffmpegcolorspace", "colorspace0");
  PmfElement *mcells = pmf_element_factory_make("motioncells", "mcells");
  PmfElement *colorspace1 = pmf_element_factory_make("ffmpegcolorspace", "colorspace1");
  PmfElement *sink = pmf_element_factory_make("xvimagesink", "xv-image-sink");
  PmfElement *made[] = {source,      videorate, videoscale,  capsfilter,
                        colorspace0, mcells,    colorspace1, sink};
  const bool all_made = pipeline && std::all_of(std::begin(made), std::end(made),
                                                [](PmfElement *e) { return e != nullptr; });
  if (!all_made || (rtsp && !decodebin)) {
    if (all_made)
      g_printerr("Decodebin could not be created. Exiting.\n");
    else
      g_printerr("One element could not be created. Exiting.\n");
    // Nothing has been added to the pipeline yet, so every element that was made has to be
    // released by itself, and the pipeline after them.
    for (PmfElement *element : made) {
      if (element)
        pmf_object_unref(element);
    }
    if (decodebin)
      pmf_object_unref(decodebin);
    if (pipeline)
      pmf_object_unref(pipeline);
    return -1;
  }

  PmfCaps *caps = pmf_caps_from_string("video/x-raw-yuv,width=320,height=240,framerate=10/1");
  g_object_set(capsfilter, "caps", caps, NULL);
  // Drops the reference held by main, which has no further use for the caps once the property is
  // set.
  pmf_caps_unref(caps);

  pmf_bin_add_many(PMF_BIN(pipeline), source, videorate, videoscale, capsfilter, colorspace0,
                   mcells, colorspace1, sink, NULL);
  if (rtsp) {
    pmf_bin_add(PMF_BIN(pipeline), decodebin);
    pmf_element_link_many(source, videorate, videoscale, capsfilter, decodebin, colorspace0, mcells,
                          colorspace1, sink, NULL);
  } else {
    pmf_element_link_many(source, videorate, videoscale, capsfilter, colorspace0, mcells,
                          colorspace1, sink, NULL);
  }

  g_print("Now playing\n");
  // Playing is requested before the table is printed, so the values are read from an element that
  // is already being started.
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  g_print("Running...\n");
  g_print("You can use these properties : \n");
  pmf_element_print_properties(mcells);
  g_print("change property here: example  some_property property_value \n");
  g_print("Quit with 'q' \n");

  // Blocks the main thread until "q" or the end of input, while the pipeline goes on playing. Its
  // return is what starts the shutdown.
  read_commands(stdin, mcells);

  // The pipeline is brought down to the NULL state before its last reference here is dropped.
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  return 0;
}
