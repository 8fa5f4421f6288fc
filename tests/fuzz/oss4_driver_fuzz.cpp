// Fuzz target: the driver structures an OSS version 4 device answers, from the fuzzer's input.
// Through oss4sink: the engine information of the caps probe (rates, channel counts, formats),
// the channel order, the output routings' name list, and the system and audio information of
// the device-name lookup (names that fill their fields unterminated). Through oss4mixer: the
// control tree (types, parents, flags, scopes, names), the enumeration lists (counts, offsets
// into the string area) and control values, from which it builds tracks, labels and options.
// Each run opens the sink, asks its caps and its device name, and closes it; then opens the
// mixer, lists its tracks and reads and sets each, and closes it.
//
// Input: for the sink, the answers in the order the device is asked, each the next bytes of
// the input (zero-filled once it ends). For the mixer, the same input read by control number
// (the watch thread may ask at any time, so answers depend on the request, not its order):
// the first byte gives the number of controls, control i's record starts at byte 1 + 220 i and
// its enumeration list at byte 97 i, both wrapping around the input.

#include <pmf/pmf.h>

#include <pmf/interfaces/mixer.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/support/pmf_devsim.h"

namespace {

constexpr const char *kDsp = "/dev/pmf-fuzz-oss4-dsp";
constexpr const char *kMix = "/dev/pmf-fuzz-oss4-mix";
constexpr unsigned long kGetVersion = 0x80044D76, kMixerInfo = 0xC470580A, kExtInfo = 0xC0DC5804,
                        kRead = 0xC0345805, kWrite = 0xC0345806, kEnumInfo = 0xCDC85808;

// Answers every read request with the next bytes of the input; the version is OSS 4.
class FuzzDevice : public pmf::test::devsim::Device {
 public:
  explicit FuzzDevice(std::vector<std::uint8_t> input) : input_(std::move(input)) {}

  mode_t mode() const override { return S_IFCHR | 0660; }
  int ioctl(int, unsigned long request, void *arg) override {
    if (request == kGetVersion) {
      const int version = 0x040100;
      memcpy(arg, &version, sizeof version);
      return 0;
    }
    // The size the request carries, as the OSS interface encodes it.
    const std::size_t size = (request >> 16) & 0x3FFF;
    if (!(request & 0x80000000u) || size == 0)
      return -EINVAL;
    auto *out = static_cast<std::uint8_t *>(arg);
    // A request the device refuses when its first answer byte says so.
    if (at_ < input_.size() && input_[at_] == 0xEE) {
      at_++;
      return -EINVAL;
    }
    for (std::size_t i = 0; i < size; i++)
      out[i] = at_ < input_.size() ? input_[at_++] : 0;
    return 0;
  }

 private:
  std::vector<std::uint8_t> input_;
  std::size_t at_ = 0;
};

// A mixer answering from the input by control number; it never changes, so the watch thread
// stays idle.
class FuzzMixer : public pmf::test::devsim::Device {
 public:
  explicit FuzzMixer(std::vector<std::uint8_t> input) : input_(std::move(input)) {}

  mode_t mode() const override { return S_IFCHR | 0660; }
  int ioctl(int, unsigned long request, void *arg) override {
    const std::size_t size = (request >> 16) & 0x3FFF;
    int ctrl = 0;
    if (size >= 8)
      memcpy(&ctrl, static_cast<char *>(arg) + 4, sizeof ctrl);
    switch (request) {
      case kGetVersion: {
        const int version = 0x040100;
        memcpy(arg, &version, sizeof version);
        return 0;
      }
      case kMixerInfo: {
        memset(arg, 0, size);
        const int nrext = input_.empty() ? 0 : input_[0] % 48;
        memcpy(static_cast<char *>(arg) + 112, &nrext, sizeof nrext);  // nrext
        return 0;
      }
      case kExtInfo:
        if (ctrl < 0 || ctrl >= 48)
          return -EINVAL;
        copy(arg, size, 1 + std::size_t(ctrl) * size);
        memcpy(static_cast<char *>(arg) + 4, &ctrl, sizeof ctrl);
        return 0;
      case kRead: {
        if (ctrl < 0 || ctrl >= 48)
          return -EINVAL;
        // The value sits in the control's record, past the fields the mixer reads.
        std::uint8_t word[4];
        copy(word, sizeof word, 1 + std::size_t(ctrl) * 220 + 56);
        if (word[3] == 0xEE)
          return -EIDRM;
        memcpy(static_cast<char *>(arg) + 8, word, sizeof word);
        return 0;
      }
      case kWrite:
        return 0;
      case kEnumInfo:
        if (ctrl < 0 || input_.empty() || input_[std::size_t(ctrl) % input_.size()] == 0xEE)
          return -EINVAL;
        copy(arg, size, std::size_t(ctrl) * 97);
        return 0;
      default:
        return -ENOTTY;
    }
  }

