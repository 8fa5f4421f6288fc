// The time queries and events of a demuxer's source pads.

#include <pmf/base/pmfdemuxsrc.h>

namespace pmf {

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
      pmf_query_set_seeking(query, PMF_FORMAT_TIME, facts.seekable, 0, facts.duration);
      return TRUE;
    default:
      return std::nullopt;
  }
}

gboolean demux_src_event(PmfPad *pad, PmfEvent *event,
                         gboolean (*seek)(PmfElement *demux, PmfEvent *event)) {
  PmfObject *parent = pmf_object_get_parent(PMF_OBJECT(pad));
  if (parent == nullptr) {
    pmf_event_unref(event);
    return FALSE;
  }
  gboolean res;
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_SEEK:
      res = seek(PMF_ELEMENT(parent), event);
      pmf_event_unref(event);
      break;
    case PMF_EVENT_QOS:
    case PMF_EVENT_NAVIGATION:
      pmf_event_unref(event);
      res = FALSE;
      break;
    default:
      res = pmf_pad_event_default(pad, event);
      break;
  }
  pmf_object_unref(parent);
  return res;
}

}  // namespace pmf
