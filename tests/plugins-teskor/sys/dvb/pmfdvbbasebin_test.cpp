// dvbbasebin as its module registers it, on the simulated adapter and CA module: tuning from
// "dvb://" URIs, programme pads holding their programme's PIDs, the source's filter growing
// with PAT and PMT and shrinking when a programme goes, the CA PMT lists the module gets, a
// silent module, and reception without one.
#include <gtest/gtest.h>
#include <linux/dvb/frontend.h>
#include <pmf/pmf.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/pmf_dvb_sim.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_pads.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::dvb::test {
namespace {

using Bytes = std::vector<guint8>;
using pmf::test::SimCaDevice;
using pmf::test::SimCaModule;
using pmf::test::SimDvbAdapter;

const std::vector<guint16> kInitialPids = {0x00, 0x01, 0x10, 0x11, 0x12, 0x14};

Bytes fixture() {
  std::ifstream file(PMF_DVB_MEDIA, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::vector<guint16> sorted(std::vector<guint16> pids) {
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::vector<guint16> with_initial(std::vector<guint16> pids) {
  pids.insert(pids.end(), kInitialPids.begin(), kInitialPids.end());
  return sorted(pids);
}

// A pipeline of a DVB bin whose programme pads each feed a capturing sink of their own.
class DvbBinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_setenv("PMF_DVB_CHANNELS_CONF",
             dir_.write_file("channels.conf",
                             "First:506000000:INVERSION_AUTO:BANDWIDTH_8_MHZ:FEC_2_3:FEC_NONE:"
                             "QAM_16:TRANSMISSION_MODE_8K:GUARD_INTERVAL_1_4:HIERARCHY_NONE:"
                             "4:5:1\n")
                 .c_str(),
             TRUE);
    g_setenv("PMF_DVB_ADAPTER", "0", TRUE);
    SimDvbAdapter::Config config;
    config.type = FE_OFDM;
    config.ts = fixture();
    adapter_ = std::make_unique<SimDvbAdapter>(0, std::move(config));
  }

  void TearDown() override {
    if (pipeline_ != nullptr) {
      pmf_element_set_state(pipeline_, PMF_STATE_NULL);
      pmf_object_unref(pipeline_);
    }
    cam_.reset();
    adapter_.reset();
    g_unsetenv("PMF_DVB_CHANNELS_CONF");
    g_unsetenv("PMF_DVB_ADAPTER");
  }

  // Builds the pipeline around the bin of |uri|, with |programs| selected when not empty.
  void build(const char *uri, const char *programs = nullptr) {
    bin_ = pmf_element_make_from_uri(PMF_URI_SRC, uri, "bin");
    ASSERT_NE(bin_, nullptr);
    if (programs != nullptr)
      g_object_set(bin_, "program-numbers", programs, nullptr);
    pipeline_ = pmf_pipeline_new("pipeline");
    pmf_object_ref_sink(pipeline_);
    pmf_bin_add(PMF_BIN(pipeline_), bin_);
    g_signal_connect(bin_, "pad-added", G_CALLBACK(pad_added), this);
  }

  // The parser's streaming thread: a sink for each programme pad.
  static void pad_added(PmfElement *, PmfPad *pad, DvbBinTest *self) noexcept {
    gchar *name = pmf_object_get_name(PMF_OBJECT(pad));
    // Not asynchronous: a sink that prerolls would take the live pipeline back to PAUSED.
    auto *sink = static_cast<PmfElement *>(
        g_object_new(pmf::test::test_capture_sink_get_type(), "async", FALSE, nullptr));
    pmf_bin_add(PMF_BIN(self->pipeline_), sink);
    PmfPad *sinkpad = pmf_element_get_static_pad(sink, "sink");
    pmf_pad_link(pad, sinkpad);
    pmf_object_unref(sinkpad);
    pmf_element_sync_state_with_parent(sink);
    {
      std::lock_guard guard(self->lock_);
      self->sinks_[name] = sink;
    }
    g_free(name);
  }

  // The last list of |count| CA PMTs the module got (first, more..., last; or only), or
  // nothing when the last ones received do not form one.
  std::vector<Bytes> last_list(std::size_t count) {
    const auto all = cam_->module().ca_pmts();
    if (all.size() < count)
      return {};
    std::vector<Bytes> list(all.end() - std::ptrdiff_t(count), all.end());
    for (std::size_t i = 0; i < count; i++) {
      guint8 flag = 0;
      if (count == 1)
        flag = 3;
      else if (i == 0)
        flag = 1;
      else if (i + 1 == count)
        flag = 2;
      if (list[i][0] != flag)
        return {};
    }
    return list;
  }

  PmfElement *sink(const std::string &pad) {
    std::lock_guard guard(lock_);
    auto found = sinks_.find(pad);
    return found != sinks_.end() ? found->second : nullptr;
  }

  std::size_t buffers(const std::string &pad) {
    PmfElement *s = sink(pad);
    return s != nullptr ? pmf::test::test_capture_sink_buffers(s).size() : 0;
  }

  // The PIDs of the packets |pad| delivered.
  std::set<guint16> pids_of(const std::string &pad) {
    std::set<guint16> pids;
    for (const auto &buffer : pmf::test::test_capture_sink_buffers(sink(pad))) {
      const guint8 *data = PMF_BUFFER_DATA(buffer.get());
      for (guint i = 0; i + 188 <= PMF_BUFFER_SIZE(buffer.get()); i += 188)
        pids.insert(guint16(((data[i + 1] & 0x1F) << 8) | data[i + 2]));
    }
    return pids;
  }

  bool play() {
    // A live source and no sink yet: the change completes without preroll.
    const PmfStateChangeReturn ret = pmf_element_set_state(pipeline_, PMF_STATE_PLAYING);
    return ret == PMF_STATE_CHANGE_SUCCESS || ret == PMF_STATE_CHANGE_NO_PREROLL;
  }

  // Waits until the filter is |pids| (any order).
  bool filter_becomes(const std::vector<guint16> &pids) {
    return pmf::test::eventually([&] { return sorted(adapter_->active_pids()) == pids; });
  }

  pmf::test::TempDir dir_;
  std::unique_ptr<SimDvbAdapter> adapter_;
  std::unique_ptr<SimCaDevice> cam_;
  PmfElement *pipeline_ = nullptr;
  PmfElement *bin_ = nullptr;
  std::mutex lock_;  // guards sinks_
  std::map<std::string, PmfElement *> sinks_;
};

// The CA PMT body of a programme of the fixture: no CA descriptors, version 0.
Bytes ca_pmt(guint8 flag, guint16 program) {
  Bytes body = {flag, 0x00, guint8(program), 0x01, 0x00, 0x00};
  switch (program) {
    case 1:
      body.insert(body.end(), {0x02, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x00});
      break;
    case 2:
      body.insert(body.end(), {0x02, 0x01, 0x02, 0x00, 0x00});
      break;
    default:
      body.insert(body.end(), {0x02, 0x01, 0x03, 0x00, 0x00});
      break;
  }
  return body;
}

TEST(DvbBinModule, RegistersTheBinWithMirroredProperties) {
  pmf::test::expect_factory("dvbbasebin", PMF_RANK_NONE, "dvb");
  PmfElement *bin = pmf_element_factory_make("dvbbasebin", nullptr);
  ASSERT_NE(bin, nullptr);
  GObjectClass *klass = G_OBJECT_GET_CLASS(bin);
  for (const char *name :
       {"adapter", "frontend", "diseqc-source", "frequency", "polarity", "symbol-rate", "bandwidth",
        "code-rate-hp", "code-rate-lp", "guard", "modulation", "trans-mode", "hierarchy",
        "inversion", "stats-reporting-interval", "program-numbers"})
    EXPECT_NE(g_object_class_find_property(klass, name), nullptr) << name;
  for (const char *name : {"pids", "tune", "timeout"}) {
    EXPECT_EQ(g_object_class_find_property(klass, name), nullptr) << name;
  }
  GParamSpec *spec = g_object_class_find_property(klass, "guard");
  EXPECT_STREQ(g_type_name(spec->value_type), "PmfDvbSrcGuard");
  EXPECT_STREQ(g_param_spec_get_blurb(spec), "Guard Interval (DVB-T)");
  g_object_set(bin, "frequency", 12345u, "program-numbers", "7:8", nullptr);
  guint frequency = 0;
  gchar *programs = nullptr;
  g_object_get(bin, "frequency", &frequency, "program-numbers", &programs, nullptr);
  EXPECT_EQ(frequency, 12345u);
  EXPECT_STREQ(programs, "7:8");
  g_free(programs);
  EXPECT_STREQ(pmf_uri_handler_get_uri(PMF_URI_HANDLER(bin)), "dvb://");
  // Request pads are the parser's, behind ghost pads of the same name.
  PmfPad *pad = pmf_element_get_request_pad(bin, "src%d");
  ASSERT_NE(pad, nullptr);
  gchar *name = pmf_object_get_name(PMF_OBJECT(pad));
  EXPECT_STREQ(name, "src0");
  g_free(name);
  pmf_element_release_request_pad(bin, pad);
  pmf_object_unref(pad);
  EXPECT_EQ(bin->numsrcpads, 0);
  pmf_object_unref(bin);
}

TEST_F(DvbBinTest, UnknownChannelChangesNothing) {
  PmfElement *bin = pmf_element_factory_make("dvbbasebin", nullptr);
  ASSERT_NE(bin, nullptr);
  EXPECT_FALSE(pmf_uri_handler_set_uri(PMF_URI_HANDLER(bin), "dvb://Nowhere"));
  EXPECT_FALSE(pmf_uri_handler_set_uri(PMF_URI_HANDLER(bin), "file://First"));
  guint frequency = 1;
  g_object_get(bin, "frequency", &frequency, nullptr);
  EXPECT_EQ(frequency, 0u);
  EXPECT_TRUE(pmf_uri_handler_set_uri(PMF_URI_HANDLER(bin), "dvb://First"));
  g_object_get(bin, "frequency", &frequency, nullptr);
  EXPECT_EQ(frequency, 506000000u);
  pmf_object_unref(bin);
}

TEST_F(DvbBinTest, ProgrammeFromUriWithoutCam) {
  build("dvb://First");
  ASSERT_TRUE(play());
  // The PMT, PCR and elementary PIDs of programme 1 join the initial ones.
  EXPECT_TRUE(filter_becomes(with_initial({0x1000, 0x100, 0x101})))
      << testing::PrintToString(sorted(adapter_->active_pids()));
  ASSERT_TRUE(pmf::test::eventually([&] {
    const std::set<guint16> pids = pids_of("program_1");
    return pids.contains(0x100) && pids.contains(0x101);
  }));
  // The programme's own PIDs, and the tables every programme shares.
  const std::set<guint16> allowed = {0, 0x10, 0x11, 0x12, 0x14, 0x1000, 0x100, 0x101};
  const std::set<guint16> pids = pids_of("program_1");
  EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), pids.begin(), pids.end()))
      << testing::PrintToString(pids);
  EXPECT_EQ(adapter_->tunings().back().frequency, 506000000u);
}

