// Media made at test time by the codec tools of the system (ffmpeg, vpxenc, oggenc, flac, ...),
// their reference decodings, and what a decoding pipeline of the tree made of the same file:
// for the decoder tests, which compare the two.
#pragma once

#include <gtest/gtest.h>
#include <pmf/pmf.h>

#include <string>
#include <vector>

#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_program.h"

namespace pmf::test {

using Bytes = std::vector<guint8>;

// Runs the tool |argv| and fails the test when it does not end well; its standard output.
inline std::string run_tool(std::vector<std::string> argv) {
  gchar *path = g_find_program_in_path(argv[0].c_str());
  EXPECT_NE(path, nullptr) << argv[0] << " is not installed";
  if (path == nullptr)
    return {};
  argv[0] = path;
  g_free(path);
  const ProgramRun run = run_program(argv, {});
  EXPECT_EQ(run.exit_status, 0) << argv[0] << ": " << run.err;
  return run.out;
}

// ffmpeg, quiet, overwriting, with |args|.
inline void run_ffmpeg_tool(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-y", "-v", "error", "-bitexact"});
  run_tool(args);
}

// A raw YUV4MPEG file of ffmpeg's test picture at |path|: |frames| frames of |width| x
// |height| at 25 per second.
inline void make_test_video(const std::string &path, int width, int height, int frames) {
  run_ffmpeg_tool(
      {"-f", "lavfi", "-i",
       "testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=25",
       "-frames:v", std::to_string(frames), "-pix_fmt", "yuv420p", path});
}

// A WAV file of a stereo 16-bit tone sweep at |path|: |seconds| at |rate| Hz.
inline void make_test_audio(const std::string &path, int rate, double seconds, int channels = 2) {
  run_ffmpeg_tool({"-f", "lavfi", "-i",
                   "aevalsrc=0.4*sin(2*PI*(200+300*t)*t)|0.3*sin(2*PI*523*t):s=" +
                       std::to_string(rate) + ":d=" + std::to_string(seconds),
                   "-ac", std::to_string(channels), "-c:a", "pcm_s16le", path});
}

// What ffprobe counts of frames (video) or packets' samples (audio) in the first stream of
// |path| of |kind| ("v" or "a"): the value of |entry| (e.g. "stream=nb_read_frames").
inline std::string ffprobe_entry(const std::string &path, const std::string &kind,
                                 const std::string &entry) {
  std::string out = run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", kind,
                              "-show_entries", entry, "-of", "csv=p=0", path});
  while (!out.empty() && (out.back() == '\n' || out.back() == ','))
    out.pop_back();
  return out;
}

// |bytes| cut into pieces of |size| bytes (a shorter last piece is dropped).
inline std::vector<Bytes> cut_frames(const Bytes &bytes, std::size_t size) {
  std::vector<Bytes> out;
  for (std::size_t at = 0; size > 0 && at + size <= bytes.size(); at += size)
    out.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + size));
  return out;
}

// What a pipeline of the tree made of a file: its buffers, and the text of the error that
// ended it ("" when it reached the end of the stream).
struct Decoded {
  std::vector<Bytes> buffers;
  std::vector<PmfClockTime> times;
  std::vector<PmfClockTime> durations;
  std::vector<bool> disconts;
  std::string caps;  // of the last buffer
  std::string error;
};

// Plays |upstream| (a launch description) into a capture sink to its end.
inline Decoded decode_with(const std::string &upstream) {
  CapturePipeline pipeline(upstream);
  Decoded out;
  out.error = pipeline.play_to_end();
  for (const auto &buffer : pipeline.buffers()) {
    PmfBuffer *b = buffer.get();
    out.buffers.emplace_back(PMF_BUFFER_DATA(b), PMF_BUFFER_DATA(b) + PMF_BUFFER_SIZE(b));
    out.times.push_back(PMF_BUFFER_TIMESTAMP(b));
    out.durations.push_back(PMF_BUFFER_DURATION(b));
    out.disconts.push_back(PMF_BUFFER_IS_DISCONT(b));
    if (PMF_BUFFER_CAPS(b)) {
      gchar *text = pmf_caps_to_string(PMF_BUFFER_CAPS(b));
      out.caps = text;
      g_free(text);
    }
  }
  pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL);
  return out;
}

// The buffers of |decoded| one after the other.
inline Bytes joined(const Decoded &decoded) {
  Bytes out;
  for (const Bytes &b : decoded.buffers)
    out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace pmf::test
