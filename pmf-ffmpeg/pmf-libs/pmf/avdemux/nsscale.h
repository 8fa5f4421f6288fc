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
  }

  int64_t operator()(int64_t value) const noexcept {
    int64_t product;
    // The exact product, rounded as av_rescale_q rounds it; anything else (a negative value,
    // one whose product overflows, an invalid time base) takes the library's own path.
    if (value >= 0 && mul_ > 0 && !__builtin_mul_overflow(value, mul_, &product) &&
        product <= INT64_MAX - div_ / 2)
      return div_ == 1 ? product : (product + div_ / 2) / div_;
    return av_rescale_q(value, base_, AVRational{1, int(kNanoseconds)});
  }

 private:
  static constexpr int64_t kNanoseconds = 1000000000;
  AVRational base_{1, 1};
  int64_t mul_ = 0;  // 0: every value takes av_rescale_q
  int64_t div_ = 1;
};

}  // namespace pmf::avdemux
