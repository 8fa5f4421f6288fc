/* The gnomevfs module's shared pieces, on GIO: the boxed types under which the elements pass
 * a file (GFile) and a stream as property values, locations turned into URIs, and the URI
 * schemes GIO can read and write here. */
#pragma once

#include <gio/gio.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

/* "GnomeVFSURI": a GFile (copy takes a reference, free drops it). */
GType pmf_gnome_vfs_uri_get_type(void);
/* "GnomeVFSHandle": a GInputStream or GOutputStream the application owns (copy returns the
 * same stream, free does nothing). */
GType pmf_gnome_vfs_handle_get_type(void);

#define PMF_TYPE_GNOME_VFS_URI (pmf_gnome_vfs_uri_get_type())
#define PMF_TYPE_GNOME_VFS_HANDLE (pmf_gnome_vfs_handle_get_type())

/* |location| as a URI: a copy when it holds "://", else a "file://" URI of the escaped path
 * (relative paths below the working directory). NULL for NULL. Transfer full. */
gchar *pmf_gnome_vfs_location_to_uri_string(const gchar *location);

/* The schemes of http, https, file, smb, ftp, sftp, nfs, ssh and burn, in this order, that
 * GIO handles here; NULL-terminated, the module's (not to be freed). */
gchar **pmf_gnomevfs_get_supported_uris(void);

/* The module's debug category, made by its init function. */
extern PmfDebugCategory *gnomevfs_debug;

G_END_DECLS
