/* PmfGnomeVFSSink ("gnomevfssink"): writes a URI through GIO (replacing what was there), or
 * to a stream the application hands it ("handle"). */
#pragma once

#include <gio/gio.h>
#include <pmf/base/pmfbasesink.h>

G_BEGIN_DECLS

typedef struct _PmfGnomeVFSSink PmfGnomeVFSSink;
typedef struct _PmfGnomeVFSSinkClass PmfGnomeVFSSinkClass;

#define PMF_TYPE_GNOME_VFS_SINK (pmf_gnome_vfs_sink_get_type())
#define PMF_GNOME_VFS_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GNOME_VFS_SINK, PmfGnomeVFSSink))

struct _PmfGnomeVFSSink {
  PmfBaseSink parent;

  /*< private >*/
  gpointer priv;
};

struct _PmfGnomeVFSSinkClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_gnome_vfs_sink_get_type(void);

G_END_DECLS
