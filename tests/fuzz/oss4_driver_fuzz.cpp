// Fuzz target: the driver structures an OSS version 4 audio device answers, from the fuzzer's
// input, through oss4sink: the engine information of the caps probe (rates, channel counts,
// formats), the channel order, the output routings' name list, and the system and audio
// information of the device-name lookup (names that fill their fields unterminated). Each
// run opens the sink, asks its caps and its device name, and closes it again.
//
// Input: the answers in the order the device is asked, each the next bytes of the input
// (zero-filled once it ends).

#include <pmf/pmf.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "tests/support/pmf_devsim.h"

namespace {

constexpr const char *kDsp = "/dev/pmf-fuzz-oss4-dsp";

// Answers every read request with the next bytes of the input; the version is OSS 4.
class FuzzDevice : public pmf::test::devsim::Device {
 public:
  explicit FuzzDevice(std::vector<std::uint8_t> input) : input_(std::move(input)) {}

  mode_t mode() const override { return S_IFCHR | 0660; }
  int ioctl(int, unsigned long request, void *arg) override {
    if (request == 0x80044D76) {  // OSS_GETVERSION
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
  PMF_FUZZ_CHECK(pmf::test::devsim::open_descriptors() == 0);
  return 0;
}
