// Throughput of mpegdemux against libavformat's program stream demuxer, on the same bytes in
// memory, in the same process and run. A large MPEG-2 program stream (video, MPEG audio and
// AC-3) is pushed in 64 KiB buffers into mpegdemux with a silent fakesink on every pad it
// makes; libavformat reads the same bytes in 64 KiB reads through an I/O context over the
// memory and hands out every packet with av_read_frame (no codec parser behind it: the
// demuxer's own work). Each side runs a round to warm up, then the best of three rounds
// counts, from the first byte to the end of the stream.
//
// The last line is the ratio of the rates (above 1: mpegdemux is faster).
//
//   mpegdemux_bench [FILE]   (without FILE, ffmpeg writes a 200 s stream of 8 Mbit/s, about
//                             210 MB, to the temporary directory, and removes it at the end)
#include "bench/bench_libav.h"
#include "bench/bench_support.h"

#include <glib/gstdio.h>
#include <pmf/pmf.h>

#include <algorithm>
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
  return pmf::bench::run_program("mpegdemux_bench", args);
}

// Twenty seconds of video, MPEG audio and AC-3, repeated ten times without re-encoding.
bool make_stream(const std::string &dir, const std::string &file) {
  const std::string piece = dir + "/piece.mpg";
  const bool made = run({"ffmpeg",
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
                         "-map",
                         "0:v",
                         "-map",
                         "1:a",
                         "-map",
                         "1:a",
                         "-c:v",
                         "mpeg2video",
                         "-b:v",
                         "8M",
                         "-maxrate",
                         "9M",
                         "-bufsize",
                         "1835k",
                         "-c:a:0",
                         "mp2",
                         "-c:a:1",
                         "ac3",
                         "-f",
                         "vob",
                         piece}) &&
                    run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-stream_loop", "9",
                         "-i", piece, "-map", "0", "-c", "copy", "-f", "vob", file});
  g_remove(piece.c_str());
  return made;
}

PmfElement *make(const gchar *factory) {
  PmfElement *element = pmf_element_factory_make(factory, nullptr);
  if (element == nullptr) {
    std::fprintf(stderr, "mpegdemux_bench: no %s element\n", factory);
    std::exit(1);
  }
  return element;
}

// Ends |pad| in a new silent fakesink of |pipeline|.
void link_to_fakesink(PmfElement *, PmfPad *pad, PmfElement *pipeline) {
  PmfElement *sink = make("fakesink");
  g_object_set(sink, "silent", TRUE, nullptr);
  pmf_bin_add(PMF_BIN(pipeline), sink);
  PmfPad *sinkpad = pmf_element_get_static_pad(sink, "sink");
  pmf_pad_link(pad, sinkpad);
  pmf_object_unref(sinkpad);
  pmf_element_sync_state_with_parent(sink);
}

// Seconds one pass of |contents| through a fresh pipeline takes, from its start to the end
// of the stream.
double demux_seconds(const gchar *contents, gsize length) {
  PmfElement *pipeline = pmf_pipeline_new("bench");
  PmfElement *demux = make("mpegdemux");
  g_signal_connect(demux, "pad-added", G_CALLBACK(link_to_fakesink), pipeline);
  pmf_bin_add(PMF_BIN(pipeline), demux);
  PmfPad *upstream = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("src", PMF_PAD_SRC)));
  PmfPad *demux_sink = pmf_element_get_static_pad(demux, "sink");
  pmf_pad_link(upstream, demux_sink);
  pmf_pad_set_active(upstream, TRUE);
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  const double seconds = pmf::bench::push_to_end_of_stream("mpegdemux_bench", pipeline, upstream,
                                                           contents, length, kPieceSize);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_pad_unlink(upstream, demux_sink);
  pmf_object_unref(demux_sink);
  pmf_object_unref(upstream);
  pmf_object_unref(pipeline);
  return seconds;
}

// Seconds libavformat takes to read every packet out of |contents|; the packets and their
// bytes in |*packets| and |*bytes|.
double libavformat_seconds(const gchar *contents, gsize length, guint64 *packets, guint64 *bytes) {
  pmf::bench::Memory memory{contents, length, 0};
  AVFormatContext *format = pmf::bench::open_memory_input(&memory, kPieceSize);
  AVPacket *packet = av_packet_alloc();
  *packets = *bytes = 0;
  const Clock::time_point start = Clock::now();
  if (avformat_open_input(&format, nullptr, av_find_input_format("mpeg"), nullptr) < 0) {
    std::fprintf(stderr, "mpegdemux_bench: libavformat cannot open the stream\n");
    std::exit(1);
  }
  while (av_read_frame(format, packet) >= 0) {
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
      pmf::bench::load_input("mpegdemux_bench", argc, argv, "bench.mpg", make_stream);
  if (input.empty())
    return 1;
  const gchar *contents = input.data();
  const gsize length = input.size();

  // Round 0 warms up and is not counted.
  double ours = 1e9, reference = 1e9;
  guint64 packets = 0, bytes = 0;
  for (int round = 0; round <= kRounds; round++) {
    const double a = demux_seconds(contents, length);
    const double b = libavformat_seconds(contents, length, &packets, &bytes);
    if (round == 0)
      continue;
    ours = std::min(ours, a);
    reference = std::min(reference, b);
  }
  const double megabytes = double(length) / 1e6;
  std::printf("file: %.1f MB\n", megabytes);
  std::printf("mpegdemux into silent fakesinks on every pad: %.1f MB/s\n", megabytes / ours);
  std::printf("libavformat av_read_frame, every stream: %.1f MB/s (%" G_GUINT64_FORMAT
              " packets, %.1f MB)\n",
              megabytes / reference, packets, double(bytes) / 1e6);
  std::printf("ratio mpegdemux / libavformat (above 1: mpegdemux is faster): %.2f\n",
              reference / ours);
  return 0;
}
