// Saturating sums of signed integer samples, plain sums of floats.
#include "plugins-vellam/pmf/adder/mix.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pmf::adder {

namespace {

// Wide must hold the sum of any two Samples, so that clamping sees the true value: for gint8, 100
// + 100 is 200 and is stored as 127. Copying through memcpy lets either buffer start at any
// address.
template <typename Sample, typename Wide>
void add_saturating(guint8 *dst, const guint8 *src, std::size_t bytes) {
  // Rounds down, so the bytes of an incomplete last sample stay as they are.
  const std::size_t count = bytes / sizeof(Sample);
  for (std::size_t i = 0; i < count; ++i) {
    Sample a, b;
    std::memcpy(&a, dst + i * sizeof(Sample), sizeof(Sample));
    std::memcpy(&b, src + i * sizeof(Sample), sizeof(Sample));
    const Wide sum =
        std::clamp<Wide>(static_cast<Wide>(a) + static_cast<Wide>(b),
                         std::numeric_limits<Sample>::min(), std::numeric_limits<Sample>::max());
    const auto result = static_cast<Sample>(sum);
    std::memcpy(dst + i * sizeof(Sample), &result, sizeof(Sample));
  }
}

// Sums aren't clipped: 0.75 + 0.75 is stored as 1.5.
template <typename Sample>
void add_plain(guint8 *dst, const guint8 *src, std::size_t bytes) {
  const std::size_t count = bytes / sizeof(Sample);
  for (std::size_t i = 0; i < count; ++i) {
    Sample a, b;
    std::memcpy(&a, dst + i * sizeof(Sample), sizeof(Sample));
    std::memcpy(&b, src + i * sizeof(Sample), sizeof(Sample));
    a += b;
    std::memcpy(dst + i * sizeof(Sample), &a, sizeof(Sample));
  }
}

}  // namespace

// Writes *type only when it returns true, so callers must check the result first. A 24-bit
// integer, for example, is refused.
bool sample_type_for(bool is_float, int width, SampleType *type) {
  if (is_float) {
    if (width != 32 && width != 64)
      return false;
    *type = width == 32 ? SampleType::kF32 : SampleType::kF64;
    return true;
  }
  switch (width) {
    case 8:
      *type = SampleType::kS8;
      return true;
    case 16:
      *type = SampleType::kS16;
      return true;
    case 32:
      *type = SampleType::kS32;
      return true;
    default:
      return false;
  }
}

// The buffer at dst is both an operand and the result, so mixing several streams means calling
// this once per stream on the same dst.
void mix_into(SampleType type, guint8 *dst, const guint8 *src, std::size_t bytes) {
  switch (type) {
    case SampleType::kS8:
      add_saturating<gint8, gint32>(dst, src, bytes);
      break;
    case SampleType::kS16:
      add_saturating<gint16, gint32>(dst, src, bytes);
      break;
    case SampleType::kS32:
      // Two 32-bit samples can exceed 32 bits, hence the 64-bit sum.
      add_saturating<gint32, gint64>(dst, src, bytes);
      break;
    case SampleType::kF32:
      add_plain<float>(dst, src, bytes);
      break;
    case SampleType::kF64:
      add_plain<double>(dst, src, bytes);
      break;
  }
}

}  // namespace pmf::adder
