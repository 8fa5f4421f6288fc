/* pmf::combine_flows, the flow of an element with several source pads from the flow one of
 * them just returned: a pad that is not linked (or, where asked, at its end) stops the element
 * only when every pad it counts says the same. C++ only. */
#pragma once

#ifdef __cplusplus
#include <pmf/pmf.h>

#include <optional>

namespace pmf {

// What the element does with a flow that not every pad shares.
struct FlowCombineRule {
  // UNEXPECTED (end of stream) is combined like NOT_LINKED, not returned at once.
  bool combine_end = false;
  // The first pad whose last flow differs gives the element's flow; else it is OK.
  bool first_other = false;
};

// The element's flow after one of its pads returned |ret| (already recorded as that pad's
// last flow). |last_flow(stream)| gives each stream's last flow as combining counts it, or
// nothing for a stream that does not count (one without a pad). A NOT_LINKED (and, under
// |rule.combine_end|, an UNEXPECTED) |ret| stays only when every counted stream's last flow is
// the same; any other flow is the element's as it is.
template <typename Streams, typename LastFlow>
PmfFlowReturn combine_flows(PmfFlowReturn ret, const Streams &streams, LastFlow &&last_flow,
                            FlowCombineRule rule = {}) {
  if (ret != PMF_FLOW_NOT_LINKED && !(rule.combine_end && ret == PMF_FLOW_UNEXPECTED))
    return ret;
  for (const auto &stream : streams) {
    const std::optional<PmfFlowReturn> last = last_flow(stream);
    if (last && *last != ret)
      return rule.first_other ? *last : PMF_FLOW_OK;
  }
  return ret;
}

// Buffers a pad that is not linked may send before it counts as not linked: downstream may
// still link a pad it was just given.
inline constexpr guint kNotLinkedGraceBuffers = 100;

// The last flow |last| of a pad that has sent |sent| buffers, as combining with a grace counts
// it: a pad not linked within its grace counts as OK.
inline PmfFlowReturn flow_after_grace(PmfFlowReturn last, guint64 sent) {
  return last == PMF_FLOW_NOT_LINKED && sent < kNotLinkedGraceBuffers ? PMF_FLOW_OK : last;
}

// The element's flow after one of its pads returned |ret|, over |streams| (pointers to streams
// with |last_flow| and |buffers_sent| members) where a new pad not linked counts as linked
// within its grace, and the first pad whose flow differs gives the element's.
template <typename Streams>
PmfFlowReturn combine_flows_with_grace(PmfFlowReturn ret, const Streams &streams) {
  return combine_flows(
      ret, streams,
      [](const auto *stream) {
        return std::optional(flow_after_grace(stream->last_flow, stream->buffers_sent));
      },
      {.first_other = true});
}

}  // namespace pmf
#endif
