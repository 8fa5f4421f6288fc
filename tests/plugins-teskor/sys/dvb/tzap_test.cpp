// The simulated adapter answers as a third-party program expects: tzap, with
// libpmfdvbsim.so preloaded, tunes a channel of its channels file and records exactly the
// packets of the PIDs it filtered.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/pmf_dvb_sim.h"
#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::dvb::test {
namespace {

using Bytes = std::vector<guint8>;

Bytes read_file(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(TzapOnSimulatedAdapter, RecordsTheFilteredPids) {
  pmf::test::TempDir dir;
  const std::string channels =
      dir.write_file("channels.conf",
                     "First:506000000:INVERSION_AUTO:BANDWIDTH_8_MHZ:FEC_2_3:FEC_NONE:QAM_16:"
                     "TRANSMISSION_MODE_8K:GUARD_INTERVAL_1_4:HIERARCHY_NONE:256:257:1\n");
  const std::string sim = dir.write_file("sim.conf", std::string("[adapter0]\n"
                                                                 "type=DVB-T\n"
                                                                 "name=Simulated frontend\n"
                                                                 "lock-after=2\n"
                                                                 "ts=") +
                                                         PMF_DVB_MEDIA +
                                                         "\n"
                                                         "rate=1000000\n"
                                                         "ca-slots=0\n");
  const std::string out = dir.path("out.ts");
  const pmf::test::ProgramRun run =
      pmf::test::run_program({PMF_TZAP, "-a", "0", "-c", channels, "-o", out, "-t", "1", "First"},
                             {{"LD_PRELOAD", PMF_DVBSIM_LIBRARY}, {"PMF_DVBSIM", sim}});
  EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
  EXPECT_NE((run.out + run.err).find("FE_HAS_LOCK"), std::string::npos) << run.out << run.err;

  const Bytes recorded = read_file(out);
  const Bytes expected = pmf::test::SimDvbAdapter::filter(read_file(PMF_DVB_MEDIA), {256, 257});
  ASSERT_GT(recorded.size(), 100000u);
  ASSERT_FALSE(expected.empty());
  for (std::size_t i = 0; i < recorded.size(); i++) {
    ASSERT_EQ(recorded[i], expected[i % expected.size()]) << "byte " << i;
  }
}

}  // namespace
}  // namespace pmf::dvb::test
