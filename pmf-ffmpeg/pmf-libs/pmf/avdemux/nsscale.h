// A stream's times in nanoseconds from its time base (or, for a muxer, in its time base from
// nanoseconds), as av_rescale_q gives them (rounded to the nearest, halves away from zero), by
// a factor reduced once per stream: a packet's time is then one multiplication and one
// division instead of a library call that reduces the factor again for every packet. The
// division is by a divisor fixed for the stream, so it is done as a multiplication by its
// reciprocal, worked out once too (a 44.1 kHz audio stream divides by 441, and a 64-bit
// division costs the processor many multiplications).
#pragma once

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

#include <cstdint>
#include <numeric>

namespace pmf::avdemux {

class NsScale {
 public:
  NsScale() noexcept = default;
  // From |base| to nanoseconds.
  explicit NsScale(AVRational base) noexcept : NsScale(base, AVRational{1, int(kNanoseconds)}) {}
  // From |from| to |to|.
  NsScale(AVRational from, AVRational to) noexcept : from_(from), to_(to) {
    if (from.num <= 0 || from.den <= 0 || to.num <= 0 || to.den <= 0)
      return;
    const int64_t num = int64_t(from.num) * to.den;
    const int64_t den = int64_t(from.den) * to.num;
    const int64_t divisor = std::gcd(num, den);
    mul_ = num / divisor;
    div_ = den / divisor;
    half_ = div_ / 2;
    bound_ = uint64_t((INT64_MAX - half_) / mul_) + 1;
    // Granlund and Montgomery's unsigned division by an invariant integer: with
    // 2^(bits - 1) < div <= 2^bits, the quotient of any 64-bit n is
    // (t + ((n - t) >> 1)) >> (bits - 1), t the high half of n * |reciprocal_|.
    int bits = 0;
    while ((uint64_t(1) << bits) < uint64_t(div_))
      bits++;
    reciprocal_ =
        uint64_t((Wide((uint64_t(1) << bits) - uint64_t(div_)) << 64) / uint64_t(div_)) + 1;
    shift_ = bits > 0 ? bits - 1 : 0;
  }

  int64_t operator()(int64_t value) const noexcept {
    // The exact product, rounded as av_rescale_q rounds it, for a value from 0 to below
    // |bound_|, whose product and half the divisor stay within 64 bits; anything else (a
    // negative value, one whose product would overflow, an invalid time base) takes the
    // library's own path.
    if (uint64_t(value) < bound_) {
      const int64_t product = value * mul_;
      return div_ == 1 ? product : int64_t(quotient(uint64_t(product + half_)));
    }
    return av_rescale_q(value, from_, to_);
  }

 private:
  using Wide = unsigned __int128;
  static constexpr int64_t kNanoseconds = 1000000000;

  // |n| / |div_| for a divisor above 1.
  uint64_t quotient(uint64_t n) const noexcept {
    const auto t = uint64_t((Wide(n) * reciprocal_) >> 64);
    return (t + ((n - t) >> 1)) >> shift_;
  }

  AVRational from_{1, 1};
  AVRational to_{1, 1};
  int64_t mul_ = 0;
  int64_t div_ = 1;
  int64_t half_ = 0;         // half of |div_|, rounded down
  uint64_t bound_ = 0;       // values below it are scaled here; 0: none is
  uint64_t reciprocal_ = 1;  // |div_|'s, for quotient
  int shift_ = 0;            // for quotient: bits - 1, with 2^(bits - 1) < |div_| <= 2^bits
};

}  // namespace pmf::avdemux
