// ByteCursor: the checked reader every parser starts from, and the plain loads it is built on.
//
// A cursor walks a span of bytes it borrows (the bytes must outlive it). Every read checks the
// end: a read that does not fit yields 0 (or an empty span), moves the cursor to the end and
// sets an error that stays set. A carve-out made with sub(n) shares that error with the cursor
// it came from, so a parser reads a whole structure, nested parts included, and checks ok()
// once at the end. Lengths read from the input are compared with remaining(), never added to
// the position, so no length can overflow the check.
//
//   pmf::ByteCursor c(section);
//   guint id = c.u16_be();
//   pmf::ByteCursor loop = c.sub(c.u16_be() & 0x0FFF);
//   while (loop.remaining() >= 2) { ... }
//   if (!c.ok()) return nullptr;
//
// The plain loads (pmf::load_be, pmf::load_le) read a value of any width at a pointer without
// a check: for inner loops whose bounds are proven once for a whole row or block.
//
// Threads: a cursor is a plain value; use one, and the carve-outs of one, from one thread at a
// time. A carve-out must not outlive the cursor it came from, nor see that cursor moved.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace pmf {

namespace detail {

template <typename U>
constexpr U cursor_byteswap(U v) noexcept {
  if constexpr (sizeof(U) == 1)
    return v;
  else if constexpr (sizeof(U) == 2)
    return __builtin_bswap16(v);
  else if constexpr (sizeof(U) == 4)
    return __builtin_bswap32(v);
  else
    return __builtin_bswap64(v);
}

template <typename T, std::size_t Bytes, bool BigEndian>
inline T cursor_load(const std::uint8_t *p) noexcept {
  static_assert(std::is_integral_v<T> && Bytes >= 1 && Bytes <= sizeof(T));
  using U = std::make_unsigned_t<T>;
  U v = 0;
  if constexpr (Bytes == sizeof(T)) {
    std::memcpy(&v, p, sizeof v);
    if constexpr (BigEndian != (std::endian::native == std::endian::big))
      v = cursor_byteswap(v);
  } else if constexpr (BigEndian) {
    for (std::size_t i = 0; i < Bytes; ++i)
      v = static_cast<U>((v << 8) | p[i]);
  } else {
    for (std::size_t i = Bytes; i > 0; --i)
      v = static_cast<U>((v << 8) | p[i - 1]);
  }
  return static_cast<T>(v);
}

}  // namespace detail

// The |Bytes|-byte big-endian value at |p| (1 to 8 bytes, as many as the result type holds).
template <typename T, std::size_t Bytes = sizeof(T)>
inline T load_be(const std::uint8_t *p) noexcept {
  return detail::cursor_load<T, Bytes, true>(p);
}

// The |Bytes|-byte little-endian value at |p|.
template <typename T, std::size_t Bytes = sizeof(T)>
inline T load_le(const std::uint8_t *p) noexcept {
  return detail::cursor_load<T, Bytes, false>(p);
}

class ByteCursor {
 public:
  ByteCursor() noexcept = default;
  explicit ByteCursor(std::span<const std::uint8_t> bytes) noexcept
      : data_(bytes.data()), size_(bytes.size()) {}
  ByteCursor(const std::uint8_t *data, std::size_t size) noexcept : data_(data), size_(size) {}

  // A copy of a cursor that owns its error gets an error of its own; a copy of a carve-out
  // shares its parent's.
  ByteCursor(const ByteCursor &other) noexcept { *this = other; }
  ByteCursor &operator=(const ByteCursor &other) noexcept {
    data_ = other.data_;
    size_ = other.size_;
    pos_ = other.pos_;
    own_error_ = other.failed();
    shared_error_ = other.shared_error_;
    return *this;
  }

  // False once any read of this cursor, of the cursor it was carved from or of any carve-out
  // sharing the error went past an end.
  bool ok() const noexcept { return !failed(); }
  bool failed() const noexcept { return shared_error_ != nullptr ? *shared_error_ : own_error_; }

  std::size_t size() const noexcept { return size_; }
  std::size_t position() const noexcept { return pos_; }
  std::size_t remaining() const noexcept { return size_ - pos_; }
  // Whether |n| more bytes are there (no error either way).
  bool has(std::size_t n) const noexcept { return n <= remaining(); }
  // The bytes not read yet (borrowed).
  std::span<const std::uint8_t> rest() const noexcept { return {data_ + pos_, remaining()}; }

