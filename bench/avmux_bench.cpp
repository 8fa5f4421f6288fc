// Throughput of the libavformat muxers of ours (mp4mux, matroskamux) against libavformat
// writing the same packets, in the same process and run. Ten minutes of H.264 (ffmpeg's, read
// into memory once) is pushed as buffers with its caps into the muxer, whose output goes to a
// silent fakesink; libavformat writes the same packets with the same muxer to an I/O context
// that drops the bytes (written as ours are, in whole buffers of the context). Each side runs
// a round to warm up, then the best of ten rounds counts (a round is some tens of
// milliseconds: on a shared machine fewer are mostly noise).
//
// The last line is the lowest ratio of the rates (above 1: ours is faster).
//
//   avmux_bench [FILE]   (FILE: an MP4 whose first stream is H.264, instead of the one made)
#include <pmf/pmf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_libav.h"
#include "bench/bench_support.h"

namespace {

constexpr int kRounds = 10;

using pmf::bench::Clock;
using pmf::bench::seconds_since;

bool make_file(const std::string &, const std::string &file) {
  return pmf::bench::run_program(
      "avmux_bench", {"ffmpeg",     "-nostdin", "-loglevel",
                      "error",      "-y",       "-f",
                      "lavfi",      "-i",       "testsrc=size=640x360:rate=25:duration=600",
                      "-c:v",       "libx264",  "-preset",
                      "ultrafast",  "-g",       "50",
                      "-bf",        "2",        "-movflags",
                      "+faststart", file});
}

// The video packets of an MP4 held in memory, and its stream's parameters.
struct Packets {
  AVCodecParameters *par = avcodec_parameters_alloc();
  AVRational time_base{1, 1};
  std::vector<AVPacket *> packets;
  gsize bytes = 0;
};

Packets read_packets(const std::string &input) {
  Packets out;
  pmf::bench::Memory memory{input.data(), input.size(), 0};
  AVFormatContext *format = pmf::bench::open_memory_input(&memory, 64 * 1024);
  if (avformat_open_input(&format, nullptr, av_find_input_format("mov"), nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0) {
    std::fprintf(stderr, "avmux_bench: libavformat cannot open the input\n");
    std::exit(1);
  }
  avcodec_parameters_copy(out.par, format->streams[0]->codecpar);
  out.time_base = format->streams[0]->time_base;
  AVPacket *packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    out.bytes += gsize(packet->size);
    out.packets.push_back(av_packet_clone(packet));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  pmf::bench::close_memory_input(format);
  return out;
}

// Our buffers of |packets|, with their caps.
std::vector<PmfBuffer *> buffers_of(const Packets &packets, PmfCaps *caps) {
  std::vector<PmfBuffer *> buffers;
  for (const AVPacket *packet : packets.packets) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(packet->size));
    memcpy(PMF_BUFFER_DATA(buffer), packet->data, size_t(packet->size));
    PMF_BUFFER_TIMESTAMP(buffer) =
        av_rescale_q(packet->pts, packets.time_base, AVRational{1, 1000000000});
    PMF_BUFFER_DURATION(buffer) =
        av_rescale_q(packet->duration, packets.time_base, AVRational{1, 1000000000});
    if (!(packet->flags & AV_PKT_FLAG_KEY))
      PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_DELTA_UNIT);
    pmf_buffer_set_caps(buffer, caps);
    buffers.push_back(buffer);
  }
  return buffers;
}

double ours_seconds(const char *factory, PmfCaps *caps, const std::vector<PmfBuffer *> &buffers) {
  PmfElement *pipeline = pmf_pipeline_new("bench");
  PmfElement *mux = pmf_element_factory_make(factory, nullptr);
  PmfElement *sink = pmf_element_factory_make("fakesink", nullptr);
  if (mux == nullptr || sink == nullptr) {
    std::fprintf(stderr, "avmux_bench: no %s or fakesink element\n", factory);
    std::exit(1);
  }
  g_object_set(sink, "silent", TRUE, "sync", FALSE, nullptr);
  pmf_bin_add_many(PMF_BIN(pipeline), mux, sink, nullptr);
  pmf_element_link(mux, sink);
  PmfPad *upstream = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("src", PMF_PAD_SRC)));
  PmfPad *mux_sink = pmf_element_get_request_pad(mux, "video_%d");
  pmf_pad_link(upstream, mux_sink);
  pmf_pad_set_active(upstream, TRUE);
  pmf_element_set_state(pipeline, PMF_STATE_PLAYING);
  PmfBus *bus = pmf_element_get_bus(pipeline);
  const Clock::time_point start = Clock::now();
  pmf_pad_set_caps(upstream, caps);
  pmf_pad_push_event(upstream, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  for (PmfBuffer *buffer : buffers) {
    if (pmf_pad_push(upstream, pmf_buffer_ref(buffer)) != PMF_FLOW_OK) {
      std::fprintf(stderr, "avmux_bench: %s refused data\n", factory);
      std::exit(1);
    }
  }
  pmf_pad_push_event(upstream, pmf_event_new_eos());
  PmfMessage *eos = pmf_bus_timed_pop_filtered(
      bus, 60 * PMF_SECOND, static_cast<PmfMessageType>(PMF_MESSAGE_EOS | PMF_MESSAGE_ERROR));
  if (eos == nullptr || PMF_MESSAGE_TYPE(eos) != PMF_MESSAGE_EOS) {
    std::fprintf(stderr, "avmux_bench: %s did not end its stream\n", factory);
    std::exit(1);
  }
  const double seconds = seconds_since(start);
  pmf_message_unref(eos);
  pmf_object_unref(bus);
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
  pmf_pad_unlink(upstream, mux_sink);
  pmf_element_release_request_pad(mux, mux_sink);
  pmf_object_unref(mux_sink);
  pmf_object_unref(upstream);
  pmf_object_unref(pipeline);
  return seconds;
}

