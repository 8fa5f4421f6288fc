/*
 * Converts blocks of interleaved audio frames between sample formats and channel layouts. The
 * constructor picks the route once: a direct kernel if the pair of formats and the mixing match a
 * table row, and in every case the functions and working buffers of a generic chain. Each convert
 * call then uses the kernel if both buffers are suitably aligned, else the generic chain, which
 * unpacks, mixes if needed and packs in chunks. The working buffers belong to the object, so two
 * threads must not convert with the same Converter at once.
 */
#include "plugins-vellam/pmf/audioconvert/audioconvert_converter.h"

#include "plugins-vellam/pmf/audioconvert/audioconvertorc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace pmf::audioconvert {

namespace {

// Frames converted per pass of the generic chain: its working buffers stay in the cache.
constexpr std::size_t kChunkFrames = 1024;

// Other appears in no row of the kernel table, so a format or mixing classed as Other goes through
// the generic chain.
enum class Sample { Other, S16, S32, F32, F64 };
enum class Mixing { Other, Same, StereoToMono, MonoToStereo };

// Names the in-memory type a kernel can read directly. Byte-swapped, unsigned and padded integers,
// such as 24 bits in 32, give Other because the kernels treat the full width as a signed native
// value.
Sample native_sample(const AudioFormat &f) {
  if (!f.is_native_endian() && f.width != 8)
    return Sample::Other;
  if (f.is_float)
    return f.width == 32 ? Sample::F32 : Sample::F64;
  if (!f.is_signed || f.depth != f.width)
    return Sample::Other;
  return f.width == 16 ? Sample::S16 : (f.width == 32 ? Sample::S32 : Sample::Other);
}

// The weights are compared exactly, which works because 0.5 and 1.0 have exact binary forms. Even
// a slightly different weight gives Other and so the generic chain.
Mixing mixing_of(const ChannelMix &mix, const AudioFormat &in, const AudioFormat &out) {
  if (mix.is_identity())
    return Mixing::Same;
  if (in.channels == 2 && out.channels == 1 && mix.weight(0, 0) == 0.5 && mix.weight(0, 1) == 0.5)
    return Mixing::StereoToMono;
  if (in.channels == 1 && out.channels == 2 && mix.weight(0, 0) == 1.0 && mix.weight(1, 0) == 1.0)
    return Mixing::MonoToStereo;
  return Mixing::Other;
}

// The direct kernels. Each gives what the generic chain gives: integers scale by powers of
// two, floats round to the nearest integer (ties to even) and clip.

template <typename T>
const T *as(const std::uint8_t *p) {
  // Valid only for pointers aligned for T, which convert checks before it calls a kernel.
  return reinterpret_cast<const T *>(p);
}
template <typename T>
T *as(std::uint8_t *p) {
  return reinterpret_cast<T *>(p);
}

// The plain loops below are built for the baseline processor and for AVX2, which the loader
// picks between: the compiler vectorises them.
#if defined(__x86_64__) && defined(__GNUC__)
#define PMF_AUDIO_CONVERT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PMF_AUDIO_CONVERT_CLONES
#endif

PMF_AUDIO_CONVERT_CLONES
void s16_to_f32_loop(const gint16 *in, float *out, std::size_t n) {
  // The factor is a power of two, so no precision is lost: -32768 becomes -1.0 and 16384 becomes
  // 0.5.
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
}

void s16_to_f32(const std::uint8_t *src, std::uint8_t *dst, std::size_t frames, int channels) {
  s16_to_f32_loop(as<gint16>(src), as<float>(dst), frames * channels);
}

// Scaled, clipped, rounded to the nearest integer with ties to even; not-a-number is silence.
inline gint16 f32_sample_to_s16(float x) {
  float v = x * 32768.0f;
  // Only not-a-number differs from itself. It has to go before the clamp, which wouldn't remove
  // it.
  v = v == v ? v : 0.0f;
  // Clipping comes before rounding so that the result fits: 1.0 scales to 32768 and ends as 32767.
  return static_cast<gint16>(std::lrintf(std::clamp(v, -32768.0f, 32767.0f)));
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same with vectors: the processor's conversion rounds as lrintf does in the default
// rounding mode (to nearest, ties to even). Returns how many samples it did.
__attribute__((target("avx2"))) inline __m256i eight_f32_to_s32(const float *p) {
  __m256 v = _mm256_mul_ps(_mm256_loadu_ps(p), _mm256_set1_ps(32768.0f));
  // The comparison yields all-zero bits in lanes holding not-a-number, so the AND turns them into
  // 0. Without it, the max below would return its second operand and give -32768 instead of
  // silence.
  v = _mm256_and_ps(v, _mm256_cmp_ps(v, v, _CMP_ORD_Q));
  v = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f));
  return _mm256_cvtps_epi32(v);
}

