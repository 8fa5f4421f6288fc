// The gnomevfs elements' location.
#include "plugins-vellam/ext/gnomevfs/vfslocation.h"

#include <pmf/cxx/lock.h>

#include <utility>

// Both setters swap a new value into the element's location under its object lock and refuse once
// the element is above READY. Readers take the same lock and hand back something that outlives it:
// a reference, a string copy or an interned string. A stream wins over a URI when both are set.
#define PMF_CAT_DEFAULT gnomevfs_debug

namespace pmf::gnomevfs {

namespace {

bool running(PmfElement *element) {
  return PMF_STATE(element) > PMF_STATE_READY;
}

}  // namespace

bool set_location(PmfElement *element, LockedLocation &location, const gchar *value) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  if (running(element)) {
    PMF_WARNING_OBJECT(element, "cannot change the location while running");
    return false;
  }
  g_free(std::exchange(location.get(element).uri, pmf_gnome_vfs_location_to_uri_string(value)));
  return true;
}

bool set_handle(PmfElement *element, LockedLocation &location, gpointer stream) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  if (running(element)) {
    PMF_WARNING_OBJECT(element, "cannot change the handle while running");
    return false;
  }
  // The new reference is taken before the old one is dropped, so setting the same stream again
  // cannot free it. NULL just clears the handle.
  if (GObject *old = std::exchange(location.get(element).handle,
                                   stream ? G_OBJECT(g_object_ref(stream)) : nullptr))
    g_object_unref(old);
  return true;
}

LocationCopy copy_location(PmfElement *element, LockedLocation &location) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  const VfsLocation &fields = location.get(element);
  if (fields.handle)
    return {pmf::ObjectRef<GObject>(pmf::kNewRef, fields.handle), nullptr};
  return {pmf::ObjectRef<GObject>(), pmf::GCharPtr(g_strdup(fields.uri))};
}

const gchar *interned_uri(PmfElement *element, LockedLocation &location) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  // Interning happens under the lock because a setter may free the string as soon as it is
  // released.
  return g_intern_string(location.get(element).uri);
}

void clear(LockedLocation &location) {
  // Takes no lock, so no other thread may still use the location.
  VfsLocation &fields = location.unshared();
  g_free(std::exchange(fields.uri, nullptr));
  if (GObject *old = std::exchange(fields.handle, nullptr))
    g_object_unref(old);
}

}  // namespace pmf::gnomevfs
