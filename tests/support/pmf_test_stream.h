// The byte stream the test elements carry: byte n of the stream is n & 0xff.
#pragma once

#include <pmf/pmf.h>

namespace pmf::test {

// A buffer holding |size| bytes of the stream from |offset| (transfer full).
inline PmfBuffer *make_stream_buffer(guint64 offset, guint size) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
  for (guint i = 0; i < size; ++i)
    PMF_BUFFER_DATA(buffer)[i] = static_cast<guint8>((offset + i) & 0xff);
  PMF_BUFFER_OFFSET(buffer) = offset;
  PMF_BUFFER_OFFSET_END(buffer) = offset + size;
  return buffer;
}

// Whether |buffer| holds the bytes of the stream from |offset|.
inline bool is_stream_data(PmfBuffer *buffer, guint64 offset) {
  for (guint i = 0; i < PMF_BUFFER_SIZE(buffer); ++i)
    if (PMF_BUFFER_DATA(buffer)[i] != static_cast<guint8>((offset + i) & 0xff))
      return false;
  return true;
}

// Whether a flow result ends streaming with an error message: not linked, or worse than
// end of stream.
inline bool is_fatal_flow(PmfFlowReturn ret) {
  return ret == PMF_FLOW_NOT_LINKED || ret < PMF_FLOW_UNEXPECTED;
}

}  // namespace pmf::test
