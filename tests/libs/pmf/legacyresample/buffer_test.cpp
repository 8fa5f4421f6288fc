// The chunk queue of the resampling library: shared memory, copies across chunks, releases.
#include <gtest/gtest.h>

#include <cstring>

#include <pmf/legacyresample/buffer.h>
#include "tests/support/pmf_test_log.h"

namespace {

// Counts releases through the chunk's priv pointer, so it must outlive every chunk that points to
// it.
struct Released {
  int count = 0;
};

// Frees the bytes with g_free to match the g_malloc in counted_chunk. A second release of the same
// chunk would show in the count and free the bytes twice.
void count_release(AudioresampleBuffer *buffer, void *priv) {
  static_cast<Released *>(priv)->count++;
  g_free(buffer->data);
}

// A chunk of `size` bytes counting up from `first`, whose release is counted.
AudioresampleBuffer *counted_chunk(int size, int first, Released *released) {
  auto *data = static_cast<unsigned char *>(g_malloc(size));
  for (int i = 0; i < size; i++)
    data[i] = static_cast<unsigned char>(first + i);
  AudioresampleBuffer *buffer = audioresample_buffer_new_with_data(data, size);
  // Replaces the chunk's release function, so that the test sees the moment when the last
  // reference goes.
  buffer->free = count_release;
  buffer->priv = released;
  return buffer;
}

// Every test starts with chunks holding 0 to 3, 4 to 6 and 7 to 11. Each byte's value equals its
// offset in the 12-byte stream, so the first value expected from a pull is also its position.
class BufferQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue = audioresample_buffer_queue_new();
    // The queue takes over the chunk's only reference; the tests never unref a chunk they pushed.
    audioresample_buffer_queue_push(queue, counted_chunk(4, 0, &released));
    audioresample_buffer_queue_push(queue, counted_chunk(3, 4, &released));
    audioresample_buffer_queue_push(queue, counted_chunk(5, 7, &released));
  }
  void TearDown() override {
    // A test that frees the queue itself sets the pointer to null to avoid a second free here.
    if (queue)
      audioresample_buffer_queue_free(queue);
  }
  static void expect_bytes(const AudioresampleBuffer *buffer, int first, int length) {
    // Stops the loop from reading past a short buffer. The assertion leaves only this helper; the
    // calling test goes on.
    ASSERT_EQ(buffer->length, length);
    for (int i = 0; i < length; i++) {
      EXPECT_EQ(buffer->data[i], first + i) << "byte " << i;
    }
  }
  Released released;
  AudioresampleBufferQueue *queue = nullptr;
};

TEST_F(BufferQueueTest, PullingLessThanTheHeadSharesItsMemory) {
  unsigned char *head_data = static_cast<AudioresampleBuffer *>(queue->buffers->data)->data;
  AudioresampleBuffer *part = audioresample_buffer_queue_pull(queue, 3);
  EXPECT_EQ(part->data, head_data);
  expect_bytes(part, 0, 3);
  EXPECT_EQ(audioresample_buffer_queue_get_depth(queue), 9);
  // The offset counts the bytes pulled so far, while the depth falls from 12 to 9.
  EXPECT_EQ(audioresample_buffer_queue_get_offset(queue), 3);

  // The last byte of the head is the whole head now: copied, and the list lets go of the chunk.
  AudioresampleBuffer *rest = audioresample_buffer_queue_pull(queue, 1);
  expect_bytes(rest, 3, 1);
  audioresample_buffer_unref(rest);
  EXPECT_EQ(released.count, 0) << "the first pull still holds the first chunk";
  audioresample_buffer_unref(part);
  EXPECT_EQ(released.count, 1);
}

TEST_F(BufferQueueTest, PullingTheWholeHeadCopiesAndRemovesIt) {
  AudioresampleBuffer *whole = audioresample_buffer_queue_pull(queue, 4);
  expect_bytes(whole, 0, 4);
  // The chunk is gone although the pulled buffer is still held, which shows that the buffer has
  // its own copy.
  EXPECT_EQ(released.count, 1);
  EXPECT_EQ(g_list_length(queue->buffers), 2u);
  audioresample_buffer_unref(whole);
}

