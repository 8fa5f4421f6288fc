// "testcapturesink": a sink that keeps every buffer it renders, for tests that look inside
// what an element produced, and that accepts only the caps a test gives it.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <string>
#include <vector>

namespace pmf::test {

// "testcapturesink" (a PmfBaseSink, "sync" off by default): keeps a reference to every
// buffer it renders. "caps" (PmfCaps, NULL: anything) restricts what it accepts.
GType test_capture_sink_get_type();

// The buffers |sink| rendered so far, in order.
std::vector<MiniObjectRef<PmfBuffer>> test_capture_sink_buffers(PmfElement *sink);

// A pipeline built by pmf_parse_launch from a description of the elements upstream, ending in
// a "testcapturesink" named "sink"; set to NULL when the holder goes.
class CapturePipeline {
 public:
  // |upstream| is a launch description such as "videotestsrc num-buffers=1"; |caps| (transfer
  // none, may be NULL) are what the sink accepts. Fails the test when it cannot be built.
  explicit CapturePipeline(const std::string &upstream, const PmfCaps *caps = nullptr);
  ~CapturePipeline();
  CapturePipeline(const CapturePipeline &) = delete;
  CapturePipeline &operator=(const CapturePipeline &) = delete;

  PmfElement *pipeline() const { return pipeline_.get(); }
  PmfElement *sink() const { return sink_.get(); }
  PmfBus *bus() const { return bus_.get(); }
  // The element named |name| (transfer none).
  PmfElement *element(const char *name) const;

  // Brings the pipeline to PAUSED and waits until it prerolled; whether it did.
  bool preroll();
  // Sends a flushing seek in time from |start| to |stop|; whether it was taken.
  bool seek(PmfClockTime start, PmfClockTime stop);
  // Plays until end of stream or an error; the error's text, or "" at end of stream.
  std::string play_to_end();
  std::vector<MiniObjectRef<PmfBuffer>> buffers() const {
    return test_capture_sink_buffers(sink());
  }

 private:
  ObjectRef<PmfElement> pipeline_;
  ObjectRef<PmfElement> sink_;
  ObjectRef<PmfBus> bus_;
};

}  // namespace pmf::test
