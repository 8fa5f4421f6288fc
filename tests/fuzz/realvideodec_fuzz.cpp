// Fuzz target: the RealVideo decoder "realvideodec" over hostile input buffers (any count
// byte, fragment tables cut short, empty buffers), decoded by the stand-in RV40 codec library
// of tests/support (pmf_real_codec_fake.h), which reads the whole fragment table and the coded
// data it is told of: the element must never hand it a table or data the buffer does not hold.
#include "tests/fuzz/fuzz_support.h"

#include <dlfcn.h>

#include "plugins-teskor/ext/real/pmfrealvideodec.h"
#include "tests/fuzz/packet_fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  // The element opens the codec library at each start and closes it at each stop. Instrumented
  // for libFuzzer, the library must stay mapped: the fuzzer keeps its coverage counters from
  // the first load on. Opened once here never to be unloaded, it stays.
  static void *const codec =
      dlopen(PMF_REAL_FAKE_DIR "/rv40/drv4.so.6.0", RTLD_NOW | RTLD_NODELETE);
  PMF_FUZZ_CHECK(codec != nullptr);
  pmf::fuzz::Input input(data, size);
  auto *dec = g_object_new(PMF_TYPE_REAL_VIDEO_DEC, "real-codecs-path", PMF_REAL_FAKE_DIR "/rv40",
                           "max-errors", 0, nullptr);
  pmf::fuzz::push_packets(PMF_ELEMENT(dec),
                          "video/x-pn-realvideo, rmversion = (int) 4, width = (int) 32, "
                          "height = (int) 16, format = (int) 0, subformat = (int) 0, "
                          "framerate = (fraction) 25/1",
                          input);
  return 0;
}
