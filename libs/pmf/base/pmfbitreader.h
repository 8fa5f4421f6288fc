/* PmfBitReader: bounds-checked reading of bit fields, most significant bit first, from a
 * range of memory.
 *
 * Positions and sizes are counted in bits. A read of up to 64 bits either finds all its bits
 * before the end and moves past them (get_), or fails (FALSE) and leaves the position where
 * it was; peek_ never moves. The reader borrows the memory it reads.
 *
 * Threads: a reader is a plain value; use one from one thread at a time. */
#pragma once

#include <glib.h>
#include <pmf/pmfbuffer.h>

G_BEGIN_DECLS

typedef struct {
  const guint8 *data; /* the bytes read (borrowed), may be NULL when size is 0 */
  guint size;         /* number of bytes at data */
  guint byte;         /* byte of the position */
  guint bit;          /* bit of the position within that byte, 0 (most significant) to 7 */
} PmfBitReader;

#define PMF_BIT_READER(reader) ((PmfBitReader *)(reader))

/* Initialisers for a reader on the stack: PmfBitReader r = PMF_BIT_READER_INIT(d, n); */
#define PMF_BIT_READER_INIT(data, size) \
  { (const guint8 *)(data), (guint)(size), 0, 0 }
#define PMF_BIT_READER_INIT_FROM_BUFFER(buffer) \
  { PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), 0, 0 }

/* A reader on the heap (transfer full; free with pmf_bit_reader_free). */
PmfBitReader *pmf_bit_reader_new(const guint8 *data, guint size);
/* A reader over the data of |buffer|, which must outlive the reader. */
PmfBitReader *pmf_bit_reader_new_from_buffer(const PmfBuffer *buffer);
void pmf_bit_reader_free(PmfBitReader *reader);

/* Points |reader| at |size| bytes at |data| (or |buffer|'s data), position 0. */
void pmf_bit_reader_init(PmfBitReader *reader, const guint8 *data, guint size);
void pmf_bit_reader_init_from_buffer(PmfBitReader *reader, const PmfBuffer *buffer);

/* The position in bits; setting it fails (FALSE) when |pos| lies past the end. Bits left
 * after the position, and all bits. */
gboolean pmf_bit_reader_set_pos(PmfBitReader *reader, guint pos);
guint pmf_bit_reader_get_pos(const PmfBitReader *reader);
guint pmf_bit_reader_get_remaining(const PmfBitReader *reader);
guint pmf_bit_reader_get_size(const PmfBitReader *reader);

/* Moves on by |nbits|, or to the start of the next byte unless the position is on a byte
 * boundary already; FALSE when there are not enough bits. */
gboolean pmf_bit_reader_skip(PmfBitReader *reader, guint nbits);
gboolean pmf_bit_reader_skip_to_byte(PmfBitReader *reader);

/* The next |nbits| bits as an unsigned value, first bit most significant. |nbits| is at most
 * the width of the value (8, 16, 32 or 64). */
gboolean pmf_bit_reader_get_bits_uint8(PmfBitReader *reader, guint8 *val, guint nbits);
gboolean pmf_bit_reader_get_bits_uint16(PmfBitReader *reader, guint16 *val, guint nbits);
gboolean pmf_bit_reader_get_bits_uint32(PmfBitReader *reader, guint32 *val, guint nbits);
gboolean pmf_bit_reader_get_bits_uint64(PmfBitReader *reader, guint64 *val, guint nbits);
gboolean pmf_bit_reader_peek_bits_uint8(const PmfBitReader *reader, guint8 *val, guint nbits);
gboolean pmf_bit_reader_peek_bits_uint16(const PmfBitReader *reader, guint16 *val, guint nbits);
gboolean pmf_bit_reader_peek_bits_uint32(const PmfBitReader *reader, guint32 *val, guint nbits);
gboolean pmf_bit_reader_peek_bits_uint64(const PmfBitReader *reader, guint64 *val, guint nbits);

G_END_DECLS
