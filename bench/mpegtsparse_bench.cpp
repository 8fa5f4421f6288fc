// Throughput of mpegtsparse: a large two-programme transport stream pushed in 64 KiB buffers
// through a pipeline of mpegtsparse and two fakesinks (one on a request pad, which gets every
// packet, one on the pad of programme 1), beside ffmpeg copying programme 1 out of the same
// file into an MPEG transport stream on /dev/null, in the same run. Both are timed from start
// to end of stream over the whole file, each the best of three rounds.
//
// The fakesinks run twice: "silent", as in a measurement, and as they come, when they also
// keep and announce a "last-message" for every packet (a notify for each).
//
// ffmpeg's rate over the whole file includes its start-up (loading, probing), which a short
// file makes look large; so the steady rate is printed too: the time ffmpeg needs for the
// whole file less the time it needs for the first tenth of it, over the other nine tenths.
//
//   mpegtsparse_bench [FILE]   (without FILE, ffmpeg writes a 200 s stream of 8 Mbit/s, about
//                               210 MB, to the temporary directory, and removes it at the end)
#include "bench/bench_support.h"

#include <glib/gstdio.h>
#include <pmf/pmf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr gsize kPieceSize = 64 * 1024;
constexpr int kRounds = 3;
constexpr PmfClockTime kEosTimeout = 60 * PMF_SECOND;

using pmf::bench::Clock;
using pmf::bench::seconds_since;

bool run(const std::vector<std::string> &args) {
  return pmf::bench::run_program("mpegtsparse_bench", args);
}

// Twenty seconds of two programmes (programme 1: video and audio, programme 2: video),
// repeated ten times without re-encoding.
bool make_stream(const std::string &dir, const std::string &file) {
  const std::string piece = dir + "/piece.ts";
  const std::vector<std::string> programs = {
      "-program", "program_num=1:title=One:st=0:st=1", "-program", "program_num=2:title=Two:st=2"};
  std::vector<std::string> encode = {
      "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
      "testsrc=size=720x576:rate=25:duration=20", "-f", "lavfi", "-i", "sine=duration=20",
      "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=20", "-map", "0:v",
      "-map", "1:a", "-map", "2:v", "-c:v", "mpeg2video", "-b:v", "8M", "-c:a", "mp2"};
  encode.insert(encode.end(), programs.begin(), programs.end());
  encode.insert(encode.end(), {"-f", "mpegts", piece});
  std::vector<std::string> repeat = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                                     "-stream_loop", "9", "-i", piece, "-map", "0", "-c", "copy"};
  repeat.insert(repeat.end(), programs.begin(), programs.end());
  repeat.insert(repeat.end(), {"-f", "mpegts", file});
  const bool made = run(encode) && run(repeat);
  g_remove(piece.c_str());
  return made;
}

PmfElement *make(const gchar *factory) {
  PmfElement *element = pmf_element_factory_make(factory, nullptr);
  if (element == nullptr) {
    std::fprintf(stderr, "mpegtsparse_bench: no %s element\n", factory);
    std::exit(1);
  }
  return element;
}

// Whether the fakesinks of the current round are "silent".
bool silent_sinks = true;

// Ends |pad| in a new fakesink of |pipeline|.
void link_to_fakesink(PmfElement *, PmfPad *pad, PmfElement *pipeline) {
  PmfElement *sink = make("fakesink");
  g_object_set(sink, "silent", silent_sinks, nullptr);
  pmf_bin_add(PMF_BIN(pipeline), sink);
  PmfPad *sinkpad = pmf_element_get_static_pad(sink, "sink");
  pmf_pad_link(pad, sinkpad);
  pmf_object_unref(sinkpad);
  pmf_element_sync_state_with_parent(sink);
}

