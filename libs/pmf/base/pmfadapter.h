/* PmfAdapter: a queue of buffers read as one byte stream.
 *
 * Elements push the buffers they receive and take out units of the sizes their format needs,
 * whatever sizes the buffers came in. Bytes can be looked at in place (peek, copy, the
 * start-code scan) before they are taken, as new memory (take), as buffers (take_buffer,
 * take_list: sub-buffers of the pushed buffers where the bytes lie in one memory) or dropped
 * (flush).
 *
 * The adapter also follows timestamps: pmf_adapter_prev_timestamp gives the timestamp of the
 * last pushed buffer with a valid timestamp that began at or before the first byte still
 * queued, and the number of bytes between that buffer's start and the first byte.
 *
 * Threads: an adapter is not locked; use it from one thread at a time, or under a lock of
 * the user's. */
#pragma once

#include <glib-object.h>
#include <pmf/pmfbuffer.h>
#include <pmf/pmfclocktime.h>

G_BEGIN_DECLS

typedef struct _PmfAdapter PmfAdapter;
typedef struct _PmfAdapterClass PmfAdapterClass;

extern GType _pmf_adapter_type;
#define PMF_TYPE_ADAPTER PMF_CACHED_TYPE(_pmf_adapter_type, pmf_adapter_get_type)
#define PMF_ADAPTER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_ADAPTER, PmfAdapter))
#define PMF_ADAPTER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_ADAPTER, PmfAdapterClass))
#define PMF_IS_ADAPTER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_ADAPTER))
#define PMF_IS_ADAPTER_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_ADAPTER))
#define PMF_ADAPTER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_ADAPTER, PmfAdapterClass))
#define PMF_ADAPTER_CAST(obj) ((PmfAdapter *)(obj))

struct _PmfAdapter {
  GObject object;

  /*< private >*/
  gpointer priv;
  gpointer _pmf_reserved[4];
};

struct _PmfAdapterClass {
  GObjectClass parent_class;

  /*< private >*/
  gpointer _pmf_reserved[4];
};

GType pmf_adapter_get_type(void);

/* A new, empty adapter (transfer full; release with g_object_unref). */
PmfAdapter *pmf_adapter_new(void);

/* Drops every queued byte and forgets the timestamp. */
void pmf_adapter_clear(PmfAdapter *adapter);

/* Appends the bytes of |buf| (transfer full). */
void pmf_adapter_push(PmfAdapter *adapter, PmfBuffer *buf);

/* The first |size| bytes, in place (transfer none), without taking them; NULL when fewer are
 * queued. When they span several buffers they are assembled in memory of the adapter's. The
 * pointer stays valid until the next call that pushes, flushes, takes or clears. */
const guint8 *pmf_adapter_peek(PmfAdapter *adapter, guint size);

/* Copies |size| bytes from |offset| in the queue to |dest|, without taking them. The range
 * must lie within the queued bytes. */
void pmf_adapter_copy(PmfAdapter *adapter, guint8 *dest, guint offset, guint size);

/* Drops the first |flush| bytes, which must be queued. */
void pmf_adapter_flush(PmfAdapter *adapter, guint flush);

/* Takes the first |nbytes| bytes: as new memory (transfer full, g_free); as one buffer
 * (transfer full), a sub-buffer without copying where the bytes lie in one memory; or as a
 * list of buffers (transfer full, a GList of PmfBuffer) that follows the pushed buffers'
 * boundaries. NULL when fewer are queued. */
guint8 *pmf_adapter_take(PmfAdapter *adapter, guint nbytes);
PmfBuffer *pmf_adapter_take_buffer(PmfAdapter *adapter, guint nbytes);
GList *pmf_adapter_take_list(PmfAdapter *adapter, guint nbytes);

/* Bytes queued; and bytes that pmf_adapter_peek can give without copying. */
guint pmf_adapter_available(PmfAdapter *adapter);
guint pmf_adapter_available_fast(PmfAdapter *adapter);

/* The timestamp of the last buffer with a valid timestamp that began at or before the first
 * queued byte (PMF_CLOCK_TIME_NONE when there was none since the adapter was made or
 * cleared), and in |distance| (may be NULL) the number of bytes from that buffer's start to
 * the first queued byte. */
PmfClockTime pmf_adapter_prev_timestamp(PmfAdapter *adapter, guint64 *distance);

/* Looks for the first offset in [offset, offset + size - 4] of the queued bytes at which the
 * big-endian 32-bit word w has (w & mask) == pattern, across buffer boundaries, and returns
 * it; returns -1 (G_MAXUINT) when there is none. The range must lie within the queued bytes
 * and the pattern may only use bits of the mask. The _peek form also stores the word found
 * in |value| (may be NULL). Nothing is taken. */
guint pmf_adapter_masked_scan_uint32(PmfAdapter *adapter, guint32 mask, guint32 pattern,
                                     guint offset, guint size);
guint pmf_adapter_masked_scan_uint32_peek(PmfAdapter *adapter, guint32 mask, guint32 pattern,
                                          guint offset, guint size, guint32 *value);

G_END_DECLS
