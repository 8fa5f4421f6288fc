// The 32-bit FNV-1 hash (multiply, then XOR each byte) and its fold to 24 bits.
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* The FNV offset basis, 0x811C9DC5. */
guint32 fnv1_hash_32_new(void);
/* |hash| updated with |length| bytes at |data|. */
guint32 fnv1_hash_32_update(guint32 hash, const guchar *data, guint length);
/* (hash & 0xFFFFFF) XOR (hash >> 24). */
guint32 fnv1_hash_32_to_24(guint32 hash);

G_END_DECLS
