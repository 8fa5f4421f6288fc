// libpmfoss4sim.so: a simulated OSS version 4 system (tests/support/pmf_oss4_sim.h and
// pmf_oss4_mixer_sim.h) for programs that are not tests (the example programs), loaded with
// LD_PRELOAD and set up by the environment:
//
//   PMF_OSS4SIM_AUDIO     the audio devices, in device number order, separated by ';', each
//                         "node:direction:name" with the direction "out", "in" or "inout"
//   PMF_OSS4SIM_INPUTS    the recording sources of every audio device, separated by ','
//                         (optional)
//   PMF_OSS4SIM_MIXER     the mixer, "node:name" (optional)
//   PMF_OSS4SIM_CONTROLS  the mixer's controls below its root, separated by ';', each
//                         "type:name" with the type "mono", "stereo", "onoff", "mute" or
//                         "enum", an enumeration followed by "=" and its values separated by
//                         ','; "none" for a mixer without controls; unset: a main volume, a
//                         PCM slider with a mute switch and a recording source enumeration
//
// "/dev/mixer" is the system's mixer device: it lists the audio devices and the mixer (the
// device information requests) and is a mixer with the same controls itself, as the OSS 4
// driver's default mixer is.
#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/pmf_oss4_mixer_sim.h"
#include "tests/support/pmf_oss4_sim.h"
#include "tests/support/pmf_oss4_sim_structs.h"

namespace {

using pmf::test::SimOss4Dsp;
using pmf::test::SimOss4Mixer;
using pmf::test::devsim::Attachment;
using Control = SimOss4Mixer::Control;

std::vector<std::string> split(const std::string &text, char separator, std::size_t max_parts) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (parts.size() + 1 < max_parts) {
    const std::size_t at = text.find(separator, from);
    if (at == std::string::npos)
      break;
    parts.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  parts.push_back(text.substr(from));
  return parts;
}

std::vector<std::string> list_of(const gchar *text, char separator) {
  std::vector<std::string> items;
  if (!text)
    return items;
  for (std::string &item : split(text, separator, std::string::npos))
    if (!item.empty())
      items.push_back(std::move(item));
  return items;
}

std::vector<SimOss4Dsp::Engine> audio_devices(const gchar *text) {
  std::vector<SimOss4Dsp::Engine> engines;
  for (const std::string &item : list_of(text, ';')) {
    const std::vector<std::string> parts = split(item, ':', 3);
    SimOss4Dsp::Engine engine;
    engine.devnode = parts[0];
    const std::string direction = parts.size() > 1 ? parts[1] : "inout";
    engine.caps = SimOss4Dsp::kCapFreeRate;
    if (direction != "in")
      engine.caps |= SimOss4Dsp::kCapOutput;
    if (direction != "out")
      engine.caps |= SimOss4Dsp::kCapInput;
    if (parts.size() > 2)
      engine.name = parts[2];
    engines.push_back(engine);
  }
  return engines;
}

Control control(int type, std::string name) {
  Control c;
  c.type = type;
  c.extname = std::move(name);
  return c;
}

std::vector<Control> controls(const gchar *text) {
  Control root = control(SimOss4Mixer::kRoot, "root");
  root.parent = -1;
  std::vector<Control> tree{root};
  if (!text) {
    Control vol = control(SimOss4Mixer::kStereoSlider, "vol");
    vol.flags = SimOss4Mixer::kMainVol;
    vol.value = 0x5050;
    Control pcm = control(SimOss4Mixer::kMonoSlider, "pcm");
    pcm.flags = SimOss4Mixer::kPcmVol;
    Control recsrc = control(SimOss4Mixer::kEnum, "rec.src");
    recsrc.names = {"mic", "line", "cd"};
    recsrc.maxvalue = 3;
    tree.insert(tree.end(), {vol, pcm, control(SimOss4Mixer::kOnOff, "pcm.mute"), recsrc});
    return tree;
  }
  static const struct {
    const char *name;
    int type;
  } kTypes[] = {{"mono", SimOss4Mixer::kMonoSlider},
                {"stereo", SimOss4Mixer::kStereoSlider},
                {"onoff", SimOss4Mixer::kOnOff},
                {"mute", SimOss4Mixer::kMute},
                {"enum", SimOss4Mixer::kEnum}};
  for (const std::string &item : list_of(text, ';')) {
    const std::vector<std::string> parts = split(item, ':', 2);
    if (parts.size() < 2)  // "none" too
      continue;
    for (const auto &type : kTypes) {
      if (parts[0] != type.name)
        continue;
      const std::vector<std::string> named = split(parts[1], '=', 2);
      Control c = control(type.type, named[0]);
      if (type.type == SimOss4Mixer::kEnum) {
        c.names = list_of(named.size() > 1 ? named[1].c_str() : nullptr, ',');
        c.maxvalue = int(c.names.size());
      }
      tree.push_back(c);
    }
  }
  return tree;
}

// "/dev/mixer": the system information of both simulators (the audio devices of the one, the
// mixers of the other), the audio devices' information from the audio side and everything
// else from the mixer.
class SystemMixer : public pmf::test::devsim::Device {
 public:
  SystemMixer(std::shared_ptr<SimOss4Dsp> audio, std::shared_ptr<SimOss4Mixer> mixer)
      : audio_(std::move(audio)), mixer_(std::move(mixer)) {}

