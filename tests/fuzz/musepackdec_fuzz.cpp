// Fuzz target: the Musepack decoder over hostile files. The input is the file filesrc serves
// in pull mode; the decoder's task runs until it ends the stream or posts an error.

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::TempFile file(data, size);
  pmf::fuzz::play_launch("filesrc location=" + file.path() + " ! musepackdec ! fakesink");
  return 0;
}
