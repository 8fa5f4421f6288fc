// Fuzz target: RTCP compounds read from hostile bytes. A compound that reads has its first
// report written again with its CNAME and BYE, and that reads back to the same report.

#include "tests/fuzz/fuzz_support.h"

#include "plugins-oskel/pmf/pmfrtpmanager/rtcp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace pmf::pmfrtpmanager;
  const auto compound = parse_rtcp_compound(data, size);
  if (!compound)
    return 0;
  PMF_FUZZ_CHECK(!compound->reports.empty());
  RtcpReport report = compound->reports.front();
  if (report.blocks.size() > 31)
    report.blocks.resize(31);
  const std::string cname = compound->sdes.empty() ? "" : compound->sdes.front().cname;
  const auto bytes = write_rtcp_compound(report, cname, !compound->bye.empty());
  const auto again = parse_rtcp_compound(bytes.data(), bytes.size());
  PMF_FUZZ_CHECK(again && again->reports.size() == 1);
  const RtcpReport &r = again->reports.front();
  PMF_FUZZ_CHECK(r.ssrc == report.ssrc && r.blocks.size() == report.blocks.size());
  PMF_FUZZ_CHECK(r.sender.has_value() == report.sender.has_value());
  for (std::size_t i = 0; i < r.blocks.size(); ++i)
    PMF_FUZZ_CHECK(r.blocks[i].packets_lost == report.blocks[i].packets_lost &&
                   r.blocks[i].ext_highest_seq == report.blocks[i].ext_highest_seq);
  PMF_FUZZ_CHECK(again->sdes.size() == 1 && again->sdes.front().cname == cname.substr(0, 255));
  return 0;
}
