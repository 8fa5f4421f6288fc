// RfbBuffer.

#include "plugins-teskor/pmf/librfb/rfbbuffer.h"

namespace {
void free_block(guint8 *data, gpointer) {
  g_free(data);
}
}  // namespace

RfbBuffer *rfb_buffer_new(void) {
  return g_new0(RfbBuffer, 1);
}

RfbBuffer *rfb_buffer_new_and_alloc(gint len) {
  g_return_val_if_fail(len >= 0, nullptr);
  RfbBuffer *buffer = rfb_buffer_new();
  // g_malloc returns NULL for a size of 0, so a zero len still takes one byte and data is never
  // null here.
  buffer->data = static_cast<guint8 *>(g_malloc(gsize(len > 0 ? len : 1)));
  buffer->free_data = free_block;
  return buffer;
}

void rfb_buffer_free(RfbBuffer *buffer) {
  g_return_if_fail(buffer != NULL);
  if (buffer->free_data)
    buffer->free_data(buffer->data, buffer->buffer_private);
  // The data goes first because free_data and buffer_private are read from the record.
  g_free(buffer);
}
