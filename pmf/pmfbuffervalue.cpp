// Buffers as field values: two buffers are equal when their bytes are; the text form is the
// bytes in hexadecimal, two lower-case digits per byte.

#include <pmf/pmfbuffer.h>
#include <pmf/pmfvalue.h>

#include <pmf/pmfbuffer_private.h>

#include <cstring>

namespace {

// Gives buffers held in GValues their comparison, text writer and text reader, and registers the
// three as one table. Comparison answers only equal or unordered, as no buffer ranks above
// another. The writer and the reader mirror each other: the bytes 0x0a 0xff are written as "0aff",
// and that text reads back as the same two bytes. The reader also takes upper-case digits.
gint compare_buffers(const GValue *value1, const GValue *value2) noexcept {
  PmfBuffer *buf1 = pmf_value_get_buffer(value1);
  PmfBuffer *buf2 = pmf_value_get_buffer(value2);
  if (buf1 == buf2)
    return PMF_VALUE_EQUAL;
  if (!buf1 || !buf2 || buf1->size != buf2->size)
    return PMF_VALUE_UNORDERED;
  // An empty buffer is settled by its size, so memcmp is never handed the data pointer of one.
  if (buf1->size == 0 || std::memcmp(buf1->data, buf2->data, buf1->size) == 0)
    return PMF_VALUE_EQUAL;
  return PMF_VALUE_UNORDERED;
}

gchar *serialize_buffer(const GValue *value) noexcept {
  PmfBuffer *buffer = pmf_value_get_buffer(value);
  if (!buffer)
    return nullptr;
  static constexpr char kDigits[] = "0123456789abcdef";
  auto *text = static_cast<gchar *>(g_malloc(gsize{buffer->size} * 2 + 1));
  for (guint i = 0; i < buffer->size; ++i) {
    text[2 * i] = kDigits[buffer->data[i] >> 4];
    text[2 * i + 1] = kDigits[buffer->data[i] & 0xf];
  }
  text[gsize{buffer->size} * 2] = '\0';
  return text;
}

gboolean deserialize_buffer(GValue *dest, const gchar *s) noexcept {
  gsize length = std::strlen(s);
  if (length % 2 != 0 || length / 2 > G_MAXUINT32)
    return FALSE;
  // All digits are checked before the buffer is allocated, so a bad string leaves nothing to
  // release and dest untouched.
  for (gsize i = 0; i < length; ++i) {
    if (!g_ascii_isxdigit(s[i]))
      return FALSE;
  }
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(length / 2);
  for (gsize i = 0; i < length / 2; ++i)
    buffer->data[i] = g_ascii_xdigit_value(s[2 * i]) << 4 | g_ascii_xdigit_value(s[2 * i + 1]);
  pmf_value_take_buffer(dest, buffer);
  return TRUE;
}

}  // namespace

namespace pmf::detail {

void register_buffer_value() {
  const PmfValueTable table = {PMF_TYPE_BUFFER, compare_buffers, serialize_buffer,
                               deserialize_buffer};
  pmf_value_register(&table);
}

}  // namespace pmf::detail
