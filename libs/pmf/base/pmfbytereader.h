/* PmfByteReader: bounds-checked reading of integers, floats, strings and blocks from a range
 * of memory.
 *
 * The reader borrows the memory it reads; it must stay valid while the reader is used. Every
 * checked function returns FALSE and leaves the position where it was when the bytes it needs
 * are not there, so a caller may test once after reading a whole structure field by field.
 * The _unchecked variants (inline, below) do no test at all: use them only after comparing
 * what remains with what is read, for instance after pmf_byte_reader_get_remaining.
 *
 * Threads: a reader is a plain value; use one from one thread at a time. */
#pragma once

#include <glib.h>
#include <pmf/pmfbuffer.h>
#include <pmf/pmfutils.h>

#include <string.h>

G_BEGIN_DECLS

typedef struct {
  const guint8 *data; /* the bytes read (borrowed), may be NULL when size is 0 */
  guint size;         /* number of bytes at data */
  guint byte;         /* position: offset of the next byte read, at most size */
} PmfByteReader;

#define PMF_BYTE_READER(reader) ((PmfByteReader *)(reader))

/* Initialisers for a reader on the stack: PmfByteReader r = PMF_BYTE_READER_INIT(d, n); */
#define PMF_BYTE_READER_INIT(data, size) \
  { (const guint8 *)(data), (guint)(size), 0 }
#define PMF_BYTE_READER_INIT_FROM_BUFFER(buffer) \
  { PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), 0 }

/* A reader on the heap over |size| bytes at |data| (transfer full; free with
 * pmf_byte_reader_free). */
PmfByteReader *pmf_byte_reader_new(const guint8 *data, guint size);
/* A reader over the data of |buffer|, which must outlive the reader. */
PmfByteReader *pmf_byte_reader_new_from_buffer(const PmfBuffer *buffer);
void pmf_byte_reader_free(PmfByteReader *reader);

/* Points |reader| at |size| bytes at |data| (or |buffer|'s data), position 0. */
void pmf_byte_reader_init(PmfByteReader *reader, const guint8 *data, guint size);
void pmf_byte_reader_init_from_buffer(PmfByteReader *reader, const PmfBuffer *buffer);

/* The position; setting it fails (FALSE) when |pos| lies past the end. */
gboolean pmf_byte_reader_set_pos(PmfByteReader *reader, guint pos);
guint pmf_byte_reader_get_pos(const PmfByteReader *reader);
/* Bytes left after the position, and all bytes. */
guint pmf_byte_reader_get_remaining(const PmfByteReader *reader);
guint pmf_byte_reader_get_size(const PmfByteReader *reader);

/* Moves the position on by |nbytes|; FALSE when fewer remain. */
gboolean pmf_byte_reader_skip(PmfByteReader *reader, guint nbytes);

/* Integers and floats: get_ reads and moves on, peek_ reads and stays. _le and _be name the
 * byte order; 24-bit values come in 32-bit variables (signed ones sign-extended). */
#define PMF_BYTE_READER_DECLARE_VALUE(name, type)                        \
  gboolean pmf_byte_reader_get_##name(PmfByteReader *reader, type *val); \
  gboolean pmf_byte_reader_peek_##name(const PmfByteReader *reader, type *val);

PMF_BYTE_READER_DECLARE_VALUE(uint8, guint8)
PMF_BYTE_READER_DECLARE_VALUE(int8, gint8)
PMF_BYTE_READER_DECLARE_VALUE(uint16_le, guint16)
PMF_BYTE_READER_DECLARE_VALUE(uint16_be, guint16)
PMF_BYTE_READER_DECLARE_VALUE(int16_le, gint16)
PMF_BYTE_READER_DECLARE_VALUE(int16_be, gint16)
PMF_BYTE_READER_DECLARE_VALUE(uint24_le, guint32)
PMF_BYTE_READER_DECLARE_VALUE(uint24_be, guint32)
PMF_BYTE_READER_DECLARE_VALUE(int24_le, gint32)
PMF_BYTE_READER_DECLARE_VALUE(int24_be, gint32)
PMF_BYTE_READER_DECLARE_VALUE(uint32_le, guint32)
PMF_BYTE_READER_DECLARE_VALUE(uint32_be, guint32)
PMF_BYTE_READER_DECLARE_VALUE(int32_le, gint32)
PMF_BYTE_READER_DECLARE_VALUE(int32_be, gint32)
PMF_BYTE_READER_DECLARE_VALUE(uint64_le, guint64)
PMF_BYTE_READER_DECLARE_VALUE(uint64_be, guint64)
PMF_BYTE_READER_DECLARE_VALUE(int64_le, gint64)
PMF_BYTE_READER_DECLARE_VALUE(int64_be, gint64)
PMF_BYTE_READER_DECLARE_VALUE(float32_le, gfloat)
PMF_BYTE_READER_DECLARE_VALUE(float32_be, gfloat)
PMF_BYTE_READER_DECLARE_VALUE(float64_le, gdouble)
PMF_BYTE_READER_DECLARE_VALUE(float64_be, gdouble)

#undef PMF_BYTE_READER_DECLARE_VALUE

/* Blocks of |size| bytes: get_ and peek_ point |*val| into the reader's memory (transfer
 * none), dup_ gives a copy (transfer full, g_free; NULL for 0 bytes). */
gboolean pmf_byte_reader_get_data(PmfByteReader *reader, guint size, const guint8 **val);
gboolean pmf_byte_reader_peek_data(const PmfByteReader *reader, guint size, const guint8 **val);
gboolean pmf_byte_reader_dup_data(PmfByteReader *reader, guint size, guint8 **val);

