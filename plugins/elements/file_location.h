// The "location" of the file elements and the "file" URI that goes with it.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

namespace pmf::elements {

// A file name and its "file://" URI, guarded by the object lock of the element that owns
// them. The location can only change while the element has no file open (NULL or READY).
class FileLocation {
 public:
  // Takes |filename| (NULL clears it). FALSE, with a warning, while |element| has its file
  // open. Any thread, without the object lock.
  bool set(PmfElement *element, const gchar *filename) noexcept;
  // Takes the file named by a "file" URI of this host. FALSE for another protocol, another
  // host or a name that does not convert, and while the file is open.
  bool set_uri(PmfElement *element, const gchar *uri) noexcept;

  // A copy of the file name (g_free it), or NULL. Takes the object lock.
  gchar *dup_filename(PmfElement *element) const noexcept;
  // The URI (the element keeps it until the location changes), or NULL. Takes the object lock.
  const gchar *uri(PmfElement *element) const noexcept;

 private:
  GCharPtr filename_;  // guarded by the object lock
  GCharPtr uri_;       // guarded by the object lock
};

// The protocols of the file elements' URI handlers: "file" only.
gchar **file_uri_protocols() noexcept;

}  // namespace pmf::elements
