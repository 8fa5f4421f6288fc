// Byte records of the registry: the cache file and the packets between the registry and the
// scanner program. A record is a sequence of little-endian integers, strings (a 32-bit length,
// or 0xffffffff for none, then the bytes without terminator) and nested records (a 32-bit
// length then the bytes).
//
// The reader never reads past its record: the first read that does not fit, and every string
// that is not valid UTF-8 or holds a NUL byte, sets a sticky error; reads after it return 0 or
// NULL, so a caller checks ok() once after reading a whole structure.
#pragma once

#include <pmf/cxx/ref.h>

#include <glib.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace pmf::detail {

class RecordWriter {
 public:
  void put_u8(guint8 value);
  void put_u32(guint32 value);
  void put_u64(guint64 value);
  // |string| may be NULL.
  void put_string(const gchar *string);
  // A count, then the strings; NULL is written as an empty vector.
  void put_strv(const gchar *const *strv);
  // |inner| as a nested record.
  void put_record(const RecordWriter &inner) { put_record(inner.data_); }
  // The bytes of a record as a nested record.
  void put_record(std::string_view inner);

  const std::string &bytes() const { return data_; }

 private:
  std::string data_;
};

class RecordReader {
 public:
  RecordReader(const void *data, std::size_t size) noexcept
      : data_(static_cast<const guint8 *>(data)), size_(size) {}

  guint8 get_u8() noexcept;
  guint32 get_u32() noexcept;
  guint64 get_u64() noexcept;
  // A string that must be there (transfer full); NULL on error.
  GCharPtr get_string() noexcept;
  // A string that may be absent: NULL for none or on error (check ok()).
  GCharPtr get_nullable_string() noexcept;
  // A NULL-terminated string vector (transfer full, never NULL unless on error).
  StrvPtr get_strv() noexcept;
  // The nested record that follows. Its errors are its own; a length that does not fit sets
  // the error of this reader and yields an empty reader.
  RecordReader get_record() noexcept;

  // Marks the record as malformed (a value out of its range).
  void fail() noexcept { failed_ = true; }
  bool ok() const noexcept { return !failed_; }
  // True when everything was read without error.
  bool finished() const noexcept { return ok() && pos_ == size_; }
  std::size_t remaining() const noexcept { return size_ - pos_; }
  // All the bytes of the record, read or not.
  std::string_view bytes() const noexcept { return {reinterpret_cast<const char *>(data_), size_}; }

 private:
  // The next |count| bytes, or NULL (setting the error) when fewer remain.
  const guint8 *take(std::size_t count) noexcept;
  GCharPtr read_string(bool nullable) noexcept;

  const guint8 *data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace pmf::detail
