// The controls of an ALSA mixer device as mixer tracks: a volume track per playback or capture
// volume (with its switch as mute or record), a switch track per control with switches only,
// and an options track per enumerated control.
#pragma once

#include <alsa/asoundlib.h>
#include <pmf/interfaces/mixer.h>
#include <pmf/pmf.h>

#include <map>
#include <vector>

namespace pmf::alsa {

class Mixer {
 public:
  // Opens the mixer of |device| and reads its controls; NULL (with a resource error posted on
  // |element|) when it cannot be opened.
  static Mixer *open(PmfElement *element, const char *device);
  ~Mixer();
  Mixer(const Mixer &) = delete;
  Mixer &operator=(const Mixer &) = delete;

  const GList *tracks() const { return tracks_; }
  void set_volume(PmfMixerTrack *track, const gint *volumes);
  void get_volume(PmfMixerTrack *track, gint *volumes);
  void set_mute(PmfMixerTrack *track, bool mute);
  void set_record(PmfMixerTrack *track, bool record);
  void set_option(PmfMixerOptions *options, const gchar *value);
  const gchar *get_option(PmfMixerOptions *options);

 private:
  // What a volume or switch track acts on.
  struct Binding {
    snd_mixer_elem_t *element;
    bool capture;
    std::vector<snd_mixer_selem_channel_id_t> channels;  // one per channel of the track
  };

  Mixer() = default;
  void add_tracks();
  void add_track(snd_mixer_elem_t *element, bool capture, gint track_num);
  // Reads the switch state of |track| into its flags.
  void update_flags(PmfMixerTrack *track, const Binding &binding);

  snd_mixer_t *handle_ = nullptr;
  GList *tracks_ = nullptr;  // owned references, in control order
  std::map<PmfMixerTrack *, Binding> bindings_;
};

}  // namespace pmf::alsa
