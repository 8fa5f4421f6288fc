// fullscreen-surface-demo: the test pattern full screen for 20 seconds, drawn by "dfbvideosink"
// on the application's flipping primary surface.

#include <pmf/pmf.h>

#include <directfb.h>

#include <cstdlib>

#include "examples/teskor/common/dfb-check.h"

namespace {

// Creates the primary surface itself and hands it to the video sink, so the pipeline draws where
// the application decides. main sets up DirectFB, then the pipeline, then a main loop that a 20
// second timer ends through get_me_out. The DirectFB objects and the loop are globals, and
// teardown runs in the reverse direction: pipeline first, surface and DirectFB last.
constexpr const char *kProgram = "fullscreen-surface-demo";
// A macro, so that __LINE__ is the line of the failing call and not one inside dfb_check.
#define DFBCHECK(call, text) dfb_check((call), kProgram, __LINE__, (text))

IDirectFB *dfb = nullptr;
IDirectFBSurface *primary = nullptr;
GMainLoop *loop = nullptr;

gboolean get_me_out(gpointer) {
  g_main_loop_quit(loop);
  return FALSE;
}

// The element made by |factory|; without it the program ends before anything runs.
PmfElement *make_or_exit(const char *factory) {
  PmfElement *element = pmf_element_factory_make(factory, nullptr);
  if (!element) {
    g_printerr("Could not create the element \"%s\"\n", factory);
    std::exit(EXIT_FAILURE);
  }
  return element;
}

}  // namespace

int main(int argc, char *argv[]) {
  DFBCHECK(DirectFBInit(&argc, &argv), "DirectFBInit (&argc, &argv)");
  pmf_init(&argc, &argv);
  DFBCHECK(DirectFBCreate(&dfb), "DirectFBCreate (&dfb)");
  DFBCHECK(dfb->SetCooperativeLevel(dfb, DFSCL_FULLSCREEN),
           "dfb->SetCooperativeLevel (dfb, DFSCL_FULLSCREEN)");
  DFBSurfaceDescription dsc{};
  // Tells DirectFB that caps is the one field filled in; the size and format are left to it.
  dsc.flags = DSDESC_CAPS;
  dsc.caps = DFBSurfaceCapabilities(DSCAPS_PRIMARY | DSCAPS_FLIPPING);
  DFBCHECK(dfb->CreateSurface(dfb, &dsc, &primary), "dfb->CreateSurface (dfb, &dsc, &primary)");

  PmfElement *pipeline = pmf_pipeline_new(nullptr);
  if (!pipeline) {
    g_printerr("Could not create the pipeline\n");
    return EXIT_FAILURE;
  }
  PmfElement *src = make_or_exit("videotestsrc");
  PmfElement *sink = make_or_exit("dfbvideosink");
  g_object_set(sink, "surface", primary, nullptr);
  pmf_bin_add_many(PMF_BIN(pipeline), src, sink, nullptr);
  if (!pmf_element_link(src, sink)) {
    g_printerr("Couldn't link videotestsrc and dfbvideosink\n");
    return EXIT_FAILURE;
  }
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);

  loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(20000, get_me_out, nullptr);
  g_main_loop_run(loop);

  // The sink draws on primary, so the pipeline must have stopped before the surface is released.
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  g_main_loop_unref(loop);
  primary->Release(primary);
  dfb->Release(dfb);
  return 0;
}
