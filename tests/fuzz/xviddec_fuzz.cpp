// Fuzz target: the Xvid decoder element over hostile streams. The input chooses the caps' frame
// size (or none) and the cuts of its bytes into buffers; every picture pushed must be a whole
// I420 frame of the size its caps say. An input with a video object layer header of pictures
// larger than QCIF is not run: the library sets up its reference pictures at each such header,
// taking some 50 ns a pixel (over half a second for 5632 x 2048, a size the fuzzer makes of
// a few mutated bits), which would cut the fuzzer's pace a hundredfold without reaching more
// of the element, whose code is the same for every size.

#include "tests/fuzz/fuzz_support.h"

#include <pmf/pmf.h>

#include <string>

#include "plugins-teskor/ext/xvid/pmfxviddec.h"

namespace {

constexpr guint kMaxPixels = 176 * 144;

// The bits of |data| from a position on, zero past its end as for the decoder, which reads the
// zero padding after its input.
class Bits {
 public:
  Bits(const std::uint8_t *data, std::size_t size, std::size_t at)
      : data_(data), size_(size), bit_(at * 8) {}
  guint get(guint n) {
    guint value = 0;
    for (; n > 0; n--, bit_++) {
      const std::size_t byte = bit_ / 8;
      value = (value << 1) | (byte < size_ ? (data_[byte] >> (7 - bit_ % 8)) & 1 : 0);
    }
    return value;
  }

 private:
  const std::uint8_t *data_;
  std::size_t size_, bit_;
};

// The picture size of the video object layer header at |at| (its start code), read as the
// library reads it; 0 for a layer without one.
guint layer_pixels(const std::uint8_t *data, std::size_t size, std::size_t at) {
  Bits bits(data, size, at + 4);
  bits.get(1 + 8);  // random_accessible_vol, video_object_type_indication
  guint verid = 1;
  if (bits.get(1)) {  // is_object_layer_identifier
    verid = bits.get(4);
    bits.get(3);
  }
  if (bits.get(4) == 15)  // aspect_ratio_info: extended
    bits.get(16);
  if (bits.get(1)) {  // vol_control_parameters
    bits.get(3);
    if (bits.get(1))  // vbv_parameters with their markers
      bits.get(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);
  }
  const guint shape = bits.get(2);
  if (shape == 3 && verid != 1)
    bits.get(4);
  bits.get(1);
  const guint resolution = bits.get(16);
  bits.get(1);
  if (bits.get(1)) {  // fixed_vop_rate: the increment in as many bits as the resolution needs
    guint increment_bits = 1;
    while (resolution > 1 && (1u << increment_bits) < resolution)
      increment_bits++;
    bits.get(increment_bits);
  }
  if (shape != 0)
    return 0;
  bits.get(1);
  const guint width = bits.get(13);
  bits.get(1);
  return width * bits.get(13);
}

// Whether a video object layer header of |data| announces pictures larger than kMaxPixels.
bool announces_large_pictures(const std::uint8_t *data, std::size_t size) {
  for (std::size_t at = 0; at + 4 <= size; at++)
    if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && (data[at + 3] & 0xF0) == 0x20 &&
        layer_pixels(data, size, at) > kMaxPixels)
      return true;
  return false;
}

PmfFlowReturn take_frame(PmfPad *, PmfBuffer *buffer) noexcept {
  gint width = 0, height = 0;
  PMF_FUZZ_CHECK(PMF_BUFFER_CAPS(buffer) != NULL);
  const PmfStructure *s = pmf_caps_get_structure(PMF_BUFFER_CAPS(buffer), 0);
  PMF_FUZZ_CHECK(pmf_structure_get_int(s, "width", &width) &&
                 pmf_structure_get_int(s, "height", &height));
  PMF_FUZZ_CHECK(gint64(PMF_BUFFER_SIZE(buffer)) >=
                 gint64((width + 3) / 4 * 4) * ((height + 1) / 2 * 2));
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  if (announces_large_pictures(data, size))
    return 0;
  pmf::fuzz::Input input(data, size);
  PmfElement *xviddec = PMF_ELEMENT(g_object_new(PMF_TYPE_XVID_DEC, nullptr));
  pmf::fuzz::ElementHarness harness(xviddec, take_frame);
  const guint width = input.below(200), height = input.below(200);
  std::string text = "video/x-xvid";
  if (width && height)
    text +=
        ", width = (int) " + std::to_string(width) + ", height = (int) " + std::to_string(height);
  PmfCaps *caps = pmf_caps_from_string(text.c_str());
  while (!input.empty()) {
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, input.below(400) + 1);
    pmf_buffer_set_caps(buffer, caps);
    pmf_pad_push(harness.src(), buffer);
  }
  pmf_caps_unref(caps);
  return 0;
}
