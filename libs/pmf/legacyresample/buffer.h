/* Reference-counted byte chunks and the queue of input chunks the resampler reads from. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct _AudioresampleBuffer AudioresampleBuffer;
/* Runs when the last reference goes. It must leave the struct itself alone, as
   audioresample_buffer_unref frees that next. */
typedef void (*AudioresampleBufferFreeFunc)(AudioresampleBuffer *buffer, void *priv);

struct _AudioresampleBuffer {
  unsigned char *data;
  int length;
  /* A plain int without locking, so threads sharing a chunk need their own. */
  int ref_count;
  /* Null unless this is a sub-buffer; then the chunk that owns the memory, with one reference
     held. */
  AudioresampleBuffer *parent;
  AudioresampleBufferFreeFunc free;
  /* Passed to the free hook. */
  void *priv;
  void *priv2;
};

typedef struct _AudioresampleBufferQueue {
  GList *buffers;
  /* Bytes waiting in the queue. */
  int depth;
  /* Bytes pulled since creation or the last flush. */
  int offset;
} AudioresampleBufferQueue;

AudioresampleBuffer *audioresample_buffer_new(void);
AudioresampleBuffer *audioresample_buffer_new_and_alloc(int size);
/* Takes over data, which must come from g_malloc. */
AudioresampleBuffer *audioresample_buffer_new_with_data(void *data, int size);
AudioresampleBuffer *audioresample_buffer_new_subbuffer(AudioresampleBuffer *buffer, int offset,
                                                        int length);
void audioresample_buffer_ref(AudioresampleBuffer *buffer);
void audioresample_buffer_unref(AudioresampleBuffer *buffer);

AudioresampleBufferQueue *audioresample_buffer_queue_new(void);
void audioresample_buffer_queue_free(AudioresampleBufferQueue *queue);
int audioresample_buffer_queue_get_depth(AudioresampleBufferQueue *queue);
int audioresample_buffer_queue_get_offset(AudioresampleBufferQueue *queue);
void audioresample_buffer_queue_push(AudioresampleBufferQueue *queue, AudioresampleBuffer *buffer);
AudioresampleBuffer *audioresample_buffer_queue_pull(AudioresampleBufferQueue *queue, int length);
/* The result may share memory with the queue, so writing to it can change what a later pull
   returns. */
AudioresampleBuffer *audioresample_buffer_queue_peek(AudioresampleBufferQueue *queue, int length);
void audioresample_buffer_queue_flush(AudioresampleBufferQueue *queue);

G_END_DECLS
