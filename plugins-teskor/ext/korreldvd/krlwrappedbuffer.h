/* KrlWrappedBuffer: a buffer that stands for another one (the wrapped buffer) with its own
 * metadata, sharing the inner buffer's data. The aspect-ratio setter hands one to the decoder
 * from its buffer allocation, carrying the decoder's caps around a buffer allocated downstream
 * with corrected caps, and unwraps it again when it comes back. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define KRL_TYPE_WRAPPED_BUFFER (krl_wrappedbuffer_get_type())
#define KRL_IS_WRAPPED_BUFFER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), KRL_TYPE_WRAPPED_BUFFER))
#define KRL_WRAPPED_BUFFER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), KRL_TYPE_WRAPPED_BUFFER, KrlWrappedBuffer))

typedef struct _KrlWrappedBuffer KrlWrappedBuffer;
typedef struct _KrlWrappedBufferClass KrlWrappedBufferClass;

/* Called at finalization with the owner and the wrapper; TRUE: the function kept the wrapper
 * alive and finalization stops. */
typedef gboolean (*KrlWrappedBufferReleaseFunc)(PmfElement *owner, KrlWrappedBuffer *buf);

struct _KrlWrappedBuffer {
  PmfBuffer buffer;

  PmfBuffer *wrapped_buffer; /* the inner buffer, a reference */
  PmfElement *owner;         /* a reference, or NULL */
  KrlWrappedBufferReleaseFunc release;
};

struct _KrlWrappedBufferClass {
  PmfBufferClass parent_class;
};

GType krl_wrappedbuffer_get_type(void);

/* A wrapper around |buf| (transfer full: the caller's reference becomes the wrapper's) with
 * its data and a copy of its metadata; read-only when |buf| is not writable. */
KrlWrappedBuffer *krl_wrapped_buffer_new(PmfBuffer *buf);
/* The wrapper's owner, referenced (NULL clears it). */
void krl_wrapped_buffer_set_owner(KrlWrappedBuffer *wrap_buf, PmfElement *owner);
void krl_wrapped_buffer_set_releasefunc(KrlWrappedBuffer *wrap_buf,
                                        KrlWrappedBufferReleaseFunc release);
/* Drops the wrapper (transfer full) and returns the inner buffer (transfer full) with the
 * wrapper's flags and time stamps, its metadata writable. */
PmfBuffer *krl_wrappedbuffer_unwrap_and_unref(KrlWrappedBuffer *wrap_buf);

G_END_DECLS
