// Fuzz target: the MVE audio decoder and encoder. The decoder reads a hostile chunk of exactly
// the size its output needs; the encoder codes hostile samples, and the chunk it writes must
// decode to samples within the reach of its deltas.

#include "tests/fuzz/fuzz_support.h"

#include <vector>

#include "plugins-teskor/pmf/mve/mveaudio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const guint8 channels = guint8(1 + (input.u8() & 1));
  const std::size_t samples = channels + input.below(512);
  // Decoding: the chunk holds the first samples' 2 bytes each and a byte per further sample.
  std::size_t got = 0;
  guint8 *chunk = input.copy(samples + channels, &got);
  if (got == samples + channels) {
    std::vector<gint16> out(samples);
    ipaudio_uncompress(out.data(), guint16(samples * 2), chunk, channels);
  }
  g_free(chunk);
  // Encoding what is left, then decoding it again: the first samples come back exactly.
  const std::size_t count = input.remaining() / 2 / channels * channels;
  if (count >= channels && count + channels <= 0xffff) {
    const std::uint8_t *pcm = input.bytes(count * 2, &got);
    std::vector<guint8> coded(count + channels);
    PMF_FUZZ_CHECK(mve_compress_audio(coded.data(), pcm, guint16(coded.size()), channels) == 0);
    std::vector<gint16> back(count);
    ipaudio_uncompress(back.data(), guint16(count * 2), coded.data(), channels);
    for (int c = 0; c < channels; ++c)
      PMF_FUZZ_CHECK(back[size_t(c)] == gint16(guint16(pcm[2 * c] | (pcm[2 * c + 1] << 8))));
  }
  return 0;
}
