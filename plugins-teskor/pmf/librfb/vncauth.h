/* VNC authentication and password files on the DES of d3des.h: the answer to a server's
 * 16-byte challenge, and the 8-byte password file encrypted with the password-file key
 * |fixedkey|. Each function holds the key schedule's lock from its deskey to its last des. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

#define CHALLENGESIZE 16
#define MAXPWLEN 8

/* The password-file key; by default the one every VNC program uses. */
extern unsigned char fixedkey[8];

/* Encrypts |bytes| (16, in place) as VNC authentication answers a challenge with |passwd|. */
void vncEncryptBytes(unsigned char *bytes, const char *passwd);
/* Writes |passwd| encrypted to |fname| (created owner-only, never through a link): 0, or 1
 * when the file cannot be written. */
int vncEncryptAndStorePasswd(const char *passwd, const char *fname);
/* The 8 password bytes of the file |fname| with a zero after them (free with free ()), or
 * NULL when the file cannot be read or is shorter than 8 bytes. */
char *vncDecryptPasswdFromFile(const char *fname);
/* 16 unpredictable bytes for a challenge. */
void vncRandomBytes(unsigned char *bytes);

G_END_DECLS
