// Fuzz target: DVD sub-picture units through the control-sequence reader and drawn on a small
// I420 frame under every display state their sequences lead to, with and without a button
// highlight; no chroma sample gathers more alpha than its four pixels can give.

#include "tests/fuzz/fuzz_support.h"

#include <vector>

#include "plugins-teskor/pmf/dvdspu/spu_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  auto packet = pmf::dvdspu::parse_spu_packet(std::vector<guint8>(data, data + size));
  if (!packet)
    return 0;
  constexpr gint kWidth = 45, kHeight = 33;
  std::vector<guint8> y(kWidth * kHeight), u(23 * 17), v(23 * 17);
  std::vector<guint32> sums[3];
  SpuState comp;
  for (int i = 0; i < 3; ++i) {
    sums[i].assign((kWidth + 1) / 2, 0);
    comp.comp_bufs[i] = sums[i].data();
  }
  const pmf::dvdspu::Frame frame{{y.data(), u.data(), v.data()}, {kWidth, 23, 23}, kWidth, kHeight};
  pmf::dvdspu::Palette palette{};
  const pmf::dvdspu::Highlight highlight{{5, 5, 20, 20}, {{1, 2, 3, 4}, {15, 15, 15, 15}}};
  pmf::dvdspu::DisplayState state;
  for (const auto &sequence : packet->sequences) {
    state.apply(sequence);
    pmf::dvdspu::render_spu(*packet, state, palette, std::nullopt, frame, &comp);
    pmf::dvdspu::render_spu(*packet, state, palette, highlight, frame, &comp);
    // Four pixels of full alpha at most per chroma sample.
    for (guint32 alpha_sum : sums[2])
      PMF_FUZZ_CHECK(alpha_sum <= 1020);
  }
  return 0;
}
