/* The bookkeeping of one shared memory area of the shared-memory elements: byte ranges
 * (blocks) handed out first fit from a space of fixed size, kept in a list ordered by offset,
 * with a count of their users; a block leaves when its last user releases it. The memory
 * itself is never touched here.
 *
 * No locking: the caller serialises every call on one space. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct _ShmAllocSpace ShmAllocSpace;
typedef struct _ShmAllocBlock ShmAllocBlock;

/* A new empty space of |size| bytes. */
ShmAllocSpace *shm_alloc_space_new(gsize size);
/* Frees |self|. A space that still holds blocks is refused with a critical warning and
 * nothing is freed: its blocks stay valid for their users. */
void shm_alloc_space_free(ShmAllocSpace *self);

/* A new block of |size| bytes at the lowest offset where it fits, with one user, or NULL
 * when no gap is large enough. */
ShmAllocBlock *shm_alloc_space_alloc_block(ShmAllocSpace *self, gsize size);
/* The block's first byte in the area. */
gsize shm_alloc_space_alloc_block_get_offset(ShmAllocBlock *block);

/* The block whose range [offset, offset + size) holds |offset|, or NULL. */
ShmAllocBlock *shm_alloc_space_block_get(ShmAllocSpace *space, gsize offset);

/* One user more. */
void shm_alloc_space_block_inc(ShmAllocBlock *block);
/* One user less; without users the block leaves its space and is freed. */
void shm_alloc_space_block_dec(ShmAllocBlock *block);

G_END_DECLS