TEST_F(BufferQueueTest, APullAcrossThreeChunksLeavesTheRestOfTheThirdAtTheHead) {
  // Takes 4 + 3 + 2 bytes, leaving the values 9, 10 and 11 of the third chunk.
  AudioresampleBuffer *span = audioresample_buffer_queue_pull(queue, 9);
  expect_bytes(span, 0, 9);
  audioresample_buffer_unref(span);
  // The third chunk is not counted yet because the remainder at the head still uses its memory.
  EXPECT_EQ(released.count, 2);
  ASSERT_EQ(g_list_length(queue->buffers), 1u);
  expect_bytes(static_cast<AudioresampleBuffer *>(queue->buffers->data), 9, 3);
  EXPECT_EQ(audioresample_buffer_queue_get_depth(queue), 3);
  EXPECT_EQ(audioresample_buffer_queue_get_offset(queue), 9);

  audioresample_buffer_queue_flush(queue);
  EXPECT_EQ(released.count, 3);
  EXPECT_EQ(audioresample_buffer_queue_get_depth(queue), 0);
  // A flush also resets the offset, whereas pulling moves it forward.
  EXPECT_EQ(audioresample_buffer_queue_get_offset(queue), 0);
}

TEST_F(BufferQueueTest, PeekingChangesNothing) {
  AudioresampleBuffer *head = audioresample_buffer_queue_peek(queue, 2);
  AudioresampleBuffer *span = audioresample_buffer_queue_peek(queue, 12);
  expect_bytes(head, 0, 2);
  expect_bytes(span, 0, 12);
  // Peeked buffers carry a reference of their own that the caller must drop.
  audioresample_buffer_unref(head);
  audioresample_buffer_unref(span);
  EXPECT_EQ(released.count, 0);
  EXPECT_EQ(audioresample_buffer_queue_get_depth(queue), 12);
  EXPECT_EQ(audioresample_buffer_queue_get_offset(queue), 0);
  AudioresampleBuffer *all = audioresample_buffer_queue_pull(queue, 12);
  expect_bytes(all, 0, 12);
  audioresample_buffer_unref(all);
}

TEST_F(BufferQueueTest, ImpossiblePullsGiveNothing) {
  // Asking for more than the 12 bytes queued is an ordinary null result; asking for 0 bytes also
  // logs a critical.
  EXPECT_EQ(audioresample_buffer_queue_pull(queue, 13), nullptr);
  EXPECT_EQ(audioresample_buffer_queue_peek(queue, 13), nullptr);
  PMF_EXPECT_CRITICAL(EXPECT_EQ(audioresample_buffer_queue_pull(queue, 0), nullptr));
  EXPECT_EQ(audioresample_buffer_queue_get_depth(queue), 12);
  audioresample_buffer_queue_free(queue);
  queue = nullptr;
  EXPECT_EQ(released.count, 3);
}

TEST(AudioresampleBuffer, ASubBufferOfASubBufferHoldsTheRoot) {
  Released released;
  AudioresampleBuffer *root = counted_chunk(8, 0, &released);
  AudioresampleBuffer *sub = audioresample_buffer_new_subbuffer(root, 2, 6);
  AudioresampleBuffer *subsub = audioresample_buffer_new_subbuffer(sub, 1, 2);
  // The parent is the root, not the middle buffer. The offsets add up: 2 in the root plus 1 in the
  // sub-buffer gives the byte with value 3.
  EXPECT_EQ(subsub->parent, root);
  EXPECT_EQ(subsub->data[0], 3);
  // Dropped from the root down, so the innermost buffer alone keeps the memory alive until the
  // last unref.
  audioresample_buffer_unref(root);
  audioresample_buffer_unref(sub);
  EXPECT_EQ(released.count, 0);
  audioresample_buffer_unref(subsub);
  EXPECT_EQ(released.count, 1);
}

}  // namespace
