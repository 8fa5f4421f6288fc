/* DES (FIPS 46-3) with the key bits in the order VNC authentication reads them: bit j of each
 * key byte, counted from the most significant in the standard's order, is the byte's bit of
 * value 2^j, so every key byte is bit-reversed before the standard key schedule (and the
 * ignored parity bit is the byte's top bit).
 *
 * The key schedule KnL is one table for the whole process: deskey replaces it and des uses
 * it, so a deskey and the des calls that depend on it must not interleave with another
 * thread's; callers hold pmf_des_lock () around such a sequence. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

#define EN0 0 /* deskey: set up for encryption */
#define DE1 1 /* deskey: set up for decryption */

/* The 16 round subkeys from the 8-byte |key|, in reverse round order for |edf| DE1. */
void deskey(const unsigned char key[8], int edf);
/* One block from |from| to |to| (may be the same 8 bytes) with the current subkeys. */
void des(const unsigned char from[8], unsigned char to[8]);
/* Copies the subkeys out to |into| (32 words) or loads them from |from|. */
void cpkey(unsigned long into[32]);
void usekey(const unsigned long from[32]);

/* The lock of the process's key schedule: held from a deskey to its last des. */
void pmf_des_lock(void);
void pmf_des_unlock(void);

G_END_DECLS
