// Fuzz target: the HDV auxiliary-pack reader over hostile buffers. The input is one buffer of
// packs; the reader must stay inside it and give only values the fields can hold.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/hdvparse/hdvpacks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  std::size_t got = 0;
  pmf::fuzz::Input input(data, size);
  guint8 *packs = input.copy(size, &got);
  pmf::hdvparse::AuxFields fields;
  pmf::hdvparse::read_aux_packs(packs, got, &fields);
  if (fields.shutter_speed)
    PMF_FUZZ_CHECK(fields.shutter_speed->den > 0);
  if (fields.gain)
    PMF_FUZZ_CHECK(*fields.gain >= -3.0 && *fields.gain <= 33.0);
  if (fields.title_time_code)
    PMF_FUZZ_CHECK(fields.title_time_code->size() == 11);
  if (fields.time)
    PMF_FUZZ_CHECK(fields.time->size() == 8);
  g_free(packs);
  return 0;
}
