/*
 * Hands out input bytes in pieces of any requested size, whatever sizes they were pushed in.
 * Chunks are reference counted, and a chunk either owns its memory or is a window into a parent
 * that it keeps alive. The queue holds one reference to each chunk in its list, and its depth must
 * equal the sum of their lengths. Pull and peek both go through take_head, which shares memory
 * when the first chunk is long enough and copies otherwise.
 */
#include <pmf/legacyresample/buffer.h>

#include <cstring>

namespace {

void free_own_memory(AudioresampleBuffer *buffer, void *) {
  g_free(buffer->data);
}

// A window owns no bytes; it gives back the reference audioresample_buffer_new_subbuffer took.
void drop_parent(AudioresampleBuffer *buffer, void *) {
  audioresample_buffer_unref(buffer->parent);
}

/* Copies the first `length` bytes of the queue into `out`; with `consume` the copied buffers
 * leave the list and a partly copied head is replaced by a sub-buffer of its rest. */
void gather(AudioresampleBufferQueue *queue, unsigned char *out, int length, bool consume) {
  // The caller has checked that depth covers length, so the list cannot run out. Consuming 7 bytes
  // from chunks of 4 and 6 removes the first and leaves a window on the last 3 bytes of the
  // second.
  GList *link = queue->buffers;
  int copied = 0;
  while (copied < length) {
    auto *buffer = static_cast<AudioresampleBuffer *>(link->data);
    int n = MIN(buffer->length, length - copied);
    std::memcpy(out + copied, buffer->data, n);
    copied += n;
    // Read before the link may be deleted.
    GList *next = link->next;
    if (consume) {
      if (n == buffer->length) {
        queue->buffers = g_list_delete_link(queue->buffers, link);
      } else {
        link->data = audioresample_buffer_new_subbuffer(buffer, n, buffer->length - n);
      }
      // Comes after the window on the rest was made, as that window needs the memory kept alive.
      audioresample_buffer_unref(buffer);
    }
    link = next;
  }
}

AudioresampleBuffer *take_head(AudioresampleBufferQueue *queue, int length, bool consume) {
  g_return_val_if_fail(length > 0, nullptr);
  if (queue->depth < length)
    return nullptr;
  auto *head = static_cast<AudioresampleBuffer *>(queue->buffers->data);
  AudioresampleBuffer *result;
  // Strictly longer: a head of exactly the wanted length goes through the copy.
  if (head->length > length) {
    result = audioresample_buffer_new_subbuffer(head, 0, length);
    if (consume) {
      queue->buffers->data =
          audioresample_buffer_new_subbuffer(head, length, head->length - length);
      audioresample_buffer_unref(head);
    }
  } else {
    result = audioresample_buffer_new_and_alloc(length);
    gather(queue, result->data, length, consume);
  }
  if (consume) {
    queue->depth -= length;
    // Counts bytes pulled; a peek leaves both numbers alone.
    queue->offset += length;
  }
  return result;
}

}  // namespace

AudioresampleBuffer *audioresample_buffer_new(void) {
  auto *buffer = g_new0(AudioresampleBuffer, 1);
  buffer->ref_count = 1;
  return buffer;
}

AudioresampleBuffer *audioresample_buffer_new_and_alloc(int size) {
  // The memory is not cleared.
  return audioresample_buffer_new_with_data(g_malloc(size), size);
}

AudioresampleBuffer *audioresample_buffer_new_with_data(void *data, int size) {
  AudioresampleBuffer *buffer = audioresample_buffer_new();
  buffer->data = static_cast<unsigned char *>(data);
  buffer->length = size;
  buffer->free = free_own_memory;
  return buffer;
}

AudioresampleBuffer *audioresample_buffer_new_subbuffer(AudioresampleBuffer *buffer, int offset,
                                                        int length) {
  // Windows hang directly on the owner of the memory, so a window on a window adds no chain of
  // parents. offset still counts from the given buffer's data, and the range is not checked.
  AudioresampleBuffer *root = buffer->parent ? buffer->parent : buffer;
  AudioresampleBuffer *sub = audioresample_buffer_new();
  audioresample_buffer_ref(root);
  sub->parent = root;
  sub->data = buffer->data + offset;
  sub->length = length;
  sub->free = drop_parent;
  return sub;
}

void audioresample_buffer_ref(AudioresampleBuffer *buffer) {
  buffer->ref_count++;
}

void audioresample_buffer_unref(AudioresampleBuffer *buffer) {
  if (--buffer->ref_count > 0)
    return;
  // The hook releases what the chunk refers to; the struct itself is freed after it.
  if (buffer->free)
    buffer->free(buffer, buffer->priv);
  g_free(buffer);
}

AudioresampleBufferQueue *audioresample_buffer_queue_new(void) {
  return g_new0(AudioresampleBufferQueue, 1);
}

void audioresample_buffer_queue_free(AudioresampleBufferQueue *queue) {
  audioresample_buffer_queue_flush(queue);
  g_free(queue);
}

int audioresample_buffer_queue_get_depth(AudioresampleBufferQueue *queue) {
  return queue->depth;
}

int audioresample_buffer_queue_get_offset(AudioresampleBufferQueue *queue) {
  return queue->offset;
}

void audioresample_buffer_queue_push(AudioresampleBufferQueue *queue, AudioresampleBuffer *buffer) {
  // No reference is added: the queue takes over the caller's.
  queue->buffers = g_list_append(queue->buffers, buffer);
  queue->depth += buffer->length;
}

AudioresampleBuffer *audioresample_buffer_queue_pull(AudioresampleBufferQueue *queue, int length) {
  return take_head(queue, length, true);
}

AudioresampleBuffer *audioresample_buffer_queue_peek(AudioresampleBufferQueue *queue, int length) {
  return take_head(queue, length, false);
}

void audioresample_buffer_queue_flush(AudioresampleBufferQueue *queue) {
  g_list_free_full(queue->buffers, [](gpointer buffer) {
    audioresample_buffer_unref(static_cast<AudioresampleBuffer *>(buffer));
  });
  // The offset restarts too, so positions from before a flush no longer apply.
  queue->buffers = nullptr;
  queue->depth = 0;
  queue->offset = 0;
}