TEST_F(DvbBinTest, OneProgrammeGetsOnlyAndTheFilterShrinks) {
  cam_ = std::make_unique<SimCaDevice>(0, std::vector<guint16>{0x0B00});
  build("dvb://First", "1:2:3");
  ASSERT_TRUE(play());
  EXPECT_TRUE(filter_becomes(with_initial({0x1000, 0x1001, 0x1002, 0x100, 0x101, 0x102, 0x103})))
      << testing::PrintToString(sorted(adapter_->active_pids()));
  // The list is sent again each time it changes; once all three are active the last list
  // is first, more, last, each the body of its programme's PMT.
  ASSERT_TRUE(pmf::test::eventually([&] { return last_list(3).size() == 3; }));
  const auto pmts = last_list(3);
  std::set<guint8> programs;
  for (const Bytes &pmt : pmts) {
    programs.insert(pmt[2]);
    EXPECT_EQ(pmt, ca_pmt(pmt[0], pmt[2]));
  }
  EXPECT_EQ(programs, (std::set<guint8>{1, 2, 3}));

  // Programmes 2 and 3 go: their PIDs leave the filter and the module gets the one left.
  g_object_set(bin_, "program-numbers", "1", nullptr);
  EXPECT_TRUE(filter_becomes(with_initial({0x1000, 0x100, 0x101})))
      << testing::PrintToString(sorted(adapter_->active_pids()));
  ASSERT_TRUE(pmf::test::eventually([&] {
    auto all = cam_->module().ca_pmts();
    return !all.empty() && all.back() == ca_pmt(3, 1);
  }));
}

