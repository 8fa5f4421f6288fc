// Fuzz target: the sound-file source over hostile files. The input is the file sfsrc opens;
// its samples are read to the end as 16-bit integers and as floats.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/ext/sndfile/pmfsfsrc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::TempFile file(data, size);
  for (const char *format : {"audio/x-raw-int, width=16", "audio/x-raw-float"}) {
    PmfElement *sfsrc = PMF_ELEMENT(g_object_new(PMF_TYPE_SF_SRC, nullptr));
    g_object_set(sfsrc, "location", file.path().c_str(), nullptr);
    PmfElement *filter = pmf_element_factory_make("capsfilter", nullptr);
    PMF_FUZZ_CHECK(filter != nullptr);
    PmfCaps *caps = pmf_caps_from_string(format);
    g_object_set(filter, "caps", caps, nullptr);
    pmf_caps_unref(caps);
    pmf::fuzz::play_chain(sfsrc, filter);
  }
  return 0;
}
