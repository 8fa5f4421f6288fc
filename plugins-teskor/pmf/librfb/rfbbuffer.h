/* RfbBuffer: a block of data of the RFB client, with the function that releases it. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct _RfbBuffer RfbBuffer;

struct _RfbBuffer {
  void (*free_data)(guint8 *data, gpointer priv);
  gpointer buffer_private;
  guint8 *data;
  gint length;
};

/* A zeroed buffer (free the record with g_free after rfb_buffer_free). */
RfbBuffer *rfb_buffer_new(void);
/* A buffer with a new uninitialised block of |len| bytes that free_data releases; |length|
 * stays 0 for the caller to set. */
RfbBuffer *rfb_buffer_new_and_alloc(gint len);
/* Releases the buffer's data through its free_data, when it has one; and the record. */
void rfb_buffer_free(RfbBuffer *buffer);

G_END_DECLS
