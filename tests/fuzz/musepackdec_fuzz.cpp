// Fuzz target: the Musepack decoder over hostile files. The input is the file filesrc serves
// in pull mode; the decoder's task runs until it ends the stream or posts an error.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/ext/musepack/pmfmusepackdec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::TempFile file(data, size);
  PmfElement *filesrc = pmf_element_factory_make("filesrc", nullptr);
  PMF_FUZZ_CHECK(filesrc != nullptr);
  g_object_set(filesrc, "location", file.path().c_str(), nullptr);
  pmf::fuzz::play_chain(filesrc, PMF_ELEMENT(g_object_new(PMF_TYPE_MUSEPACK_DEC, nullptr)));
  return 0;
}
