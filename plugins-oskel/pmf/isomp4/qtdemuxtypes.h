/* The known QuickTime and ISO base media atom (box) types: name, whether the atom holds child
 * atoms, and the debug dump of its fields. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef enum { QT_FLAG_NONE = 0, QT_FLAG_CONTAINER = 1 } QtFlags;

/* Logs the fields of an atom's payload |data| (|size| bytes, after the atom header) at
 * |depth|; FALSE when the payload is too short for what it announces. */
typedef gboolean (*QtDumpFunc)(const guint8 *data, gsize size, int depth);

typedef struct {
  guint32 fourcc;
  const gchar *name;
  QtFlags flags;
  QtDumpFunc dump;
} QtNodeType;

/* The table row of |fourcc|, or the last row ("unknown") with a warning. */
const QtNodeType *qtdemux_type_get(guint32 fourcc);

/* The rows, the "unknown" row last. */
extern const QtNodeType qt_node_types[];
extern const guint qt_n_node_types;

G_END_DECLS
