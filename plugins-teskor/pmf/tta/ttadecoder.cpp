// The TTA frame decoder.
//
// The format's reference coder works on 32-bit integers, wrapping on overflow; so does this
// decoder (through unsigned arithmetic), so that damaged frames decode to something instead of
// overflowing and well-formed frames give what the encoder predicted.
#include "plugins-teskor/pmf/tta/ttadecoder.h"

#include <pmf/cxx/bytecursor.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace pmf::tta {

namespace {

// Rice parameters stay where the table below reaches (k + 1 indexes shift16) and k bits fit
// in the cache.
constexpr guint kMaxRiceParameter = 32;

constexpr std::array<guint64, 40> kBitShift = [] {
  std::array<guint64, 40> table{};
  for (guint i = 0; i < table.size(); ++i)
    table[i] = guint64(1) << (i < 32 ? i : 31);
  return table;
}();
// kBitShift seen from its entry 4: kShift16(k) = 2^(k + 4).
constexpr guint64 shift16(guint k) {
  return kBitShift[k + 4];
}
constexpr guint kFilterShift[3] = {10, 9, 10};

inline gint32 wrap(guint32 v) {
  return gint32(v);
}

struct Filter {
  gint32 shift;
  gint32 round;
  gint32 error;
  gint32 qm[9];
  gint32 dx[9];
  gint32 dl[9];

  void reset(guint bytes) {
    *this = Filter{};
    shift = gint32(kFilterShift[bytes - 1]);
    round = gint32(1) << (shift - 1);
  }

  // The adaptive filter over one residual; the predicted sample.
  gint32 run(gint32 x) {
    guint32 sum = guint32(round);
    if (error == 0) {
      for (int i = 0; i < 8; ++i)
        sum += guint32(dl[i]) * guint32(qm[i]);
    } else if (error < 0) {
      for (int i = 0; i < 8; ++i) {
        qm[i] = wrap(guint32(qm[i]) - guint32(dx[i]));
        sum += guint32(dl[i]) * guint32(qm[i]);
      }
    } else {
      for (int i = 0; i < 8; ++i) {
        qm[i] = wrap(guint32(qm[i]) + guint32(dx[i]));
        sum += guint32(dl[i]) * guint32(qm[i]);
      }
    }
    dx[8] = ((dl[7] >> 30) | 1) * 4;
    dx[7] = ((dl[6] >> 30) | 1) * 2;
    dx[6] = ((dl[5] >> 30) | 1) * 2;
    dx[5] = (dl[4] >> 30) | 1;
    error = x;
    const gint32 y = wrap(guint32(x) + guint32(wrap(sum) >> shift));
    dl[8] = y;
    dl[7] = wrap(guint32(dl[8]) - guint32(dl[7]));
    dl[6] = wrap(guint32(dl[7]) - guint32(dl[6]));
    dl[5] = wrap(guint32(dl[6]) - guint32(dl[5]));
    // Every history value and step moves down by one (a loop the compiler keeps in vector
    // registers, not a library call for a few overlapping bytes).
    for (int i = 0; i < 8; ++i) {
      dl[i] = dl[i + 1];
      dx[i] = dx[i + 1];
    }
    return y;
  }
};

struct Rice {
  guint k0 = 10, k1 = 10;
  guint64 sum0 = shift16(10), sum1 = shift16(10);
};

inline void adapt(guint64 value, guint64 *sum, guint *k) {
  *sum += value - (*sum >> 4);
  if (*k > 0 && *sum < shift16(*k))
    --*k;
  else if (*k<kMaxRiceParameter && * sum> shift16(*k + 1))
    ++*k;
}

// Reads bits from the least significant end of a cache that the frame's bytes enter from
// above, in their order; stops for good at the frame's end.
class BitReader {
 public:
  BitReader(const guint8 *data, std::size_t size) : pos_(data), end_(data + size) {}

  bool exhausted() const { return exhausted_; }

  // One adaptive Rice value; 0 once the frame's bytes have run out.
  guint64 rice(Rice *rice) {
    // The unary part: ones up to the terminating 0.
    guint64 unary = 0;
    for (;;) {
      const guint64 zeros = ~cache_ & low_bits(count_);
      if (zeros) {
        const guint ones = guint(__builtin_ctzll(zeros));
        unary += ones;
        cache_ >>= ones + 1;
        count_ -= ones + 1;
        break;
      }
      unary += count_;
      cache_ = 0;
      count_ = 0;
      refill();
      if (count_ == 0)
        return stop();
    }

    const bool depth1 = unary != 0;
    guint k = rice->k0;
    if (depth1) {
      k = rice->k1;
      --unary;
    }
    guint64 value = unary;
    if (k != 0) {
      if (count_ < k) {
        refill();
        if (count_ < k)
          return stop();
      }
      value = (unary << k) + (cache_ & low_bits(k));
      cache_ >>= k;
      count_ -= k;
    }
    if (depth1) {
      adapt(value, &rice->sum1, &rice->k1);
      value += kBitShift[rice->k0];
    }
    adapt(value, &rice->sum0, &rice->k0);
    return value;
  }

