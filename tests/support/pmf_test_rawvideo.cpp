// Raw video for the tests of video filters: ffmpeg, numpy, planes of components, one frame
// through an element.

#include "tests/support/pmf_test_rawvideo.h"

#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_program.h"

#include <pmf/cxx/ref.h>
#include <pmf/video/videocomponent.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace pmf::test {
namespace {

// Runs ffmpeg and python3 to make or transform raw frames, and copies single components into and
// out of frames in memory. The ffmpeg helpers share one path: input bytes go to files in the
// caller's TempDir, run_ffmpeg runs the command and records a test failure on a non-zero exit, and
// the output file is read back whole. When a step fails they return empty Bytes, which is how
// callers notice. filter_frame runs no program: it pushes one frame through an element and copies
// out what came back.
std::string size_of(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

bool run_ffmpeg(std::vector<std::string> args) {
  // The common options go in front of the caller's. Without -y ffmpeg would not overwrite an
  // output file left by an earlier call with the same name.
  args.insert(args.begin(), {ffmpeg_program(), "-v", "error", "-y"});
  const ProgramRun run = run_program(args, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return run.exit_status == 0;
}

}  // namespace

std::string ffmpeg_program() {
  GCharPtr path(g_find_program_in_path("ffmpeg"));
  return path ? path.get() : "";
}

std::string numpy_python(std::string *why) {
  const std::string python = "/usr/bin/python3";
  const ProgramRun probe = run_program({python, "-c", "import numpy"}, {});
  // |why| is written only when the probe fails.
  if (probe.exit_status == 0)
    return python;
  *why = python + ": " + probe.err;
  return "";
}

Bytes read_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty, because the iterator of a failed stream equals
  // the end iterator at once.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool write_bytes(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

Bytes ffmpeg_testsrc2(const TempDir &dir, int width, int height, int frames,
                      const std::string &pix_fmt) {
  // The name leaves out the frame count, so a call that differs only in |frames| overwrites the
  // file. A 5x3 request is drawn at 6x4 and cropped to 5x3 from the top left.
  const std::string out = dir.path("testsrc2-" + size_of(width, height) + "-" + pix_fmt + ".raw");
  // testsrc2 draws even sizes only: an odd one is cut from the next even one.
  if (!run_ffmpeg(
          {"-f", "lavfi", "-i",
           "testsrc2=size=" + size_of(width + width % 2, height + height % 2) + ":rate=10", "-vf",
           "format=" + pix_fmt + ",crop=" + std::to_string(width) + ":" + std::to_string(height) +
               ":0:0:exact=1",
           "-frames:v", std::to_string(frames), "-pix_fmt", pix_fmt, "-f", "rawvideo", out}))
    return {};
  return read_bytes(out);
}

Bytes ffmpeg_filter(const TempDir &dir, const Bytes &input, const std::string &pix_fmt, int width,
                    int height, const std::string &filter) {
  const std::string in = dir.path("filter-in.raw"), out = dir.path("filter-out.raw");
  if (!write_bytes(in, input) ||
      !run_ffmpeg({"-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", size_of(width, height), "-i", in,
                   "-vf", filter, "-pix_fmt", pix_fmt, "-f", "rawvideo", out}))
    return {};
  return read_bytes(out);
}

Bytes ffmpeg_filter_complex(const TempDir &dir, const std::vector<RawInput> &inputs,
                            const std::string &filter_complex, const std::string &pix_fmt) {
  std::vector<std::string> args;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    // ffmpeg numbers its inputs in the order of the -i options, so inputs[i] is [i:v] in the
    // graph.
    const std::string in = dir.path("complex-in" + std::to_string(i) + ".raw");
    if (!write_bytes(in, inputs[i].bytes))
      return {};
    // Options before -i apply to that input alone, so each input repeats its own format and size.
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", inputs[i].pix_fmt, "-s",
                             size_of(inputs[i].width, inputs[i].height), "-i", in});
  }
  const std::string out = dir.path("complex-out.raw");
  args.insert(args.end(),
              {"-filter_complex", filter_complex, "-pix_fmt", pix_fmt, "-f", "rawvideo", out});
  if (!run_ffmpeg(args))
    return {};
  return read_bytes(out);
}

bool run_numpy(const TempDir &dir, const std::string &python, const std::string &script,
               const std::vector<std::string> &args) {
  std::vector<std::string> argv = {python, dir.write_file("reference.py", script)};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProgramRun run = run_program(argv, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return run.exit_status == 0;
}

Bytes component_plane(PmfVideoFormat format, int component, int width, int height,
                      const std::uint8_t *frame) {
  PmfVideoComponent view;
  if (!pmf_video_component_init(&view, format, component, width, height,
                                const_cast<std::uint8_t *>(frame)))
    return {};
  Bytes plane;
  plane.reserve(std::size_t(view.width) * std::size_t(view.height));
  // The strides skip the samples of other components and any row padding: with row_stride 32 and
  // pixel_stride 4, sample (2, 1) is at 1 * 32 + 2 * 4 = 40.
  for (int y = 0; y < view.height; ++y)
    for (int x = 0; x < view.width; ++x)
      plane.push_back(view.data[y * view.row_stride + x * view.pixel_stride]);
  return plane;
}

void set_component_plane(PmfVideoFormat format, int component, int width, int height,
                         std::uint8_t *frame, const Bytes &plane) {
  PmfVideoComponent view;
  ASSERT_TRUE(pmf_video_component_init(&view, format, component, width, height, frame));
  // Keeps the loop from reading past the end of |plane|. A failed assertion returns from this
  // function only, with the frame unchanged, and the caller goes on.
  ASSERT_EQ(plane.size(), std::size_t(view.width) * std::size_t(view.height));
  for (int y = 0; y < view.height; ++y)
    for (int x = 0; x < view.width; ++x)
      view.data[y * view.row_stride + x * view.pixel_stride] = plane[y * view.width + x];
}

FilteredFrame filter_frame(const char *factory, const std::vector<std::string> &properties,
                           PmfCaps *caps, const Bytes &frame) {
  CheckedElement element(factory);
  for (const std::string &property : properties) {
    // Splits at the first '=', so a value may hold more of them: "a=b=c" sets "a" to "b=c".
    const std::size_t equals = property.find('=');
    pmf_util_set_object_arg(G_OBJECT(element.element()), property.substr(0, equals).c_str(),
                            property.substr(equals + 1).c_str());
  }
  FilteredFrame result;
  EXPECT_EQ(element.push(frame.data(), frame.size(), caps), PMF_FLOW_OK) << factory;
  const std::vector<PmfBuffer *> out = element.output();
  EXPECT_EQ(out.size(), 1u) << factory;
  // The expectation above does not stop the function, so this check protects out[0].
  if (out.empty())
    return result;
  result.data.assign(PMF_BUFFER_DATA(out[0]), PMF_BUFFER_DATA(out[0]) + PMF_BUFFER_SIZE(out[0]));
  PmfCaps *out_caps = PMF_BUFFER_CAPS(out[0]);
  EXPECT_TRUE(out_caps &&
              pmf_video_format_parse_caps(out_caps, nullptr, &result.width, &result.height))
      << factory;
  return result;
}

}  // namespace pmf::test
