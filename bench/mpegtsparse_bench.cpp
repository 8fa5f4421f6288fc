// Throughput of mpegtsparse: a large two-programme transport stream pushed in 64 KiB buffers
// into a request pad and one programme pad, each ending in a sink that drops what it gets,
// beside ffmpeg copying one programme out of the same file.
//
//   mpegtsparse_bench [FILE]   (without FILE, ffmpeg writes one to the temporary directory)
#include <pmf/mpegdemux/mpegtsparse.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr gsize kPieceSize = 64 * 1024;
constexpr int kRounds = 3;

bool run_ffmpeg(const std::string &arguments) {
  const std::string command = "ffmpeg -hide_banner -loglevel error -y " + arguments;
  gint status = 0;
  return g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

std::string make_stream() {
  gchar *path = g_build_filename(g_get_tmp_dir(), "mpegtsparse-bench.ts", nullptr);
  std::string file(path);
  g_free(path);
  if (g_file_test(file.c_str(), G_FILE_TEST_EXISTS)) return file;
  const std::string arguments =
      "-f lavfi -i testsrc=size=720x576:rate=25:duration=20 -f lavfi -i sine=duration=20 "
      "-f lavfi -i testsrc2=size=720x576:rate=25:duration=20 -map 0:v -map 1:a -map 2:v "
      "-c:v mpeg2video -b:v 8M -c:a mp2 -program program_num=1:title=One:st=0:st=1 "
      "-program program_num=2:title=Two:st=2 -f mpegts " + file;
  if (!run_ffmpeg(arguments)) return {};
  return file;
}

guint64 delivered_packets = 0;

PmfFlowReturn drop(PmfPad *, PmfBuffer *buffer) {
  delivered_packets++;
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

gboolean drop_event(PmfPad *, PmfEvent *event) {
  pmf_event_unref(event);
  return TRUE;
}

// The sinks of the current round; unlinked pads would make the pushes free.
std::vector<PmfPad *> sinks;

void link_to_sink(PmfElement *, PmfPad *pad, gpointer) {
  PmfPad *sink = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("sink", PMF_PAD_SINK)));
  pmf_pad_set_chain_function(sink, drop);
  pmf_pad_set_event_function(sink, drop_event);
  pmf_pad_set_active(sink, TRUE);
  pmf_pad_link(pad, sink);
  sinks.push_back(sink);
}

double parse_seconds(const gchar *contents, gsize length) {
  PmfElement *parse = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_MPEGTS_PARSE, nullptr)));
  g_object_set(parse, "program-numbers", "1", nullptr);
  g_signal_connect(parse, "pad-added", G_CALLBACK(link_to_sink), nullptr);
  PmfPad *upstream = PMF_PAD(pmf_object_ref_sink(pmf_pad_new("src", PMF_PAD_SRC)));
  pmf_pad_set_active(upstream, TRUE);
  PmfPad *sink = pmf_element_get_static_pad(parse, "sink");
  pmf_pad_link(upstream, sink);
  pmf_object_unref(sink);
  pmf_element_set_state(parse, PMF_STATE_PAUSED);
  PmfPad *request = pmf_element_get_request_pad(parse, "src%d");

  const auto start = std::chrono::steady_clock::now();
  for (gsize offset = 0; offset < length; offset += kPieceSize) {
    const gsize size = MIN(kPieceSize, length - offset);
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
    memcpy(PMF_BUFFER_DATA(buffer), contents + offset, size);
    pmf_pad_push(upstream, buffer);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  pmf_element_release_request_pad(parse, request);
  pmf_object_unref(request);
  pmf_element_set_state(parse, PMF_STATE_NULL);
  pmf_object_unref(upstream);
  pmf_object_unref(parse);
  for (PmfPad *pad : sinks) pmf_object_unref(pad);
  sinks.clear();
  return elapsed.count();
}

double ffmpeg_seconds(const std::string &file) {
  const auto start = std::chrono::steady_clock::now();
  if (!run_ffmpeg("-i " + file + " -map 0:p:1 -c copy -f mpegts /dev/null")) return -1;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

}  // namespace

int main(int argc, char **argv) {
  pmf_init(&argc, &argv);
  const std::string file = argc > 1 ? argv[1] : make_stream();
  gchar *contents = nullptr;
  gsize length = 0;
  if (file.empty() || !g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
    std::fprintf(stderr, "no transport stream to read\n");
    return 1;
  }
  double ours = 1e9, reference = 1e9;
  for (int round = 0; round < kRounds; round++) {
    ours = MIN(ours, parse_seconds(contents, length));
    reference = MIN(reference, ffmpeg_seconds(file));
  }
  const double megabytes = length / 1e6;
  std::printf("packets delivered to the sinks per round: %" G_GUINT64_FORMAT " of %" G_GSIZE_FORMAT
              " in the file\n", delivered_packets / kRounds, length / 188);
  std::printf("file: %.1f MB\nmpegtsparse: %.1f MB/s\nffmpeg (one programme, copy): %.1f MB/s\n"
              "ratio: %.2f\n", megabytes, megabytes / ours, megabytes / reference,
              reference / ours);
  g_free(contents);
  return 0;
}
