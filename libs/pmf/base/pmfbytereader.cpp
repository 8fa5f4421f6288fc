// Checked reads from a byte range: each read tests the remaining size first and leaves the
// position alone when it fails.

#include <pmf/base/pmfbytereader.h>

#include <pmf/base/pmfmaskedscan_private.h>

#include <cstring>

namespace {

// Bytes after the position; 0 when a caller has set the fields to a position past the end.
guint remaining(const PmfByteReader *reader) noexcept {
  // Testing first keeps the unsigned subtraction from wrapping: size 4 with position 6 would
  // otherwise give 4294967294 and let every later check pass.
  return reader->byte < reader->size ? reader->size - reader->byte : 0;
}

// Length of the NUL-terminated string at the position, NUL included; 0 when no NUL comes
// before the end.
guint string_length(const PmfByteReader *reader) noexcept {
  guint left = remaining(reader);
  if (left == 0)
    return 0;
  // The search stops at the end of the range, so a string missing its NUL is never followed into
  // memory beyond it.
  const void *nul = std::memchr(reader->data + reader->byte, '\0', left);
  if (!nul)
    return 0;
  // Counting the NUL keeps 0 free to mean failure: "ab" gives 2 + 1 = 3, and an empty string gives
  // 1.
  return static_cast<guint>(static_cast<const guint8 *>(nul) - (reader->data + reader->byte)) + 1;
}

}  // namespace

PmfByteReader *pmf_byte_reader_new(const guint8 *data, guint size) {
  // NULL is accepted only for an empty range. The test comes before the allocation, so a refused
  // call leaves nothing to free.
  g_return_val_if_fail(data != nullptr || size == 0, nullptr);
  auto *reader = g_new0(PmfByteReader, 1);
  pmf_byte_reader_init(reader, data, size);
  return reader;
}

PmfByteReader *pmf_byte_reader_new_from_buffer(const PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_IS_BUFFER(buffer), nullptr);
  // Only the data pointer and size are taken over; no reference to the buffer is held.
  return pmf_byte_reader_new(buffer->data, buffer->size);
}

void pmf_byte_reader_free(PmfByteReader *reader) {
  // Frees the struct alone, since the bytes are borrowed. Only for readers from the new functions,
  // not for one on the stack.
  g_free(reader);
}

void pmf_byte_reader_init(PmfByteReader *reader, const guint8 *data, guint size) {
  g_return_if_fail(reader != nullptr);
  g_return_if_fail(data != nullptr || size == 0);
  reader->data = data;
  reader->size = size;
  reader->byte = 0;
}

void pmf_byte_reader_init_from_buffer(PmfByteReader *reader, const PmfBuffer *buffer) {
  g_return_if_fail(PMF_IS_BUFFER(buffer));
  pmf_byte_reader_init(reader, buffer->data, buffer->size);
}

gboolean pmf_byte_reader_set_pos(PmfByteReader *reader, guint pos) {
  g_return_val_if_fail(reader != nullptr, FALSE);
  // A position equal to the size is valid and means that nothing remains. The test uses the whole
  // size, so moving backwards works too.
  if (pos > reader->size)
    return FALSE;
  reader->byte = pos;
  return TRUE;
}

guint pmf_byte_reader_get_pos(const PmfByteReader *reader) {
  g_return_val_if_fail(reader != nullptr, 0);
  return reader->byte;
}

guint pmf_byte_reader_get_remaining(const PmfByteReader *reader) {
  g_return_val_if_fail(reader != nullptr, 0);
  return remaining(reader);
}

guint pmf_byte_reader_get_size(const PmfByteReader *reader) {
  g_return_val_if_fail(reader != nullptr, 0);
  return reader->size;
}

gboolean pmf_byte_reader_skip(PmfByteReader *reader, guint nbytes) {
  g_return_val_if_fail(reader != nullptr, FALSE);
  // Comparing with what is left avoids adding to the position, which could wrap: 10 + 4294967295
  // would come out as 9 and look valid.
  if (remaining(reader) < nbytes)
    return FALSE;
  pmf_byte_reader_skip_unchecked(reader, nbytes);
  return TRUE;
}

