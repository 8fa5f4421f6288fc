// Throughput of mpegtsparse against libavformat's transport stream demuxer, on the same bytes
// in memory, in the same process and run. A large two-programme transport stream is pushed in
// 64 KiB buffers through a pipeline of mpegtsparse selecting programme 1 and a fakesink on the
// pad of programme 1 (and, in a second configuration, one more on a request pad, which gets
// every packet); libavformat reads
// the same bytes in 64 KiB reads through an I/O context of our own over the memory and hands
// out the packets of programme 1 with av_read_frame (the other programme discarded, no codec
// parser behind it: the demuxer's own work, as mpegtsparse does its own). Each side runs a
// round to warm up, then the best of three rounds counts, from the first byte to the end of
// the stream.
//
// The fakesinks also run as they come, when they keep and announce a "last-message" for every
// packet (a notify for each). These lines are not compared.
//
// The last line is the ratio of the rates of the same job, programme 1 alone (above 1:
// mpegtsparse is faster).
//
//   mpegtsparse_bench [FILE]   (without FILE, ffmpeg writes a 200 s stream of 8 Mbit/s, about
//                               210 MB, to the temporary directory, and removes it at the end)
#include "bench/bench_libav.h"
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

using pmf::bench::Clock;
using pmf::bench::seconds_since;

bool run(const std::vector<std::string> &args) {
  return pmf::bench::run_program("mpegtsparse_bench", args);
}

// Twenty seconds of two programmes (programme 1: video and audio, programme 2: video),
// repeated ten times without re-encoding.
bool make_stream(const std::string &dir, const std::string &file) {
  const std::string piece = dir + "/piece.ts";
  const std::vector<std::string> programs = {"-program", "program_num=1:title=One:st=0:st=1",
                                             "-program", "program_num=2:title=Two:st=2"};
  std::vector<std::string> encode = {"ffmpeg",
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=720x576:rate=25:duration=20",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=duration=20",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc2=size=720x576:rate=25:duration=20",
                                     "-map",
                                     "0:v",
                                     "-map",
                                     "1:a",
                                     "-map",
                                     "2:v",
                                     "-c:v",
                                     "mpeg2video",
                                     "-b:v",
                                     "8M",
                                     "-c:a",
                                     "mp2"};
  encode.insert(encode.end(), programs.begin(), programs.end());
  encode.insert(encode.end(), {"-f", "mpegts", piece});
  std::vector<std::string> repeat = {
      "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-stream_loop", "9",
      "-i",     piece,      "-map",      "0",     "-c", "copy"};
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
double parse_seconds(const gchar *contents, gsize length, bool silent, bool with_request) {
  silent_sinks = silent;
  PmfElement *pipeline = pmf_pipeline_new("bench");
  PmfElement *parse = make("mpegtsparse");
  g_object_set(parse, "program-numbers", "1", nullptr);
  g_signal_connect(parse, "pad-added", G_CALLBACK(link_to_fakesink), pipeline);
  pmf_bin_add(PMF_BIN(pipeline), parse);
  PmfPad *upstream = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("src", PMF_PAD_SRC)));
  PmfPad *parse_sink = pmf_element_get_static_pad(parse, "sink");
  pmf_pad_link(upstream, parse_sink);
  pmf_pad_set_active(upstream, TRUE);
  PmfPad *request = with_request ? pmf_element_get_request_pad(parse, "src%d") : nullptr;
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  const double seconds = pmf::bench::push_to_end_of_stream("mpegtsparse_bench", pipeline, upstream,
                                                           contents, length, kPieceSize);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);

  if (request != nullptr) {
    pmf_element_release_request_pad(parse, request);
    pmf_object_unref(request);
  }
  pmf_pad_unlink(upstream, parse_sink);
  pmf_object_unref(parse_sink);
  pmf_object_unref(upstream);
  pmf_object_unref(pipeline);
  return seconds;
}

// Leaves every programme but programme 1 to the demuxer's discard, as "program-numbers" does.
void keep_programme_one(AVFormatContext *format) {
  for (unsigned i = 0; i < format->nb_programs; i++)
    format->programs[i]->discard = format->programs[i]->id == 1 ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
}

// Seconds libavformat takes to read the packets of programme 1 out of |contents|; the packets
// and their bytes in |*packets| and |*bytes|.
double libavformat_seconds(const gchar *contents, gsize length, guint64 *packets, guint64 *bytes) {
  pmf::bench::Memory memory{contents, length, 0};
  AVFormatContext *format = pmf::bench::open_memory_input(&memory, kPieceSize);
  AVPacket *packet = av_packet_alloc();
  *packets = *bytes = 0;

  const Clock::time_point start = Clock::now();
  if (avformat_open_input(&format, nullptr, av_find_input_format("mpegts"), nullptr) < 0) {
    std::fprintf(stderr, "mpegtsparse_bench: libavformat cannot open the stream\n");
    std::exit(1);
  }
  unsigned programmes = ~0u;
  while (av_read_frame(format, packet) >= 0) {
    if (format->nb_programs != programmes) {
      programmes = format->nb_programs;
      keep_programme_one(format);
    }
    ++*packets;
    *bytes += guint64(packet->size);
    av_packet_unref(packet);
  }
  const double seconds = seconds_since(start);

  av_packet_free(&packet);
  pmf::bench::close_memory_input(format);
  return seconds;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  av_log_set_level(AV_LOG_ERROR);
  const std::string input =
      pmf::bench::load_input("mpegtsparse_bench", argc, argv, "bench.ts", make_stream);
  if (input.empty())
    return 1;
  const gchar *contents = input.data();
  const gsize length = input.size();

  // Round 0 warms up and is not counted.
  double ours = 1e9, ours_all = 1e9, ours_talking = 1e9, reference = 1e9;
  guint64 packets = 0, bytes = 0;
  for (int round = 0; round <= kRounds; round++) {
    const double a = parse_seconds(contents, length, true, false);
    const double b = parse_seconds(contents, length, true, true);
    const double c = parse_seconds(contents, length, false, true);
    const double d = libavformat_seconds(contents, length, &packets, &bytes);
    if (round == 0)
      continue;
    ours = std::min(ours, a);
    ours_all = std::min(ours_all, b);
    ours_talking = std::min(ours_talking, c);
    reference = std::min(reference, d);
  }
  const double megabytes = double(length) / 1e6;
  std::printf("file: %.1f MB\n", megabytes);
  std::printf("mpegtsparse, programme 1 into a silent fakesink: %.1f MB/s\n", megabytes / ours);
  std::printf("mpegtsparse, also every packet on a request pad: %.1f MB/s\n", megabytes / ours_all);
  std::printf("the same with fakesinks keeping \"last-message\": %.1f MB/s\n",
              megabytes / ours_talking);
  std::printf("libavformat av_read_frame, programme 1: %.1f MB/s (%" G_GUINT64_FORMAT
              " packets, %.1f MB)\n",
              megabytes / reference, packets, double(bytes) / 1e6);
  std::printf(
      "ratio mpegtsparse (programme 1, silent fakesink) / libavformat (above 1: "
      "mpegtsparse is faster): %.2f\n",
      reference / ours);
  return 0;
}