 private:
  static guint64 low_bits(guint n) { return (guint64(1) << n) - 1; }

  // Tops the cache up with whole bytes to between 56 and 63 bits, or to the frame's end.
  void refill() {
    if (end_ - pos_ >= 8) {
      const guint bytes = (63 - count_) / 8;
      cache_ |= (pmf::load_le<guint64>(pos_) & low_bits(8 * bytes)) << count_;
      pos_ += bytes;
      count_ += 8 * bytes;
      return;
    }
    while (count_ <= 55 && pos_ != end_) {
      cache_ |= guint64(*pos_++) << count_;
      count_ += 8;
    }
  }

  guint64 stop() {
    exhausted_ = true;
    return 0;
  }

  const guint8 *pos_;
  const guint8 *end_;
  guint64 cache_ = 0;
  guint count_ = 0;  // bits in the cache, at most 63
  bool exhausted_ = false;
};

template <guint kBytes>
inline void write_sample(guint8 *&out, gint32 value) {
  out[0] = guint8(value);
  if constexpr (kBytes > 1)
    out[1] = guint8(value >> 8);
  if constexpr (kBytes > 2)
    out[2] = guint8(value >> 16);
  out += kBytes;
}

// The frame's sample groups into |out|; the number decoded.
template <guint kChannels, guint kBytes>
std::size_t decode(const guint8 *in, std::size_t size, std::size_t samples, guint8 *out) {
  // The fixed predictor adds 15/16 (8 bits) or 31/32 of the previous sample.
  constexpr int kPredictorShift = kBytes == 1 ? 4 : 5;
  struct Channel {
    Filter filter;
    Rice rice;
    gint32 last = 0;
  } state[kChannels];
  for (Channel &ch : state)
    ch.filter.reset(kBytes);

  BitReader reader(in, size);
  std::size_t group = 0;
  for (; group < samples; ++group) {
    gint32 cache[kChannels];
    for (guint c = 0; c < kChannels; ++c) {
      Channel &ch = state[c];
      const guint64 v = reader.rice(&ch.rice);
      // Odd values are positive residuals, even ones negative (or zero).
      gint32 value = (v & 1) ? wrap(guint32((v + 1) >> 1)) : wrap(guint32(-(v >> 1)));
      value = ch.filter.run(value);
      const gint32 predicted =
          gint32((gint64(ch.last) * ((1 << kPredictorShift) - 1)) >> kPredictorShift);
      value = wrap(guint32(value) + guint32(predicted));
      ch.last = value;
      cache[c] = value;
    }
    if (reader.exhausted())
      break;
    if constexpr (kChannels == 2) {
      cache[1] = wrap(guint32(cache[1]) + guint32(cache[0] / 2));
      cache[0] = wrap(guint32(cache[1]) - guint32(cache[0]));
    }
    for (guint c = 0; c < kChannels; ++c)
      write_sample<kBytes>(out, cache[c]);
  }
  return group;
}

template <guint kChannels>
std::size_t decode_channels(const guint8 *in, std::size_t size, guint bytes, std::size_t samples,
                            guint8 *out) {
  switch (bytes) {
    case 1:
      return decode<kChannels, 1>(in, size, samples, out);
    case 2:
      return decode<kChannels, 2>(in, size, samples, out);
    default:
      return decode<kChannels, 3>(in, size, samples, out);
  }
}

}  // namespace

std::size_t decode_frame(const guint8 *in, std::size_t size, guint channels, guint bytes,
                         std::size_t samples, guint8 *out) {
  const std::size_t groups = channels == 1 ? decode_channels<1>(in, size, bytes, samples, out)
                                           : decode_channels<2>(in, size, bytes, samples, out);
  // Whatever the frame's bytes did not hold is silence.
  const std::size_t group_size = std::size_t(channels) * bytes;
  std::memset(out + groups * group_size, 0, (samples - groups) * group_size);
  return groups;
}

}  // namespace pmf::tta
