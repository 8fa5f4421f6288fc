// First-fit blocks of a shared memory area.
#include "plugins-teskor/sys/shm/shmalloc.h"

// Hands out byte ranges of a fixed-size area without recording the free space: gaps are worked out
// from the offsets and sizes of neighbouring blocks. The list therefore has to stay sorted and
// free of overlaps, so a new block is linked in exactly where its gap was found. A block starts
// with one user and is unlinked when the count reaches zero.
struct _ShmAllocSpace {
  gsize size;
  ShmAllocBlock *blocks; /* ordered by offset */
};

struct _ShmAllocBlock {
  int use_count;
  ShmAllocSpace *space;
  gsize offset;
  gsize size;
  ShmAllocBlock *next;
};

ShmAllocSpace *shm_alloc_space_new(gsize size) {
  ShmAllocSpace *self = g_slice_new0(ShmAllocSpace);
  self->size = size;
  return self;
}

void shm_alloc_space_free(ShmAllocSpace *self) {
  g_return_if_fail(self != nullptr);
  g_return_if_fail(self->blocks == nullptr);
  g_slice_free(ShmAllocSpace, self);
}

ShmAllocBlock *shm_alloc_space_alloc_block(ShmAllocSpace *self, gsize size) {
  // The gap before each block in turn, then the one after the last: the first gap of |size|
  // bytes or more takes the block at its start.
  ShmAllocBlock *prev = nullptr;
  ShmAllocBlock *next = self->blocks;
  gsize start = 0;
  for (;;) {
    // With blocks at 0 to 100 and 300 to 400, a request for 150 finds 0 bytes, then 300 - 100 =
    // 200, and lands at 100.
    const gsize end = next ? next->offset : self->size;
    if (end >= start && end - start >= size)
      break;
    if (!next)
      return nullptr;
    start = next->offset + next->size;
    prev = next;
    next = next->next;
  }
  ShmAllocBlock *block = g_slice_new0(ShmAllocBlock);
  block->use_count = 1;
  block->space = self;
  block->offset = start;
  block->size = size;
  block->next = next;
  if (prev)
    prev->next = block;
  else
    self->blocks = block;
  return block;
}

gsize shm_alloc_space_alloc_block_get_offset(ShmAllocBlock *block) {
  return block->offset;
}

ShmAllocBlock *shm_alloc_space_block_get(ShmAllocSpace *space, gsize offset) {
  for (ShmAllocBlock *block = space->blocks; block; block = block->next) {
    // Compared as a difference, because offset + size could wrap.
    if (offset >= block->offset && offset - block->offset < block->size)
      return block;
  }
  return nullptr;
}

void shm_alloc_space_block_inc(ShmAllocBlock *block) {
  block->use_count++;
}

void shm_alloc_space_block_dec(ShmAllocBlock *block) {
  if (--block->use_count > 0)
    return;
  // Walking the links removes the first block without a special case.
  ShmAllocBlock **link = &block->space->blocks;
  while (*link && *link != block)
    link = &(*link)->next;
  if (*link)
    *link = block->next;
  g_slice_free(ShmAllocBlock, block);
}
