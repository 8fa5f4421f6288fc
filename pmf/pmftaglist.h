/* Tag lists: metadata (title, artist, codec, bitrate, ...) as typed values under tag names. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* A tag list is a structure named "taglist" whose fields are the tags. */
typedef struct _PmfStructure PmfTagList;

G_END_DECLS
