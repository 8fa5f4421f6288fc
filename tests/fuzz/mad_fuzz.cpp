// Fuzz target: the mad element's libmad decoding over hostile bytes. The input's first byte
// chooses the size of the pieces the rest arrives in (as a byte stream from a file source
// would); after the end is marked every frame is decoded. Decoded frames must have a rate,
// one or two channels and whole frames of samples.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-brivet/ext/mad/maddecoder.h"

#include <algorithm>

namespace {

// Decodes what the queued bytes hold, checking each frame.
void drain(pmf::mad::Decoder &decoder, pmf::mad::DecodedFrame &frame) {
  for (int steps = 0; steps < 100000; ++steps) {
    const pmf::mad::Step step = decoder.next(frame);
    if (step == pmf::mad::Step::kNeedData)
      return;
    if (step == pmf::mad::Step::kFrame) {
      PMF_FUZZ_CHECK(frame.rate > 0);
      PMF_FUZZ_CHECK(frame.channels == 1 || frame.channels == 2);
      PMF_FUZZ_CHECK(frame.samples.size() % static_cast<std::size_t>(frame.channels) == 0);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  if (size < 1)
    return 0;
  const std::size_t piece = 1 + data[0] * 16u;
  pmf::mad::Decoder decoder;
  pmf::mad::DecodedFrame frame;
  for (std::size_t at = 1; at < size; at += piece) {
    decoder.push(data + at, std::min(piece, size - at));
    drain(decoder, frame);
  }
  decoder.finish();
  drain(decoder, frame);
  return 0;
}
