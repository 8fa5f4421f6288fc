// The TTA frame decoder.
//
// The format's reference coder works on 32-bit integers, wrapping on overflow; so does this
// decoder (through unsigned arithmetic), so that damaged frames decode to something instead of
// overflowing and well-formed frames give what the encoder predicted.
#include "plugins-teskor/pmf/tta/ttadecoder.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace pmf::tta {

namespace {

// Rice parameters stay where the tables below reach: k + 1 indexes kShift16 and k bits fit
// in the 64-bit cache together with the 7 bits left over from a byte.
constexpr guint kMaxRiceParameter = 32;

constexpr std::array<guint64, 40> kBitShift = [] {
  std::array<guint64, 40> table{};
  for (guint i = 0; i < table.size(); ++i) table[i] = guint64(1) << (i < 32 ? i : 31);
  return table;
}();
// kBitShift seen from its entry 4: kShift16(k) = 2^(k + 4).
constexpr guint64 shift16(guint k) { return kBitShift[k + 4]; }
constexpr std::array<guint64, 33> kBitMask = [] {
  std::array<guint64, 33> table{};
  for (guint i = 0; i < table.size(); ++i) table[i] = (guint64(1) << i) - 1;
  return table;
}();
constexpr guint kFilterShift[3] = {10, 9, 10};

inline gint32 wrap(guint32 v) { return gint32(v); }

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
      for (int i = 0; i < 8; ++i) sum += guint32(dl[i]) * guint32(qm[i]);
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
    std::memmove(dl, dl + 1, 8 * sizeof dl[0]);
    std::memmove(dx, dx + 1, 8 * sizeof dx[0]);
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
  else if (*k < kMaxRiceParameter && *sum > shift16(*k + 1))
    ++*k;
}

// Reads bits from the least significant end of a cache that bytes of the frame enter from
// above; stops for good at the frame's end.
class BitReader {
 public:
  BitReader(const guint8 *data, std::size_t size) : pos_(data), end_(data + size) {}

  bool exhausted() const { return exhausted_; }

  // One adaptive Rice value; 0 once the frame's bytes have run out.
  guint64 rice(Rice *rice) {
    guint64 unary = 0;
    while (cache_ == kBitMask[count_]) {
      if (pos_ == end_) return stop();
      unary += count_;
      cache_ = *pos_++;
      count_ = 8;
    }
    // The ones below the terminating 0 (the cache is not all ones here), then the 0.
    const guint ones = guint(__builtin_ctzll(~cache_));
    unary += ones;
    cache_ >>= ones + 1;
    count_ -= ones + 1;

    const bool depth1 = unary != 0;
    guint k = rice->k0;
    if (depth1) {
      k = rice->k1;
      --unary;
    }
    guint64 value = unary;
    if (k != 0) {
      while (count_ < k) {
        if (pos_ == end_) return stop();
        cache_ |= guint64(*pos_++) << count_;
        count_ += 8;
      }
      value = (unary << k) + (cache_ & kBitMask[k]);
      cache_ = (cache_ >> k) & kBitMask[count_ - k];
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
  guint64 stop() {
    exhausted_ = true;
    return 0;
  }

  const guint8 *pos_;
  const guint8 *end_;
  guint64 cache_ = 0;
  guint count_ = 0;
  bool exhausted_ = false;
};

inline void write_sample(guint8 *&out, gint32 value, guint bytes) {
  out[0] = guint8(value);
  if (bytes > 1) out[1] = guint8(value >> 8);
  if (bytes > 2) out[2] = guint8(value >> 16);
  out += bytes;
}

}  // namespace

std::size_t decode_frame(const guint8 *in, std::size_t size, guint channels, guint bytes,
                         std::size_t samples, guint8 *out) {
  struct Channel {
    Filter filter;
    Rice rice;
    gint32 last = 0;
  } state[2];
  const guint predictor_shift = bytes == 1 ? 4 : 5;
  for (guint c = 0; c < channels; ++c) {
    state[c] = Channel{};
    state[c].filter.reset(bytes);
  }

  BitReader reader(in, size);
  guint8 *const start = out;
  std::size_t group = 0;
  for (; group < samples; ++group) {
    gint32 cache[2];
    for (guint c = 0; c < channels; ++c) {
      Channel &ch = state[c];
      const guint64 v = reader.rice(&ch.rice);
      // Odd values are positive residuals, even ones negative (or zero).
      gint32 value = (v & 1) ? wrap(guint32((v + 1) >> 1)) : wrap(guint32(-(v >> 1)));
      value = ch.filter.run(value);
      // The fixed predictor adds 15/16 (8 bits) or 31/32 of the previous sample.
      const gint32 predicted =
          gint32((gint64(ch.last) * ((1 << predictor_shift) - 1)) >> predictor_shift);
      value = wrap(guint32(value) + guint32(predicted));
      ch.last = value;
      cache[c] = value;
    }
    if (reader.exhausted()) break;
    if (channels == 2) {
      cache[1] = wrap(guint32(cache[1]) + guint32(cache[0] / 2));
      cache[0] = wrap(guint32(cache[1]) - guint32(cache[0]));
    }
    for (guint c = 0; c < channels; ++c) write_sample(out, cache[c], bytes);
  }
  const std::size_t total = samples * channels * bytes;
  const std::size_t written = std::size_t(out - start);
  std::memset(out, 0, total - written);
  return group;
}

}  // namespace pmf::tta
