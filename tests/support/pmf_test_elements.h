// Small elements built by hand for tests of elements, bins and pipelines, without the
// registry: a source, a pass-through filter, a checking sink and a tee with request pads.
//
// The stream they carry is a run of bytes where byte n of the stream is n & 0xff, so that a
// sink can tell a lost, repeated or reordered buffer from the bytes themselves.
#pragma once

#include <pmf/pmf.h>

#include <vector>

namespace pmf::test {

// "testsrc" (PmfTestSrc): one always pad "src" (ANY).
//   Push mode: a task on "src" pushes a new segment in bytes, "num-buffers" buffers of
//   "buffer-size" bytes (offsets and timestamps set, one millisecond each), then end of
//   stream, and pauses. A fatal flow result posts "Internal data stream error.".
//   Pull mode: "src" serves the same bytes from its getrange function, UNEXPECTED past them.
//   "is-live": pushes only while PLAYING and answers NO_PREROLL when going to PAUSED.
GType test_src_get_type();

// "testfilter" (PmfTestFilter): always pads "sink" and "src" (ANY); passes buffers and
// events through unchanged (caps through the proxy functions) and counts the buffers.
GType test_filter_get_type();
guint test_filter_get_buffer_count(PmfElement *filter);

// "checksink" (PmfTestSink): one always pad "sink" (ANY); an IS_SINK element. Checks that the
// bytes arrive in stream order, counts them, records the events it receives, and posts an
// end-of-stream message on the bus when end of stream arrives.
//   "async": READY to PAUSED completes (asynchronously) when the first buffer arrives, with
//   an async-done message.
//   "pull": the sink pad works in pull mode when its peer can: a task pulls "blocksize"
//   bytes at a time until UNEXPECTED, then posts end of stream.
GType test_sink_get_type();

struct TestSinkStats {
  guint buffers = 0;
  guint64 bytes = 0;
  bool in_order = true;  // every byte arrived where the stream has it
  bool eos = false;
  std::vector<PmfEventType> events;  // in arrival order
};
TestSinkStats test_sink_get_stats(PmfElement *sink);
// Waits up to |timeout_us| microseconds for end of stream; TRUE when it arrived.
bool test_sink_wait_eos(PmfElement *sink, gint64 timeout_us);

// "testtee" (PmfTestTee): always pad "sink" and request pads "src%d" (ANY); pushes every
// buffer and event out of each source pad. Requested pads are named "src<n>" with the first
// free n, or as asked; released pads are removed.
GType test_tee_get_type();

// Registers (once) the type |name| derived from |parent| with the same instance and class
// layout, set up by |class_init|: a test element that differs from its parent in its class
// only.
GType register_test_subclass(GType parent, const gchar *name, GClassInitFunc class_init);

// A new element of |type| named |name| (NULL: a default name), its floating reference sunk
// (transfer full).
PmfElement *make_test_element(GType type, const gchar *name);

}  // namespace pmf::test
