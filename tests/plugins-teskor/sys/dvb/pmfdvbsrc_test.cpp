// dvbsrc as its module registers it, on the simulated adapter: "dvb-adapter" per frontend
// type, LNB bands, tone, voltage and DiSEqC, "pids" parsing and the demux filters, buffers of
// the filtered packets, statistics, read failures on silence, prompt unlocking and each error
// of opening the devices.
#include <gtest/gtest.h>
#include <linux/dvb/dmx.h>
#include <linux/dvb/frontend.h>
#include <pmf/pmf.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/pmf_dvb_sim.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_pads.h"

namespace pmf::dvb::test {
namespace {

using Bytes = std::vector<guint8>;
using pmf::test::SimDvbAdapter;

// Runs dvbsrc in a capturing pipeline against a simulated DVB adapter and checks both ends: what
// the adapter was told, and what came out as buffers and bus messages. A test prepares a config,
// hands it to start(), injects faults into the new adapter and then changes state, which is when
// the devices are opened. drain() and named() turn the bus into messages that can be searched by
// structure name. The adapter must outlive the pipeline that uses it, so start() and TearDown()
// release the two in that order.
Bytes fixture() {
  // A file that cannot be opened yields an empty vector and no error here.
  std::ifstream file(PMF_DVB_MEDIA, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Satellite is the default frontend type. Tests change the returned copy before they pass it to
// start().
SimDvbAdapter::Config config(guint32 type = FE_QPSK) {
  SimDvbAdapter::Config c;
  c.type = type;
  c.ts = fixture();
  return c;
}

// Owns all it holds, so it stays valid after the bus message is released.
struct Message {
  PmfMessageType type;
  std::string name;  // structure name of element messages
  // Null for messages that carry no structure.
  pmf::StructurePtr structure;
};

// Everything on |bus| now, in order.
std::vector<Message> drain(PmfBus *bus) {
  std::vector<Message> messages;
  while (PmfMessage *message = pmf_bus_pop(bus)) {
    Message m{PMF_MESSAGE_TYPE(message), "", nullptr};
    if (const PmfStructure *s = pmf_message_get_structure(message)) {
      m.name = pmf_structure_get_name(s);
      // The structure belongs to the message, which is released a few lines below, so a copy is
      // needed.
      m.structure.reset(pmf_structure_copy(s));
    }
    messages.push_back(std::move(m));
    pmf_message_unref(message);
  }
  return messages;
}

// Returns pointers into |messages|: that vector must outlive the result and must not be changed
// meanwhile.
std::vector<const Message *> named(const std::vector<Message> &messages, const char *name) {
  std::vector<const Message *> found;
  for (const Message &m : messages)
    if (m.name == name)
      found.push_back(&m);
  return found;
}

// One test may call start() several times; each call replaces both the adapter and the pipeline.
class DvbSrcTest : public ::testing::Test {
 protected:
  void start(const std::string &properties, SimDvbAdapter::Config c = config()) {
    // The old adapter goes first: its paths would otherwise leave with it.
    if (pipeline_)
      pmf_element_set_state(pipeline_->pipeline(), PMF_STATE_NULL);
    // The pipeline goes before the adapter, so the source lets go of its devices while they still
    // exist.
    pipeline_.reset();
    // Needed although the pointer is assigned next: assignment alone would build the new adapter 0
    // before destroying the old one.
    adapter_.reset();
    adapter_ = std::make_unique<SimDvbAdapter>(0, std::move(c));
    pipeline_ = std::make_unique<pmf::test::CapturePipeline>("dvbsrc name=src " + properties);
  }
  PmfElement *src() const { return pipeline_->element("src"); }
  // An asynchronous change is waited for, up to the bound, and its final result returned. Other
  // results pass straight through, among them NO_PREROLL, which is how a live source succeeds in
  // reaching PAUSED.
  PmfStateChangeReturn set_state(PmfState state) {
    PmfStateChangeReturn ret = pmf_element_set_state(pipeline_->pipeline(), state);
    if (ret == PMF_STATE_CHANGE_ASYNC)
      ret = pmf_element_get_state(pipeline_->pipeline(), nullptr, nullptr,
                                  pmf::test::bound(10 * PMF_SECOND));
    return ret;
  }
  // Stops streaming first, then releases the pipeline and last the adapter it was reading from.
  void TearDown() override {
    if (pipeline_)
      pmf_element_set_state(pipeline_->pipeline(), PMF_STATE_NULL);
    pipeline_.reset();
    adapter_.reset();
  }
  // The error messages on the bus: domain code and text.
  std::vector<std::pair<gint, std::string>> errors() {
    std::vector<std::pair<gint, std::string>> found;
    // A timeout of 0 means no waiting, so this collects just the errors already posted.
    while (PmfMessage *message =
               pmf_bus_timed_pop_filtered(pipeline_->bus(), 0, PMF_MESSAGE_ERROR)) {
      GError *error = nullptr;
      pmf_message_parse_error(message, &error, nullptr);
      EXPECT_EQ(error->domain, PMF_RESOURCE_ERROR);
      // The text is copied into a std::string before the error is freed.
      found.emplace_back(error->code, error->message);
      g_error_free(error);
      pmf_message_unref(message);
    }
    return found;
  }

  std::unique_ptr<SimDvbAdapter> adapter_;
  std::unique_ptr<pmf::test::CapturePipeline> pipeline_;
};

TEST(DvbSrcModule, RegistersTheSource) {
  pmf::test::expect_factory("dvbsrc", PMF_RANK_NONE, "dvb");
  PmfElement *src = pmf_element_factory_make("dvbsrc", nullptr);
  ASSERT_NE(src, nullptr);
  gchar *polarity = nullptr;
  gint diseqc = 0, bandwidth = 0, code_rate_hp = 0;
  guint interval = 0;
  guint64 timeout = 0;
  // g_object_get writes through these pointers at the width of each property, so the variable
  // types must match: |timeout| has to be 64 bits wide.
  g_object_get(src, "polarity", &polarity, "diseqc-source", &diseqc, "bandwidth", &bandwidth,
               "code-rate-hp", &code_rate_hp, "stats-reporting-interval", &interval, "timeout",
               &timeout, nullptr);
  EXPECT_STREQ(polarity, "H");
  EXPECT_EQ(diseqc, -1);
  EXPECT_EQ(bandwidth, 1);
  EXPECT_EQ(code_rate_hp, 9);
  EXPECT_EQ(interval, 100u);
  EXPECT_EQ(timeout, 1000000u);
  g_free(polarity);
  // Polarity is stored as a single capital letter. Even "x" reads back as "V", so an unknown word
  // is not rejected.
  for (const char *p : {"Vertical", "x"}) {
    g_object_set(src, "polarity", p, nullptr);
    g_object_get(src, "polarity", &polarity, nullptr);
    EXPECT_STREQ(polarity, "V") << p;
    g_free(polarity);
  }
  g_object_set(src, "polarity", "horizontal", nullptr);
  g_object_get(src, "polarity", &polarity, nullptr);
  EXPECT_STREQ(polarity, "H");
  g_free(polarity);
  GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(src), "trans-mode");
  ASSERT_NE(spec, nullptr);
  // The mixed spelling of the type name is what callers see, so renaming the type breaks this
  // check.
  EXPECT_STREQ(g_type_name(spec->value_type), "PmfDvbSrcTransmission_Mode");
  // Tuning in READY does nothing.
  g_object_set(src, "tune", nullptr, nullptr);
  pmf_object_unref(src);
}

TEST_F(DvbSrcTest, AdapterMessagePerFrontendType) {
  struct Case {
    guint32 type;
    guint32 caps;
    std::string expected;
  } cases[] = {
      {FE_QPSK, FE_CAN_FEC_AUTO,
       "dvb-adapter, type=(string)DVB-S, name=(string)\"Plumora simulated frontend\", "
       "auto-fec=(boolean)true"},
      {FE_QAM, FE_CAN_QAM_AUTO,
       "dvb-adapter, type=(string)DVB-C, name=(string)\"Plumora simulated frontend\", "
       "auto-inversion=(boolean)false, auto-qam=(boolean)true, auto-fec=(boolean)false"},
      {FE_OFDM, FE_CAN_INVERSION_AUTO | FE_CAN_TRANSMISSION_MODE_AUTO | FE_CAN_HIERARCHY_AUTO,
       "dvb-adapter, type=(string)DVB-T, name=(string)\"Plumora simulated frontend\", "
       "auto-inversion=(boolean)true, auto-qam=(boolean)false, "
       "auto-transmission-mode=(boolean)true, auto-guard-interval=(boolean)false, "
       "auto-hierarchy=(boolean)true, auto-fec=(boolean)false"},
      {FE_ATSC, 0, "dvb-adapter, type=(string)ATSC, name=(string)\"Plumora simulated frontend\""},
  };
  for (const Case &c : cases) {
    SimDvbAdapter::Config conf = config(c.type);
    // The capability bits alone drive the auto-* fields. For FE_OFDM three of the six are given,
    // so three fields read true and three false. DVB-S reports just auto-fec, and ATSC none.
    conf.caps = c.caps;
    start("", conf);
    ASSERT_EQ(set_state(PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
    const auto messages = drain(pipeline_->bus());
    const auto adapters = named(messages, "dvb-adapter");
    // Opening must announce the adapter exactly once. The bus belongs to the new pipeline, so no
    // message of an earlier case can be counted.
    ASSERT_EQ(adapters.size(), 1u);
    gchar *text = pmf_structure_to_string(adapters[0]->structure.get());
    EXPECT_EQ(text, c.expected);
    g_free(text);
    set_state(PMF_STATE_NULL);
    // The frontend is opened only to look at it.
    EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
  }
}

// The first three cases fail while opening the frontend, which happens on the way to READY. The
// rest concern the dvr and demux devices and therefore go on to PAUSED.
TEST_F(DvbSrcTest, OpenErrors) {
  {
    SimDvbAdapter::Config c = config();
    c.frontend = false;
    start("", c);
    EXPECT_EQ(set_state(PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
    EXPECT_EQ(errors(), (std::vector<std::pair<gint, std::string>>{
                            {PMF_RESOURCE_ERROR_NOT_FOUND,
                             "Device \"/dev/dvb/adapter0/frontend0\" does not exist."}}));
  }
  {
    start("");
    // Faults are injected after start(), because start() creates the adapter. The pipeline has not
    // opened a device at that point.
    adapter_->fail_open("frontend", EACCES);
    EXPECT_EQ(set_state(PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
    EXPECT_EQ(errors(), (std::vector<std::pair<gint, std::string>>{
                            {PMF_RESOURCE_ERROR_OPEN_READ_WRITE,
                             "Could not open frontend device \"/dev/dvb/adapter0/frontend0\"."}}));
  }
  {
    start("");
    adapter_->fail_request(FE_GET_INFO, EIO);
    EXPECT_EQ(set_state(PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
    EXPECT_EQ(
        errors(),
        (std::vector<std::pair<gint, std::string>>{
            {PMF_RESOURCE_ERROR_SETTINGS,
             "Could not get settings from frontend device \"/dev/dvb/adapter0/frontend0\"."}}));
  }
  {
    SimDvbAdapter::Config c = config();
    c.dvr = false;
    // This frequency lies in a valid LNB band, so the failure cannot come from the tuning
    // parameters.
    start("frequency=11953000", c);
    EXPECT_EQ(set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
    EXPECT_EQ(
        errors(),
        (std::vector<std::pair<gint, std::string>>{
            {PMF_RESOURCE_ERROR_NOT_FOUND, "Device \"/dev/dvb/adapter0/dvr0\" does not exist."}}));
  }
  {
    start("frequency=11953000");
    adapter_->fail_open("dvr", EBUSY);
    EXPECT_EQ(set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
    EXPECT_EQ(errors(), (std::vector<std::pair<gint, std::string>>{
                            {PMF_RESOURCE_ERROR_OPEN_READ,
                             "Could not open file \"/dev/dvb/adapter0/dvr0\" for reading."}}));
  }
  {
    start("frequency=11953000");
    adapter_->fail_request(DMX_SET_BUFFER_SIZE, EINVAL);
    EXPECT_EQ(set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE);
    // A failure halfway through opening must close what was already open, the frontend included.
    EXPECT_EQ(pmf::test::devsim::open_descriptors(), 0u);
  }
  {
    SimDvbAdapter::Config c = config();
    c.demux = false;
    // Without a demultiplexer the error is posted; the tuning itself still locks.
    start("frequency=11953000", c);
    EXPECT_EQ(set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_NO_PREROLL);
    const auto found = errors();
    ASSERT_FALSE(found.empty());
    // Just the first error is checked, since the number of errors posted is not fixed here.
    EXPECT_EQ(found[0].first, PMF_RESOURCE_ERROR_OPEN_READ_WRITE);
  }
}

TEST_F(DvbSrcTest, LnbBandsAndTone) {
  // 2200000 is taken as an intermediate frequency and passed on unchanged. From 9750000 the low
  // oscillator is subtracted, 11699999 - 9750000 = 1949999; from 11700000 the high one, 11953000 -
  // 10600000 = 1353000.
  struct Case {
    guint frequency;
    guint lband;
    const char *tone;
  } cases[] = {
      {2200000, 2200000, "tone 1"},
      {11699999, 1949999, "tone 1"},
      {11700000, 1100000, "tone 0"},
      {11953000, 1353000, "tone 0"},
  };
  for (const Case &c : cases) {
    start("polarity=v frequency=" + std::to_string(c.frequency));
    ASSERT_EQ(set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_NO_PREROLL) << c.frequency;
    ASSERT_FALSE(adapter_->tunings().empty());
    EXPECT_EQ(adapter_->tunings().back().frequency, c.lband) << c.frequency;
    EXPECT_EQ(adapter_->tunings().back().inversion, guint(INVERSION_AUTO));
    // The numbers are the kernel's: voltage 0 is 13 V for vertical, tone 0 is on for the high band
    // and tone 1 is off. Voltage and tone must be set before the tuning request.
    EXPECT_EQ(adapter_->events(), (std::vector<std::string>{"voltage 0", c.tone, "tune"}))
        << c.frequency;
    set_state(PMF_STATE_NULL);
  }
}

TEST_F(DvbSrcTest, FrequenciesOfNoLnbBandAreRefused) {
  // The two values sit one step outside the gap's edges: just above the highest intermediate
  // frequency and just below the low band.
  for (guint frequency : {2200001u, 9749999u}) {
    start("frequency=" + std::to_string(frequency));
    EXPECT_EQ(set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_FAILURE) << frequency;
    const auto found = errors();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].first, PMF_RESOURCE_ERROR_SETTINGS);
    // The frequency is refused before any tuning request reaches the frontend.
    EXPECT_TRUE(adapter_->tunings().empty());
    set_state(PMF_STATE_NULL);
  }
  start("frequency=9750000");
  EXPECT_EQ(set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_NO_PREROLL);
  // The lowest accepted frequency equals the low oscillator, so the difference is 0.
  EXPECT_EQ(adapter_->tunings().back().frequency, 0u);
}

TEST_F(DvbSrcTest, DiseqcCommands) {
  // The last command byte is 0xF0 plus four times the source, plus 2 for horizontal and 1 for the
  // high band. Source 3, horizontal, high gives F0 + 0C + 2 + 1 = FF; source 2, vertical, low
  // gives F8. The burst is the source's lowest bit. The tone is switched off (1) for the exchange
  // and set to the band's value at the end.
  struct Case {
    std::string properties;
    std::vector<std::string> sequence;
  } cases[] = {
      {"diseqc-source=3 polarity=h frequency=11953000",
       {"tone 1", "voltage 1", "diseqc E0 10 38 FF", "burst 1", "tone 0"}},
      {"diseqc-source=2 polarity=v frequency=11000000",
       {"tone 1", "voltage 0", "diseqc E0 10 38 F8", "burst 0", "tone 1"}},
  };
  for (const Case &c : cases) {
    start(c.properties);
    ASSERT_EQ(set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_NO_PREROLL);
    std::vector<std::string> expected = c.sequence;
    // The whole sequence is expected twice before the single tuning request.
    expected.insert(expected.end(), c.sequence.begin(), c.sequence.end());
    expected.push_back("tune");
    EXPECT_EQ(adapter_->events(), expected) << c.properties;
    set_state(PMF_STATE_NULL);
  }
  // The current value does not enable DiSEqC.
  start("diseqc-source=-1 frequency=11953000");
  // Setting -1, the default, must leave the plain voltage and tone path in use. Voltage 1 comes
  // from the default horizontal polarity.
  ASSERT_EQ(set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_NO_PREROLL);
  EXPECT_EQ(adapter_->events(), (std::vector<std::string>{"voltage 1", "tone 0", "tune"}));
}

TEST_F(DvbSrcTest, TerrestrialAndCableParameters) {
  start(
      "frequency=506000000 bandwidth=8 code-rate-hp=2/3 code-rate-lp=none modulation=qam-16 "
      "trans-mode=8k guard=4 hierarchy=none inversion=auto",
      config(FE_OFDM));
  ASSERT_EQ(set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_NO_PREROLL);
  // The property words arrive as kernel constants, not as the digits typed: bandwidth=8 becomes 0
  // (8 MHz) and guard=4 becomes 3 (an interval of 1/4).
  SimDvbAdapter::Tuning t = adapter_->tunings().back();
  EXPECT_EQ(t.frequency, 506000000u);
  EXPECT_EQ(t.inversion, 2u);
  EXPECT_EQ(t.bandwidth, 0u);
  EXPECT_EQ(t.code_rate_hp, 2u);
  EXPECT_EQ(t.code_rate_lp, 0u);
  EXPECT_EQ(t.constellation, 1u);
  EXPECT_EQ(t.transmission_mode, 1u);
  EXPECT_EQ(t.guard_interval, 3u);
  EXPECT_EQ(t.hierarchy, 0u);
  set_state(PMF_STATE_NULL);

  start("frequency=346000000 symbol-rate=6900 modulation=qam-64 code-rate-hp=none inversion=off",
        config(FE_QAM));
  ASSERT_EQ(set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_NO_PREROLL);
  t = adapter_->tunings().back();
  EXPECT_EQ(t.frequency, 346000000u);
  // The property counts thousands of symbols, so 6900 reaches the frontend as 6900000.
  EXPECT_EQ(t.symbol_rate, 6900000u);
  EXPECT_EQ(t.modulation, 3u);
  // Cable has a single code rate, taken from code-rate-hp.
  EXPECT_EQ(t.fec_inner, 0u);
  EXPECT_EQ(t.inversion, 0u);
}

TEST_F(DvbSrcTest, PidsParsingAndFiltersWhilePlaying) {
  start("frequency=11953000");
  ASSERT_EQ(set_state(PMF_STATE_PAUSED), PMF_STATE_CHANGE_NO_PREROLL);
  // Without a "pids" setting one filter on 8192, the kernel's number for the whole transport
  // stream, is open.
  EXPECT_EQ(adapter_->active_pids(), (std::vector<guint16>{8192}));
  std::string forty;
  for (int pid = 100; pid < 140; pid++)
    forty += (forty.empty() ? "" : ":") + std::to_string(pid);
  // The source keeps at most 32 filters here: 0 and 1 are added on their own, which leaves room
  // for 30 of the 40 listed, 100 to 129.
  std::vector<guint16> first_thirty = {0, 1};
  for (guint16 pid = 100; pid < 130; pid++)
    first_thirty.push_back(pid);
  // Unreadable entries such as "abc" are skipped and hexadecimal is accepted, 0x78 being 120. PIDs
  // 0 and 1 join every list except a lone 8192, which already covers them.
  struct Case {
    std::string pids;
    std::vector<guint16> filters;
  } cases[] = {
      {"8192:100", {0, 1, 8192, 100}},
      {"110:abc:0x78", {0, 1, 110, 120}},
      {"", {0, 1}},
      {"8192", {8192}},
      {forty, first_thirty},
  };
  // The cases run in order on one open source, so each one also tests the change from the list
  // before it.
  for (Case &c : cases) {
    g_object_set(src(), "pids", c.pids.c_str(), nullptr);
    // A shorter list closes the filters it no longer needs.
    std::vector<guint16> active = adapter_->active_pids();
    std::sort(active.begin(), active.end());
    // Both sides are sorted, as the order in which filters are opened does not matter. The
    // expected list is sorted in place, hence the loop's non-const reference.
    std::sort(c.filters.begin(), c.filters.end());
    EXPECT_EQ(active, c.filters) << c.pids;
  }
}

TEST_F(DvbSrcTest, BuffersHoldTheFilteredPackets) {
  SimDvbAdapter::Config c = config();
  c.lock_after = 3;
  const Bytes ts = c.ts;
  start("frequency=11953000 pids=256:0x1000 stats-reporting-interval=3", c);
  ASSERT_EQ(set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(pmf::test::eventually([&] { return pipeline_->buffers().size() >= 6; }));
  // Stops the streaming, so the captured buffers no longer grow while they are compared below.
  set_state(PMF_STATE_READY);

  // PIDs 0 and 1 belong to the expected data because the source adds them to the two requested.
  const Bytes packets = SimDvbAdapter::filter(ts, {0, 1, 256, 0x1000});
  ASSERT_FALSE(packets.empty());
  // The buffers are joined before comparing: 8192 bytes hold 43 packets of 188 bytes and 108 bytes
  // of the next, so packets run across buffer borders.
  Bytes received;
  for (const auto &buffer : pipeline_->buffers()) {
    EXPECT_EQ(PMF_BUFFER_SIZE(buffer.get()), 8192u);
    EXPECT_FALSE(PMF_BUFFER_TIMESTAMP_IS_VALID(buffer.get()));
    received.insert(received.end(), PMF_BUFFER_DATA(buffer.get()),
                    PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  }
  for (std::size_t i = 0; i < received.size(); i++) {
    // The adapter repeats its recording, so the expected bytes wrap round at the end of the
    // filtered packets.
    ASSERT_EQ(received[i], packets[i % packets.size()]) << "byte " << i;
  }

  // Statistics: one at the lock during start, then one every third buffer.
  const auto messages = drain(pipeline_->bus());
  const auto stats = named(messages, "dvb-frontend-stats");
  const std::size_t buffers = pipeline_->buffers().size();
  // A lower bound, with integer division: 7 buffers call for at least 1 + 2 messages. The source
  // may have read more buffers than the sink captured.
  EXPECT_GE(stats.size(), 1 + buffers / 3);
  gchar *text = pmf_structure_to_string(stats[0]->structure.get());
  // Status 31 is 1 + 2 + 4 + 8 + 16: signal, carrier, Viterbi, sync and lock are all present.
  EXPECT_STREQ(text,
               "dvb-frontend-stats, status=(int)31, signal=(int)49152, snr=(int)45056, "
               "ber=(int)12, unc=(int)3, lock=(boolean)true");
  g_free(text);
  EXPECT_EQ(adapter_->dvr_buffer_size(), 1048576u);
}

TEST_F(DvbSrcTest, StatisticsLeaveOutFailedReads) {
  start("frequency=11953000 stats-reporting-interval=1");
  // Set before the source starts, so the statistics taken at the lock are affected as well.
  adapter_->fail_request(FE_READ_SNR, EIO);
  adapter_->fail_request(FE_READ_BER, EIO);
  ASSERT_EQ(set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_TRUE(pmf::test::eventually([&] { return pipeline_->buffers().size() >= 2; }));
  const auto messages = drain(pipeline_->bus());
  const auto stats = named(messages, "dvb-frontend-stats");
  // One message comes from the lock and at least one from a buffer; the last is examined so that
  // the periodic path is covered.
  ASSERT_GE(stats.size(), 2u);
  gchar *text = pmf_structure_to_string(stats.back()->structure.get());
  // The fields whose reads failed are missing altogether, not reported as 0, and the message is
  // still posted with the rest.
  EXPECT_STREQ(text,
               "dvb-frontend-stats, status=(int)31, signal=(int)49152, unc=(int)3, "
               "lock=(boolean)true");
  g_free(text);
}

TEST_F(DvbSrcTest, SilencePostsReadFailuresAndUnlocksPromptly) {
  start("frequency=11953000 timeout=20000");
  ASSERT_EQ(set_state(PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  // Silenced just after PLAYING is reached, because the sink needs a first buffer to complete that
  // change.
  adapter_->set_silent(true);
  ASSERT_TRUE(pmf::test::eventually(
      [&] { return adapter_->status_reads() > 0 && pipeline_->buffers().size() >= 1; }));
  // Leaves time for several of the short timeouts to expire, each posting a message. At least
  // three are expected.
  g_usleep(200 * 1000);
  const auto messages = drain(pipeline_->bus());
  const auto failures = named(messages, "dvb-read-failure");
  EXPECT_GE(failures.size(), 3u);
  const gint64 begin = g_get_monotonic_time();
  EXPECT_EQ(set_state(PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  // Stopping must interrupt a read that is waiting on the silent device instead of sitting it out.
  EXPECT_LT(g_get_monotonic_time() - begin, G_USEC_PER_SEC);
}

TEST_F(DvbSrcTest, TimeoutZeroWaitsWithoutFailures) {
  start("frequency=11953000 timeout=0");
  adapter_->set_silent(true);
  // Nothing arrives, so the sink never prerolls: the change stays asynchronous.
  pmf_element_set_state(pipeline_->pipeline(), PMF_STATE_PLAYING);
  // Much longer than the 200 ms in which the test above collects three failures, so a timeout of 0
  // treated as a short wait would show up here.
  g_usleep(1500 * 1000);
  EXPECT_TRUE(named(drain(pipeline_->bus()), "dvb-read-failure").empty());
  // With no timeout the wait has no end of its own, so just the unlocking on the way to READY can
  // finish it.
  const gint64 begin = g_get_monotonic_time();
  EXPECT_EQ(set_state(PMF_STATE_READY), PMF_STATE_CHANGE_SUCCESS);
  EXPECT_LT(g_get_monotonic_time() - begin, G_USEC_PER_SEC);
  EXPECT_TRUE(pipeline_->buffers().empty());
}

}  // namespace
}  // namespace pmf::dvb::test
