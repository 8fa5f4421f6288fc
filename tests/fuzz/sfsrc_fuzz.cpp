// Fuzz target: the sound-file source over hostile files. The input is the file sfsrc opens;
// its samples are read to the end as 16-bit integers and as floats.

#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::TempFile file(data, size);
  for (const char *caps : {"audio/x-raw-int, width=16", "audio/x-raw-float"})
    pmf::fuzz::play_launch("sfsrc location=" + file.path() + " ! " + caps + " ! fakesink");
  return 0;
}
