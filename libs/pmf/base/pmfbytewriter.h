/* PmfByteWriter: writing integers, floats, strings and blocks into memory that either grows
 * on demand or is fixed.
 *
 * A growable writer owns its memory and enlarges it as writes need; a fixed one writes only
 * within the memory it was given (its own, from pmf_byte_writer_init_with_size with fixed
 * set, or the caller's, from pmf_byte_writer_init_with_data). A write that does not fit fails
 * (FALSE) and changes nothing, as does pmf_byte_writer_ensure_free_space.
 *
 * The writer extends a byte reader: its position is where the next write goes, and its size
 * is the number of bytes written so far (the furthest position reached). Moving the position
 * back and writing again overwrites; the position can be set anywhere up to the size.
 *
 * Threads: a writer is a plain value; use one from one thread at a time. */
#pragma once

#include <glib.h>
#include <pmf/base/pmfbytereader.h>
#include <pmf/pmfbuffer.h>

G_BEGIN_DECLS

typedef struct {
  PmfByteReader parent; /* data: the memory, size: bytes written, byte: the position */
  guint alloc_size;     /* bytes of memory at parent.data */
  gboolean fixed;       /* the memory may not grow */
  gboolean owned;       /* the memory belongs to the writer */
} PmfByteWriter;

#define PMF_BYTE_WRITER(writer) ((PmfByteWriter *)(writer))

/* Writers on the heap (transfer full; free with one of the pmf_byte_writer_free functions):
 * growable and empty; with |size| bytes of memory of their own, |fixed| or growable; or fixed
 * over the caller's |size| bytes at |data|, which count as already written when
 * |initialized|. */
PmfByteWriter *pmf_byte_writer_new(void);
PmfByteWriter *pmf_byte_writer_new_with_size(guint size, gboolean fixed);
PmfByteWriter *pmf_byte_writer_new_with_data(guint8 *data, guint size, gboolean initialized);

/* The same for a writer the caller holds, for instance on the stack. */
void pmf_byte_writer_init(PmfByteWriter *writer);
void pmf_byte_writer_init_with_size(PmfByteWriter *writer, guint size, gboolean fixed);
void pmf_byte_writer_init_with_data(PmfByteWriter *writer, guint8 *data, guint size,
                                    gboolean initialized);

/* Frees a writer made with one of the new functions, with its own memory. The _and_get forms
 * hand the bytes written to the caller instead: as memory (transfer full, g_free; a copy when
 * the memory was the caller's; NULL when nothing was ever allocated) or as a buffer (transfer
 * full). */
void pmf_byte_writer_free(PmfByteWriter *writer);
guint8 *pmf_byte_writer_free_and_get_data(PmfByteWriter *writer);
PmfBuffer *pmf_byte_writer_free_and_get_buffer(PmfByteWriter *writer);

/* Releases the writer's own memory and makes it an empty growable writer again. The _and_get
 * forms hand the bytes written to the caller first, as above. */
void pmf_byte_writer_reset(PmfByteWriter *writer);
guint8 *pmf_byte_writer_reset_and_get_data(PmfByteWriter *writer);
PmfBuffer *pmf_byte_writer_reset_and_get_buffer(PmfByteWriter *writer);

/* The position, the bytes written, and how many more bytes can be written from the position
 * (for a growable writer: as many as positions can count). Setting the position fails when
 * |pos| lies past the bytes written. */
guint pmf_byte_writer_get_pos(const PmfByteWriter *writer);
gboolean pmf_byte_writer_set_pos(PmfByteWriter *writer, guint pos);
guint pmf_byte_writer_get_size(const PmfByteWriter *writer);
guint pmf_byte_writer_get_remaining(const PmfByteWriter *writer);

/* Makes room for |size| bytes at the position; FALSE when a fixed writer lacks it, when the
 * end would lie past the largest position, or when memory cannot be had. */
gboolean pmf_byte_writer_ensure_free_space(PmfByteWriter *writer, guint size);

/* Writes at the position and moves past what was written. */
#define PMF_BYTE_WRITER_DECLARE_PUT(name, type) \
  gboolean pmf_byte_writer_put_##name(PmfByteWriter *writer, type val);

PMF_BYTE_WRITER_DECLARE_PUT(uint8, guint8)
PMF_BYTE_WRITER_DECLARE_PUT(int8, gint8)
PMF_BYTE_WRITER_DECLARE_PUT(uint16_le, guint16)
PMF_BYTE_WRITER_DECLARE_PUT(uint16_be, guint16)
PMF_BYTE_WRITER_DECLARE_PUT(int16_le, gint16)
PMF_BYTE_WRITER_DECLARE_PUT(int16_be, gint16)
PMF_BYTE_WRITER_DECLARE_PUT(uint24_le, guint32)
PMF_BYTE_WRITER_DECLARE_PUT(uint24_be, guint32)
PMF_BYTE_WRITER_DECLARE_PUT(int24_le, gint32)
PMF_BYTE_WRITER_DECLARE_PUT(int24_be, gint32)
PMF_BYTE_WRITER_DECLARE_PUT(uint32_le, guint32)
PMF_BYTE_WRITER_DECLARE_PUT(uint32_be, guint32)
PMF_BYTE_WRITER_DECLARE_PUT(int32_le, gint32)
PMF_BYTE_WRITER_DECLARE_PUT(int32_be, gint32)
PMF_BYTE_WRITER_DECLARE_PUT(uint64_le, guint64)
PMF_BYTE_WRITER_DECLARE_PUT(uint64_be, guint64)
PMF_BYTE_WRITER_DECLARE_PUT(int64_le, gint64)
PMF_BYTE_WRITER_DECLARE_PUT(int64_be, gint64)
PMF_BYTE_WRITER_DECLARE_PUT(float32_le, gfloat)
PMF_BYTE_WRITER_DECLARE_PUT(float32_be, gfloat)
PMF_BYTE_WRITER_DECLARE_PUT(float64_le, gdouble)
PMF_BYTE_WRITER_DECLARE_PUT(float64_be, gdouble)

#undef PMF_BYTE_WRITER_DECLARE_PUT

/* |size| bytes from |data|; |size| bytes of |value|; the string |data| with its NUL. */
gboolean pmf_byte_writer_put_data(PmfByteWriter *writer, const guint8 *data, guint size);
gboolean pmf_byte_writer_fill(PmfByteWriter *writer, guint8 value, guint size);
gboolean pmf_byte_writer_put_string_utf8(PmfByteWriter *writer, const gchar *data);

G_END_DECLS
