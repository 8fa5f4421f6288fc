// The write position of the byte-writing sinks.

#include "plugins/elements/write_position.h"

#include <pmf/cxx/lock.h>

namespace pmf::elements {

// Keeps a byte count under the element's object lock and answers queries from it. Setting replaces
// the count, advancing adds to it, and a position query reads it through the same locked getter.
void WritePosition::set(PmfElement *element, guint64 position) noexcept {
  MutexGuard guard(pmf::object_lock(element));
  position_ = position;
}

void WritePosition::advance(PmfElement *element, guint64 bytes) noexcept {
  MutexGuard guard(pmf::object_lock(element));
  position_ += bytes;
}

guint64 WritePosition::get(PmfElement *element) const noexcept {
  MutexGuard guard(pmf::object_lock(element));
  return position_;
}

bool WritePosition::answer(PmfElement *element, PmfQuery *query) const noexcept {
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION: {
      PmfFormat format;
      pmf_query_parse_position(query, &format, nullptr);
      // The default format counts as bytes here, so both get the same number, and the reply is
      // labelled as bytes either way.
      if (format != PMF_FORMAT_BYTES && format != PMF_FORMAT_DEFAULT)
        return false;
      pmf_query_set_position(query, PMF_FORMAT_BYTES, static_cast<gint64>(get(element)));
      return true;
    }
    case PMF_QUERY_FORMATS:
      pmf_query_set_formats(query, 2, PMF_FORMAT_DEFAULT, PMF_FORMAT_BYTES);
      return true;
    default:
      return false;
  }
}

}  // namespace pmf::elements