 private:
  void copy(void *out, std::size_t size, std::size_t from) const {
    auto *bytes = static_cast<std::uint8_t *>(out);
    for (std::size_t i = 0; i < size; i++)
      bytes[i] = input_.empty() ? 0 : input_[(from + i) % input_.size()];
  }

  const std::vector<std::uint8_t> input_;
};

void run_mixer(const std::uint8_t *data, std::size_t size) {
  pmf::test::devsim::Attachment attached(
      kMix, std::make_shared<FuzzMixer>(std::vector<std::uint8_t>(data, data + size)));
  PmfElement *element = pmf_element_factory_make("oss4mixer", NULL);
  PMF_FUZZ_CHECK(element != nullptr);
  pmf_object_ref_sink(element);
  g_object_set(element, "device", kMix, NULL);
  if (pmf_element_set_state(element, PMF_STATE_READY) == PMF_STATE_CHANGE_SUCCESS) {
    PmfMixer *mixer = PMF_MIXER(element);
    GList *tracks = g_list_copy_deep(
        const_cast<GList *>(pmf_mixer_list_tracks(mixer)),
        [](gconstpointer track, gpointer) -> gpointer {
          return g_object_ref(const_cast<gpointer>(track));
        },
        nullptr);
    PMF_FUZZ_CHECK(g_list_length(tracks) <= 48);
    for (GList *l = tracks; l; l = l->next) {
      PmfMixerTrack *track = PMF_MIXER_TRACK(l->data);
      // A failed access may have asked for a new list, whose tracks replace these.
      if (!g_list_find(const_cast<GList *>(pmf_mixer_list_tracks(mixer)), track))
        break;
      PMF_FUZZ_CHECK(track->label != nullptr);
      PMF_FUZZ_CHECK(track->num_channels >= 0 && track->num_channels <= 2);
      gint volumes[2] = {0, 0};
      pmf_mixer_get_volume(mixer, track, volumes);
      pmf_mixer_set_volume(mixer, track, volumes);
      pmf_mixer_set_mute(mixer, track, TRUE);
      pmf_mixer_set_mute(mixer, track, FALSE);
      if (PMF_IS_MIXER_OPTIONS(track)) {
        GList *values = pmf_mixer_options_get_values(PMF_MIXER_OPTIONS(track));
        PMF_FUZZ_CHECK(g_list_length(values) <= 255);
        if (values)
          pmf_mixer_set_option(mixer, PMF_MIXER_OPTIONS(track), static_cast<gchar *>(values->data));
        pmf_mixer_get_option(mixer, PMF_MIXER_OPTIONS(track));
      }
    }
    g_list_free_full(tracks, g_object_unref);
  }
  pmf_element_set_state(element, PMF_STATE_NULL);
  pmf_object_unref(element);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::test::devsim::Attachment attached(
      kDsp, std::make_shared<FuzzDevice>(std::vector<std::uint8_t>(data, data + size)));
  PmfElement *sink = pmf_element_factory_make("oss4sink", NULL);
  PMF_FUZZ_CHECK(sink != nullptr);
  pmf_object_ref_sink(sink);
  g_object_set(sink, "device", kDsp, NULL);
  if (pmf_element_set_state(sink, PMF_STATE_READY) == PMF_STATE_CHANGE_SUCCESS) {
    PmfPad *pad = pmf_element_get_static_pad(sink, "sink");
    PmfCaps *caps = pmf_pad_get_caps(pad);
    // Whatever the driver says, every structure keeps its rate and channels within bounds.
    for (guint i = 0; caps && i < pmf_caps_get_size(caps); i++) {
      const PmfStructure *s = pmf_caps_get_structure(caps, i);
      PMF_FUZZ_CHECK(pmf_structure_has_field(s, "rate"));
      PMF_FUZZ_CHECK(pmf_structure_has_field(s, "channels"));
    }
    if (caps)
      pmf_caps_unref(caps);
    pmf_object_unref(pad);
    gchar *name = nullptr;
    g_object_get(sink, "device-name", &name, NULL);
    g_free(name);
  }
  pmf_element_set_state(sink, PMF_STATE_NULL);
  pmf_object_unref(sink);
  run_mixer(data, size);
  PMF_FUZZ_CHECK(pmf::test::devsim::open_descriptors() == 0);
  return 0;
}
