// The choice between the kernels' variants.

#include <pmf/colorspace/colorspace_kernel_variant.h>

#include <algorithm>
#include <atomic>

#include <glib.h>

namespace pmf::colorspace {
namespace {

// Settles which variant the kernels run: the processor's best, worked out once, unless a forced
// value overrides it. Forcing checks its argument against the supported list first, and each later
// query reads the forced value afresh.
KernelVariant best_variant() {
#ifdef PMF_COLORSPACE_AVX2
  if (__builtin_cpu_supports("avx2"))
    return KernelVariant::kAvx2;
#endif
  return KernelVariant::kPlain;
}

// The variant a test forced, or -1 for the processor's best.
std::atomic<int> forced{-1};

}  // namespace

KernelVariant kernel_variant() {
  static const KernelVariant best = best_variant();
  // Relaxed order is enough, since the value stands alone and publishes no other data.
  const int value = forced.load(std::memory_order_relaxed);
  return value < 0 ? best : static_cast<KernelVariant>(value);
}

std::vector<KernelVariant> supported_kernel_variants() {
  std::vector<KernelVariant> variants{KernelVariant::kPlain};
  if (best_variant() == KernelVariant::kAvx2)
    variants.push_back(KernelVariant::kAvx2);
  return variants;
}

void force_kernel_variant(KernelVariant variant) {
  const std::vector<KernelVariant> supported = supported_kernel_variants();
  // A failed check logs a critical and returns, so the earlier choice stays in force.
  g_return_if_fail(std::find(supported.begin(), supported.end(), variant) != supported.end());
  forced.store(static_cast<int>(variant), std::memory_order_relaxed);
}

const char *kernel_variant_name(KernelVariant variant) {
  return variant == KernelVariant::kAvx2 ? "avx2" : "plain";
}

}  // namespace pmf::colorspace
