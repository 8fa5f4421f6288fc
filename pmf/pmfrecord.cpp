// Byte records of the registry: writing and bounds-checked reading.

#include <pmf/pmfrecord_private.h>

#include <cstring>

namespace pmf::detail {

namespace {

// Converts integers, strings and nested records to a flat run of bytes and back. The writer only
// appends; the reader gets its bytes through take(), which checks the bounds and moves the
// position. Strings and records are built on the 32-bit integers that carry their lengths. This
// length stands for a NULL string, which keeps it apart from an empty one, written with length 0.
constexpr guint32 kNoString = 0xffffffffu;

template <typename T>
void append_le(std::string &out, T value) {
  // Shifting gives the same bytes on any host: 0x01020304 as a guint32 is written 04 03 02 01.
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

template <typename T>
T read_le(const guint8 *bytes) {
  T value = 0;
  // The cast comes before the shift, so the upper bytes of a 64-bit value are not lost.
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<T>(bytes[i]) << (8 * i);
  return value;
}

}  // namespace

void RecordWriter::put_u8(guint8 value) {
  append_le(data_, value);
}
void RecordWriter::put_u32(guint32 value) {
  append_le(data_, value);
}
void RecordWriter::put_u64(guint64 value) {
  append_le(data_, value);
}

void RecordWriter::put_string(const gchar *string) {
  if (!string) {
    put_u32(kNoString);
    return;
  }
  std::size_t length = std::strlen(string);
  put_u32(static_cast<guint32>(length));
  data_.append(string, length);
}

// {"a", "bc"} takes 15 bytes: the count (4), then 4 + 1 and 4 + 2.
void RecordWriter::put_strv(const gchar *const *strv) {
  guint32 count = strv ? g_strv_length(const_cast<gchar **>(strv)) : 0;
  put_u32(count);
  for (guint32 i = 0; i < count; ++i)
    put_string(strv[i]);
}

void RecordWriter::put_record(std::string_view inner) {
  put_u32(static_cast<guint32>(inner.size()));
  data_.append(inner);
}

const guint8 *RecordReader::take(std::size_t count) noexcept {
  // Compares with what is left rather than adding to pos_, which could overflow. With size 10 and
  // position 8, a count of 4 exceeds 2 and fails, leaving the position at 8.
  if (failed_ || count > size_ - pos_) {
    failed_ = true;
    return nullptr;
  }
  const guint8 *bytes = data_ + pos_;
  pos_ += count;
  return bytes;
}

guint8 RecordReader::get_u8() noexcept {
  const guint8 *bytes = take(1);
  return bytes ? bytes[0] : 0;
}

guint32 RecordReader::get_u32() noexcept {
  const guint8 *bytes = take(4);
  return bytes ? read_le<guint32>(bytes) : 0;
}

guint64 RecordReader::get_u64() noexcept {
  const guint8 *bytes = take(8);
  return bytes ? read_le<guint64>(bytes) : 0;
}

GCharPtr RecordReader::read_string(bool nullable) noexcept {
  guint32 length = get_u32();
  // A failed get_u32 returns 0, which would otherwise pass for an empty string.
  if (failed_)
    return nullptr;
  if (length == kNoString) {
    if (!nullable)
      failed_ = true;
    return nullptr;
  }
  const guint8 *bytes = take(length);
  if (!bytes)
    return nullptr;
  const gchar *text = reinterpret_cast<const gchar *>(bytes);
  // g_utf8_validate_len refuses NUL bytes as well as broken sequences.
  if (!g_utf8_validate_len(text, length, nullptr)) {
    failed_ = true;
    return nullptr;
  }
  return GCharPtr(g_strndup(text, length));
}

GCharPtr RecordReader::get_string() noexcept {
  return read_string(false);
}
GCharPtr RecordReader::get_nullable_string() noexcept {
  return read_string(true);
}

StrvPtr RecordReader::get_strv() noexcept {
  guint32 count = get_u32();
  // Each string takes at least its length word: a count that cannot fit is a lie.
  if (failed_ || count > remaining() / 4) {
    failed_ = true;
    return nullptr;
  }
  // Zeroed with one extra slot, so the vector is NULL-terminated at every step, even when a bad
  // string ends the loop early.
  StrvPtr strv(g_new0(gchar *, count + 1));
  for (guint32 i = 0; i < count; ++i) {
    GCharPtr string = get_string();
    if (!string)
      return nullptr;
    strv.get()[i] = string.release();
  }
  return strv;
}

// The inner reader points into the same bytes, which must outlive it. This reader moves past the
// whole inner record at once. After a failure the empty reader returned still reports ok(), so
// check this one.
RecordReader RecordReader::get_record() noexcept {
  guint32 length = get_u32();
  const guint8 *bytes = failed_ ? nullptr : take(length);
  if (!bytes)
    return RecordReader(nullptr, 0);
  return RecordReader(bytes, length);
}

}  // namespace pmf::detail
