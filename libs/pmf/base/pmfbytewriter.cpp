// The byte writer: room is made before every write, so a write either fits whole or changes
// nothing.

#include <pmf/base/pmfbytewriter.h>

#include <pmf/pmfutils.h>

#include <cstring>

namespace {

// Growable memory starts at this size and doubles.
constexpr guint kMinAllocation = 16;

// The inherited reader field is const, but the writer only ever stores writable memory there, so
// the cast is valid.
guint8 *memory(PmfByteWriter *writer) noexcept {
  return const_cast<guint8 *>(writer->parent.data);
}

// The allocation to grow to for |needed| bytes: the next power of two, or |needed| itself
// when that would not fit in a guint.
guint allocation_for(guint needed) noexcept {
  // 0 to 16 bytes give 16, and 17 gives 32. Doubling keeps the number of reallocations low over
  // many small writes.
  guint size = kMinAllocation;
  while (size < needed) {
    // Without this test, doubling 2147483648 would wrap to 0 and the loop would never end. A need
    // of 3000000000 is therefore returned as it is.
    if (size > G_MAXUINT / 2)
      return needed;
    size *= 2;
  }
  return size;
}

// Room for |size| bytes at the position: points |*at| to them, moves the position past them
// and updates the written size; false (nothing changed) when they cannot be had.
bool reserve(PmfByteWriter *writer, guint size, guint8 **at) noexcept {
  // Room comes first because growing may move the memory; an address taken before this call could
  // be stale.
  if (!pmf_byte_writer_ensure_free_space(writer, size))
    return false;
  *at = memory(writer) + writer->parent.byte;
  // The sum cannot wrap, as the call above has already shown that the end fits.
  writer->parent.byte += size;
  // Overwriting does not shrink the written size: with 10 bytes written, 4 bytes at position 2
  // leave it at 10, while 4 bytes at position 8 raise it to 12.
  writer->parent.size = MAX(writer->parent.size, writer->parent.byte);
  return true;
}

// The bytes written, detached from the writer, which is then reset.
guint8 *detach_data(PmfByteWriter *writer) noexcept {
  guint8 *data = memory(writer);
  // Borrowed memory stays with the caller, so only the written bytes are copied. Owned memory is
  // handed over as it is and may be larger than the written size.
  if (!writer->owned)
    data = static_cast<guint8 *>(g_memdup2(data, writer->parent.size));
  // The pointer must be cleared before the reset, which would otherwise free the memory about to
  // be returned.
  writer->parent.data = nullptr;
  writer->owned = TRUE;
  pmf_byte_writer_reset(writer);
  return data;
}

PmfBuffer *detach_buffer(PmfByteWriter *writer) noexcept {
  // Read before detaching, because the reset in there sets the size to 0.
  guint size = writer->parent.size;
  guint8 *data = detach_data(writer);
  PmfBuffer *buffer = pmf_buffer_new();
  // The buffer receives the memory only when something was written. A writer can also hold memory
  // with nothing in it, which is freed here, and the new buffer is then returned as created.
  if (size > 0) {
    buffer->malloc_data = data;
    buffer->data = data;
    buffer->size = size;
  } else {
    g_free(data);
  }
  return buffer;
}

}  // namespace

PmfByteWriter *pmf_byte_writer_new(void) {
  auto *writer = g_new0(PmfByteWriter, 1);
  pmf_byte_writer_init(writer);
  return writer;
}

PmfByteWriter *pmf_byte_writer_new_with_size(guint size, gboolean fixed) {
  // g_new0 aborts the program when it fails, but the data memory is only tried for. A returned
  // writer may therefore have no room yet.
  auto *writer = g_new0(PmfByteWriter, 1);
  pmf_byte_writer_init_with_size(writer, size, fixed);
  return writer;
}

PmfByteWriter *pmf_byte_writer_new_with_data(guint8 *data, guint size, gboolean initialized) {
  g_return_val_if_fail(data != nullptr || size == 0, nullptr);
  auto *writer = g_new0(PmfByteWriter, 1);
  pmf_byte_writer_init_with_data(writer, data, size, initialized);
  return writer;
}

// Overwrites every field without reading any, so it suits uninitialised stack memory. On a writer
// that owns memory it would lose the pointer; use reset there.
void pmf_byte_writer_init(PmfByteWriter *writer) {
  g_return_if_fail(writer != nullptr);
  *writer = PmfByteWriter{};
  // Ownership is set even without memory, because growth is refused to a writer that does not own
  // its memory.
  writer->owned = TRUE;
}

void pmf_byte_writer_init_with_size(PmfByteWriter *writer, guint size, gboolean fixed) {
  g_return_if_fail(writer != nullptr);
  // Must run before the fields below are set, since it clears them all.
  pmf_byte_writer_init(writer);
  writer->fixed = fixed;
  // Without the memory a fixed writer just has no room; a growable one asks again later.
  if (size > 0) {
    // The written size stays 0: allocated memory does not count as written, so the position cannot
    // be set into it yet.
    writer->parent.data = static_cast<guint8 *>(g_try_malloc(size));
    if (writer->parent.data)
      writer->alloc_size = size;
  }
}

