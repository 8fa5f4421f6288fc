// The shared-memory block allocator: first fit in offset order, gaps filled exactly, use
// counts, look-ups at block ends, requests larger than the space, and a space freed while it
// still holds blocks.
#include "plugins-teskor/sys/shm/shmalloc.h"

#include <gtest/gtest.h>

#include "tests/support/pmf_test_log.h"

namespace pmf::shm::test {
namespace {

TEST(ShmAlloc, FirstFitInOffsetOrder) {
  ShmAllocSpace *space = shm_alloc_space_new(100);
  ShmAllocBlock *a = shm_alloc_space_alloc_block(space, 40);
  ShmAllocBlock *b = shm_alloc_space_alloc_block(space, 40);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(shm_alloc_space_alloc_block_get_offset(a), 0u);
  EXPECT_EQ(shm_alloc_space_alloc_block_get_offset(b), 40u);
  // The blocks fill 0 to 79, so only 20 bytes are left at the end.
  EXPECT_EQ(shm_alloc_space_alloc_block(space, 30), nullptr);

  shm_alloc_space_block_dec(a);
  ShmAllocBlock *c = shm_alloc_space_alloc_block(space, 30);
  // The 30-byte block took the start of the freed 40 bytes and left 10, too few for 20, so this
  // one goes behind b at 80.
  ShmAllocBlock *d = shm_alloc_space_alloc_block(space, 20);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(shm_alloc_space_alloc_block_get_offset(c), 0u);
  EXPECT_EQ(shm_alloc_space_alloc_block_get_offset(d), 80u);
  // A gap of exactly 10 bytes is left at 30: 10 fit, 11 do not.
  EXPECT_EQ(shm_alloc_space_alloc_block(space, 11), nullptr);
  ShmAllocBlock *e = shm_alloc_space_alloc_block(space, 10);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(shm_alloc_space_alloc_block_get_offset(e), 30u);
  // Now 30 + 10 + 40 + 20 = 100 bytes are in use and not even one more fits.
  EXPECT_EQ(shm_alloc_space_alloc_block(space, 1), nullptr);

  // Every block is given back first, because a space that still holds blocks refuses to be freed.
  // The block a is missing here as it was released above.
  for (ShmAllocBlock *block : {b, c, d, e})
    shm_alloc_space_block_dec(block);
  shm_alloc_space_free(space);
}

TEST(ShmAlloc, ABlockGoesWithItsLastUser) {
  ShmAllocSpace *space = shm_alloc_space_new(64);
  ShmAllocBlock *a = shm_alloc_space_alloc_block(space, 16);
  ShmAllocBlock *b = shm_alloc_space_alloc_block(space, 16);
  // A new block starts with one use; this makes two, so it takes two decrements to release it.
  shm_alloc_space_block_inc(a);
  shm_alloc_space_block_dec(a);
  // A look-up takes any offset inside a block, not just its start, and adds no use: the single
  // decrement that follows is enough to release the block.
  EXPECT_EQ(shm_alloc_space_block_get(space, 5), a);
  shm_alloc_space_block_dec(a);
  EXPECT_EQ(shm_alloc_space_block_get(space, 5), nullptr);
  // Its range is free again, before the block that stayed.
  ShmAllocBlock *c = shm_alloc_space_alloc_block(space, 16);
  EXPECT_EQ(shm_alloc_space_alloc_block_get_offset(c), 0u);
  shm_alloc_space_block_dec(b);
  shm_alloc_space_block_dec(c);
  shm_alloc_space_free(space);
}

TEST(ShmAlloc, LookUpsStopAtBlockEnds) {
  ShmAllocSpace *space = shm_alloc_space_new(100);
  ShmAllocBlock *a = shm_alloc_space_alloc_block(space, 10);
  ShmAllocBlock *b = shm_alloc_space_alloc_block(space, 10);
  // A block covers its offset up to, but not including, offset plus size: a has 0 to 9 and b 10 to
  // 19. Offsets in unallocated space give null.
  EXPECT_EQ(shm_alloc_space_block_get(space, 0), a);
  EXPECT_EQ(shm_alloc_space_block_get(space, 9), a);
  EXPECT_EQ(shm_alloc_space_block_get(space, 10), b);
  EXPECT_EQ(shm_alloc_space_block_get(space, 19), b);
  EXPECT_EQ(shm_alloc_space_block_get(space, 20), nullptr);
  EXPECT_EQ(shm_alloc_space_block_get(space, 99), nullptr);
  shm_alloc_space_block_dec(a);
  shm_alloc_space_block_dec(b);
  shm_alloc_space_free(space);
}

TEST(ShmAlloc, ARequestLargerThanTheSpaceFails) {
  ShmAllocSpace *space = shm_alloc_space_new(100);
  EXPECT_EQ(shm_alloc_space_alloc_block(space, 101), nullptr);
  // The refused request took nothing, so the full 100 bytes can still be had in one block.
  ShmAllocBlock *all = shm_alloc_space_alloc_block(space, 100);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(shm_alloc_space_alloc_block(space, 1), nullptr);
  shm_alloc_space_block_dec(all);
  // An empty request is no failure: it yields a real block, which has to be released like the
  // others before the space is freed.
  ShmAllocBlock *none = shm_alloc_space_alloc_block(space, 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(shm_alloc_space_alloc_block_get_offset(none), 0u);
  shm_alloc_space_block_dec(none);
  shm_alloc_space_free(space);
}

TEST(ShmAlloc, FreeingASpaceThatHoldsBlocksIsRefused) {
  ShmAllocSpace *space = shm_alloc_space_new(100);
  ShmAllocBlock *a = shm_alloc_space_alloc_block(space, 40);
  // The refusal is reported as a critical message, which the macro expects.
  PMF_EXPECT_CRITICAL(shm_alloc_space_free(space));
  // The space and its block are still there for their users.
  EXPECT_EQ(shm_alloc_space_block_get(space, 39), a);
  // The new block takes 40 to 99, exactly the rest. Its pointer is not kept, so the next line
  // finds it again by its offset to release it.
  EXPECT_EQ(shm_alloc_space_alloc_block_get_offset(shm_alloc_space_alloc_block(space, 60)), 40u);
  shm_alloc_space_block_dec(shm_alloc_space_block_get(space, 40));
  shm_alloc_space_block_dec(a);
  // With both blocks released the same call is now accepted.
  shm_alloc_space_free(space);
}

}  // namespace
}  // namespace pmf::shm::test
