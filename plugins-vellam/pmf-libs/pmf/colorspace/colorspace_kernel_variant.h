// Which variant the hand-written kernels run: the plain C++ loops, which serve every
// processor, or the vectorised ones of an instruction set the processor has. Chosen once from
// the processor; tests force each variant in turn to hold them all to the same output.
#pragma once

#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
// The AVX2 variants are compiled (for that instruction set only: they run where the processor
// reports it).
#define PMF_COLORSPACE_AVX2 1
// Marks a function (helpers too: lambdas do not inherit it) as compiled for AVX2.
#define PMF_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace pmf::colorspace {

enum class KernelVariant { kPlain, kAvx2 };

// The variant the kernels run now.
KernelVariant kernel_variant();

// The variants this processor can run, the plain one first.
std::vector<KernelVariant> supported_kernel_variants();

// Makes the kernels run |variant|, one of the supported ones, until the next call; for tests.
void force_kernel_variant(KernelVariant variant);

const char *kernel_variant_name(KernelVariant variant);

// Runs |Kernel| over a line of |n| elements in |variant|: its vector routine of that variant
// (which returns how many elements it did, in whole blocks) and its plain routine for the rest.
// A kernel is a type with `static void plain(args..., int from, int n)` and, where the variant
// is compiled, `static int avx2(args..., int n)`.
template <typename Kernel, typename... Args>
void run_line([[maybe_unused]] KernelVariant variant, int n, Args... args) {
  int done = 0;
#ifdef PMF_COLORSPACE_AVX2
  if (variant == KernelVariant::kAvx2)
    done = Kernel::avx2(args..., n);
#endif
  Kernel::plain(args..., done, n);
}

}  // namespace pmf::colorspace
