// pitch-sweep: a test tone through "pitch" into the audio sink named on the command line,
// while the controller sweeps the pitch between 1.5 and 0.5 once a second.

#include <pmf/controller/pmfcontroller.h>
#include <pmf/controller/pmfinterpolationcontrolsource.h>
#include <pmf/pmf.h>

// Builds a linear chain from a table of factories, attaches a linearly interpolated controller to
// the pitch element, and blocks in the main loop while it plays. Elements are added to the
// pipeline as they are made, so releasing the pipeline on an error path releases those already
// added. The control points are set before playback starts, so the sweep is defined from time
// zero.
int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  pmf_controller_init(&argc, &argv);
  // Checked after both init calls, since they take argc and argv by address and can remove the
  // options they handle.
  if (argc != 2) {
    g_printerr("Usage: %s <audiosink>\n", argv[0]);
    return 1;
  }

  PmfElement *pipeline = pmf_pipeline_new("audio-player");
  struct {
    const char *factory;
    const char *name;
  } const parts[] = {
      {"audiotestsrc", "audiotestsrc"},
      {"audioconvert", "audioconvert1"},
      {"pitch", "pitch"},
      {"audioconvert", "audioconvert2"},
      {argv[1], "sink"},
  };
  PmfElement *elements[G_N_ELEMENTS(parts)];
  for (gsize i = 0; i < G_N_ELEMENTS(parts); ++i) {
    elements[i] = pmf_element_factory_make(parts[i].factory, parts[i].name);
    if (!elements[i]) {
      g_printerr("element could not be created: %s\n", parts[i].factory);
      pmf_object_unref(pipeline);
      return 1;
    }
    pmf_bin_add(PMF_BIN(pipeline), elements[i]);
    if (i > 0 && !pmf_element_link(elements[i - 1], elements[i])) {
      g_printerr("could not link %s to %s\n", parts[i - 1].name, parts[i].name);
      pmf_object_unref(pipeline);
      return 1;
    }
  }
  PmfElement *pitch = elements[2];

  PmfController *ctrl = pmf_controller_new(G_OBJECT(pitch), "pitch", NULL);
  if (!ctrl) {
    g_print("can't control pitch element\n");
    pmf_object_unref(pipeline);
    return -1;
  }
  PmfInterpolationControlSource *csource = pmf_interpolation_control_source_new();
  pmf_controller_set_control_source(ctrl, "pitch", PMF_CONTROL_SOURCE(csource));
  pmf_interpolation_control_source_set_interpolation_mode(csource, PMF_INTERPOLATE_LINEAR);

  GValue val = G_VALUE_INIT;
  g_value_init(&val, G_TYPE_FLOAT);
  // Points alternate at whole seconds from 0 to 99: even seconds hold 1.5, odd ones 0.5. Linear
  // interpolation fills the gaps, so at 2.5 s the pitch is halfway between them, 1.0.
  for (int i = 0; i < 100; ++i) {
    g_value_set_float(&val, i % 2 == 0 ? 1.5f : 0.5f);
    pmf_interpolation_control_source_set(csource, i * PMF_SECOND, &val);
  }
  g_value_unset(&val);

  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  g_print("Running\n");
  g_main_loop_run(loop);

  g_print("Returned, stopping playback\n");
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  g_print("Deleting pipeline\n");
  g_object_unref(csource);
  g_object_unref(ctrl);
  pmf_object_unref(pipeline);
  g_main_loop_unref(loop);
  return 0;
}
