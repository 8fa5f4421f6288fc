// A stream's times in nanoseconds from its time base, as av_rescale_q gives them (rounded to
// the nearest, halves away from zero), by a factor reduced once per stream: a packet's time
// is then one multiplication and one division instead of a library call that reduces the
// factor again for every packet.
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
  explicit NsScale(AVRational base) noexcept : base_(base) {
    if (base.num <= 0 || base.den <= 0)
      return;
    const int64_t num = int64_t(base.num) * kNanoseconds;
    const int64_t divisor = std::gcd(num, int64_t(base.den));
    mul_ = num / divisor;
    div_ = int64_t(base.den) / divisor;
    half_ = div_ / 2;
    bound_ = uint64_t((INT64_MAX - half_) / mul_) + 1;
  }

  int64_t operator()(int64_t value) const noexcept {
    // The exact product, rounded as av_rescale_q rounds it, for a value from 0 to below
    // |bound_|, whose product and half the divisor stay within 64 bits; anything else (a
    // negative value, one whose product would overflow, an invalid time base) takes the
    // library's own path.
    if (uint64_t(value) < bound_) {
      const int64_t product = value * mul_;
      return div_ == 1 ? product : (product + half_) / div_;
    }
    return av_rescale_q(value, base_, AVRational{1, int(kNanoseconds)});
  }

 private:
  static constexpr int64_t kNanoseconds = 1000000000;
  AVRational base_{1, 1};
  int64_t mul_ = 0;
  int64_t div_ = 1;
  int64_t half_ = 0;    // half of |div_|, rounded down
  uint64_t bound_ = 0;  // values below it are scaled here; 0: none is
};

}  // namespace pmf::avdemux
