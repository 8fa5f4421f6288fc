/* PmfBuffer: a reference-counted block of media data with its timing, offsets, caps and flags.
 *
 * The data either belongs to the buffer (malloc_data, released with free_func, or g_free when
 * free_func is NULL) or to a parent buffer that the buffer keeps alive (a sub-buffer, which
 * shares the parent's memory). Sub-buffers of a sub-buffer share the first parent's memory, so
 * neighbouring pieces of one parent can be spanned without a copy.
 *
 * Fields are written only while the buffer is writable (pmf_buffer_make_writable for the
 * data, pmf_buffer_make_metadata_writable for everything else).
 *
 * Buffer subtypes (a pool's buffers, wrapped device memory) derive from PMF_TYPE_BUFFER and
 * chain to its finalize; a finalize that revives the buffer keeps its data (see
 * pmfminiobject.h). */
#pragma once

#include <pmf/pmfcaps.h>
#include <pmf/pmfclocktime.h>
#include <pmf/pmfminiobject.h>
#include <pmf/pmfstructure.h>

G_BEGIN_DECLS

typedef struct _PmfBuffer PmfBuffer;
typedef struct _PmfBufferClass PmfBufferClass;

extern GType _pmf_buffer_type;
#define PMF_TYPE_BUFFER PMF_CACHED_TYPE(_pmf_buffer_type, pmf_buffer_get_type)
#define PMF_IS_BUFFER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BUFFER))
#define PMF_IS_BUFFER_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_BUFFER))
#define PMF_BUFFER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_BUFFER, PmfBufferClass))
#define PMF_BUFFER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BUFFER, PmfBuffer))
#define PMF_BUFFER_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_BUFFER, PmfBufferClass))
#define PMF_BUFFER_CAST(obj) ((PmfBuffer *)(obj))

typedef enum {
  PMF_BUFFER_FLAG_READONLY = PMF_MINI_OBJECT_FLAG_READONLY,
  PMF_BUFFER_FLAG_PREROLL = (PMF_MINI_OBJECT_FLAG_LAST << 0),    /* 16 */
  PMF_BUFFER_FLAG_DISCONT = (PMF_MINI_OBJECT_FLAG_LAST << 1),    /* 32 */
  PMF_BUFFER_FLAG_IN_CAPS = (PMF_MINI_OBJECT_FLAG_LAST << 2),    /* 64 */
  PMF_BUFFER_FLAG_GAP = (PMF_MINI_OBJECT_FLAG_LAST << 3),        /* 128 */
  PMF_BUFFER_FLAG_DELTA_UNIT = (PMF_MINI_OBJECT_FLAG_LAST << 4), /* 256 */
  /* Meanings given by the media type (video: MEDIA1 is top field first). */
  PMF_BUFFER_FLAG_MEDIA1 = (PMF_MINI_OBJECT_FLAG_LAST << 5), /* 512 */
  PMF_BUFFER_FLAG_MEDIA2 = (PMF_MINI_OBJECT_FLAG_LAST << 6),
  PMF_BUFFER_FLAG_MEDIA3 = (PMF_MINI_OBJECT_FLAG_LAST << 7),
  /* First flag bit free for buffer subtypes. */
  PMF_BUFFER_FLAG_LAST = (PMF_MINI_OBJECT_FLAG_LAST << 8)
} PmfBufferFlag;

/* What pmf_buffer_copy_metadata copies. */
typedef enum {
  PMF_BUFFER_COPY_FLAGS = (1 << 0),      /* the buffer flags (not read-only) */
  PMF_BUFFER_COPY_TIMESTAMPS = (1 << 1), /* timestamp, duration, offset, offset end */
  PMF_BUFFER_COPY_CAPS = (1 << 2),
  PMF_BUFFER_COPY_QDATA = (1 << 3) /* copies of the qdata entries, replacing same quarks */
} PmfBufferCopyFlags;

#define PMF_BUFFER_COPY_ALL                                                  \
  ((PmfBufferCopyFlags)(PMF_BUFFER_COPY_FLAGS | PMF_BUFFER_COPY_TIMESTAMPS | \
                        PMF_BUFFER_COPY_CAPS | PMF_BUFFER_COPY_QDATA))

#define PMF_BUFFER_OFFSET_NONE ((guint64)-1)

