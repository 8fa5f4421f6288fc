/* MPEG descriptor loops: a copy of a loop of (tag, length, payload) records with lookups by
 * tag and by position. A descriptor is addressed by a pointer to its tag byte. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

#define DESC_TAG(desc) ((desc)[0])
#define DESC_LENGTH(desc) ((desc)[1])

typedef struct {
  guint n_desc;
  guint data_length;
  /* The kept bytes, in the same allocation right after the record. */
  guint8 *data;
} PmfMPEGDescriptor;

/* The descriptors of the |size| bytes at |data| that fit whole, or NULL when none does. */
PmfMPEGDescriptor *pmf_mpeg_descriptor_parse(const guint8 *data, guint size);
void pmf_mpeg_descriptor_free(PmfMPEGDescriptor *desc);
guint pmf_mpeg_descriptor_n_desc(PmfMPEGDescriptor *desc);
guint8 *pmf_mpeg_descriptor_find(PmfMPEGDescriptor *desc, gint tag);
/* Every descriptor with |tag| in loop order, in a zero-terminated array of guint8 pointers
 * the caller frees (never NULL). */
GArray *pmf_mpeg_descriptor_find_all(PmfMPEGDescriptor *desc, gint tag);
guint8 *pmf_mpeg_descriptor_nth(PmfMPEGDescriptor *desc, guint i);

void pmf_mpegtsdesc_init_debug(void);

G_END_DECLS
