// The queries that the sinks writing bytes (filesink, fdsink) answer themselves.
#pragma once

#include <pmf/pmf.h>

namespace pmf::elements {

// Answers a position query in bytes (or the default format) with |position|, where the next
// byte goes, and a formats query with the default format and bytes. FALSE for other queries
// and formats, which the caller hands on.
bool answer_byte_query(PmfQuery *query, guint64 position);

}  // namespace pmf::elements
