// The simulated adapter answers as a third-party program expects: its DVR device blocks a
// blocking reader until data is due, and tzap, with libpmfdvbsim.so preloaded, tunes a
// channel of its channels file and records exactly the packets of the PIDs it filtered.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/dvb/dmx.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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

// A blocking read waits for data, a non-blocking one (O_NONBLOCK given to open or set with
// fcntl) fails with EAGAIN, and poll tells when data is there.
TEST(SimulatedDvr, BlocksUnlessNonBlocking) {
  pmf::test::SimDvbAdapter::Config config;
  config.ts = read_file(PMF_DVB_MEDIA);
  config.rate = 18800;
  pmf::test::SimDvbAdapter adapter(3, config);
  const int demux = open("/dev/dvb/adapter3/demux0", O_RDWR);
  ASSERT_GE(demux, 0);
  struct dmx_pes_filter_params filter = {};
  filter.pid = 8192;
  filter.output = DMX_OUT_TS_TAP;
  ASSERT_EQ(ioctl(demux, DMX_SET_PES_FILTER, &filter), 0);
  adapter.set_silent(true);
  guint8 data[188];

  int dvr = open("/dev/dvb/adapter3/dvr0", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(dvr, 0);
  EXPECT_EQ(read(dvr, data, sizeof data), -1);
  EXPECT_EQ(errno, EAGAIN);
  struct pollfd fds = {dvr, POLLIN, 0};
  EXPECT_EQ(poll(&fds, 1, 20), 0);
  ASSERT_EQ(fcntl(dvr, F_SETFL, fcntl(dvr, F_GETFL) & ~O_NONBLOCK), 0);
  std::atomic<bool> lifted{false};
  std::thread lift([&] {
    g_usleep(100 * 1000);
    lifted = true;
    adapter.set_silent(false);
  });
  const ssize_t got = read(dvr, data, sizeof data);
  EXPECT_TRUE(lifted);
  lift.join();
  ASSERT_GT(got, 0);
  EXPECT_TRUE(std::equal(data, data + got, config.ts.begin()));
  EXPECT_EQ(poll(&fds, 1, 1000), 1);
  EXPECT_EQ(fds.revents, POLLIN);
  close(dvr);

  adapter.set_silent(true);
  dvr = open("/dev/dvb/adapter3/dvr0", O_RDONLY);
  ASSERT_GE(dvr, 0);
  ASSERT_EQ(fcntl(dvr, F_SETFL, fcntl(dvr, F_GETFL) | O_NONBLOCK), 0);
  EXPECT_EQ(read(dvr, data, sizeof data), -1);
  EXPECT_EQ(errno, EAGAIN);
  close(dvr);
  close(demux);
}

// tzap reads the DVR device blocking and stops at the first failed read: whether the device
// delivers faster than tzap reads or slower, it records until its time is up.
TEST(TzapOnSimulatedAdapter, RecordsTheFilteredPids) {
  const struct {
    const char *rate;      // bytes per second
    std::size_t at_least;  // bytes recorded in the second tzap records
  } cases[] = {{"1000000", 100000}, {"18800", 20 * 188}};
  const Bytes expected = pmf::test::SimDvbAdapter::filter(read_file(PMF_DVB_MEDIA), {256, 257});
  ASSERT_FALSE(expected.empty());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rate);
    pmf::test::TempDir dir;
    const std::string channels =
        dir.write_file("channels.conf",
                       "First:506000000:INVERSION_AUTO:BANDWIDTH_8_MHZ:FEC_2_3:FEC_NONE:QAM_16:"
                       "TRANSMISSION_MODE_8K:GUARD_INTERVAL_1_4:HIERARCHY_NONE:256:257:1\n");
    const std::string sim =
        dir.write_file("sim.conf", std::string("[adapter0]\n"
                                               "type=DVB-T\n"
                                               "name=Simulated frontend\n"
                                               "lock-after=2\n"
                                               "ts=") +
                                       PMF_DVB_MEDIA + "\nrate=" + c.rate + "\nca-slots=0\n");
    const std::string out = dir.path("out.ts");
    const pmf::test::ProgramRun run =
        pmf::test::run_program({PMF_TZAP, "-a", "0", "-c", channels, "-o", out, "-t", "1", "First"},
                               {{"LD_PRELOAD", PMF_DVBSIM_LIBRARY}, {"PMF_DVBSIM", sim}});
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("FE_HAS_LOCK"), std::string::npos) << run.out << run.err;
    EXPECT_EQ((run.out + run.err).find("Read failed"), std::string::npos) << run.out << run.err;

    const Bytes recorded = read_file(out);
    ASSERT_GT(recorded.size(), c.at_least);
    for (std::size_t i = 0; i < recorded.size(); i++) {
      ASSERT_EQ(recorded[i], expected[i % expected.size()]) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace pmf::dvb::test
