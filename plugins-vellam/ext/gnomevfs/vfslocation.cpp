// The gnomevfs elements' location.
#include "plugins-vellam/ext/gnomevfs/vfslocation.h"

#include <pmf/cxx/lock.h>

#include <utility>

#define PMF_CAT_DEFAULT gnomevfs_debug

namespace pmf::gnomevfs {

namespace {

bool running(PmfElement *element) {
  return PMF_STATE(element) > PMF_STATE_READY;
}

}  // namespace

bool set_location(PmfElement *element, VfsLocation &location, const gchar *value) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  if (running(element)) {
    PMF_WARNING_OBJECT(element, "cannot change the location while running");
    return false;
  }
  g_free(std::exchange(location.uri, pmf_gnome_vfs_location_to_uri_string(value)));
  return true;
}

bool set_handle(PmfElement *element, VfsLocation &location, gpointer stream) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  if (running(element)) {
    PMF_WARNING_OBJECT(element, "cannot change the handle while running");
    return false;
  }
  if (GObject *old =
          std::exchange(location.handle, stream ? G_OBJECT(g_object_ref(stream)) : nullptr))
    g_object_unref(old);
  return true;
}

void clear(VfsLocation &location) {
  g_free(std::exchange(location.uri, nullptr));
  if (GObject *old = std::exchange(location.handle, nullptr))
    g_object_unref(old);
}

}  // namespace pmf::gnomevfs
