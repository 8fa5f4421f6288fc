// Small helpers the benchmarks share: running a program that makes their input and timing a
// stretch of work.
#pragma once

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace pmf::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor seconds the calling thread has used: for work done wholly in that thread, a
// measure that a loaded machine disturbs far less than the wall clock.
inline double thread_cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Processor seconds every thread of the process has used: for work that several threads share
// on one pinned core, or that a library spreads over threads of its own (which the calling
// thread's time would leave out), whatever else the machine runs meanwhile.
inline double process_cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Frames per second of |one_frame| over about |seconds| (and at least 3 frames), after one
// frame of warm-up; 0 when a frame fails.
inline double frames_per_second(const std::function<bool()> &one_frame, double seconds) {
  if (!one_frame())
    return 0;
  const Clock::time_point start = Clock::now();
  int frames = 0;
  double elapsed = 0;
  do {
    if (!one_frame())
      return 0;
    ++frames;
    elapsed = seconds_since(start);
  } while (elapsed < seconds || frames < 3);
  return frames / elapsed;
}

// The same in frames per processor second of the calling thread, for work done wholly in it:
// time the shared processor spends on other programs does not count.
inline double frames_per_cpu_second(const std::function<bool()> &one_frame, double seconds) {
  if (!one_frame())
    return 0;
  const double start = thread_cpu_seconds();
  int frames = 0;
  double elapsed = 0;
  do {
    if (!one_frame())
      return 0;
    ++frames;
    elapsed = thread_cpu_seconds() - start;
  } while (elapsed < seconds || frames < 3);
  return frames / elapsed;
}

// Runs |args| (the program searched in PATH) to its end; false, with the reason on stderr
// under |who|, when it cannot start or does not exit with status 0.
inline bool run_program(const char *who, const std::vector<std::string> &args) {
  std::vector<gchar *> argv;
  for (const std::string &arg : args)
    argv.push_back(const_cast<gchar *>(arg.c_str()));
  argv.push_back(nullptr);
  gint status = 1;
  GError *error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    nullptr, &status, &error)) {
    std::fprintf(stderr, "%s: %s\n", who, error->message);
    g_error_free(error);
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

// The bytes of the file |name| that |make| (directory, path) writes into a temporary
// directory, removed once read. Empty, with the reason on stderr under |who|, when |make|
// fails or writes nothing.
inline std::string make_input(
    const char *who, const char *name,
    const std::function<bool(const std::string &dir, const std::string &path)> &make) {
  gchar *dir = g_dir_make_tmp("pmf-bench-XXXXXX", nullptr);
  const std::string path = std::string(dir ? dir : "") + "/" + name;
  gchar *contents = nullptr;
  gsize length = 0;
  const bool ok =
      dir && make(dir, path) && g_file_get_contents(path.c_str(), &contents, &length, nullptr);
  if (dir) {
    g_remove(path.c_str());
    g_rmdir(dir);
    g_free(dir);
  }
  if (!ok) {
    std::fprintf(stderr, "%s: could not make its input %s\n", who, name);
    return {};
  }
  std::string bytes(contents, length);
  g_free(contents);
  return bytes;
}

// The bytes the benchmark reads: the file named on its command line, else the file |name| that
// |make| writes (make_input). Empty, with the reason on stderr under |who|, when there is
// nothing to read.
inline std::string load_input(
    const char *who, int argc, char **argv, const char *name,
    const std::function<bool(const std::string &dir, const std::string &path)> &make) {
  if (argc <= 1)
    return make_input(who, name, make);
  gchar *contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(argv[1], &contents, &length, nullptr)) {
    std::fprintf(stderr, "%s: cannot read %s\n", who, argv[1]);
    return {};
  }
  std::string bytes(contents, length);
  g_free(contents);
  return bytes;
}

}  // namespace pmf::bench

#include <pmf/pmf.h>