#define PMF_BUFFER_DATA(buf) (PMF_BUFFER_CAST(buf)->data)
#define PMF_BUFFER_SIZE(buf) (PMF_BUFFER_CAST(buf)->size)
#define PMF_BUFFER_TIMESTAMP(buf) (PMF_BUFFER_CAST(buf)->timestamp)
#define PMF_BUFFER_DURATION(buf) (PMF_BUFFER_CAST(buf)->duration)
#define PMF_BUFFER_CAPS(buf) (PMF_BUFFER_CAST(buf)->caps)
#define PMF_BUFFER_OFFSET(buf) (PMF_BUFFER_CAST(buf)->offset)
#define PMF_BUFFER_OFFSET_END(buf) (PMF_BUFFER_CAST(buf)->offset_end)
#define PMF_BUFFER_MALLOCDATA(buf) (PMF_BUFFER_CAST(buf)->malloc_data)
#define PMF_BUFFER_FREE_FUNC(buf) (PMF_BUFFER_CAST(buf)->free_func)

#define PMF_BUFFER_FLAGS(buf) PMF_MINI_OBJECT_FLAGS(buf)
#define PMF_BUFFER_FLAG_IS_SET(buf, flag) PMF_MINI_OBJECT_FLAG_IS_SET(buf, flag)
#define PMF_BUFFER_FLAG_SET(buf, flag) PMF_MINI_OBJECT_FLAG_SET(buf, flag)
#define PMF_BUFFER_FLAG_UNSET(buf, flag) PMF_MINI_OBJECT_FLAG_UNSET(buf, flag)
#define PMF_BUFFER_IS_DISCONT(buf) (PMF_BUFFER_FLAG_IS_SET(buf, PMF_BUFFER_FLAG_DISCONT))

#define PMF_BUFFER_TIMESTAMP_IS_VALID(buf) (PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_TIMESTAMP(buf)))
#define PMF_BUFFER_DURATION_IS_VALID(buf) (PMF_CLOCK_TIME_IS_VALID(PMF_BUFFER_DURATION(buf)))
#define PMF_BUFFER_OFFSET_IS_VALID(buf) (PMF_BUFFER_OFFSET(buf) != PMF_BUFFER_OFFSET_NONE)
#define PMF_BUFFER_OFFSET_END_IS_VALID(buf) (PMF_BUFFER_OFFSET_END(buf) != PMF_BUFFER_OFFSET_NONE)

struct _PmfBuffer {
  PmfMiniObject mini_object;

  /*< public >*/
  guint8 *data; /* the bytes; may point into malloc_data or into the parent's memory */
  guint size;

  PmfClockTime timestamp; /* PMF_CLOCK_TIME_NONE when unknown */
  PmfClockTime duration;  /* PMF_CLOCK_TIME_NONE when unknown */

  PmfCaps *caps; /* a reference, or NULL */

  guint64 offset;     /* media-specific position, PMF_BUFFER_OFFSET_NONE when unknown */
  guint64 offset_end; /* PMF_BUFFER_OFFSET_NONE when unknown */

  guint8 *malloc_data; /* memory the buffer owns, released at finalize */
  GFreeFunc free_func; /* releases malloc_data; NULL means g_free */

  /*< private >*/
  PmfBuffer *parent; /* the buffer whose memory this one shares, a reference */
  gpointer qdata;    /* the qdata entries, or NULL */
  gpointer _pmf_reserved[2];
};

struct _PmfBufferClass {
  PmfMiniObjectClass mini_object_class;
};

GType pmf_buffer_get_type(void);

/* A buffer without data, all times and offsets unknown (transfer full). */
PmfBuffer *pmf_buffer_new(void);
/* A buffer owning |size| bytes of new, uninitialised memory (transfer full). */
PmfBuffer *pmf_buffer_new_and_alloc(guint size);
/* As pmf_buffer_new_and_alloc, but returns NULL when the memory cannot be had. */
PmfBuffer *pmf_buffer_try_new_and_alloc(guint size);

/* References, copies and writability, as for any mini-object. A copy owns a copy of the data
 * and all the metadata. */
static inline PmfBuffer *pmf_buffer_ref(PmfBuffer *buf) {
  return (PmfBuffer *)pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(buf));
}
static inline void pmf_buffer_unref(PmfBuffer *buf) {
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(buf));
}
static inline PmfBuffer *pmf_buffer_copy(const PmfBuffer *buf) {
  return (PmfBuffer *)pmf_mini_object_copy((const PmfMiniObject *)buf);
}
#define pmf_buffer_is_writable(buf) pmf_mini_object_is_writable(PMF_MINI_OBJECT_CAST(buf))
#define pmf_buffer_make_writable(buf) \
  PMF_BUFFER_CAST(pmf_mini_object_make_writable(PMF_MINI_OBJECT_CAST(buf)))
