// Fuzz target: DVD program streams through the DVD demuxer (pack and system headers, program
// stream maps, PES packets in the DVD filter's variant and the pads they make), and the
// header readers on their own over the same bytes. The stream goes in as pieces of at least
// kMinPiece bytes: the demuxer's reading across piece ends is the same for every cut, while
// each piece costs a buffer, a push into the demuxer's adapter and a scan over its bytes, so
// that pieces of a few bytes, which a DVD source never hands, would cut the fuzzer's pace
// tenfold. The kept seeds go in as 2048-byte sectors: the bound and every piece's size are the
// bytes 06 00 (512 + 1536).
#include "tests/fuzz/demux_fuzz_harness.h"

#include <span>

#include "plugins-teskor/ext/korreldvd/korreldvd-mpegdemux.h"
#include "plugins-teskor/ext/korreldvd/korreldvd-psheaders.h"

namespace {

constexpr guint kMinPiece = 512;

struct NullPsm final : pmf::korreldvd::PsmSink {
  void entry(guint8, guint8, guint) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf_qorps_demux_plugin_init(nullptr);
  const std::span<const guint8> bytes(data, size);
  pmf::korreldvd::PackHeader pack;
  pmf::korreldvd::parse_pack_header(bytes, &pack);
  pmf::korreldvd::SystemHeader system;
  pmf::korreldvd::parse_system_header(bytes, &system);
  NullPsm psm;
  guint length;
  pmf::korreldvd::parse_psm(bytes, psm, &length);
  pmf::fuzz::Input input(data, size);
  pmf::fuzz::run_demuxer(PMF_TYPE_QORPS_DEMUX, input, kMinPiece);
  return 0;
}