// Defines the get_ and peek_ pair for one type, testing the size and then leaving the decoding to
// the unchecked function of the same name. On failure *val is not written, so the caller must not
// read it unless it was set before.
#define PMF_BYTE_READER_DEFINE_CHECKED(name, type, nbytes)                       \
  gboolean pmf_byte_reader_get_##name(PmfByteReader *reader, type *val) {        \
    g_return_val_if_fail(reader != nullptr, FALSE);                              \
    g_return_val_if_fail(val != nullptr, FALSE);                                 \
    if (remaining(reader) < (nbytes))                                            \
      return FALSE;                                                              \
    *val = pmf_byte_reader_get_##name##_unchecked(reader);                       \
    return TRUE;                                                                 \
  }                                                                              \
  gboolean pmf_byte_reader_peek_##name(const PmfByteReader *reader, type *val) { \
    g_return_val_if_fail(reader != nullptr, FALSE);                              \
    g_return_val_if_fail(val != nullptr, FALSE);                                 \
    if (remaining(reader) < (nbytes))                                            \
      return FALSE;                                                              \
    *val = pmf_byte_reader_peek_##name##_unchecked(reader);                      \
    return TRUE;                                                                 \
  }

// The last argument is the encoded width, not sizeof(type): 24-bit values need 3 bytes though they
// are returned in 4-byte variables. It must equal the width given to the unchecked definition in
// the header, or the test would let a read run past the end.
PMF_BYTE_READER_DEFINE_CHECKED(uint8, guint8, 1)
PMF_BYTE_READER_DEFINE_CHECKED(int8, gint8, 1)
PMF_BYTE_READER_DEFINE_CHECKED(uint16_le, guint16, 2)
PMF_BYTE_READER_DEFINE_CHECKED(uint16_be, guint16, 2)
PMF_BYTE_READER_DEFINE_CHECKED(int16_le, gint16, 2)
PMF_BYTE_READER_DEFINE_CHECKED(int16_be, gint16, 2)
PMF_BYTE_READER_DEFINE_CHECKED(uint24_le, guint32, 3)
PMF_BYTE_READER_DEFINE_CHECKED(uint24_be, guint32, 3)
PMF_BYTE_READER_DEFINE_CHECKED(int24_le, gint32, 3)
PMF_BYTE_READER_DEFINE_CHECKED(int24_be, gint32, 3)
PMF_BYTE_READER_DEFINE_CHECKED(uint32_le, guint32, 4)
PMF_BYTE_READER_DEFINE_CHECKED(uint32_be, guint32, 4)
PMF_BYTE_READER_DEFINE_CHECKED(int32_le, gint32, 4)
PMF_BYTE_READER_DEFINE_CHECKED(int32_be, gint32, 4)
PMF_BYTE_READER_DEFINE_CHECKED(uint64_le, guint64, 8)
PMF_BYTE_READER_DEFINE_CHECKED(uint64_be, guint64, 8)
PMF_BYTE_READER_DEFINE_CHECKED(int64_le, gint64, 8)
PMF_BYTE_READER_DEFINE_CHECKED(int64_be, gint64, 8)
PMF_BYTE_READER_DEFINE_CHECKED(float32_le, gfloat, 4)
PMF_BYTE_READER_DEFINE_CHECKED(float32_be, gfloat, 4)
PMF_BYTE_READER_DEFINE_CHECKED(float64_le, gdouble, 8)
PMF_BYTE_READER_DEFINE_CHECKED(float64_be, gdouble, 8)

#undef PMF_BYTE_READER_DEFINE_CHECKED

gboolean pmf_byte_reader_get_data(PmfByteReader *reader, guint size, const guint8 **val) {
  g_return_val_if_fail(reader != nullptr, FALSE);
  g_return_val_if_fail(val != nullptr, FALSE);
  // A size of 0 succeeds even at the end, where *val then points just past the last byte and must
  // not be dereferenced.
  if (remaining(reader) < size)
    return FALSE;
  *val = pmf_byte_reader_get_data_unchecked(reader, size);
  return TRUE;
}

