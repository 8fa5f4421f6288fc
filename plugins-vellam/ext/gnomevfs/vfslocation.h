// What the gnomevfs source and sink share: the URI they read or write, set through
// "location" (plain paths become "file://" URIs) or the URI handler while the element is
// stopped, and the stream an application may hand them instead ("handle").
#pragma once

#include <gio/gio.h>
#include <pmf/pmf.h>

namespace pmf::gnomevfs {

struct VfsLocation {
  gchar *uri = nullptr;       // owned; object lock
  GObject *handle = nullptr;  // the application's stream (one reference), or NULL; object lock
};

// Stores |location| as a URI; FALSE (with a warning) while the element runs.
bool set_location(PmfElement *element, VfsLocation &location, const gchar *value);
// Stores the application's stream; FALSE (with a warning) while the element runs.
bool set_handle(PmfElement *element, VfsLocation &location, gpointer stream);
void clear(VfsLocation &location);

// The URI handler of |Get|'s element: |type| is PMF_URI_SRC or PMF_URI_SINK.
template <int type, VfsLocation &(*Get)(PmfURIHandler *)>
void uri_handler_init(gpointer g_iface, gpointer) noexcept;

}  // namespace pmf::gnomevfs

#include "plugins-vellam/ext/gnomevfs/pmfgnomevfs.h"

namespace pmf::gnomevfs {

template <int type, VfsLocation &(*Get)(PmfURIHandler *)>
void uri_handler_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = []() noexcept { return PmfURIType(type); };
  iface->get_protocols = []() noexcept { return pmf_gnomevfs_get_supported_uris(); };
  iface->get_uri = [](PmfURIHandler *handler) noexcept -> const gchar * {
    return Get(handler).uri;
  };
  iface->set_uri = [](PmfURIHandler *handler, const gchar *uri) noexcept -> gboolean {
    return set_location(PMF_ELEMENT(handler), Get(handler), uri);
  };
}

}  // namespace pmf::gnomevfs
