// The byte reader's value functions as one table: every width, byte order and signedness,
// with the checked, peeking and unchecked forms, and the value each must read worked out
// independently of the reader. Shared by the reader's tests and its fuzz target.
#pragma once

#include <pmf/base/pmfbytereader.h>

#include <cstring>
#include <type_traits>

namespace pmf::test {

enum class Order { kBig, kLittle };

// A value read as its raw bits, so that every type fits one table.
template <typename T>
guint64 to_bits(T value) {
  if constexpr (std::is_same_v<T, gfloat>) {
    guint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  } else if constexpr (std::is_same_v<T, gdouble>) {
    guint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  } else {
    return static_cast<guint64>(static_cast<gint64>(value));  // signed values sign-extend
  }
}

using GetFn = bool (*)(PmfByteReader *, guint64 *);
using PeekFn = bool (*)(const PmfByteReader *, guint64 *);
using UncheckedFn = guint64 (*)(PmfByteReader *);

template <typename T, gboolean (*Get)(PmfByteReader *, T *)>
bool call_get(PmfByteReader *reader, guint64 *bits) {
  T value{};
  if (!Get(reader, &value))
    return false;
  *bits = to_bits(value);
  return true;
}

template <typename T, gboolean (*Peek)(const PmfByteReader *, T *)>
bool call_peek(const PmfByteReader *reader, guint64 *bits) {
  T value{};
  if (!Peek(reader, &value))
    return false;
  *bits = to_bits(value);
  return true;
}

template <typename T, T (*Get)(PmfByteReader *)>
guint64 call_unchecked(PmfByteReader *reader) {
  return to_bits(Get(reader));
}

struct ValueCase {
  const char *name;
  guint width;
  Order order;
  bool is_signed;  // integers only: sign-extend from width * 8 bits
  GetFn get;
  PeekFn peek;
  UncheckedFn get_unchecked;
};

// The value |c| must read at |p|, worked out independently of the reader.
inline guint64 reference_value(const ValueCase &c, const guint8 *p) {
  guint64 value = 0;
  for (guint i = 0; i < c.width; i++) {
    guint8 byte = c.order == Order::kBig ? p[i] : p[c.width - 1 - i];
    value = (value << 8) | byte;
  }
  if (c.is_signed && c.width < 8 && (value >> (c.width * 8 - 1)) & 1)
    value |= ~guint64{0} << (c.width * 8);
  return value;
}

#define VALUE_CASE(name, type, width, order, is_signed)                            \
  ValueCase {                                                                      \
#name, width, order, is_signed, &call_get < type, pmf_byte_reader_get_##name>, \
        &call_peek < type, pmf_byte_reader_peek_##name>, &call_unchecked < type,   \
        pmf_byte_reader_get_##name##_unchecked>                                    \
  }

inline const ValueCase kValueCases[] = {
    VALUE_CASE(uint8, guint8, 1, Order::kBig, false),
    VALUE_CASE(int8, gint8, 1, Order::kBig, true),
    VALUE_CASE(uint16_le, guint16, 2, Order::kLittle, false),
    VALUE_CASE(uint16_be, guint16, 2, Order::kBig, false),
    VALUE_CASE(int16_le, gint16, 2, Order::kLittle, true),
    VALUE_CASE(int16_be, gint16, 2, Order::kBig, true),
    VALUE_CASE(uint24_le, guint32, 3, Order::kLittle, false),
    VALUE_CASE(uint24_be, guint32, 3, Order::kBig, false),
    VALUE_CASE(int24_le, gint32, 3, Order::kLittle, true),
    VALUE_CASE(int24_be, gint32, 3, Order::kBig, true),
    VALUE_CASE(uint32_le, guint32, 4, Order::kLittle, false),
    VALUE_CASE(uint32_be, guint32, 4, Order::kBig, false),
    VALUE_CASE(int32_le, gint32, 4, Order::kLittle, true),
    VALUE_CASE(int32_be, gint32, 4, Order::kBig, true),
    VALUE_CASE(uint64_le, guint64, 8, Order::kLittle, false),
    VALUE_CASE(uint64_be, guint64, 8, Order::kBig, false),
    VALUE_CASE(int64_le, gint64, 8, Order::kLittle, true),
    VALUE_CASE(int64_be, gint64, 8, Order::kBig, true),
    VALUE_CASE(float32_le, gfloat, 4, Order::kLittle, false),
    VALUE_CASE(float32_be, gfloat, 4, Order::kBig, false),
    VALUE_CASE(float64_le, gdouble, 8, Order::kLittle, false),
    VALUE_CASE(float64_be, gdouble, 8, Order::kBig, false),
};

#undef VALUE_CASE

}  // namespace pmf::test