gboolean pmf_byte_reader_peek_data(const PmfByteReader *reader, guint size, const guint8 **val) {
  g_return_val_if_fail(reader != nullptr, FALSE);
  g_return_val_if_fail(val != nullptr, FALSE);
  // Only the first size bytes behind *val have been checked, even when more remain.
  if (remaining(reader) < size)
    return FALSE;
  *val = pmf_byte_reader_peek_data_unchecked(reader);
  return TRUE;
}

gboolean pmf_byte_reader_dup_data(PmfByteReader *reader, guint size, guint8 **val) {
  g_return_val_if_fail(reader != nullptr, FALSE);
  g_return_val_if_fail(val != nullptr, FALSE);
  // Success must be judged by the return value, not by *val, because a copy of 0 bytes is NULL and
  // still returns TRUE.
  if (remaining(reader) < size)
    return FALSE;
  *val = pmf_byte_reader_dup_data_unchecked(reader, size);
  return TRUE;
}

gboolean pmf_byte_reader_peek_string_utf8(const PmfByteReader *reader, const gchar **str) {
  g_return_val_if_fail(reader != nullptr, FALSE);
  g_return_val_if_fail(str != nullptr, FALSE);
  // The length only proves that a terminator exists. The position stays, so a get_ call that
  // follows yields the same string.
  if (string_length(reader) == 0)
    return FALSE;
  *str = reinterpret_cast<const gchar *>(pmf_byte_reader_peek_data_unchecked(reader));
  return TRUE;
}

gboolean pmf_byte_reader_get_string_utf8(PmfByteReader *reader, const gchar **str) {
  g_return_val_if_fail(reader != nullptr, FALSE);
  g_return_val_if_fail(str != nullptr, FALSE);
  // The length includes the NUL, so the position ends up on the byte after it. An empty string
  // still moves it by 1.
  guint len = string_length(reader);
  if (len == 0)
    return FALSE;
  *str = reinterpret_cast<const gchar *>(pmf_byte_reader_get_data_unchecked(reader, len));
  return TRUE;
}

gboolean pmf_byte_reader_dup_string_utf8(PmfByteReader *reader, gchar **str) {
  // A NULL reader is left to the get_ call below, which returns FALSE for it.
  g_return_val_if_fail(str != nullptr, FALSE);
  const gchar *found;
  // The pointer found is set only on success. It refers to the reader's memory, hence the copy.
  if (!pmf_byte_reader_get_string_utf8(reader, &found))
    return FALSE;
  *str = g_strdup(found);
  return TRUE;
}

gboolean pmf_byte_reader_skip_string_utf8(PmfByteReader *reader) {
  // The get_ call refuses a NULL output, so the unused result needs somewhere to go.
  const gchar *found;
  return pmf_byte_reader_get_string_utf8(reader, &found);
}

guint pmf_byte_reader_masked_scan_uint32(const PmfByteReader *reader, guint32 mask, guint32 pattern,
                                         guint offset, guint size) {
  g_return_val_if_fail(reader != nullptr, G_MAXUINT);
  // A pattern bit outside the mask could never match. Mask 0xffffff00 with pattern 0x000001ba is
  // refused because 0xba lies in the masked-out byte.
  g_return_val_if_fail((~mask & pattern) == 0, G_MAXUINT);
  // This has to come before the size test, whose subtraction would wrap for an offset past the
  // end. With 100 bytes left and offset 20, size may be at most 80.
  g_return_val_if_fail(offset <= remaining(reader), G_MAXUINT);
  g_return_val_if_fail(size <= remaining(reader) - offset, G_MAXUINT);

  pmf::detail::MaskedWordScanner scanner(mask, pattern);
  // The scanner's result counts from the start of the scanned range and names the last byte of the
  // matching word. Subtracting 3 gives its first byte, and adding offset makes it relative to the
  // position: offset 20 and result 8 give 25.
  if (auto last = scanner.feed(reader->data + reader->byte + offset, size))
    return offset + static_cast<guint>(*last) - 3;
  // Failed preconditions return the same value, so a caller cannot tell them from a search without
  // a match.
  return G_MAXUINT;
}