__attribute__((target("avx2"))) std::size_t f32_to_s16_avx2(const float *in, gint16 *out,
                                                            std::size_t n) {
  const auto eight = eight_f32_to_s32;
  std::size_t i = 0;
  // Handles whole groups of 16 and leaves the rest to the caller: for n = 20 it returns 16.
  for (; i + 16 <= n; i += 16) {
    // The pack works within 128-bit lanes: put the quarters back in order.
    const __m256i packed = _mm256_packs_epi32(eight(in + i), eight(in + i + 8));
    // The pack yields samples 0-3, 8-11, 4-7, 12-15; 0xd8 picks quarters 0, 2, 1, 3, which
    // restores the sequence.
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i),
                        _mm256_permute4x64_epi64(packed, 0xd8));
  }
  return i;
}

// Needs no target attribute, as SSE2 is part of every x86-64 processor. A 128-bit pack has a
// single lane, so its output is already in order.
std::size_t f32_to_s16_sse2(const float *in, gint16 *out, std::size_t n) {
  const __m128 scale = _mm_set1_ps(32768.0f), lowest = _mm_set1_ps(-32768.0f),
               highest = _mm_set1_ps(32767.0f);
  const auto four = [&](const float *p) {
    __m128 v = _mm_mul_ps(_mm_loadu_ps(p), scale);
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(v, lowest), highest));
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                     _mm_packs_epi32(four(in + i), four(in + i + 4)));
  return i;
}
#endif

void f32_to_s16(const std::uint8_t *src, std::uint8_t *dst, std::size_t frames, int channels) {
  const float *in = as<float>(src);
  gint16 *out = as<gint16>(dst);
  const std::size_t n = frames * channels;
  std::size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  // The processor is queried once, on the first call.
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  i = has_avx2 ? f32_to_s16_avx2(in, out, n) : f32_to_s16_sse2(in, out, n);
#endif
  // Finishes the samples that didn't fill a vector, or does all of them where no vector version is
  // built.
  for (; i < n; ++i)
    out[i] = f32_sample_to_s16(in[i]);
}

// The Orc routines take the destination first and a single sample count, unlike the kernel
// signature.
void s16_to_s32(const std::uint8_t *src, std::uint8_t *dst, std::size_t frames, int channels) {
  pmf_audio_convert_orc_s16_to_s32(as<gint32>(dst), as<gint16>(src),
                                   static_cast<int>(frames * channels));
}

void s32_to_s16(const std::uint8_t *src, std::uint8_t *dst, std::size_t frames, int channels) {
  pmf_audio_convert_orc_s32_to_s16(as<gint16>(dst), as<gint32>(src),
                                   static_cast<int>(frames * channels));
}

void f32_to_f64(const std::uint8_t *src, std::uint8_t *dst, std::size_t frames, int channels) {
  const float *in = as<float>(src);
  double *out = as<double>(dst);
  const std::size_t n = frames * channels;
  for (std::size_t i = 0; i < n; ++i)
    out[i] = in[i];
}

// Values beyond ±1.0 aren't clipped, only rounded to float precision.
void f64_to_f32(const std::uint8_t *src, std::uint8_t *dst, std::size_t frames, int channels) {
  const double *in = as<double>(src);
  float *out = as<float>(dst);
  const std::size_t n = frames * channels;
  for (std::size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(in[i]);
}

// The average of left and right, rounded to the nearest value with ties to even.
PMF_AUDIO_CONVERT_CLONES
void s16_stereo_to_mono(const std::uint8_t *src, std::uint8_t *dst, std::size_t frames, int) {
  const gint16 *in = as<gint16>(src);
  gint16 *out = as<gint16>(dst);
  for (std::size_t f = 0; f < frames; ++f) {
    const int sum = in[2 * f] + in[2 * f + 1];
    // The shift rounds down, and the next line adds 1 only when the sum is odd and half is odd. 3
    // and 4 give 7, half 3, result 4; 1 and 4 give 5, half 2, result 2.
    const int half = sum >> 1;
    out[f] = static_cast<gint16>(half + (sum & half & 1));
  }
}

// The output is twice the input's size and is written front to back, so the buffers must not
// overlap.
template <typename T>
void mono_to_stereo(const std::uint8_t *src, std::uint8_t *dst, std::size_t frames, int) {
  const T *in = as<T>(src);
  T *out = as<T>(dst);
  for (std::size_t f = 0; f < frames; ++f)
    out[2 * f] = out[2 * f + 1] = in[f];
}

// One row of the lookup: fn applies only when all three keys match. Its last argument is the
// input's channel count, which the mixing kernels ignore.
struct DirectKernel {
  Sample in;
  Sample out;
  Mixing mixing;
  void (*fn)(const std::uint8_t *, std::uint8_t *, std::size_t, int);
};

constexpr DirectKernel kDirectKernels[] = {
    {Sample::S16, Sample::F32, Mixing::Same, s16_to_f32},
    {Sample::F32, Sample::S16, Mixing::Same, f32_to_s16},
    {Sample::S16, Sample::S32, Mixing::Same, s16_to_s32},
    {Sample::S32, Sample::S16, Mixing::Same, s32_to_s16},
    {Sample::F32, Sample::F64, Mixing::Same, f32_to_f64},
    {Sample::F64, Sample::F32, Mixing::Same, f64_to_f32},
    {Sample::S16, Sample::S16, Mixing::StereoToMono, s16_stereo_to_mono},
    {Sample::S16, Sample::S16, Mixing::MonoToStereo, mono_to_stereo<gint16>},
    {Sample::F32, Sample::F32, Mixing::MonoToStereo, mono_to_stereo<float>},
};

}  // namespace

