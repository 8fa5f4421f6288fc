// What the gnomevfs source and sink share: the URI they read or write, set through
// "location" (plain paths become "file://" URIs) or the URI handler while the element is
// stopped, and the stream an application may hand them instead ("handle").
#pragma once

#include <gio/gio.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

namespace pmf::gnomevfs {

struct VfsLocation {
  gchar *uri = nullptr;       // owned
  GObject *handle = nullptr;  // the application's stream (one reference), or NULL
};

// A location guarded by the object lock of the element that holds it.
using LockedLocation = pmf::ObjectLocked<VfsLocation>;

// Stores |location| as a URI; FALSE (with a warning) while the element runs.
bool set_location(PmfElement *element, LockedLocation &location, const gchar *value);
// Stores the application's stream; FALSE (with a warning) while the element runs.
bool set_handle(PmfElement *element, LockedLocation &location, gpointer stream);
// What an element opens at start: the application's stream (a reference of its own), else
// the URI; both NULL when neither is set. Copied under the element's lock.
struct LocationCopy {
  pmf::ObjectRef<GObject> handle;
  pmf::GCharPtr uri;
};
LocationCopy copy_location(PmfElement *element, LockedLocation &location);
// The URI, interned (it outlives any later change), or NULL. Any thread.
const gchar *interned_uri(PmfElement *element, LockedLocation &location);
// Finalize.
void clear(LockedLocation &location);

// The URI handler of |Get|'s element: |type| is PMF_URI_SRC or PMF_URI_SINK.
template <int type, LockedLocation &(*Get)(PmfURIHandler *)>
void uri_handler_init(gpointer g_iface, gpointer) noexcept;

}  // namespace pmf::gnomevfs

#include "plugins-vellam/ext/gnomevfs/pmfgnomevfs.h"

namespace pmf::gnomevfs {

template <int type, LockedLocation &(*Get)(PmfURIHandler *)>
void uri_handler_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = []() noexcept { return PmfURIType(type); };
  iface->get_protocols = []() noexcept { return pmf_gnomevfs_get_supported_uris(); };
  iface->get_uri = [](PmfURIHandler *handler) noexcept -> const gchar * {
    return interned_uri(PMF_ELEMENT(handler), Get(handler));
  };
  iface->set_uri = [](PmfURIHandler *handler, const gchar *uri) noexcept -> gboolean {
    return set_location(PMF_ELEMENT(handler), Get(handler), uri);
  };
}

}  // namespace pmf::gnomevfs
