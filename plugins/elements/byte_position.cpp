// The position and formats queries of the byte-writing sinks.

#include "plugins/elements/byte_position.h"

namespace pmf::elements {

bool answer_byte_query(PmfQuery *query, guint64 position) {
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_POSITION: {
      PmfFormat format;
      pmf_query_parse_position(query, &format, nullptr);
      // The default format counts as bytes here, and the answer is then set in bytes too. For
      // other formats the query is left without a position.
      if (format != PMF_FORMAT_BYTES && format != PMF_FORMAT_DEFAULT)
        return false;
      pmf_query_set_position(query, PMF_FORMAT_BYTES, static_cast<gint64>(position));
      return true;
    }
    case PMF_QUERY_FORMATS:
      // The 2 must match the number of formats that follow it.
      pmf_query_set_formats(query, 2, PMF_FORMAT_DEFAULT, PMF_FORMAT_BYTES);
      return true;
    default:
      return false;
  }
}

}  // namespace pmf::elements
