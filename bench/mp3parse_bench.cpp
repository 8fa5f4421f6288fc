// Parsing throughput of mp3parse: an MP3 file written by LAME (through ffmpeg) is pushed
// through the element into a sink pad that drops every frame, as a fake sink would, and the
// same file is demuxed by ffmpeg ("-c copy -f null") in the same run. Prints both rates in
// MB/s and their ratio (above 1: mp3parse is faster).
//
//   mp3parse_bench [MINUTES]      (default 10 minutes of 128 kbit/s stereo)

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

constexpr guint kPieceSize = 4096;
constexpr int kRounds = 3;

PmfFlowReturn drop(PmfPad *, PmfBuffer *buffer) noexcept {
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

// Seconds one pass of |file| through a fresh mp3parse takes.
double parse_once(const std::vector<guint8> &file) {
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

  std::vector<PmfBuffer *> pieces;
  for (std::size_t at = 0; at < file.size(); at += kPieceSize) {
    guint size = guint(std::min<std::size_t>(kPieceSize, file.size() - at));
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
    std::memcpy(PMF_BUFFER_DATA(buffer), file.data() + at, size);
    PMF_BUFFER_OFFSET(buffer) = at;
    pieces.push_back(buffer);
  }
  auto start = pmf::bench::Clock::now();
  for (PmfBuffer *buffer : pieces) pmf_pad_push(src, buffer);
  pmf_pad_push_event(src, pmf_event_new_eos());
  double seconds = pmf::bench::seconds_since(start);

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

  double parse = 1e9, copy = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    parse = std::min(parse, parse_once(file));
    auto start = pmf::bench::Clock::now();
    run({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-c", "copy", "-f", "null",
         "-"});
    copy = std::min(copy,
                    pmf::bench::seconds_since(start));
  }
  double megabytes = double(file.size()) / 1e6;
  std::printf("file: %.1f MB (%d min of 128 kbit/s MP3)\n", megabytes, minutes);
  std::printf("mp3parse: %.1f MB/s\n", megabytes / parse);
  std::printf("ffmpeg -c copy -f null: %.1f MB/s\n", megabytes / copy);
  std::printf("ratio mp3parse / ffmpeg: %.2f\n", copy / parse);
  g_remove(path.c_str());
  g_rmdir(dir);
  g_free(dir);
  return 0;
}