int drop_bytes(void *, uint8_t *, int size) {
  return size;
}

int64_t no_seek(void *, int64_t offset, int whence) {
  return whence == AVSEEK_SIZE ? -1 : offset;
}

double libavformat_seconds(const char *format_name, const Packets &packets) {
  const Clock::time_point start = Clock::now();
  AVFormatContext *format = nullptr;
  avformat_alloc_output_context2(&format, nullptr, format_name, nullptr);
  AVStream *stream = avformat_new_stream(format, nullptr);
  avcodec_parameters_copy(stream->codecpar, packets.par);
  stream->time_base = packets.time_base;
  auto *io_buffer = static_cast<unsigned char *>(av_malloc(64 * 1024));
  format->pb = avio_alloc_context(io_buffer, 64 * 1024, 1, nullptr, nullptr, drop_bytes, no_seek);
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // As our muxers write to a downstream that seeks: the I/O context's buffer whole, not a
  // write per packet.
  format->flush_packets = 0;
  if (avformat_write_header(format, nullptr) < 0) {
    std::fprintf(stderr, "avmux_bench: libavformat cannot write %s\n", format_name);
    std::exit(1);
  }
  AVPacket *packet = av_packet_alloc();
  for (const AVPacket *source : packets.packets) {
    av_packet_ref(packet, source);
    av_packet_rescale_ts(packet, packets.time_base, stream->time_base);
    packet->stream_index = 0;
    av_interleaved_write_frame(format, packet);
  }
  av_write_trailer(format);
  const double seconds = seconds_since(start);
  av_packet_free(&packet);
  av_freep(&format->pb->buffer);
  avio_context_free(&format->pb);
  avformat_free_context(format);
  return seconds;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  av_log_set_level(AV_LOG_ERROR);
  const std::string input =
      pmf::bench::load_input("avmux_bench", argc, argv, "avmux-bench.mp4", make_file);
  if (input.empty())
    return 1;
  Packets packets = read_packets(input);
  PmfBuffer *codec_data = pmf_buffer_new_and_alloc(guint(packets.par->extradata_size));
  memcpy(PMF_BUFFER_DATA(codec_data), packets.par->extradata, size_t(packets.par->extradata_size));
  PmfCaps *caps = pmf_caps_new_simple(
      "video/x-h264", "stream-format", G_TYPE_STRING, "avc", "alignment", G_TYPE_STRING, "au",
      "width", G_TYPE_INT, packets.par->width, "height", G_TYPE_INT, packets.par->height,
      "framerate", PMF_TYPE_FRACTION, 25, 1, "codec_data", PMF_TYPE_BUFFER, codec_data, nullptr);
  pmf_buffer_unref(codec_data);
  const std::vector<PmfBuffer *> buffers = buffers_of(packets, caps);

  const struct {
    const char *factory;
    const char *format;
  } cases[] = {{"mp4mux", "mp4"}, {"matroskamux", "matroska"}};
  double lowest = 1e9;
  for (const auto &c : cases) {
    double ours = 1e9, reference = 1e9;
    for (int round = 0; round <= kRounds; round++) {
      const double a = ours_seconds(c.factory, caps, buffers);
      const double b = libavformat_seconds(c.format, packets);
      if (round == 0)
        continue;
      ours = std::min(ours, a);
      reference = std::min(reference, b);
    }
    const double megabytes = double(packets.bytes) / 1e6;
    std::printf("%s, %.1f MB: %.1f MB/s; libavformat: %.1f MB/s; ratio %.2f\n", c.factory,
                megabytes, megabytes / ours, megabytes / reference, reference / ours);
    lowest = std::min(lowest, reference / ours);
  }
  std::printf("lowest ratio ours / libavformat (above 1: ours is faster): %.2f\n", lowest);
  for (PmfBuffer *buffer : buffers)
    pmf_buffer_unref(buffer);
  pmf_caps_unref(caps);
  for (AVPacket *packet : packets.packets)
    av_packet_free(&packet);
  avcodec_parameters_free(&packets.par);
  return 0;
}