  mode_t mode() const override { return S_IFCHR | 0660; }
  int open(int fd, int flags) override { return mixer_->open(fd, flags); }
  int ioctl(int fd, unsigned long request, void *arg) override {
    if (request == SimOss4Dsp::kSysInfo) {
      pmf::test::oss4::SysInfo audio = {};
      if (const int err = audio_->ioctl(fd, request, &audio); err < 0)
        return err;
      if (const int err = mixer_->ioctl(fd, request, arg); err < 0)
        return err;
      auto *info = static_cast<pmf::test::oss4::SysInfo *>(arg);
      info->numaudios = audio.numaudios;
      info->numaudioengines = audio.numaudios;
      return 0;
    }
    if (request == SimOss4Dsp::kAudioInfo)
      return audio_->ioctl(fd, request, arg);
    return mixer_->ioctl(fd, request, arg);
  }

 private:
  const std::shared_ptr<SimOss4Dsp> audio_;
  const std::shared_ptr<SimOss4Mixer> mixer_;
};

// The devices live as long as the process: their paths must answer until its very end.
std::vector<std::unique_ptr<Attachment>> *attached;

__attribute__((constructor)) void attach_simulated_devices() {
  const gchar *audio = g_getenv("PMF_OSS4SIM_AUDIO");
  const gchar *mixer = g_getenv("PMF_OSS4SIM_MIXER");
  if (!audio && !mixer)
    return;
  attached = new std::vector<std::unique_ptr<Attachment>>;

  SimOss4Dsp::Setup audio_setup;
  audio_setup.audios = audio_devices(audio);
  audio_setup.inputs = list_of(g_getenv("PMF_OSS4SIM_INPUTS"), ',');
  for (const SimOss4Dsp::Engine &engine : audio_setup.audios) {
    SimOss4Dsp::Setup setup = audio_setup;
    setup.engine = engine;
    attached->push_back(
        std::make_unique<Attachment>(engine.devnode, std::make_shared<SimOss4Dsp>(setup)));
  }

  SimOss4Mixer::Setup mixer_setup;
  mixer_setup.controls = controls(g_getenv("PMF_OSS4SIM_CONTROLS"));
  if (mixer) {
    const std::vector<std::string> parts = split(mixer, ':', 2);
    SimOss4Mixer::Listed listed;
    listed.devnode = parts[0];
    listed.name = parts.size() > 1 ? parts[1] : "Simulated OSS4 mixer";
    mixer_setup.name = listed.name;
    mixer_setup.mixers = {listed};
    attached->push_back(
        std::make_unique<Attachment>(listed.devnode, std::make_shared<SimOss4Mixer>(mixer_setup)));
  }
  attached->push_back(std::make_unique<Attachment>(
      "/dev/mixer", std::make_shared<SystemMixer>(std::make_shared<SimOss4Dsp>(audio_setup),
                                                  std::make_shared<SimOss4Mixer>(mixer_setup))));
}

}  // namespace
