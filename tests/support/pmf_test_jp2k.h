// JPEG 2000 fixtures made at test time: pictures written by ffmpeg's test source, encoded by
// opj_compress and decoded by opj_decompress, all through files in a temporary directory.
// The including test defines PMF_TEST_OPJ_COMPRESS, PMF_TEST_OPJ_DECOMPRESS and
// PMF_TEST_FFMPEG to the programs' paths.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::test::jp2k {

using Bytes = std::vector<guint8>;

// One frame of ffmpeg's test pattern, |width| x |height|, in ffmpeg's pixel format
// |pix_fmt|, written to |path| as |container| ("rawvideo", "image2" for a PPM or PGM).
inline void write_test_frame(const std::string &path, const char *pix_fmt, int width, int height,
                             const char *container = "rawvideo") {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  ProgramRun run = run_program({PMF_TEST_FFMPEG, "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=size=" + size + ":rate=25", "-frames:v", "1", "-pix_fmt",
                                pix_fmt, "-f", container, path},
                               {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
}

// The bytes opj_compress writes for |input| with |options|; |output_name| picks the format
// by its extension (".j2k" code stream, ".jp2" file).
inline Bytes opj_compress(const TempDir &dir, const std::string &input,
                          const std::vector<std::string> &options,
                          const std::string &output_name = "out.j2k") {
  std::vector<std::string> argv = {PMF_TEST_OPJ_COMPRESS, "-i", input, "-o", dir.path(output_name)};
  argv.insert(argv.end(), options.begin(), options.end());
  ProgramRun run = run_program(argv, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return read_file(dir.path(output_name));
}

// The planar samples opj_decompress gives for |stream| (|name| gives the input's format by
// its extension) with |options|, as its ".raw" output.
inline Bytes opj_decompress(const Bytes &stream, const std::vector<std::string> &options = {},
                            const std::string &name = "in.j2k") {
  TempDir dir;
  const std::string input = dir.path(name);
  {
    std::ofstream out(input, std::ios::binary);
    out.write(reinterpret_cast<const char *>(stream.data()), std::streamsize(stream.size()));
  }
  std::vector<std::string> argv = {PMF_TEST_OPJ_DECOMPRESS, "-i", input, "-o", dir.path("out.raw")};
  argv.insert(argv.end(), options.begin(), options.end());
  ProgramRun run = run_program(argv, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return read_file(dir.path("out.raw"));
}

}  // namespace pmf::test::jp2k
