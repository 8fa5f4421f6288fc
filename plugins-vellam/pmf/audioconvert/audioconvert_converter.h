// The conversion of a run of frames from one raw-audio format to another. The plan is made
// once, when the formats are known: a direct kernel for the common native formats, else the
// generic chain (unpack into the working form, mix the channels, pack), which every direct
// kernel equals sample for sample.
#pragma once

#include "plugins-vellam/pmf/audioconvert/audioconvert_format.h"
#include "plugins-vellam/pmf/audioconvert/audioconvert_mix.h"
#include "plugins-vellam/pmf/audioconvert/audioconvert_pack.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pmf::audioconvert {

class Converter {
 public:
  // |allow_direct| false keeps to the generic chain (for holding the direct kernels against
  // it).
  Converter(const AudioFormat &in, const AudioFormat &out, bool allow_direct = true);

  // Converts |frames| frames of |src| (in.bytes_per_frame() each) into |dst|.
  void convert(const std::uint8_t *src, std::uint8_t *dst, std::size_t frames);

  // Whether a direct kernel does the work.
  bool is_direct() const { return direct_ != nullptr; }

 private:
  using DirectFunc = void (*)(const std::uint8_t *src, std::uint8_t *dst, std::size_t frames,
                              int channels);

  void convert_generic(const std::uint8_t *src, std::uint8_t *dst, std::size_t frames);

  AudioFormat in_;
  AudioFormat out_;
  ChannelMix mix_;
  DirectFunc direct_ = nullptr;
  // The generic chain: integers stay in the integer working form when no mixing is needed.
  bool integer_chain_ = false;
  UnpackIntFunc unpack_int_ = nullptr;
  PackIntFunc pack_int_ = nullptr;
  UnpackDoubleFunc unpack_double_ = nullptr;
  PackDoubleFunc pack_double_ = nullptr;
  std::vector<std::int32_t> int_work_;
  std::vector<double> work_in_;
  std::vector<double> work_out_;
};

}  // namespace pmf::audioconvert
