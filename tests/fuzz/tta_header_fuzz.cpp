// Fuzz target: the TTA header and frame table over hostile files. The input is a file; the
// header is read and, when playable, the table is indexed as far as the file holds it, and
// every frame start is checked to lie after the table and in order, and every time to find
// its frame again.

#include "tests/fuzz/fuzz_support.h"

#include <vector>

#include "plugins-teskor/pmf/tta/ttaformat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  if (size < pmf::tta::kHeaderSize)
    return 0;
  const pmf::tta::Header header = pmf::tta::read_header(data);
  if (!pmf::tta::header_is_playable(header))
    return 0;
  const guint32 frames = pmf::tta::frame_count(header);
  // As the parser does: no more frames than the file can hold.
  if (pmf::tta::table_end(frames) > size)
    return 0;
  std::vector<PmfTtaIndex> index(frames);
  pmf::tta::fill_index(data + pmf::tta::kHeaderSize, frames, index.data());
  guint64 pos = pmf::tta::table_end(frames);
  for (guint32 i = 0; i < frames; ++i) {
    PMF_FUZZ_CHECK(index[i].pos == pos);
    pos += index[i].size;
    PMF_FUZZ_CHECK(pmf::tta::frame_at(index[i].time) == i);
  }
  if (frames > 0) {
    const guint64 last = pmf::tta::last_frame_duration(header, frames);
    PMF_FUZZ_CHECK(last > 0 && last <= pmf::tta::kFrameDuration + 1);
  }
  return 0;
}
