/* PmfGnomeVFSSrc ("gnomevfssrc"): reads a URI through GIO, or a stream the application hands
 * it ("handle"); seekable when the stream is. */
#pragma once

#include <gio/gio.h>
#include <pmf/base/pmfbasesrc.h>

G_BEGIN_DECLS

typedef struct _PmfGnomeVFSSrc PmfGnomeVFSSrc;
typedef struct _PmfGnomeVFSSrcClass PmfGnomeVFSSrcClass;

#define PMF_TYPE_GNOME_VFS_SRC (pmf_gnome_vfs_src_get_type())
#define PMF_GNOME_VFS_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GNOME_VFS_SRC, PmfGnomeVFSSrc))

struct _PmfGnomeVFSSrc {
  PmfBaseSrc parent;

  /*< private >*/
  gpointer priv;
};

struct _PmfGnomeVFSSrcClass {
  PmfBaseSrcClass parent_class;
};

GType pmf_gnome_vfs_src_get_type(void);

G_END_DECLS
