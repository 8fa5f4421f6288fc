// The festival element as the module registers it: against the scripted fake server (the
// commands it sends, waveforms pushed with a stuffed marker intact, "LP" replies only logged,
// "ER", connections dropped in the middle of a reply, no server at all) and against the real
// "festival --server", whose speech of a text with quotes and backslashes ffprobe reads.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pmf_festival_server.h"
#include "tests/support/pmf_test_codecs.h"
#include "tests/support/pmf_test_factories.h"
#include "tests/support/pmf_test_harness.h"
#include "tests/support/pmf_test_launch.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::festival::test {
namespace {

using pmf::test::CheckedElement;
using pmf::test::FakeFestivalServer;
using Step = FakeFestivalServer::Step;

constexpr const char *kRateCommand = "(Parameter.set 'Audio_Required_Rate 16000)\n";

std::string lp(const std::string &expression) {
  return "LP\n" + FakeFestivalServer::stuffed(expression);
}
std::string wv(const std::string &wave) {
  return "WV\n" + FakeFestivalServer::stuffed(wave);
}

PmfFlowReturn push_text(CheckedElement &element, const std::string &text) {
  return element.push(reinterpret_cast<const guint8 *>(text.data()), text.size());
}

TEST(FestivalModule, RegistersTheElement) {
  pmf::test::expect_factory_details("festival", PMF_RANK_NONE, "festival",
                                    "Festival Text-to-Speech synthesizer", "Filter/Effect/Audio",
                                    "Synthesizes plain text into audio");
}

// Two commands per text, the text quoted and cut at its zero byte; every waveform becomes one
// buffer holding the server's bytes, a marker inside them intact; "LP" replies are only logged.
TEST(FestivalFake, SpeaksTextAndPushesWaveforms) {
  pmf::test::FestivalPortLock lock;
  const std::string first("RIFF\x10\0\0\0WAVE one ft_StUfF_key inside", 36);
  const std::string second(5000, 'w');
  FakeFestivalServer server({{lp("16000") + "OK\n"},
                             {wv(first) + lp("(utt)") + wv(second) + "OK\n"},
                             {"OK\n"},
                             {"XX\nOK\n"}});
  ASSERT_TRUE(server.listening());
  std::vector<std::string> out;
  {
    CheckedElement festival("festival");
    EXPECT_EQ(push_text(festival, std::string("He said \"hi\\there\"\0 and more", 28)),
              PMF_FLOW_OK);
    // An unknown reply code is passed over.
    EXPECT_EQ(push_text(festival, "again"), PMF_FLOW_OK);
    for (PmfBuffer *buffer : festival.output()) {
      out.emplace_back(reinterpret_cast<const char *>(PMF_BUFFER_DATA(buffer)),
                       PMF_BUFFER_SIZE(buffer));
      EXPECT_FALSE(PMF_BUFFER_TIMESTAMP_IS_VALID(buffer));
    }
    EXPECT_EQ(festival.first_error().first, 0u);
  }
  EXPECT_EQ(out, (std::vector<std::string>{first, second}));
  EXPECT_EQ(server.finish(),
            (std::vector<std::string>{kRateCommand,
                                      "(tts_textall \"He said \\\"hi\\\\there\\\"\" "
                                      "\"fundamental\")\n",
                                      kRateCommand, "(tts_textall \"again\" \"fundamental\")\n"}));
}

// "ER" fails the text with the library error; a reply cut by a dropped connection fails it
// with a read error, and so does a connection dropped before any reply.
TEST(FestivalFake, ErrorRepliesAndDroppedConnections) {
  struct Case {
    const char *name;
    std::vector<Step> script;
    GQuark domain;
    gint code;
  };
  const Case cases[] = {
      {"error on the rate", {{"ER\n"}}, PMF_LIBRARY_ERROR, PMF_LIBRARY_ERROR_FAILED},
      {"error on the text", {{"OK\n"}, {"ER\n"}}, PMF_LIBRARY_ERROR, PMF_LIBRARY_ERROR_FAILED},
      {"dropped in a waveform",
       {{"OK\n"}, {"WV\nRIFF and no end", true}},
       PMF_RESOURCE_ERROR,
       PMF_RESOURCE_ERROR_READ},
      {"dropped in a reply code", {{"O", true}}, PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_READ},
      {"dropped before a reply", {{"", true}}, PMF_RESOURCE_ERROR, PMF_RESOURCE_ERROR_READ},
  };
  pmf::test::FestivalPortLock lock;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeFestivalServer server(c.script);
    ASSERT_TRUE(server.listening());
    CheckedElement festival("festival");
    EXPECT_EQ(push_text(festival, "hello"), PMF_FLOW_ERROR);
    EXPECT_TRUE(festival.output().empty());
    const auto error = festival.first_error();
    EXPECT_EQ(error.first, c.domain);
    EXPECT_EQ(error.second, c.code);
  }
}

// Without a server the element cannot leave NULL, and says why on the bus.
TEST(FestivalFake, NoServerFailsTheStateChange) {
  pmf::test::FestivalPortLock lock;
  PmfElement *festival = pmf_element_factory_make("festival", nullptr);
  ASSERT_NE(festival, nullptr);
  pmf_object_ref_sink(festival);
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(festival, bus);
  EXPECT_EQ(pmf_element_set_state(festival, PMF_STATE_READY), PMF_STATE_CHANGE_FAILURE);
  PmfMessage *message = pmf_bus_timed_pop_filtered(bus, 0, PMF_MESSAGE_ERROR);
  ASSERT_NE(message, nullptr);
  GError *error = nullptr;
  pmf_message_parse_error(message, &error, nullptr);
  EXPECT_EQ(error->domain, PMF_RESOURCE_ERROR);
  EXPECT_EQ(error->code, PMF_RESOURCE_ERROR_OPEN_READ_WRITE);
  g_error_free(error);
  pmf_message_unref(message);
  pmf_element_set_state(festival, PMF_STATE_NULL);
  pmf_element_set_bus(festival, nullptr);
  pmf_object_unref(bus);
  pmf_object_unref(festival);
}

// The real server speaks a text with quotes and backslashes: the element's output is a WAV
// file that ffprobe reads as 16 kHz speech.
TEST(FestivalServer, SpeaksThroughAPipeline) {
  pmf::test::FestivalPortLock lock;
  pmf::test::RealFestivalServer server;
  if (!server.started())
    GTEST_SKIP() << "festival --server did not start";
  pmf::test::TempDir dir;
  const std::string text = dir.write_file("text.txt", "She said \"ready\" and typed a\\b.");
  const std::string wav = dir.path("speech.wav");
  pmf::test::LaunchPipeline pipeline("filesrc location=\"" + text +
                                     "\" ! festival ! filesink name=sink location=\"" + wav + "\"");
  ASSERT_EQ(pipeline.play_to_end(), "");
  const pmf::test::Bytes bytes = pmf::test::read_file(wav);
  ASSERT_GT(bytes.size(), 16000u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(pmf::test::ffprobe_entry(wav, "a", "stream=codec_name,sample_rate"), "pcm_s16le,16000");
}

}  // namespace
}  // namespace pmf::festival::test