// The generic chain is set up even when a kernel is found, because convert falls back on it for
// unaligned buffers. Passing false for allow_direct forces that chain for every call.
Converter::Converter(const AudioFormat &in, const AudioFormat &out, bool allow_direct)
    : in_(in), out_(out), mix_(in, out) {
  const Mixing mixing = mixing_of(mix_, in, out);
  if (allow_direct) {
    const Sample sin = native_sample(in), sout = native_sample(out);
    for (const DirectKernel &kernel : kDirectKernels)
      if (kernel.in == sin && kernel.out == sout && kernel.mixing == mixing)
        direct_ = kernel.fn;
  }
  // Integers can stay integers only if no float is involved and no weights have to be applied;
  // everything else goes through double.
  integer_chain_ = !in.is_float && !out.is_float && mix_.is_identity();
  if (integer_chain_) {
    unpack_int_ = unpack_int_for(in);
    pack_int_ = pack_int_for(out);
    int_work_.resize(kChunkFrames * in.channels);
  } else {
    unpack_double_ = unpack_double_for(in);
    pack_double_ = pack_double_for(out);
    work_in_.resize(kChunkFrames * in.channels);
    // Without mixing, the unpacked samples are packed straight from work_in_, so the second buffer
    // stays empty.
    if (!mix_.is_identity())
      work_out_.resize(kChunkFrames * out.channels);
  }
}

void Converter::convert(const std::uint8_t *src, std::uint8_t *dst, std::size_t frames) {
  // The direct kernels read and write whole samples; buffers at odd addresses (sub-buffers)
  // go the byte-wise way.
  const auto aligned = [](const std::uint8_t *p, int bytes) {
    return reinterpret_cast<std::uintptr_t>(p) % static_cast<std::uintptr_t>(bytes) == 0;
  };
  if (direct_ && aligned(src, in_.bytes_per_sample()) && aligned(dst, out_.bytes_per_sample()))
    direct_(src, dst, frames, in_.channels);
  else
    convert_generic(src, dst, frames);
}

void Converter::convert_generic(const std::uint8_t *src, std::uint8_t *dst, std::size_t frames) {
  const std::size_t in_frame = in_.bytes_per_frame(), out_frame = out_.bytes_per_frame();
  while (frames > 0) {
    // The working buffers hold kChunkFrames frames, so longer input is split: 2500 frames run as
    // 1024, 1024 and 452.
    const std::size_t n = std::min(frames, kChunkFrames);
    if (integer_chain_) {
      unpack_int_(in_, src, int_work_.data(), n * in_.channels);
      // Packs from the buffer just filled with n * in_.channels samples, which relies on the
      // identity mix keeping the channel count.
      pack_int_(out_, int_work_.data(), dst, n * out_.channels);
    } else {
      unpack_double_(in_, src, work_in_.data(), n * in_.channels);
      const double *mixed = work_in_.data();
      if (!mix_.is_identity()) {
        mix_.mix(work_in_.data(), work_out_.data(), n);
        mixed = work_out_.data();
      }
      pack_double_(out_, mixed, dst, n * out_.channels);
    }
    // Input and output advance by their own frame sizes in bytes, since the formats can differ in
    // width and channels.
    src += n * in_frame;
    dst += n * out_frame;
    frames -= n;
  }
}

}  // namespace pmf::audioconvert