  // Big- and little-endian unsigned integers of every width, moving on past them.
  std::uint8_t u8() noexcept { return get<std::uint8_t, 1, true>(); }
  std::uint16_t u16_be() noexcept { return get<std::uint16_t, 2, true>(); }
  std::uint16_t u16_le() noexcept { return get<std::uint16_t, 2, false>(); }
  std::uint32_t u24_be() noexcept { return get<std::uint32_t, 3, true>(); }
  std::uint32_t u24_le() noexcept { return get<std::uint32_t, 3, false>(); }
  std::uint32_t u32_be() noexcept { return get<std::uint32_t, 4, true>(); }
  std::uint32_t u32_le() noexcept { return get<std::uint32_t, 4, false>(); }
  std::uint64_t u40_be() noexcept { return get<std::uint64_t, 5, true>(); }
  std::uint64_t u48_be() noexcept { return get<std::uint64_t, 6, true>(); }
  std::uint64_t u64_be() noexcept { return get<std::uint64_t, 8, true>(); }
  std::uint64_t u64_le() noexcept { return get<std::uint64_t, 8, false>(); }
  // A big-endian unsigned integer of |n| bytes, 1 to 8, |n| known only at run time (a field
  // whose width the input gives); another width yields 0 and sets the error.
  std::uint64_t uint_be(std::size_t n) noexcept {
    if (n == 0 || n > 8 || !take(n)) {
      if (n == 0 || n > 8)
        fail();
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
      v = (v << 8) | data_[pos_ + i];
    pos_ += n;
    return v;
  }
  // Signed ones, in two's complement.
  std::int8_t i8() noexcept { return static_cast<std::int8_t>(u8()); }
  std::int16_t i16_be() noexcept { return static_cast<std::int16_t>(u16_be()); }
  std::int16_t i16_le() noexcept { return static_cast<std::int16_t>(u16_le()); }
  std::int32_t i32_be() noexcept { return static_cast<std::int32_t>(u32_be()); }
  std::int32_t i32_le() noexcept { return static_cast<std::int32_t>(u32_le()); }
  std::int64_t i64_be() noexcept { return static_cast<std::int64_t>(u64_be()); }
  std::int64_t i64_le() noexcept { return static_cast<std::int64_t>(u64_le()); }

  // The same without moving on; a peek that does not fit yields 0 and sets no error.
  std::uint8_t peek_u8() const noexcept { return peek<std::uint8_t, 1, true>(); }
  std::uint16_t peek_u16_be() const noexcept { return peek<std::uint16_t, 2, true>(); }
  std::uint32_t peek_u24_be() const noexcept { return peek<std::uint32_t, 3, true>(); }
  std::uint32_t peek_u32_be() const noexcept { return peek<std::uint32_t, 4, true>(); }

  // Moves on by |n| bytes.
  void skip(std::size_t n) noexcept {
    if (take(n))
      pos_ += n;
  }

  // The next |n| bytes (borrowed), moving on past them; empty when they are not all there.
  std::span<const std::uint8_t> bytes(std::size_t n) noexcept {
    if (!take(n))
      return {};
    std::span<const std::uint8_t> out(data_ + pos_, n);
    pos_ += n;
    return out;
  }

  // A cursor over the next |n| bytes, moving this one past them. It shares this cursor's
  // error; when fewer than |n| bytes remain it is empty and the error is set.
  ByteCursor sub(std::size_t n) noexcept {
    ByteCursor child;
    child.shared_error_ = error_flag();
    if (take(n)) {
      child.data_ = data_ + pos_;
      child.size_ = n;
      pos_ += n;
    }
    return child;
  }

  // Marks the structure read as broken: a parser's own check failed (a bad length, a value
  // out of range). Shared like a short read.
  void fail() noexcept {
    *error_flag() = true;
    pos_ = size_;
  }

 private:
  bool *error_flag() noexcept { return shared_error_ != nullptr ? shared_error_ : &own_error_; }

  bool take(std::size_t n) noexcept {
    if (n <= remaining())
      return true;
    fail();
    return false;
  }

  template <typename T, std::size_t Bytes, bool BigEndian>
  T get() noexcept {
    if (!take(Bytes))
      return 0;
    T v = BigEndian ? load_be<T, Bytes>(data_ + pos_) : load_le<T, Bytes>(data_ + pos_);
    pos_ += Bytes;
    return v;
  }

  template <typename T, std::size_t Bytes, bool BigEndian>
  T peek() const noexcept {
    if (Bytes > remaining())
      return 0;
    return BigEndian ? load_be<T, Bytes>(data_ + pos_) : load_le<T, Bytes>(data_ + pos_);
  }

  const std::uint8_t *data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  bool own_error_ = false;
  bool *shared_error_ = nullptr;  // the error of the cursor carved from, when this is a sub
};

}  // namespace pmf
