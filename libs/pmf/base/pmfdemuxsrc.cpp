// The time queries of a demuxer's source pads.

#include <pmf/base/pmfdemuxsrc.h>

namespace pmf {

// Fills the time queries straight from the given facts and keeps two refusals apart: FALSE settles
// the query as failed, while an empty optional leaves it for the caller to pass on.
std::optional<gboolean> answer_time_query(PmfQuery *query, const DemuxTimeFacts &facts) {
  PmfFormat format;
  switch (PMF_QUERY_TYPE(query)) {
    case PMF_QUERY_DURATION:
      pmf_query_parse_duration(query, &format, nullptr);
      if (format != PMF_FORMAT_TIME || facts.duration < 0)
        return FALSE;
      pmf_query_set_duration(query, PMF_FORMAT_TIME, facts.duration);
      return TRUE;
    case PMF_QUERY_POSITION:
      // Tested before the format, so without a position even a query in another format is left to
      // the caller.
      if (!facts.position)
        return std::nullopt;
      pmf_query_parse_position(query, &format, nullptr);
      if (format != PMF_FORMAT_TIME || *facts.position < 0)
        return FALSE;
      pmf_query_set_position(query, PMF_FORMAT_TIME, *facts.position);
      return TRUE;
    case PMF_QUERY_SEEKING:
      pmf_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != PMF_FORMAT_TIME)
        return FALSE;
      // An unknown duration goes out as an end of -1; the seeking query is still answered.
      pmf_query_set_seeking(query, PMF_FORMAT_TIME, facts.seekable, 0, facts.duration);
      return TRUE;
    default:
      return std::nullopt;
  }
}

}  // namespace pmf
