// Raw video for the tests of video filters: frames that ffmpeg makes or filters, reference
// pictures that numpy computes (with the system's python3, which the numpy package installs
// into), one component of a frame as a tightly packed plane, and one frame through a filter
// element between test pads.
#pragma once

#include "tests/support/pmf_test_tempdir.h"

#include <pmf/video/video.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pmf::test {

using Bytes = std::vector<std::uint8_t>;

// ffmpeg along PATH, or "" when there is none.
std::string ffmpeg_program();
// /usr/bin/python3 when it can import numpy, else "" (with the reason in |why|).
std::string numpy_python(std::string *why);

// |frames| frames of ffmpeg's "testsrc2" of |width| x |height| in ffmpeg's |pix_fmt|, packed
// as ffmpeg's raw video output packs them. Empty, with a test failure, when ffmpeg fails.
Bytes ffmpeg_testsrc2(const TempDir &dir, int width, int height, int frames,
                      const std::string &pix_fmt);
// The raw frames |input| of |pix_fmt| and |width| x |height| through ffmpeg's |filter| graph,
// in the same pix_fmt. Empty, with a test failure, when ffmpeg fails.
Bytes ffmpeg_filter(const TempDir &dir, const Bytes &input, const std::string &pix_fmt, int width,
                    int height, const std::string &filter);
// One raw-video input of an ffmpeg filter graph.
struct RawInput {
  Bytes bytes;
  std::string pix_fmt;
  int width, height;
};
// The raw frames of |inputs| ([0:v], [1:v], ...) through ffmpeg's |filter_complex| graph, as
// raw frames of |pix_fmt|. Empty, with a test failure, when ffmpeg fails.
Bytes ffmpeg_filter_complex(const TempDir &dir, const std::vector<RawInput> &inputs,
                            const std::string &filter_complex, const std::string &pix_fmt);
// Runs |script| with the numpy python and |args|; whether it exited with 0 (a test failure
// with its error output otherwise).
bool run_numpy(const TempDir &dir, const std::string &python, const std::string &script,
               const std::vector<std::string> &args);
Bytes read_bytes(const std::string &path);
bool write_bytes(const std::string &path, const Bytes &bytes);

// Component |component| of the |format| frame of |width| x |height| at |frame| as a tightly
// packed plane, row by row, and the other way.
Bytes component_plane(PmfVideoFormat format, int component, int width, int height,
                      const std::uint8_t *frame);
void set_component_plane(PmfVideoFormat format, int component, int width, int height,
                         std::uint8_t *frame, const Bytes &plane);

// What one frame through a filter element gave: its bytes and its caps' size.
struct FilteredFrame {
  Bytes data;
  int width = 0, height = 0;
};
// Pushes |frame| with |caps| through the element |factory| with |properties| ("name=value"
// each, set as from the command line) and takes the frame it pushed. Empty data, with a test
// failure, when nothing came out.
FilteredFrame filter_frame(const char *factory, const std::vector<std::string> &properties,
                           PmfCaps *caps, const Bytes &frame);

}  // namespace pmf::test
