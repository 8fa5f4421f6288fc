// A chunk of reverse playback's decoded output, sent last first.
#include <pmf/base/pmfreversegather.h>

#include <utility>

namespace pmf {

// Holds decoded buffers while playing backwards and sends them in reverse when a chunk, segment or
// stream ends. The output method stores buffers, take_input and follow_event trigger push_all, and
// clear releases what is still kept. A chunk decoded as 1, 2, 3 leaves as 3, 2, 1, with only 3
// marked discontinuous.
PmfFlowReturn ReverseGather::push_all(PmfPad *pad) {
  // The member is emptied first, so every buffer now belongs to this loop, which pushes or
  // releases each once.
  std::vector<PmfBuffer *> buffers = std::exchange(buffers_, {});
  PmfFlowReturn ret = PMF_FLOW_OK;
  bool first = true;
  for (auto it = buffers.rbegin(); it != buffers.rend(); ++it) {
    PmfBuffer *buffer = *it;
    if (ret != PMF_FLOW_OK) {
      pmf_buffer_unref(buffer);
      continue;
    }
    // The chunk before in time starts a new run downstream.
    buffer = pmf_buffer_make_metadata_writable(buffer);
    if (first)
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DISCONT);
    else
      PMF_BUFFER_FLAG_UNSET(buffer, PMF_BUFFER_FLAG_DISCONT);
    first = false;
    ret = pmf_pad_push(pad, buffer);
  }
  return ret;
}

void ReverseGather::follow_event(PmfPad *srcpad, PmfEvent *event) {
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_NEWSEGMENT:
      push_all(srcpad);
      pmf_event_parse_new_segment(event, nullptr, &rate_, nullptr, nullptr, nullptr, nullptr);
      break;
    case PMF_EVENT_EOS:
      push_all(srcpad);
      break;
    case PMF_EVENT_FLUSH_STOP:
      clear();
      break;
    default:
      break;
  }
}

PmfFlowReturn ReverseGather::take_input(PmfPad *srcpad, const PmfBuffer *buffer) {
  // The first chunk finds nothing kept, so its discontinuous buffer sends nothing.
  if (!backwards() || !PMF_BUFFER_IS_DISCONT(buffer) || empty())
    return PMF_FLOW_OK;
  return push_all(srcpad);
}

PmfFlowReturn ReverseGather::output(PmfPad *srcpad, PmfBuffer *buffer) {
  if (!backwards())
    return pmf_pad_push(srcpad, buffer);
  add(buffer);
  return PMF_FLOW_OK;
}

void ReverseGather::clear() {
  for (PmfBuffer *buffer : buffers_)
    pmf_buffer_unref(buffer);
  buffers_.clear();
}

}  // namespace pmf