#define pmf_buffer_replace(obuf, nbuf) \
  pmf_mini_object_replace((PmfMiniObject **)(obuf), PMF_MINI_OBJECT_CAST(nbuf))

/* The span of time |buf| covers by its own times: |*start| becomes its timestamp when that is
 * valid, and then |*end| the timestamp plus its duration when that is valid too. What is not
 * valid leaves its output as it was. */
static inline void pmf_buffer_get_times(const PmfBuffer *buf, PmfClockTime *start,
                                        PmfClockTime *end) {
  if (!PMF_CLOCK_TIME_IS_VALID(buf->timestamp))
    return;
  *start = buf->timestamp;
  if (PMF_CLOCK_TIME_IS_VALID(buf->duration))
    *end = buf->timestamp + buf->duration;
}

/* TRUE when the caller holds the only reference, so that timestamps, offsets, flags and caps
 * may be changed (the data may still be shared with other buffers). */
gboolean pmf_buffer_is_metadata_writable(PmfBuffer *buf);
/* Takes |buf| (transfer full) and returns a buffer with the same data whose metadata may be
 * changed (transfer full): |buf| itself when it is metadata-writable, otherwise a new buffer
 * sharing its data (and marked read-only, since that data is shared) with a copy of its
 * metadata. */
PmfBuffer *pmf_buffer_make_metadata_writable(PmfBuffer *buf);

/* Copies the parts of |src|'s metadata that |flags| names onto |dest|. */
void pmf_buffer_copy_metadata(PmfBuffer *dest, const PmfBuffer *src, PmfBufferCopyFlags flags);

/* The caps of the buffer (transfer full), or NULL. */
PmfCaps *pmf_buffer_get_caps(PmfBuffer *buffer);
/* Replaces the caps of the buffer with |caps| (transfer none, may be NULL). The buffer's
 * metadata should be writable. */
void pmf_buffer_set_caps(PmfBuffer *buffer, PmfCaps *caps);

/* Extra metadata under a quark: |data| (transfer full; NULL removes the entry) replaces what
 * |buffer| held under |quark|. The buffer's metadata must be writable. pmf_buffer_get_qdata
 * returns the structure held under |quark| (transfer none), or NULL; it is read-only while the
 * buffer is shared. */
void pmf_buffer_set_qdata(PmfBuffer *buffer, GQuark quark, PmfStructure *data);
const PmfStructure *pmf_buffer_get_qdata(PmfBuffer *buffer, GQuark quark);

/* A buffer of |size| bytes at |offset| in |parent|'s data, sharing that memory and keeping
 * the parent alive (transfer full). It is read-only since its memory is shared. It has the
 * parent's timestamp when it starts at offset 0, and all the parent's metadata when it covers
 * the whole parent. NULL (with a critical) when the range does not lie within the parent. */
PmfBuffer *pmf_buffer_create_sub(PmfBuffer *parent, guint offset, guint size);

/* TRUE when |buf2|'s data follows |buf1|'s in the memory of one shared parent, so that
 * spanning them needs no copy. */
gboolean pmf_buffer_is_span_fast(PmfBuffer *buf1, PmfBuffer *buf2);
/* A buffer of |len| bytes starting at |offset| in |buf1| and going on into |buf2| (transfer
 * full; both stay the caller's). A sub-buffer of the shared parent when the span is fast,
 * otherwise a copy. It starts with |buf1|'s timestamp and offset when |offset| is 0, and has
 * the summed duration and |buf2|'s end offset when it covers both buffers. NULL (with a
 * critical) when the range exceeds the two buffers. */
PmfBuffer *pmf_buffer_span(PmfBuffer *buf1, guint32 offset, PmfBuffer *buf2, guint32 len);
/* The data of |buf1| followed by that of |buf2| (transfer full; both stay the caller's). */
PmfBuffer *pmf_buffer_merge(PmfBuffer *buf1, PmfBuffer *buf2);
/* As pmf_buffer_merge, but takes both buffers (transfer full). */
PmfBuffer *pmf_buffer_join(PmfBuffer *buf1, PmfBuffer *buf2);

/* Buffers in GValues and properties. */
#define PMF_VALUE_HOLDS_BUFFER(value) (G_VALUE_HOLDS(value, PMF_TYPE_BUFFER))
#define pmf_value_set_buffer(v, b) pmf_value_set_mini_object(v, PMF_MINI_OBJECT_CAST(b))
#define pmf_value_take_buffer(v, b) pmf_value_take_mini_object(v, PMF_MINI_OBJECT_CAST(b))
#define pmf_value_get_buffer(v) PMF_BUFFER_CAST(pmf_value_get_mini_object(v))

G_END_DECLS
