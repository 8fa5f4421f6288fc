// Framing throughput of mp3parse against libavcodec's MPEG audio parser, on the same bytes in
// memory, in the same process and run. An MP3 file written by LAME (through ffmpeg) is cut
// into 4 KiB pieces; mp3parse gets them pushed into its sink pad and hands every frame, with
// its timestamp and caps, to a sink pad that drops it; libavcodec gets the same pieces through
// av_parser_parse2, which returns every frame with its timestamp. Each side runs a round to
// warm up, then the best of twenty rounds counts. Prints both rates in MB/s, the frames each
// found, and last their ratio (above 1: mp3parse is faster).
//
//   mp3parse_bench [MINUTES]      (default 10 minutes of 128 kbit/s stereo)

#include "bench/bench_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <glib/gstdio.h>
#include <pmf/pmf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr guint kPieceSize = 4096;
constexpr int kRounds = 20;

using pmf::bench::Clock;
using pmf::bench::seconds_since;

// Frames that reached the dropping sink pad.
guint64 frames_out = 0;
// The sum of the timestamps libavcodec gave, read so that their making is not optimised away.
volatile guint64 timestamp_sum = 0;

PmfFlowReturn drop(PmfPad *, PmfBuffer *buffer) noexcept {
  frames_out++;
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

gboolean drop_event(PmfPad *, PmfEvent *event) noexcept {
  pmf_event_unref(event);
  return TRUE;
}

bool run(const std::vector<std::string> &args) {
  return pmf::bench::run_program("mp3parse_bench", args);
}

// One pass of |file| through a fresh mp3parse: the seconds from the first push to the end of
// the stream, and the frames that came out in |*frames|.
double parse_once(const std::vector<guint8> &file, guint64 *frames) {
  PmfElement *parser = pmf_element_factory_make("mp3parse", NULL);
  if (!parser) {
    std::fprintf(stderr, "mp3parse_bench: no mp3parse element\n");
    std::exit(1);
  }
  pmf_object_ref_sink(parser);
  PmfPad *src = pmf_pad_new("src", PMF_PAD_SRC);
  PmfPad *sink = pmf_pad_new("sink", PMF_PAD_SINK);
  pmf_pad_set_chain_function(sink, drop);
  pmf_pad_set_event_function(sink, drop_event);
  PmfPad *parser_sink = pmf_element_get_static_pad(parser, "sink");
  PmfPad *parser_src = pmf_element_get_static_pad(parser, "src");
  pmf_pad_link(src, parser_sink);
  pmf_pad_link(parser_src, sink);
  pmf_pad_set_active(src, TRUE);
  pmf_pad_set_active(sink, TRUE);
  pmf_element_set_state(parser, PMF_STATE_PLAYING);
  pmf_pad_push_event(src, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));

  // The pieces wrap the file's memory, as libavcodec reads it in place.
  std::vector<PmfBuffer *> pieces;
  for (std::size_t at = 0; at < file.size(); at += kPieceSize) {
    PmfBuffer *buffer = pmf_buffer_new();
    PMF_BUFFER_DATA(buffer) = const_cast<guint8 *>(file.data() + at);
    PMF_BUFFER_SIZE(buffer) = guint(std::min<std::size_t>(kPieceSize, file.size() - at));
    PMF_BUFFER_OFFSET(buffer) = at;
    pieces.push_back(buffer);
  }
  frames_out = 0;
  const Clock::time_point start = Clock::now();
  for (PmfBuffer *buffer : pieces) pmf_pad_push(src, buffer);
  pmf_pad_push_event(src, pmf_event_new_eos());
  const double seconds = seconds_since(start);
  *frames = frames_out;

  pmf_element_set_state(parser, PMF_STATE_NULL);
  pmf_pad_set_active(src, FALSE);
  pmf_pad_set_active(sink, FALSE);
  pmf_pad_unlink(src, parser_sink);
  pmf_pad_unlink(parser_src, sink);
  pmf_object_unref(parser_sink);
  pmf_object_unref(parser_src);
  pmf_object_unref(src);
  pmf_object_unref(sink);
  pmf_object_unref(parser);
  return seconds;
}

// One pass of |file| through libavcodec's MPEG audio parser in the same pieces, drained at the
// end: the seconds it takes, and the frames it returned in |*frames|.
double libavcodec_once(const std::vector<guint8> &file, guint64 *frames) {
  AVCodecParserContext *parser = av_parser_init(AV_CODEC_ID_MP3);
  AVCodecContext *context = avcodec_alloc_context3(nullptr);
  if (!parser || !context) {
    std::fprintf(stderr, "mp3parse_bench: libavcodec has no MPEG audio parser\n");
    std::exit(1);
  }
  guint64 count = 0;
  guint64 timestamps = 0;  // what a consumer reads with each frame
  const Clock::time_point start = Clock::now();
  for (std::size_t at = 0; at <= file.size(); at += kPieceSize) {
    // The last call, with no bytes, drains the frame still held.
    const guint8 *data = at < file.size() ? file.data() + at : nullptr;
    int size = at < file.size() ? int(std::min<std::size_t>(kPieceSize, file.size() - at)) : 0;
    do {
      uint8_t *frame = nullptr;
      int frame_size = 0;
      const int used = av_parser_parse2(parser, context, &frame, &frame_size, data, size,
                                        AV_NOPTS_VALUE, AV_NOPTS_VALUE, int64_t(at));
      if (used < 0) break;
      if (data) data += used;
      size -= used;
      if (frame_size > 0) {
        count++;
        timestamps += guint64(parser->pts);
      }
      if (!data) break;
    } while (size > 0);
  }
  const double seconds = seconds_since(start);
  av_parser_close(parser);
  avcodec_free_context(&context);
  timestamp_sum = timestamps;
  *frames = count;
  return seconds;
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
  if (minutes <= 0) minutes = 10;
  gchar *dir = g_dir_make_tmp("mp3parse-bench-XXXXXX", NULL);
  std::string path = std::string(dir) + "/bench.mp3";
  std::string source =
      "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(minutes * 60);
  if (!run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
            "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", path})) {
    std::fprintf(stderr, "mp3parse_bench: could not write %s\n", path.c_str());
    return 1;
  }
  gchar *contents = nullptr;
  gsize length = 0;
  g_file_get_contents(path.c_str(), &contents, &length, NULL);
  std::vector<guint8> file(contents, contents + length);
  g_free(contents);
  g_remove(path.c_str());
  g_rmdir(dir);
  g_free(dir);

  // Round 0 warms both up and is not counted.
  double ours = 1e9, theirs = 1e9;
  guint64 our_frames = 0, their_frames = 0;
  for (int round = 0; round <= kRounds; ++round) {
    const double a = parse_once(file, &our_frames);
    const double b = libavcodec_once(file, &their_frames);
    if (round == 0) continue;
    ours = std::min(ours, a);
    theirs = std::min(theirs, b);
  }
  const double megabytes = double(file.size()) / 1e6;
  std::printf("file: %.1f MB (%d min of 128 kbit/s MP3), in %u-byte pieces\n", megabytes, minutes,
              kPieceSize);
  std::printf("mp3parse: %.1f MB/s (%" G_GUINT64_FORMAT " frames)\n", megabytes / ours,
              our_frames);
  std::printf("libavcodec av_parser_parse2, MPEG audio: %.1f MB/s (%" G_GUINT64_FORMAT
              " frames)\n",
              megabytes / theirs, their_frames);
  std::printf("ratio mp3parse / libavcodec parser (above 1: mp3parse is faster): %.2f\n",
              theirs / ours);
  return 0;
}
