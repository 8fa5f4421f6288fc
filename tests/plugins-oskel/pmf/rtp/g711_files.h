// A-law and mu-law audio that sox writes at test time.
#pragma once

#include <glib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::rtp::test {

using Bytes = std::vector<guint8>;

// |seconds| of a 440 Hz tone, mono at 8000 Hz, in sox's raw |type| ("al" A-law, "ul" mu-law);
// empty, with |error| set, when sox fails.
inline Bytes sox_g711(const std::string &type, const std::string &seconds, std::string *error) {
  pmf::test::TempDir dir;
  const std::string file = dir.path("tone." + type);
  pmf::test::ProgramRun run =
      pmf::test::run_program({PMF_TEST_SOX, "-n", "-r", "8000", "-c", "1", "-t", type, file,
                              "synth", seconds, "sine", "440"},
                             {});
  if (run.exit_status != 0) {
    *error = run.err;
    return {};
  }
  std::ifstream in(file, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace pmf::rtp::test
