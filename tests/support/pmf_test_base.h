// Small subclasses of the base source and sink classes for tests, carrying the numbered byte
// stream of pmf_test_stream.h.
#pragma once

#include <pmf/base/pmfbasesink.h>
#include <pmf/base/pmfbasesrc.h>
#include <pmf/base/pmfpushsrc.h>
#include <pmf/cxx/ref.h>

#include <vector>

namespace pmf::test {

// "testpushsrc" (a PmfPushSrc, in time): buffer n holds "buffer-size" bytes of the stream
// from n * "buffer-size", with timestamp n * "buffer-duration" and that duration. Seekable:
// a seek moves to the buffer of the segment's position. Create fails with ERROR at buffer
// "fail-at" (-1: never); at buffer "block-at" it blocks, as a device read would, until the
// base class unlocks it, then fails with ERROR. "timestamped" off leaves timestamps unset.
// "live": a live source that makes each buffer at its time on the clock.
GType test_push_src_get_type();
// Waits up to five seconds until create blocks at "block-at".
bool test_push_src_wait_blocked(PmfElement *src);
// How often the base class called unlock_stop.
guint test_push_src_unlock_stops(PmfElement *src);

// "testrangesrc" (a PmfBaseSrc, in bytes): random access to the first "size" bytes of the
// stream; works in pull mode.
GType test_range_src_get_type();

// "testbasesink" (a PmfBaseSink): records every preroll and render with the running time of
// the clock at that moment, and the events its event slot sees. "can-activate-pull" lets it
// drive upstream in pull mode.
GType test_base_sink_get_type();
// A "testbasesink" with render_list: a list is recorded as one render of its first buffer,
// with the list's buffer count.
GType test_list_sink_get_type();

struct SinkRecord {
  bool preroll = false;  // preroll (else render)
  guint64 offset = 0;    // of the buffer
  PmfClockTime timestamp = PMF_CLOCK_TIME_NONE;
  PmfClockTime running_time = PMF_CLOCK_TIME_NONE;  // of the clock when it happened
  guint list_length = 0;                            // buffers in a rendered list, 0 for a buffer
};

std::vector<SinkRecord> test_base_sink_records(PmfElement *sink);
std::vector<PmfEventType> test_base_sink_events(PmfElement *sink);
// Waits up to five seconds until the sink rendered |count| buffers (not prerolls); TRUE
// when it did.
bool test_base_sink_wait_renders(PmfElement *sink, guint count);

// A pipeline of a source linked to a sink, set to NULL when the holder goes.
class SrcSinkPipeline {
 public:
  // Makes the elements of |src_type| ("src") and |sink_type| ("sink") and the pipeline.
  SrcSinkPipeline(GType src_type, GType sink_type);
  ~SrcSinkPipeline();
  SrcSinkPipeline(const SrcSinkPipeline &) = delete;
  SrcSinkPipeline &operator=(const SrcSinkPipeline &) = delete;

  PmfElement *pipeline() const { return pipeline_.get(); }
  PmfElement *src() const { return src_; }
  PmfElement *sink() const { return sink_; }
  PmfBus *bus() const { return bus_.get(); }
  PmfStateChangeReturn set_state(PmfState state) {
    return pmf_element_set_state(pipeline(), state);
  }
  // Waits for the pipeline's state change to complete; its result.
  PmfStateChangeReturn wait_state(PmfState *state = nullptr);

 private:
  ObjectRef<PmfElement> pipeline_;
  PmfElement *src_;   // owned by the pipeline
  PmfElement *sink_;  // owned by the pipeline
  ObjectRef<PmfBus> bus_;
};

}  // namespace pmf::test
