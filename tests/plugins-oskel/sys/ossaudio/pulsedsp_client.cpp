// A program for the tests of the classic OSS elements on libpulsedsp's /dev/dsp and
// /dev/mixer, which exist only in a program that preloads it:
//   pulsedsp_client ossmixer   brings an ossmixer to READY, prints "TRACK LABEL CHANNELS" for
//                              each track, sets the first stereo track to 40 and prints
//                              "VOLUME LEFT RIGHT" as read back;
//   pulsedsp_client oss4sink   brings an oss4sink on /dev/dsp to READY and prints
//                              "ERROR CODE MESSAGE" for the error it posted, or "READY".
#include <pmf/interfaces/mixer.h>
#include <pmf/pmf.h>

#include <cstdio>
#include <cstring>

namespace {

int run_mixer() {
  PmfElement *mixer = pmf_element_factory_make("ossmixer", nullptr);
  if (!mixer)
    return 2;
  pmf_object_ref_sink(mixer);
  if (pmf_element_set_state(mixer, PMF_STATE_READY) != PMF_STATE_CHANGE_SUCCESS) {
    printf("READY failed\n");
    pmf_object_unref(mixer);
    return 1;
  }
  PmfMixerTrack *stereo = nullptr;
  for (const GList *l = pmf_mixer_list_tracks(PMF_MIXER(mixer)); l; l = l->next) {
    auto *track = PMF_MIXER_TRACK(l->data);
    printf("TRACK %s %d\n", track->label, track->num_channels);
    if (!stereo && track->num_channels == 2)
      stereo = track;
  }
  if (stereo) {
    gint volumes[2] = {40, 40};
    pmf_mixer_set_volume(PMF_MIXER(mixer), stereo, volumes);
    gint read[2] = {-1, -1};
    pmf_mixer_get_volume(PMF_MIXER(mixer), stereo, read);
    printf("VOLUME %d %d\n", read[0], read[1]);
  }
  pmf_element_set_state(mixer, PMF_STATE_NULL);
  pmf_object_unref(mixer);
  return 0;
}

int run_oss4sink() {
  PmfElement *pipeline = pmf_pipeline_new(nullptr);
  PmfElement *sink = pmf_element_factory_make("oss4sink", nullptr);
  if (!sink)
    return 2;
  g_object_set(sink, "device", "/dev/dsp", NULL);
  pmf_bin_add(PMF_BIN(pipeline), sink);
  if (pmf_element_set_state(pipeline, PMF_STATE_READY) != PMF_STATE_CHANGE_FAILURE) {
    printf("READY\n");
  } else {
    PmfBus *bus = pmf_element_get_bus(pipeline);
    if (PmfMessage *message = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR)) {
      GError *error = nullptr;
      pmf_message_parse_error(message, &error, nullptr);
      printf("ERROR %d %s\n", error->code, error->message);
      g_error_free(error);
      pmf_message_unref(message);
    }
    pmf_object_unref(bus);
  }
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_object_unref(pipeline);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  if (argc == 2 && strcmp(argv[1], "ossmixer") == 0)
    return run_mixer();
  if (argc == 2 && strcmp(argv[1], "oss4sink") == 0)
    return run_oss4sink();
  fprintf(stderr, "usage: %s ossmixer|oss4sink\n", argv[0]);
  return 2;
}
