// "uridecodebin" on files made by third-party encoders, with only the tree's real elements:
// MPEG audio is type-found and framed by mpegaudioparse but, without a decoder, exposed as
// parsed frames; a transport stream is exposed as it is, or split into its programmes when the
// application offers the transport-stream parser.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "tests/plugins-vellam/pmf/playback/playback_harness.h"

namespace {

using namespace pmf::playback::testing;

std::string media(const std::string &name) {
  return std::string(PMF_PLAYBACK_MEDIA_DIR "/") + name;
}

PmfElement *uri_decode_bin(const std::string &path) {
  PmfElement *bin = pmf_element_factory_make("uridecodebin", "decoder");
  const std::string uri = "file://" + path;
  g_object_set(bin, "uri", uri.c_str(), NULL);
  return bin;
}

class MpegAudioFileTest : public ::testing::TestWithParam<const char *> {};

TEST_P(MpegAudioFileTest, ExposesTheFramesOfTheParser) {
  const std::string path = media(GetParam());
  DecodeRun run(uri_decode_bin(path));
  ASSERT_TRUE(run.play_to_end()) << ::testing::PrintToString(run.events());

  pmf::test::CapturePipeline reference("filesrc location=" + path + " ! mpegaudioparse");
  ASSERT_EQ(reference.play_to_end(), "");
  auto expected = reference.buffers();
  auto got = run.buffers("src0");
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(PMF_BUFFER_SIZE(got[i].get()), PMF_BUFFER_SIZE(expected[i].get())) << i;
    ASSERT_EQ(memcmp(PMF_BUFFER_DATA(got[i].get()), PMF_BUFFER_DATA(expected[i].get()),
                     PMF_BUFFER_SIZE(got[i].get())),
              0)
        << i;
    ASSERT_EQ(PMF_BUFFER_TIMESTAMP(got[i].get()), PMF_BUFFER_TIMESTAMP(expected[i].get())) << i;
  }
  EXPECT_EQ(run.count("pad-added"), 1);
  EXPECT_EQ(run.count("no-more-pads"), 1);
  std::vector<std::string> warnings =
      run.events_with("warning: No decoder available for type 'audio/mpeg");
  EXPECT_EQ(warnings.size(), 1u) << ::testing::PrintToString(run.events());
  EXPECT_EQ(run.count("element: missing-plugin"), 1);
  EXPECT_EQ(count_children(run.bin(), "typefind"), 1);
  // The newer "mpegaudioparse" ranks above mp3parse and is chosen.
  EXPECT_EQ(count_children(run.bin(), "mpegaudioparse"), 1);
  EXPECT_EQ(count_children(run.bin(), "mp3parse"), 0);
  EXPECT_EQ(count_children(run.bin(), "decodebin2"), 1);
  EXPECT_EQ(count_children(run.bin(), "filesrc"), 1);
}

INSTANTIATE_TEST_SUITE_P(Encoders, MpegAudioFileTest,
                         ::testing::Values("cbr.mp3", "vbr.mp3", "plain.mp3", "mpeg2.mp3",
                                           "mpeg25.mp3", "layer2.mp2", "layer2-mpeg2.mp2"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                           std::string name = p.param;
                           for (char &c : name)
                             c = g_ascii_isalnum(c) ? c : '_';
                           return name;
                         });

// The transport-stream demuxer follows the first programme (here one MPEG audio stream); with
// no decoder behind the audio parser, the parsed stream comes out as it is.
TEST(TransportStreamFileTest, FirstProgrammeIsDemultiplexed) {
  DecodeRun run(uri_decode_bin(media("programs.ts")));
  ASSERT_TRUE(run.play_to_end()) << ::testing::PrintToString(run.events());
  EXPECT_EQ(run.count("pad-added"), 1);
  EXPECT_EQ(run.pad_caps("src0").rfind("audio/mpeg", 0), 0u) << run.pad_caps("src0");
  EXPECT_EQ(run.count("no-more-pads"), 1);
  EXPECT_EQ(run.count("unknown-type " + run.pad_caps("src0")), 1)
      << ::testing::PrintToString(run.events());
  EXPECT_FALSE(run.buffers("src0").empty());
  EXPECT_EQ(count_children(run.bin(), "mpegtsdemux"), 1);
}

// An application's candidates: the transport-stream parser for transport streams.
GValueArray *offer_ts_parser(PmfElement *, PmfPad *, PmfCaps *caps, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValueArray *array = g_value_array_new(1);
  if (pmf_structure_has_name(pmf_caps_get_structure(caps, 0), "video/mpegts")) {
    GValue item = G_VALUE_INIT;
    g_value_init(&item, PMF_TYPE_ELEMENT_FACTORY);
    g_value_take_object(&item, pmf_element_factory_find("mpegtsparse"));
    g_value_array_append(array, &item);
    g_value_unset(&item);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return array;
}

// The application picks the programmes of the parser it offered, as the parser outputs only
// the programmes it is asked for.
void select_programmes(PmfBin *, PmfElement *element, gpointer) {
  PmfElementFactory *factory = pmf_element_get_factory(element);
  const gchar *name = factory ? PMF_PLUGIN_FEATURE_NAME(factory) : "";
  if (g_strcmp0(name, "decodebin2") == 0)
    g_signal_connect(element, "element-added", G_CALLBACK(select_programmes), nullptr);
  else if (g_strcmp0(name, "mpegtsparse") == 0)
    g_object_set(element, "program-numbers", "1:2", NULL);
}

TEST(TransportStreamFileTest, OfferedParserGivesAPadPerProgramme) {
  DecodeRun run(uri_decode_bin(media("programs.ts")));
  g_signal_connect(run.bin(), "autoplug-factories", G_CALLBACK(offer_ts_parser), nullptr);
  g_signal_connect(run.bin(), "element-added", G_CALLBACK(select_programmes), nullptr);
  ASSERT_TRUE(run.play_to_end()) << ::testing::PrintToString(run.events());
  EXPECT_EQ(run.count("pad-added"), 2) << ::testing::PrintToString(run.events());
  EXPECT_EQ(run.count("no-more-pads"), 1);
  for (const char *pad : {"src0", "src1"}) {
    EXPECT_EQ(run.pad_caps(pad).rfind("video/mpegts", 0), 0u) << pad;
    EXPECT_FALSE(run.buffers(pad).empty()) << pad;
  }
  // Not behind itself: one parser only.
  EXPECT_EQ(count_children(run.bin(), "mpegtsparse"), 1);
}

}  // namespace
