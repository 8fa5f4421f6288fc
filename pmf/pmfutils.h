/* Helpers of the framework: overflow-free scaling of 64-bit values, sequence numbers,
 * monotonic timestamps, memory dumps, properties set from text, rounding and unaligned
 * byte-order access. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfclocktime.h>

G_BEGIN_DECLS

/* val * num / denom computed exactly, without intermediate overflow, rounded down
 * (_scale), to the nearest with halves up (_round) or up (_ceil). A result above
 * G_MAXUINT64 saturates to G_MAXUINT64; a denominator of 0 gives G_MAXUINT64 and a
 * critical. */
guint64 pmf_util_uint64_scale(guint64 val, guint64 num, guint64 denom);
guint64 pmf_util_uint64_scale_round(guint64 val, guint64 num, guint64 denom);
guint64 pmf_util_uint64_scale_ceil(guint64 val, guint64 num, guint64 denom);

/* The same with 32-bit factors: |num| must be 0 or more and |denom| more than 0, else
 * G_MAXUINT64 and a critical. */
guint64 pmf_util_uint64_scale_int(guint64 val, gint num, gint denom);
guint64 pmf_util_uint64_scale_int_round(guint64 val, gint num, gint denom);
guint64 pmf_util_uint64_scale_int_ceil(guint64 val, gint num, gint denom);

/* The next number of a process-wide sequence that starts at 1 and skips 0 when it wraps
 * (0 can mean "no sequence number"). Any thread. */
guint32 pmf_util_seqnum_next(void);
/* Negative when |s1| comes before |s2|, 0 when they are equal, positive when after; works
 * across the wrap as long as the two are less than 2^31 apart. */
gint32 pmf_util_seqnum_compare(guint32 s1, guint32 s2);

/* Nanoseconds of the system's monotonic clock (from an unspecified origin). Any thread. */
PmfClockTime pmf_util_get_timestamp(void);

/* Prints |size| bytes at |mem| through g_print, 16 a line: the offset, the bytes in hex and
 * the printable ones as text (others as '.'). */
void pmf_util_dump_mem(const guchar *mem, guint size);

/* Sets property |name| of |object| from its text form |value|, read as the property's type
 * (numbers, booleans, enums and flags by name, nick or number, caps, fractions, strings).
 * A property the object lacks or a text that does not fit it gives a warning and leaves the
 * property as it was. */
void pmf_util_set_object_arg(GObject *object, const gchar *name, const gchar *value);

/* Conversions between doubles and unsigned 64-bit values; doubles out of range saturate
 * (negative and NaN give 0). */
guint64 pmf_util_gdouble_to_guint64(gdouble value);
gdouble pmf_util_guint64_to_gdouble(guint64 value);

/* Rounding to multiples of a power of two |align|. */
#define PMF_ROUND_UP_N(num, align) ((((num) + ((align)-1)) & ~((align)-1)))
#define PMF_ROUND_DOWN_N(num, align) (((num) & ~((align)-1)))
#define PMF_ROUND_UP_2(num) PMF_ROUND_UP_N(num, 2)
#define PMF_ROUND_UP_4(num) PMF_ROUND_UP_N(num, 4)
#define PMF_ROUND_UP_8(num) PMF_ROUND_UP_N(num, 8)
#define PMF_ROUND_UP_16(num) PMF_ROUND_UP_N(num, 16)
#define PMF_ROUND_UP_32(num) PMF_ROUND_UP_N(num, 32)
#define PMF_ROUND_UP_64(num) PMF_ROUND_UP_N(num, 64)
#define PMF_ROUND_DOWN_2(num) PMF_ROUND_DOWN_N(num, 2)
#define PMF_ROUND_DOWN_4(num) PMF_ROUND_DOWN_N(num, 4)
#define PMF_ROUND_DOWN_8(num) PMF_ROUND_DOWN_N(num, 8)
#define PMF_ROUND_DOWN_16(num) PMF_ROUND_DOWN_N(num, 16)
#define PMF_ROUND_DOWN_32(num) PMF_ROUND_DOWN_N(num, 32)
#define PMF_ROUND_DOWN_64(num) PMF_ROUND_DOWN_N(num, 64)

/* Unaligned reads and writes of unsigned integers in big- (BE) or little-endian (LE) byte
 * order. They do no bounds checking: input from streams goes through a checked reader. */
static inline guint64 _pmf_read_be(const void *data, guint bytes) {
  const guint8 *p = (const guint8 *)data;
  guint64 value = 0;
  for (guint i = 0; i < bytes; i++)
    value = (value << 8) | p[i];
  return value;
}

static inline guint64 _pmf_read_le(const void *data, guint bytes) {
  const guint8 *p = (const guint8 *)data;
  guint64 value = 0;
  for (guint i = bytes; i > 0; i--)
    value = (value << 8) | p[i - 1];
  return value;
}

static inline void _pmf_write_be(void *data, guint bytes, guint64 value) {
  guint8 *p = (guint8 *)data;
  for (guint i = bytes; i > 0; i--) {
    p[i - 1] = (guint8)value;
    value >>= 8;
  }
}

static inline void _pmf_write_le(void *data, guint bytes, guint64 value) {
  guint8 *p = (guint8 *)data;
  for (guint i = 0; i < bytes; i++) {
    p[i] = (guint8)value;
    value >>= 8;
  }
}

#define PMF_READ_UINT8(data) ((guint8)_pmf_read_be((data), 1))
#define PMF_READ_UINT16_BE(data) ((guint16)_pmf_read_be((data), 2))
#define PMF_READ_UINT16_LE(data) ((guint16)_pmf_read_le((data), 2))
#define PMF_READ_UINT24_BE(data) ((guint32)_pmf_read_be((data), 3))
#define PMF_READ_UINT24_LE(data) ((guint32)_pmf_read_le((data), 3))
#define PMF_READ_UINT32_BE(data) ((guint32)_pmf_read_be((data), 4))
#define PMF_READ_UINT32_LE(data) ((guint32)_pmf_read_le((data), 4))
#define PMF_READ_UINT64_BE(data) _pmf_read_be((data), 8)
#define PMF_READ_UINT64_LE(data) _pmf_read_le((data), 8)

#define PMF_WRITE_UINT8(data, num) _pmf_write_be((data), 1, (guint64)(num))
#define PMF_WRITE_UINT16_BE(data, num) _pmf_write_be((data), 2, (guint64)(num))
#define PMF_WRITE_UINT16_LE(data, num) _pmf_write_le((data), 2, (guint64)(num))
#define PMF_WRITE_UINT24_BE(data, num) _pmf_write_be((data), 3, (guint64)(num))
#define PMF_WRITE_UINT24_LE(data, num) _pmf_write_le((data), 3, (guint64)(num))
#define PMF_WRITE_UINT32_BE(data, num) _pmf_write_be((data), 4, (guint64)(num))
#define PMF_WRITE_UINT32_LE(data, num) _pmf_write_le((data), 4, (guint64)(num))
#define PMF_WRITE_UINT64_BE(data, num) _pmf_write_be((data), 8, (guint64)(num))
#define PMF_WRITE_UINT64_LE(data, num) _pmf_write_le((data), 8, (guint64)(num))

G_END_DECLS
