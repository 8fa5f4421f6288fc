// The "location" of the file elements.

#include "plugins/elements/file_location.h"

#include <pmf/cxx/lock.h>

namespace pmf::elements {

namespace {

// The second test covers the change from READY to PAUSED, when the state is still READY but the
// file may already be getting opened.
bool file_is_open(PmfElement *element) PMF_REQUIRES(pmf::object_lock(element)) {
  return PMF_STATE(element) >= PMF_STATE_PAUSED || PMF_STATE_NEXT(element) == PMF_STATE_PAUSED;
}

}  // namespace

bool FileLocation::set(PmfElement *element, const gchar *filename) noexcept {
  GCharPtr uri;
  if (filename) {
    GError *error = nullptr;
    // Converted before the lock is taken, so a name that has no URI leaves the old location
    // untouched.
    uri.reset(pmf_filename_to_uri(filename, &error));
    if (!uri) {
      g_warning("%s: no URI for the file name \"%s\": %s", G_OBJECT_TYPE_NAME(element), filename,
                error->message);
      g_error_free(error);
      return false;
    }
  }
  {
    MutexGuard guard(pmf::object_lock(element));
    if (!file_is_open(element)) {
      // Name and URI change under one lock and so always match; for a NULL filename both become
      // NULL.
      filename_.reset(g_strdup(filename));
      uri_ = std::move(uri);
      return true;
    }
  }
  // Warns after the guard's scope has ended, so a log handler does not run under the object lock.
  g_warning("%s: changing the \"location\" while a file is open is not supported",
            G_OBJECT_TYPE_NAME(element));
  return false;
}

bool FileLocation::set_uri(PmfElement *element, const gchar *uri) noexcept {
  if (!pmf_uri_has_protocol(uri, "file"))
    return false;
  gchar *hostname = nullptr;
  GCharPtr filename(g_filename_from_uri(uri, &hostname, nullptr));
  GCharPtr host(hostname);
  if (!filename || (host && g_strcmp0(host.get(), "localhost") != 0))
    return false;
  if (!set(element, filename.get()))
    return false;
  // Announces the URI that set built from the file name, which may be spelled differently from the
  // one passed in. It must run without the object lock, which uri() takes.
  pmf_uri_handler_new_uri(PMF_URI_HANDLER(element), this->uri(element));
  return true;
}

gchar *FileLocation::dup_filename(PmfElement *element) const noexcept {
  MutexGuard guard(pmf::object_lock(element));
  return g_strdup(filename_.get());
}

const gchar *FileLocation::uri(PmfElement *element) const noexcept {
  MutexGuard guard(pmf::object_lock(element));
  return uri_.get();
}

gchar **file_uri_protocols() noexcept {
  static const gchar *protocols[] = {"file", nullptr};
  return const_cast<gchar **>(protocols);
}

}  // namespace pmf::elements
