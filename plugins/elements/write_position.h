// Where the next byte goes in the sinks that write bytes (filesink, fdsink), and the queries
// they answer with it.
#pragma once

#include <pmf/pmf.h>

namespace pmf::elements {

// Guarded by the object lock of the element that owns it: the streaming thread moves it,
// queries read it from any thread.
class WritePosition {
 public:
  void set(PmfElement *element, guint64 position) noexcept;
  void advance(PmfElement *element, guint64 bytes) noexcept;
  guint64 get(PmfElement *element) const noexcept;

  // Answers a position query in bytes (or the default format) and a formats query (the
  // default format and bytes). FALSE for other queries and formats, which the caller hands
  // on.
  bool answer(PmfElement *element, PmfQuery *query) const noexcept;

 private:
  guint64 position_ = 0;
};

}  // namespace pmf::elements
