// Fuzz target: the MVE 16- and 8-bit frame decoders over hostile chunks and code maps.
// The input chooses the form, the picture size (multiples of 8 up to 64 x 64), the copy limit
// and the code map; the rest is the frame's chunk, copied into memory of exactly its size.
// Every picture access must stay within the two pictures and every read within the chunk.

#include "tests/fuzz/fuzz_support.h"

#include <vector>

#include "plugins-teskor/pmf/mve/mvevideo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  const bool wide = input.u8() & 1;
  const int width = 8 * int(1 + input.below(8));
  const int height = 8 * int(input.below(9));
  const size_t pixels = size_t(width) * size_t(height);
  const size_t bytes = pixels * (wide ? 2 : 1);
  std::vector<guint8> buf1(bytes + 1, 0x11), buf2(bytes + 1, 0x22);
  const size_t blocks = size_t(width / 8) * size_t(height / 8);
  std::vector<guint8> map(blocks / 2 + 1);
  for (guint8 &b : map)
    b = input.u8();
  PmfMveDemuxStream s = {};
  s.width = guint16(width);
  s.height = guint16(height);
  s.code_map = map.data();
  s.back_buf1 = buf1.data();
  s.back_buf2 = buf2.data();
  // The largest offset at which a whole block fits, as the container sets it.
  s.max_block_offset = height >= 8 ? guint32((height - 8) * width + (width - 8)) : 0;
  std::size_t got = 0;
  guint8 *chunk = input.copy(input.remaining(), &got);
  const guint16 len = guint16(std::min<std::size_t>(got, 0xffff));
  if (wide)
    ipvideo_decode_frame16(&s, chunk, len);
  else
    ipvideo_decode_frame8(&s, chunk, len);
  g_free(chunk);
  // Nothing written past either picture.
  PMF_FUZZ_CHECK(buf1[bytes] == 0x11 && buf2[bytes] == 0x22);
  return 0;
}
