// Fuzz target: the section filter fed payloads with continuity counters and start flags the
// input chooses; a complete section is always within the adapter.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/mpegdemux/pmfsectionfilter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  PmfSectionFilter filter;
  pmf_section_filter_init(&filter);
  while (!input.empty()) {
    const guint8 flags = input.u8();
    PmfBuffer *buffer = pmf::fuzz::take_buffer(input, 1 + input.below(184));
    if (pmf_section_filter_push(&filter, flags & 0x80, flags & 0x0F, buffer)) {
      PMF_FUZZ_CHECK(pmf_adapter_available(filter.adapter) >= filter.section_length + 3u);
      pmf_section_filter_clear(&filter);
    }
  }
  pmf_section_filter_uninit(&filter);
  return 0;
}
