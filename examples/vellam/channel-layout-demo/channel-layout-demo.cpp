// channel-layout-demo: the audio library adding channel positions to raw-audio caps.

#include <pmf/audio/multichannel.h>
#include <pmf/pmf.h>

int main(int argc, char *argv[]) {
  pmf_init(&argc, &argv);
  // Registered first, so that the positions print by name.
  g_type_class_ref(pmf_audio_channel_position_get_type());

  PmfCaps *caps = pmf_caps_new_simple("audio/x-raw-int", "channels", G_TYPE_INT, 2, NULL);
  gchar *text = pmf_caps_to_string(caps);
  g_print("Test caps #1: %s\n", text);
  g_free(text);

  const PmfAudioChannelPosition positions[] = {PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
                                               PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT};
  pmf_audio_set_channel_positions(pmf_caps_get_structure(caps, 0), positions);
  text = pmf_caps_to_string(caps);
  g_print("Test caps #2: %s\n", text);
  g_free(text);

  pmf_caps_unref(caps);
  return 0;
}
