// Throughput of our demuxers (qtdemux and matroskademux over libavformat, oggdemux of our own)
// against av_read_frame on the same bytes in memory, in the same process and run. One minute of
// H.264 and AAC, repeated ten times without re-encoding, as an MP4 with its index first and as
// Matroska, and of Theora and Vorbis as Ogg, is pushed in 64 KiB buffers into the demuxer with
// a silent fakesink on every pad it makes; libavformat reads the same bytes in 64 KiB reads
// through an I/O context over the memory, finds the streams as the demuxer does and hands out
// every packet with av_read_frame, holding the last packet of each stream as the fakesinks
// hold their last buffer. Ten minutes make some forty thousand packets, so that the
// cost of each packet, not the start of a pipeline, is what counts. Each side runs a round to
// warm up, then the best of three rounds counts, by the wall clock and by the processor time
// of the whole process (every thread of ours, which on one pinned core is what the wall clock
// gives on a quiet machine, and far steadier on a busy one).
//
// The last line is the lowest ratio of the processor times (above 1: ours is faster).
//
//   avdemux_bench
#include <glib/gstdio.h>
#include <pmf/pmf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_libav.h"
#include "bench/bench_support.h"

namespace {

constexpr gsize kPieceSize = 64 * 1024;
constexpr int kRounds = 3;

using pmf::bench::Clock;
using pmf::bench::process_cpu_seconds;
using pmf::bench::seconds_since;

// What one round took.
struct Times {
  double wall;
  double processor;
};

bool run(const std::vector<std::string> &args) {
  return pmf::bench::run_program("avdemux_bench", args);
}

// One minute of Theora and Vorbis into the Ogg file |file|.
bool encode_ogg(const std::string &file) {
  return run({"ffmpeg",
              "-nostdin",
              "-loglevel",
              "error",
              "-y",
              "-f",
              "lavfi",
              "-i",
              "testsrc=size=640x360:rate=25:duration=60",
              "-f",
              "lavfi",
              "-i",
              "sine=duration=60",
              "-c:v",
              "libtheora",
              "-g",
              "50",
              "-c:a",
              "libvorbis",
              file});
}

// One minute of H.264 and AAC into |file|, its container chosen by the file's name.
bool encode_h264(const std::string &file) {
  return run({"ffmpeg",
              "-nostdin",
              "-loglevel",
              "error",
              "-y",
              "-f",
              "lavfi",
              "-i",
              "testsrc=size=640x360:rate=25:duration=60",
              "-f",
              "lavfi",
              "-i",
              "sine=duration=60",
              "-c:v",
              "libx264",
              "-preset",
              "ultrafast",
              "-g",
              "50",
              "-c:a",
              "aac",
              file});
}

// Ten minutes into |file|, its container chosen by the file's name (Theora and Vorbis for
// Ogg, else H.264 and AAC, an MP4 with its index first): one minute encoded into a piece
// beside it in |dir|, repeated ten times without re-encoding.
bool make_file(const std::string &dir, const std::string &file) {
  const bool ogg = g_str_has_suffix(file.c_str(), ".ogv");
  const std::string piece = dir + "/piece" + file.substr(file.rfind('.'));
  const bool made = (ogg ? encode_ogg(piece) : encode_h264(piece)) &&
                    run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-stream_loop", "9",
                         "-i", piece, "-map", "0", "-c", "copy", "-movflags", "+faststart", file});
  g_remove(piece.c_str());
  return made;
}

// Ends |pad| in a new silent fakesink of |pipeline|.
void link_to_fakesink(PmfElement *, PmfPad *pad, PmfElement *pipeline) {
  PmfElement *sink = pmf_element_factory_make("fakesink", nullptr);
  g_object_set(sink, "silent", TRUE, nullptr);
  pmf_bin_add(PMF_BIN(pipeline), sink);
  PmfPad *sinkpad = pmf_element_get_static_pad(sink, "sink");
  pmf_pad_link(pad, sinkpad);
  pmf_object_unref(sinkpad);
  pmf_element_sync_state_with_parent(sink);
}