namespace pmf::bench {

// An element between a source pad the bench pushes into and a sink pad that counts what comes
// out and drops it. Made and started to PLAYING with a new segment in |format|; stopped and
// released with the run.
class DroppingRun {
 public:
  // |element| (transfer full, floating or not).
  DroppingRun(PmfElement *element, PmfFormat format) : element_(element) {
    pmf_object_ref_sink(element_);
    src_ = pmf_pad_new("src", PMF_PAD_SRC);
    sink_ = pmf_pad_new("sink", PMF_PAD_SINK);
    // The pad's own private pointer, as a sink element reaches its state: no keyed look-up
    // for every buffer.
    pmf_pad_set_element_private(sink_, this);
    pmf_pad_set_chain_function(sink_, drop);
    pmf_pad_set_event_function(sink_, drop_event);
    element_sink_ = pmf_element_get_static_pad(element_, "sink");
    element_src_ = pmf_element_get_static_pad(element_, "src");
    pmf_pad_link(src_, element_sink_);
    pmf_pad_link(element_src_, sink_);
    pmf_pad_set_active(src_, TRUE);
    pmf_pad_set_active(sink_, TRUE);
    pmf_element_set_state(element_, PMF_STATE_PLAYING);
    pmf_pad_push_event(src_, pmf_event_new_new_segment(FALSE, 1.0, format, 0, -1, 0));
  }
  DroppingRun(const DroppingRun &) = delete;
  DroppingRun &operator=(const DroppingRun &) = delete;
  ~DroppingRun() {
    pmf_element_set_state(element_, PMF_STATE_NULL);
    pmf_pad_set_active(src_, FALSE);
    pmf_pad_set_active(sink_, FALSE);
    pmf_pad_unlink(src_, element_sink_);
    pmf_pad_unlink(element_src_, sink_);
    pmf_object_unref(element_sink_);
    pmf_object_unref(element_src_);
    pmf_object_unref(src_);
    pmf_object_unref(sink_);
    pmf_object_unref(element_);
  }

  // The pad to push into (borrowed).
  PmfPad *src() const { return src_; }
  // Buffers that came out so far.
  guint64 buffers_out() const { return buffers_out_; }

 private:
  static PmfFlowReturn drop(PmfPad *pad, PmfBuffer *buffer) noexcept {
    static_cast<DroppingRun *>(PMF_PAD_ELEMENT_PRIVATE(pad))->buffers_out_++;
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  static gboolean drop_event(PmfPad *, PmfEvent *event) noexcept {
    pmf_event_unref(event);
    return TRUE;
  }

  PmfElement *element_;
  PmfPad *src_, *sink_, *element_sink_, *element_src_;
  guint64 buffers_out_ = 0;
};

// Seconds |pipeline| (PLAYING, fed through |upstream|, a source pad linked into it) takes from
// the first of |length| bytes of |contents|, pushed in pieces of |piece| bytes after a byte
// segment, to the end-of-stream message. Each piece is a read-only buffer over |contents|
// itself, as a source hands on the bytes it holds: the pipeline reads the same memory that a
// library reading from memory does, with no copy of its own in front. Exits, with the reason
// under |who|, when the pipeline refuses data or does not end the stream within a minute.
inline double push_to_end_of_stream(const char *who, PmfElement *pipeline, PmfPad *upstream,
                                    const gchar *contents, gsize length, gsize piece) {
  pmf_pad_push_event(upstream, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
  PmfBus *bus = pmf_element_get_bus(pipeline);
  const Clock::time_point start = Clock::now();
  for (gsize offset = 0; offset < length; offset += piece) {
    const gsize size = std::min(piece, length - offset);
    PmfBuffer *buffer = pmf_buffer_new();
    PMF_BUFFER_DATA(buffer) = reinterpret_cast<guint8 *>(const_cast<gchar *>(contents + offset));
    PMF_BUFFER_SIZE(buffer) = guint(size);
    PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_READONLY);
    PMF_BUFFER_OFFSET(buffer) = offset;
    if (pmf_pad_push(upstream, buffer) != PMF_FLOW_OK) {
      std::fprintf(stderr, "%s: the pipeline refused data\n", who);
      std::exit(1);
    }
  }
  pmf_pad_push_event(upstream, pmf_event_new_eos());
  PmfMessage *eos = pmf_bus_timed_pop_filtered(
      bus, 60 * PMF_SECOND, static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  if (eos == nullptr || PMF_MESSAGE_TYPE(eos) != PMF_MESSAGE_EOS) {
    std::fprintf(stderr, "%s: the pipeline did not end its stream\n", who);
    std::exit(1);
  }
  const double seconds = seconds_since(start);
  pmf_message_unref(eos);
  pmf_object_unref(bus);
  return seconds;
}

}  // namespace pmf::bench
