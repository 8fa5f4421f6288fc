// What the encoder and decoder base classes share.
#include <pmf/base/pmfcodec_private.h>

#include <pmf/cxx/ref.h>

#include <pmf/base/pmfbaseclass_private.h>

namespace pmf::detail {

void CodecLatency::set(PmfElement *element, PmfClockTime latency) {
  {
    // The guard's block ends before the message is posted, so whoever handles the message can
    // query the latency, and reach get(), without deadlocking on lock_.
    MutexGuard guard(&lock_);
    latency_ = latency;
  }
  pmf_element_post_message(element, pmf_message_new_latency(PMF_OBJECT_CAST(element)));
}

PmfClockTime CodecLatency::get() {
  MutexGuard guard(&lock_);
  return latency_;
}

gboolean answer_latency(PmfPad *sinkpad, PmfQuery *query, PmfClockTime latency) {
  // Upstream has to fill in the query first, because its answer is parsed below and then
  // overwritten in the same query.
  if (!pmf_pad_peer_query(sinkpad, query))
    return FALSE;
  gboolean live;
  PmfClockTime min, max;
  pmf_query_parse_latency(query, &live, &min, &max);
  // NONE marks an unknown value and must not enter the sums: with a latency of 5 ms, a min of 20
  // ms becomes 25 ms while a max of NONE stays NONE.
  if (PMF_CLOCK_TIME_IS_VALID(latency)) {
    if (PMF_CLOCK_TIME_IS_VALID(min))
      min += latency;
    if (PMF_CLOCK_TIME_IS_VALID(max))
      max += latency;
  }
  pmf_query_set_latency(query, live, min, max);
  return TRUE;
}

bool add_codec_pads(PmfElement *element, PmfElementClass *element_class,
                    const CodecPadFunctions &functions, PmfPad **sinkpad, PmfPad **srcpad) {
  *sinkpad = add_templated_pad(element, element_class, "sink");
  *srcpad = add_templated_pad(element, element_class, "src");
  // Both out-pointers are already written here, so after false one may hold a pad while the other
  // is NULL, and no function is installed.
  if (!*sinkpad || !*srcpad)
    return false;
  if (functions.setcaps)
    pmf_pad_set_setcaps_function(*sinkpad, functions.setcaps);
  if (functions.getcaps)
    pmf_pad_set_getcaps_function(*sinkpad, functions.getcaps);
  if (functions.chain)
    pmf_pad_set_chain_function(*sinkpad, functions.chain);
  if (functions.event)
    pmf_pad_set_event_function(*sinkpad, functions.event);
  if (functions.src_query)
    pmf_pad_set_query_function(*srcpad, functions.src_query);
  pmf_pad_use_fixed_caps(*srcpad);
  return true;
}

gboolean set_src_caps_once(PmfPad *srcpad, PmfCaps *caps) {
  // Adopting takes over the reference the getter returned, so every return path drops it.
  CapsRef current(kAdopt, pmf_pad_get_negotiated_caps(srcpad));
  if (current && pmf_caps_is_equal(current.get(), caps))
    return TRUE;
  return pmf_pad_set_caps(srcpad, caps);
}

PmfFlowReturn push_with_src_caps(PmfPad *srcpad, PmfBuffer *buffer) {
  // The caps go on first, since the push gives the buffer away.
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(srcpad));
  return pmf_pad_push(srcpad, buffer);
}

}  // namespace pmf::detail