TEST_F(DvbBinTest, TwoProgrammesGetFirstAndLast) {
  cam_ = std::make_unique<SimCaDevice>(0, std::vector<guint16>{0x0100, 0x0B00});
  build("dvb://First", "2:3");
  ASSERT_TRUE(play());
  ASSERT_TRUE(pmf::test::eventually([&] { return last_list(2).size() == 2; }));
  const auto pmts = last_list(2);
  EXPECT_EQ(std::set<guint8>({pmts[0][2], pmts[1][2]}), (std::set<guint8>{2, 3}));
  EXPECT_EQ(pmts[0], ca_pmt(1, pmts[0][2]));
  EXPECT_EQ(pmts[1], ca_pmt(2, pmts[1][2]));
  ASSERT_TRUE(pmf::test::eventually([&] { return buffers("program_2") >= 5; }));
  const std::set<guint16> allowed = {0, 0x10, 0x11, 0x12, 0x14, 0x1001, 0x102};
  const std::set<guint16> pids = pids_of("program_2");
  EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), pids.begin(), pids.end()))
      << testing::PrintToString(pids);
}

TEST_F(DvbBinTest, SilentModuleLeavesReceptionRunning) {
  cam_ = std::make_unique<SimCaDevice>(0, std::vector<guint16>{0x0100});
  cam_->module().set_behaviour(SimCaModule::Behaviour::kSilent);
  build("dvb://First");
  const gint64 begin = g_get_monotonic_time();
  ASSERT_TRUE(play());
  // Opening costs the reset's second and one 2 s timeout; each buffer then costs another.
  EXPECT_GE(g_get_monotonic_time() - begin, 3 * G_USEC_PER_SEC);
  ASSERT_TRUE(pmf::test::eventually([&] { return buffers("program_1") >= 1; }));
  EXPECT_TRUE(cam_->module().ca_pmts().empty());
}

}  // namespace
}  // namespace pmf::dvb::test