/* NUL-terminated strings of 8-bit units at the position. They fail when no NUL comes before
 * the end. The bytes are not checked for being valid UTF-8. get_ and peek_ point |*str| into
 * the reader's memory, dup_ gives a copy (g_free), skip_ only moves on; get_, dup_ and skip_
 * move past the NUL. */
gboolean pmf_byte_reader_get_string_utf8(PmfByteReader *reader, const gchar **str);
gboolean pmf_byte_reader_peek_string_utf8(const PmfByteReader *reader, const gchar **str);
gboolean pmf_byte_reader_dup_string_utf8(PmfByteReader *reader, gchar **str);
gboolean pmf_byte_reader_skip_string_utf8(PmfByteReader *reader);

/* Looks for the first offset in [offset, offset + size - 4], counted from the position, at
 * which the big-endian 32-bit word w has (w & mask) == pattern, and returns it; returns -1
 * (G_MAXUINT) when there is none. The range must lie within the remaining bytes and the
 * pattern may only use bits of the mask. The position does not move. */
guint pmf_byte_reader_masked_scan_uint32(const PmfByteReader *reader, guint32 mask, guint32 pattern,
                                         guint offset, guint size);

/* Unchecked access, for code that has compared the remaining size with what it reads. */

static inline void pmf_byte_reader_skip_unchecked(PmfByteReader *reader, guint nbytes) {
  reader->byte += nbytes;
}

static inline const guint8 *pmf_byte_reader_peek_data_unchecked(const PmfByteReader *reader) {
  return reader->data + reader->byte;
}

static inline const guint8 *pmf_byte_reader_get_data_unchecked(PmfByteReader *reader, guint size) {
  const guint8 *data = reader->data + reader->byte;
  reader->byte += size;
  return data;
}

static inline guint8 *pmf_byte_reader_dup_data_unchecked(PmfByteReader *reader, guint size) {
  return (guint8 *)g_memdup2(pmf_byte_reader_get_data_unchecked(reader, size), size);
}

/* Sign extension of the low |bits| bits of |value|. */
static inline gint64 _pmf_byte_reader_sign_extend(guint64 value, guint bits) {
  guint64 sign = G_GUINT64_CONSTANT(1) << (bits - 1);
  return (gint64)((value ^ sign) - sign);
}

static inline gfloat _pmf_byte_reader_float_from_bits(guint32 bits) {
  gfloat value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

static inline gdouble _pmf_byte_reader_double_from_bits(guint64 bits) {
  gdouble value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

#define PMF_BYTE_READER_DEFINE_UNCHECKED(name, type, nbytes, expr)                          \
  static inline type pmf_byte_reader_peek_##name##_unchecked(const PmfByteReader *reader) { \
    const guint8 *p = reader->data + reader->byte;                                          \
    return (type)(expr);                                                                    \
  }                                                                                         \
  static inline type pmf_byte_reader_get_##name##_unchecked(PmfByteReader *reader) {        \
    type value = pmf_byte_reader_peek_##name##_unchecked(reader);                           \
    reader->byte += (nbytes);                                                               \
    return value;                                                                           \
  }

PMF_BYTE_READER_DEFINE_UNCHECKED(uint8, guint8, 1, p[0])
PMF_BYTE_READER_DEFINE_UNCHECKED(int8, gint8, 1, p[0])
PMF_BYTE_READER_DEFINE_UNCHECKED(uint16_le, guint16, 2, PMF_READ_UINT16_LE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(uint16_be, guint16, 2, PMF_READ_UINT16_BE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(int16_le, gint16, 2, PMF_READ_UINT16_LE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(int16_be, gint16, 2, PMF_READ_UINT16_BE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(uint24_le, guint32, 3, PMF_READ_UINT24_LE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(uint24_be, guint32, 3, PMF_READ_UINT24_BE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(int24_le, gint32, 3,
                                 _pmf_byte_reader_sign_extend(PMF_READ_UINT24_LE(p), 24))
PMF_BYTE_READER_DEFINE_UNCHECKED(int24_be, gint32, 3,
                                 _pmf_byte_reader_sign_extend(PMF_READ_UINT24_BE(p), 24))
PMF_BYTE_READER_DEFINE_UNCHECKED(uint32_le, guint32, 4, PMF_READ_UINT32_LE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(uint32_be, guint32, 4, PMF_READ_UINT32_BE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(int32_le, gint32, 4, PMF_READ_UINT32_LE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(int32_be, gint32, 4, PMF_READ_UINT32_BE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(uint64_le, guint64, 8, PMF_READ_UINT64_LE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(uint64_be, guint64, 8, PMF_READ_UINT64_BE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(int64_le, gint64, 8, PMF_READ_UINT64_LE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(int64_be, gint64, 8, PMF_READ_UINT64_BE(p))
PMF_BYTE_READER_DEFINE_UNCHECKED(float32_le, gfloat, 4,
                                 _pmf_byte_reader_float_from_bits(PMF_READ_UINT32_LE(p)))
PMF_BYTE_READER_DEFINE_UNCHECKED(float32_be, gfloat, 4,
                                 _pmf_byte_reader_float_from_bits(PMF_READ_UINT32_BE(p)))
PMF_BYTE_READER_DEFINE_UNCHECKED(float64_le, gdouble, 8,
                                 _pmf_byte_reader_double_from_bits(PMF_READ_UINT64_LE(p)))
PMF_BYTE_READER_DEFINE_UNCHECKED(float64_be, gdouble, 8,
                                 _pmf_byte_reader_double_from_bits(PMF_READ_UINT64_BE(p)))

#undef PMF_BYTE_READER_DEFINE_UNCHECKED

G_END_DECLS