// Seconds one pass of |contents| through a fresh pipeline takes, from its start to the end
// of the stream.
double parse_seconds(const gchar *contents, gsize length, bool silent) {
  silent_sinks = silent;
  const Clock::time_point start = Clock::now();
  PmfElement *pipeline = pmf_pipeline_new("bench");
  PmfElement *parse = make("mpegtsparse");
  g_object_set(parse, "program-numbers", "1", nullptr);
  g_signal_connect(parse, "pad-added", G_CALLBACK(link_to_fakesink), pipeline);
  pmf_bin_add(PMF_BIN(pipeline), parse);
  PmfPad *upstream = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("src", PMF_PAD_SRC)));
  PmfPad *parse_sink = pmf_element_get_static_pad(parse, "sink");
  pmf_pad_link(upstream, parse_sink);
  pmf_pad_set_active(upstream, TRUE);
  PmfPad *request = pmf_element_get_request_pad(parse, "src%d");
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  pmf_pad_push_event(upstream, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));

  for (gsize offset = 0; offset < length; offset += kPieceSize) {
    const gsize size = std::min(kPieceSize, length - offset);
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
    memcpy(PMF_BUFFER_DATA(buffer), contents + offset, size);
    PMF_BUFFER_OFFSET(buffer) = offset;
    if (pmf_pad_push(upstream, buffer) != PMF_FLOW_OK) {
      std::fprintf(stderr, "mpegtsparse_bench: the pipeline refused data\n");
      std::exit(1);
    }
  }
  pmf_pad_push_event(upstream, pmf_event_new_eos());
  PmfBus *bus = pmf_element_get_bus(pipeline);
  PmfMessage *eos = pmf_bus_timed_pop_filtered(
      bus, kEosTimeout, static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  if (eos == nullptr || PMF_MESSAGE_TYPE(eos) != PMF_MESSAGE_EOS) {
    std::fprintf(stderr, "mpegtsparse_bench: the pipeline did not end its stream\n");
    std::exit(1);
  }
  pmf_message_unref(eos);
  pmf_object_unref(bus);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  const double seconds = seconds_since(start);

  pmf_element_release_request_pad(parse, request);
  pmf_object_unref(request);
  pmf_pad_unlink(upstream, parse_sink);
  pmf_object_unref(parse_sink);
  pmf_object_unref(upstream);
  pmf_object_unref(pipeline);
  return seconds;
}

double ffmpeg_seconds(const std::string &file) {
  const Clock::time_point start = Clock::now();
  if (!run({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", file, "-map", "0:p:1", "-c",
            "copy", "-f", "mpegts", "-y", "/dev/null"})) {
    std::fprintf(stderr, "mpegtsparse_bench: ffmpeg failed on %s\n", file.c_str());
    std::exit(1);
  }
  return seconds_since(start);
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  gchar *dir = g_dir_make_tmp("mpegtsparse-bench-XXXXXX", nullptr);
  const std::string made = std::string(dir) + "/bench.ts";
  const std::string head = std::string(dir) + "/head.ts";
  const std::string file = argc > 1 ? argv[1] : made;
  gchar *contents = nullptr;
  gsize length = 0;
  if ((argc <= 1 && !make_stream(dir, made)) ||
      !g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
    std::fprintf(stderr, "mpegtsparse_bench: no transport stream to read\n");
    return 1;
  }
  // The first tenth, cut at a packet boundary.
  const gsize head_length = length / 10 / 188 * 188;
  g_file_set_contents(head.c_str(), contents, gssize(head_length), nullptr);

  double ours = 1e9, ours_talking = 1e9, reference = 1e9, reference_head = 1e9;
  for (int round = 0; round < kRounds; round++) {
    ours = std::min(ours, parse_seconds(contents, length, true));
    ours_talking = std::min(ours_talking, parse_seconds(contents, length, false));
    reference = std::min(reference, ffmpeg_seconds(file));
    reference_head = std::min(reference_head, ffmpeg_seconds(head));
  }
  const double megabytes = double(length) / 1e6;
  const double steady = (double(length - head_length) / 1e6) / (reference - reference_head);
  std::printf("file: %.1f MB\n", megabytes);
  std::printf("mpegtsparse into silent fakesinks: %.1f MB/s\n", megabytes / ours);
  std::printf("mpegtsparse into fakesinks with \"last-message\": %.1f MB/s\n",
              megabytes / ours_talking);
  std::printf("ffmpeg -map 0:p:1 -c copy -f mpegts, whole run: %.1f MB/s\n", megabytes / reference);
  std::printf("ffmpeg steady rate, without its start-up: %.1f MB/s\n", steady);
  std::printf("ratio mpegtsparse (silent fakesinks) / ffmpeg whole run: %.2f\n", reference / ours);
  std::printf("ratio mpegtsparse (silent fakesinks) / ffmpeg steady rate: %.2f\n",
              (megabytes / ours) / steady);

  g_free(contents);
  g_remove(made.c_str());
  g_remove(head.c_str());
  g_rmdir(dir);
  g_free(dir);
  return 0;
}