void pmf_byte_writer_init_with_data(PmfByteWriter *writer, guint8 *data, guint size,
                                    gboolean initialized) {
  g_return_if_fail(writer != nullptr);
  g_return_if_fail(data != nullptr || size == 0);
  pmf_byte_writer_init(writer);
  writer->parent.data = data;
  // The position is 0 either way, so writing starts by overwriting. Initialized data can be kept
  // by first setting the position to its end.
  writer->parent.size = initialized ? size : 0;
  writer->alloc_size = size;
  // Together these two flags protect the caller's memory: it is never reallocated when space runs
  // out, and reset does not free it.
  writer->fixed = TRUE;
  writer->owned = FALSE;
}

void pmf_byte_writer_free(PmfByteWriter *writer) {
  g_return_if_fail(writer != nullptr);
  // Releases the owned data while the struct is still there to find it. The struct itself must
  // come from the heap.
  pmf_byte_writer_reset(writer);
  g_free(writer);
}

guint8 *pmf_byte_writer_free_and_get_data(PmfByteWriter *writer) {
  g_return_val_if_fail(writer != nullptr, nullptr);
  // Detaching leaves the writer without memory, so only the struct remains to be freed.
  guint8 *data = detach_data(writer);
  g_free(writer);
  return data;
}

PmfBuffer *pmf_byte_writer_free_and_get_buffer(PmfByteWriter *writer) {
  g_return_val_if_fail(writer != nullptr, nullptr);
  PmfBuffer *buffer = detach_buffer(writer);
  g_free(writer);
  return buffer;
}

void pmf_byte_writer_reset(PmfByteWriter *writer) {
  g_return_if_fail(writer != nullptr);
  // Memory from the caller is just let go. Any pointer into owned memory is invalid from here on.
  if (writer->owned)
    g_free(memory(writer));
  pmf_byte_writer_init(writer);
}

guint8 *pmf_byte_writer_reset_and_get_data(PmfByteWriter *writer) {
  g_return_val_if_fail(writer != nullptr, nullptr);
  // The struct is not freed, so the writer can be used again at once, growable even if it was
  // fixed before.
  return detach_data(writer);
}

PmfBuffer *pmf_byte_writer_reset_and_get_buffer(PmfByteWriter *writer) {
  g_return_val_if_fail(writer != nullptr, nullptr);
  return detach_buffer(writer);
}

guint pmf_byte_writer_get_pos(const PmfByteWriter *writer) {
  g_return_val_if_fail(writer != nullptr, 0);
  return writer->parent.byte;
}

gboolean pmf_byte_writer_set_pos(PmfByteWriter *writer, guint pos) {
  g_return_val_if_fail(writer != nullptr, FALSE);
  // The reader checks against the bytes written, not the allocation: with 10 written of 64
  // allocated, 10 is accepted and 11 is not. No unwritten gap can arise this way.
  return pmf_byte_reader_set_pos(&writer->parent, pos);
}

guint pmf_byte_writer_get_size(const PmfByteWriter *writer) {
  g_return_val_if_fail(writer != nullptr, 0);
  return writer->parent.size;
}

guint pmf_byte_writer_get_remaining(const PmfByteWriter *writer) {
  g_return_val_if_fail(writer != nullptr, 0);
  // For a fixed writer this counts from the position, including bytes that would be overwritten:
  // 16 allocated, 10 written and position 4 give 12. For a growable one it is no promise that the
  // memory can be had.
  guint limit = writer->fixed ? writer->alloc_size : G_MAXUINT;
  return writer->parent.byte < limit ? limit - writer->parent.byte : 0;
}

gboolean pmf_byte_writer_ensure_free_space(PmfByteWriter *writer, guint size) {
  g_return_val_if_fail(writer != nullptr, FALSE);
  guint pos = writer->parent.byte;
  // The first comparison keeps the subtraction from wrapping. With 16 allocated and position 10, a
  // size of 6 fits and 7 does not.
  if (pos <= writer->alloc_size && size <= writer->alloc_size - pos)
    return TRUE;
  // The last condition guarantees that pos + size below does not overflow: at position 4294967290
  // at most 5 more bytes are accepted.
  if (writer->fixed || !writer->owned || size > G_MAXUINT - pos)
    return FALSE;

  // Growth happens only when the end exceeds the current allocation, so the new one is always
  // larger and no written byte is cut off. Position 14 and size 4 need 18 and get 32.
  guint alloc_size = allocation_for(pos + size);
  // The result goes into a separate variable because a failed realloc returns NULL and leaves the
  // old block valid. The writer then still holds its old memory and contents.
  auto *data = static_cast<guint8 *>(g_try_realloc(memory(writer), alloc_size));
  if (!data)
    return FALSE;
  writer->parent.data = data;
  writer->alloc_size = alloc_size;
  return TRUE;
}

