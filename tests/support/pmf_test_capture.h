// "testcapturesink": a sink that keeps every buffer it renders, for tests that look inside
// what an element produced, and that accepts only the caps a test gives it.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include "tests/support/pmf_test_launch.h"

#include <string>
#include <vector>

namespace pmf::test {

// "testcapturesink" (a PmfBaseSink, "sync" off by default): keeps a reference to every
// buffer it renders. "caps" (PmfCaps, NULL: anything) restricts what it accepts.
GType test_capture_sink_get_type();

// Registers capture sinks of the classes "Sink/Audio" (factory kTestAudioCaptureSink) and
// "Sink/Video" (kTestVideoCaptureSink), ranked above every sink of the tree, so that
// "autoaudiosink" and "autovideosink" choose them whatever sound server or display the machine
// has. Once per process; later calls do nothing.
inline constexpr const char *kTestAudioCaptureSink = "testaudiocapturesink";
inline constexpr const char *kTestVideoCaptureSink = "testvideocapturesink";
void register_capture_sinks_for_auto_sinks();

// The buffers |sink| rendered so far, in order.
std::vector<MiniObjectRef<PmfBuffer>> test_capture_sink_buffers(PmfElement *sink);

// A pipeline built from a description of the elements upstream, ending in a
// "testcapturesink" named "sink".
class CapturePipeline : public LaunchPipeline {
 public:
  // |upstream| is a launch description such as "videotestsrc num-buffers=1"; |caps| (transfer
  // none, may be NULL) are what the sink accepts. Fails the test when it cannot be built.
  explicit CapturePipeline(const std::string &upstream, const PmfCaps *caps = nullptr);

  std::vector<MiniObjectRef<PmfBuffer>> buffers() const {
    return test_capture_sink_buffers(sink());
  }
  // The bytes of those buffers, one after the other.
  std::string bytes() const;

 private:
  // Registers "testcapturesink" once; returns |upstream| ending in it.
  static std::string with_capture_sink(const std::string &upstream);
};

}  // namespace pmf::test
