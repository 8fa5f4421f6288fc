/* Exif: tags written as and read from the TIFF structure that Exif files (and JPEG APP1
 * segments after their "Exif\0\0" identifier) hold.
 *
 * Written and read: description (ImageDescription), device manufacturer and model (Make, Model),
 * creator tool (Software), date-time-modified (DateTime), artist, copyright, and in the Exif
 * sub-directory the Exif version, date-time-original (DateTimeOriginal) and comment
 * (UserComment, ASCII). Strings that are not ASCII are left out of the ASCII fields; times are
 * ISO 8601 strings, of which Exif keeps the date and time to the second.
 *
 * Threads: plain functions over their arguments. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* A big-endian TIFF header and the directories of the tags of |list| that Exif holds (transfer
 * full), or NULL when it has none of them. */
PmfBuffer *pmf_tag_list_to_exif_buffer_with_tiff_header(const PmfTagList *list);

/* The tags of those fields in the TIFF structure of either byte order in the |size| bytes at
 * |data| (transfer full; empty when it holds none), or NULL when no TIFF header begins there.
 * Offsets that point outside the bytes are skipped. */
PmfTagList *pmf_tag_list_from_exif_buffer_with_tiff_header(const guint8 *data, guint size);

G_END_DECLS