namespace {

template <typename Float, typename Bits>
Bits float_bits(Float value) noexcept {
  // Equal sizes ensure that the copy fills the integer exactly. Copying the bytes avoids reading a
  // float through an integer pointer, which is undefined.
  static_assert(sizeof(Float) == sizeof(Bits));
  Bits bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

// The write argument is an expression over p and val. It is expanded after the reservation, so it
// runs only once p points at enough room.
#define PMF_BYTE_WRITER_DEFINE_PUT(name, type, nbytes, write)            \
  gboolean pmf_byte_writer_put_##name(PmfByteWriter *writer, type val) { \
    g_return_val_if_fail(writer != nullptr, FALSE);                      \
    guint8 *p;                                                           \
    if (!reserve(writer, (nbytes), &p))                                  \
      return FALSE;                                                      \
    write;                                                               \
    return TRUE;                                                         \
  }

// The byte count must match what the write macro stores: too small a count would let it write past
// the reserved room. Signed types use the unsigned macros because the bit pattern is the same.
PMF_BYTE_WRITER_DEFINE_PUT(uint8, guint8, 1, PMF_WRITE_UINT8(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(int8, gint8, 1, PMF_WRITE_UINT8(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(uint16_le, guint16, 2, PMF_WRITE_UINT16_LE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(uint16_be, guint16, 2, PMF_WRITE_UINT16_BE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(int16_le, gint16, 2, PMF_WRITE_UINT16_LE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(int16_be, gint16, 2, PMF_WRITE_UINT16_BE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(uint24_le, guint32, 3, PMF_WRITE_UINT24_LE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(uint24_be, guint32, 3, PMF_WRITE_UINT24_BE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(int24_le, gint32, 3, PMF_WRITE_UINT24_LE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(int24_be, gint32, 3, PMF_WRITE_UINT24_BE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(uint32_le, guint32, 4, PMF_WRITE_UINT32_LE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(uint32_be, guint32, 4, PMF_WRITE_UINT32_BE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(int32_le, gint32, 4, PMF_WRITE_UINT32_LE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(int32_be, gint32, 4, PMF_WRITE_UINT32_BE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(uint64_le, guint64, 8, PMF_WRITE_UINT64_LE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(uint64_be, guint64, 8, PMF_WRITE_UINT64_BE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(int64_le, gint64, 8, PMF_WRITE_UINT64_LE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(int64_be, gint64, 8, PMF_WRITE_UINT64_BE(p, val))
PMF_BYTE_WRITER_DEFINE_PUT(float32_le, gfloat, 4,
                           PMF_WRITE_UINT32_LE(p, (float_bits<gfloat, guint32>(val))))
PMF_BYTE_WRITER_DEFINE_PUT(float32_be, gfloat, 4,
                           PMF_WRITE_UINT32_BE(p, (float_bits<gfloat, guint32>(val))))
PMF_BYTE_WRITER_DEFINE_PUT(float64_le, gdouble, 8,
                           PMF_WRITE_UINT64_LE(p, (float_bits<gdouble, guint64>(val))))
PMF_BYTE_WRITER_DEFINE_PUT(float64_be, gdouble, 8,
                           PMF_WRITE_UINT64_BE(p, (float_bits<gdouble, guint64>(val))))

#undef PMF_BYTE_WRITER_DEFINE_PUT

gboolean pmf_byte_writer_put_data(PmfByteWriter *writer, const guint8 *data, guint size) {
  g_return_val_if_fail(writer != nullptr, FALSE);
  g_return_val_if_fail(data != nullptr || size == 0, FALSE);
  guint8 *p;
  // The source must not lie in this writer's own memory, since reserving may move that memory and
  // leave data dangling.
  if (!reserve(writer, size, &p))
    return FALSE;
  // With size 0 both pointers may be NULL, which memcpy does not allow even for an empty copy.
  if (size > 0)
    std::memcpy(p, data, size);
  return TRUE;
}

gboolean pmf_byte_writer_fill(PmfByteWriter *writer, guint8 value, guint size) {
  g_return_val_if_fail(writer != nullptr, FALSE);
  guint8 *p;
  if (!reserve(writer, size, &p))
    return FALSE;
  // Filling 0 bytes in a writer without memory succeeds with p NULL, so memset is skipped.
  if (size > 0)
    std::memset(p, value, size);
  return TRUE;
}

gboolean pmf_byte_writer_put_string_utf8(PmfByteWriter *writer, const gchar *data) {
  g_return_val_if_fail(writer != nullptr, FALSE);
  g_return_val_if_fail(data != nullptr, FALSE);
  // The NUL is counted, so "abc" takes 4 bytes and an empty string 1.
  gsize len = std::strlen(data) + 1;
  // Tested before the cast to guint, which would cut a 64-bit length: 4294967296 would become 0
  // and report success with nothing written.
  if (len > G_MAXUINT)
    return FALSE;
  return pmf_byte_writer_put_data(writer, reinterpret_cast<const guint8 *>(data),
                                  static_cast<guint>(len));
}
