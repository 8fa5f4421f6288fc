/* PmfAppBuffer: a buffer over memory that the application owns.
 *
 * A program that hands its own memory to a pipeline wraps it in an application buffer: the
 * buffer's data and size point into that memory, nothing is copied, and the buffer never
 * frees it. When the last reference goes, in whatever thread drops it, the buffer calls the
 * application's finalize callback with the application's pointer, so that the memory can be
 * freed or recycled there. A copy of the buffer owns a copy of the bytes and calls nothing. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfAppBuffer PmfAppBuffer;
typedef struct _PmfAppBufferClass PmfAppBufferClass;

/* Called with the application's pointer when the buffer is finalized; any thread. */
typedef void (*PmfAppBufferFinalizeFunc)(void *priv);

#define PMF_TYPE_APP_BUFFER (pmf_app_buffer_get_type())
#define PMF_IS_APP_BUFFER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_APP_BUFFER))
#define PMF_IS_APP_BUFFER_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PMF_TYPE_APP_BUFFER))
#define PMF_APP_BUFFER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_APP_BUFFER, PmfAppBuffer))
#define PMF_APP_BUFFER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_APP_BUFFER, PmfAppBufferClass))

struct _PmfAppBuffer {
  PmfBuffer buffer;

  /*< private >*/
  PmfAppBufferFinalizeFunc finalize; /* may be NULL */
  gpointer priv;                     /* handed to finalize */
};

struct _PmfAppBufferClass {
  PmfBufferClass buffer_class;
};

/* The type, registered once; any thread. */
GType pmf_app_buffer_get_type(void);

/* A new buffer (transfer full) whose data and size are |data| and |length| bytes of the
 * application's memory; |finalize| (may be NULL) gets |priv| when the buffer goes. NULL, with
 * a critical, for a negative length or NULL data with a length. */
PmfBuffer *pmf_app_buffer_new(gpointer data, gint length, PmfAppBufferFinalizeFunc finalize,
                              gpointer priv);

G_END_DECLS