Times demux_times(const char *factory, const std::string &input) {
  PmfElement *pipeline = pmf_pipeline_new("bench");
  PmfElement *demux = pmf_element_factory_make(factory, nullptr);
  if (demux == nullptr) {
    std::fprintf(stderr, "avdemux_bench: no %s element\n", factory);
    std::exit(1);
  }
  g_signal_connect(demux, "pad-added", G_CALLBACK(link_to_fakesink), pipeline);
  pmf_bin_add(PMF_BIN(pipeline), demux);
  PmfPad *upstream = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("src", PMF_PAD_SRC)));
  PmfPad *demux_sink = pmf_element_get_static_pad(demux, "sink");
  pmf_pad_link(upstream, demux_sink);
  pmf_pad_set_active(upstream, TRUE);
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  const double processor_start = process_cpu_seconds();
  const double seconds = pmf::bench::push_to_end_of_stream("avdemux_bench", pipeline, upstream,
                                                           input.data(), input.size(), kPieceSize);
  const Times times{seconds, process_cpu_seconds() - processor_start};
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_pad_unlink(upstream, demux_sink);
  pmf_object_unref(demux_sink);
  pmf_object_unref(upstream);
  pmf_object_unref(pipeline);
  return times;
}

Times libavformat_times(const char *format_name, const std::string &input) {
  pmf::bench::Memory memory{input.data(), input.size(), 0};
  AVFormatContext *format = pmf::bench::open_memory_input(&memory, kPieceSize);
  // The streams' parsers as the demuxer has them.
  format->flags &= ~(AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN);
  AVPacket *packet = av_packet_alloc();
  const double processor_start = process_cpu_seconds();
  const Clock::time_point start = Clock::now();
  if (avformat_open_input(&format, nullptr, av_find_input_format(format_name), nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0) {
    std::fprintf(stderr, "avdemux_bench: libavformat cannot open the %s file\n", format_name);
    std::exit(1);
  }
  // Each fakesink keeps the last buffer it rendered ("last-buffer" is on by default), and the
  // demuxer's buffers wrap libavformat's packets: the pipeline holds one packet per stream
  // until the next one of that stream comes. The reference does the same, so that both sides
  // pay what holding it costs libavformat's packet allocation.
  std::vector<AVPacket *> last;
  while (av_read_frame(format, packet) >= 0) {
    // Streams found while reading come with indices past the first ones.
    const auto stream = static_cast<std::size_t>(packet->stream_index);
    while (last.size() <= stream)
      last.push_back(av_packet_alloc());
    av_packet_unref(last[stream]);
    av_packet_move_ref(last[stream], packet);
  }
  const Times times{seconds_since(start), process_cpu_seconds() - processor_start};
  for (AVPacket *&held : last)
    av_packet_free(&held);
  av_packet_free(&packet);
  pmf::bench::close_memory_input(format);
  return times;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  av_log_set_level(AV_LOG_ERROR);
  const struct {
    const char *factory;
    const char *format;
    const char *file;
  } cases[] = {{"qtdemux", "mov", "bench.mp4"},
               {"matroskademux", "matroska", "bench.mkv"},
               {"oggdemux", "ogg", "bench.ogv"}};
  double lowest = 1e9;
  for (const auto &c : cases) {
    const std::string input = pmf::bench::make_input("avdemux_bench", c.file, make_file);
    if (input.empty())
      return 1;
    Times ours{1e9, 1e9}, reference{1e9, 1e9};
    for (int round = 0; round <= kRounds; round++) {
      const Times a = demux_times(c.factory, input);
      const Times b = libavformat_times(c.format, input);
      if (round == 0)
        continue;
      ours = {std::min(ours.wall, a.wall), std::min(ours.processor, a.processor)};
      reference = {std::min(reference.wall, b.wall), std::min(reference.processor, b.processor)};
    }
    const double megabytes = double(input.size()) / 1e6;
    std::printf(
        "%s, %.1f MB: %.1f MB/s; libavformat av_read_frame: %.1f MB/s; ratio %.2f by the wall "
        "clock, %.2f by processor time\n",
        c.factory, megabytes, megabytes / ours.wall, megabytes / reference.wall,
        reference.wall / ours.wall, reference.processor / ours.processor);
    lowest = std::min(lowest, reference.processor / ours.processor);
  }
  std::printf("lowest ratio ours / libavformat by processor time (above 1: ours is faster): %.2f\n",
              lowest);
  return 0;
}
