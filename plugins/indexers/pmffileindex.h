/* PmfFileIndex: a memory index that keeps its entries in a directory across runs. Factory name
 * "fileindex".
 *
 * Property "location" (string): the directory. Setting it reads the index file kept there, if
 * any: its writers and associations are added to the index, and a writer whose writer string
 * is one of the file's gets that writer's id back. A file that cannot be read or is not a valid
 * index file is refused as a whole with a warning, leaving the index as it was.
 * pmf_index_commit saves every writer's entries in the directory (created if missing),
 * replacing the file there; a failure is reported as a warning. */
#pragma once

#include "plugins/indexers/pmfmemindex.h"

G_BEGIN_DECLS

typedef struct _PmfFileIndex PmfFileIndex;
typedef struct _PmfFileIndexClass PmfFileIndexClass;
typedef struct _PmfFileIndexPrivate PmfFileIndexPrivate;

#define PMF_TYPE_FILE_INDEX (pmf_file_index_get_type())
#define PMF_FILE_INDEX(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FILE_INDEX, PmfFileIndex))
#define PMF_IS_FILE_INDEX(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FILE_INDEX))

struct _PmfFileIndex {
  PmfMemIndex parent;

  /*< private >*/
  PmfFileIndexPrivate *priv;
};

struct _PmfFileIndexClass {
  PmfMemIndexClass parent_class;
};

GType pmf_file_index_get_type(void);

/* Registers the index kind "fileindex" for |plugin|. */
gboolean pmf_file_index_plugin_init(PmfPlugin *plugin);

G_END_DECLS
