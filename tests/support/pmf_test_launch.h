// A pipeline built from a launch description, for tests that play real elements to the end.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <string>

namespace pmf::test {

// A pipeline built by pmf_parse_launch whose sink is named "sink"; set to NULL when the
// holder goes.
class LaunchPipeline {
 public:
  // |description| is a launch description such as "audiotestsrc ! fakesink name=sink".
  // Fails the test when it cannot be built.
  explicit LaunchPipeline(const std::string &description);
  ~LaunchPipeline();
  LaunchPipeline(const LaunchPipeline &) = delete;
  LaunchPipeline &operator=(const LaunchPipeline &) = delete;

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

 private:
  ObjectRef<PmfElement> pipeline_;
  ObjectRef<PmfElement> sink_;
  ObjectRef<PmfBus> bus_;
};

}  // namespace pmf::test
