// The kovarlu module: its record, and its twelve effects in real pipelines from the video test
// source at odd and even sizes in every byte order, and the same output for the same seed.
#include <gtest/gtest.h>
#include <pmf/video/video.h>

#include "tests/support/pmf_test_capture.h"
#include "tests/support/pmf_test_factories.h"

#include <cstring>
#include <string>
#include <vector>

namespace pmf::kovarlu::test {
namespace {

using Frames = std::vector<std::vector<guint8>>;

// One row of the table that drives two tests: name serves both as the factory name to look up and
// as a launch fragment, while the two texts are compared with the details the factory registered.
struct Effect {
  const char *name;
  const char *longname;
  const char *description;
};

// A row added here is picked up by the registration test and by the pipeline test at every size,
// but the seed and restart tests keep lists of their own.
constexpr Effect kEffects[] = {
    {"edgetv", "EdgeTV effect", "Apply edge detect on video"},
    {"agingtv", "AgingTV effect", "AgingTV adds age to video input using scratches and dust"},
    {"dicetv", "DiceTV effect", "'Dices' the screen up into many small squares"},
    {"warptv", "WarpTV effect", "WarpTV does realtime goo'ing of the video input"},
    {"shagadelictv", "ShagadelicTV", "Oh behave, ShagedelicTV makes images shagadelic!"},
    {"vertigotv", "VertigoTV effect",
     "A loopback alpha blending effector with rotating and scaling"},
    {"revtv", "RevTV effect", "A video waveform monitor for each line of video processed"},
    {"quarktv", "QuarkTV effect", "Motion dissolver"},
    {"optv", "OpTV effect", "Optical art meets real-time video effect"},
    {"radioactv", "RadioacTV effect", "motion-enlightment effect"},
    {"streaktv", "StreakTV effect", "StreakTV makes after images of moving objects"},
    {"rippletv", "RippleTV effect", "RippleTV does ripple mark effect on the video input"},
};

// The tests that walk through this array index it with a counter modulo 4, so a change in its
// length has to be carried over to them.
constexpr PmfVideoFormat kFormats[] = {PMF_VIDEO_FORMAT_BGRx, PMF_VIDEO_FORMAT_RGBx,
                                       PMF_VIDEO_FORMAT_xBGR, PMF_VIDEO_FORMAT_xRGB};

// Gives the caps as text so that they can stand between two "!" in a launch line, at 25 frames a
// second with square pixels. The string from pmf_caps_to_string belongs to the caller, so it is
// copied before being freed.
std::string caps_of(PmfVideoFormat format, int width, int height) {
  PmfCaps *caps = pmf_video_format_new_caps(format, width, height, 25, 1, 1, 1);
  gchar *text = pmf_caps_to_string(caps);
  std::string result = text;
  g_free(text);
  pmf_caps_unref(caps);
  return result;
}

// The frames |effect| (a launch fragment, with its properties) makes of |count| frames of
// |pattern|.
Frames run(const std::string &effect, PmfVideoFormat format, int width, int height,
           const char *pattern = "zone-plate horizontal-speed=3", int count = 4) {
  // The pieces are joined unquoted, which lets pattern and effect carry further properties: the
  // default pattern also sets horizontal-speed, and "dicetv square-bits=2 seed=7" works as an
  // effect. The caps stand before the effect, so they fix its input; its output is checked below.
  pmf::test::CapturePipeline pipeline("videotestsrc num-buffers=" + std::to_string(count) +
                                      " pattern=" + pattern + " ! " +
                                      caps_of(format, width, height) + " ! " + effect);
  // An empty string means the run ended without an error. The checks here are EXPECT because
  // ASSERT needs a function returning void.
  EXPECT_EQ(pipeline.play_to_end(), "") << effect;
  Frames frames;
  for (const auto &buffer : pipeline.buffers()) {
    PmfVideoFormat out_format;
    int out_width = 0, out_height = 0;
    EXPECT_TRUE(pmf_video_format_parse_caps(PMF_BUFFER_CAPS(buffer.get()), &out_format, &out_width,
                                            &out_height));
    EXPECT_EQ(out_format, format) << effect;
    EXPECT_EQ(out_width, width) << effect;
    EXPECT_EQ(out_height, height) << effect;
    // Four bytes a pixel and no padding between rows: 17x13 must give 884 bytes.
    EXPECT_EQ(PMF_BUFFER_SIZE(buffer.get()), static_cast<guint>(width * height * 4)) << effect;
    // The bytes are copied because the pipeline, and its hold on the buffers, ends with this
    // function.
    frames.emplace_back(PMF_BUFFER_DATA(buffer.get()),
                        PMF_BUFFER_DATA(buffer.get()) + PMF_BUFFER_SIZE(buffer.get()));
  }
  return frames;
}

TEST(KovarluModule, RegistersItsTwelveEffectsWithTheirDetailsAndPads) {
  pmf::test::expect_module({"kovarlu", "effect plugins from the kovarlu project", "0.10.30.1",
                            "pmf-plugins-oskel", "Plumora Oskel", "2012-01-13T19:16Z"});
  for (const Effect &effect : kEffects) {
    pmf::test::expect_factory_details(effect.name, PMF_RANK_NONE, "kovarlu", effect.longname,
                                      "Filter/Effect/Video", effect.description);
    PmfElementFactory *factory = pmf_element_factory_find(effect.name);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(pmf_element_factory_get_num_pad_templates(factory), 2u) << effect.name;
    // The list belongs to the factory and is only walked, whereas the caps fetched for each
    // template are a reference that has to be dropped.
    for (const GList *l = pmf_element_factory_get_static_pad_templates(factory); l; l = l->next) {
      auto *templ = static_cast<PmfStaticPadTemplate *>(l->data);
      PmfCaps *caps = pmf_static_caps_get(&templ->static_caps);
      EXPECT_EQ(pmf_caps_get_size(caps), 4u) << effect.name;  // the four 32-bit RGB orders
      pmf_caps_unref(caps);
    }
    pmf_object_unref(factory);
  }
  // The order is spelled out instead of being read from kEffects, so rearranging that table does
  // not alter what is expected.
  pmf::test::expect_factory_order(
      "kovarlu", {"edgetv", "agingtv", "dicetv", "warptv", "shagadelictv", "vertigotv", "revtv",
                  "quarktv", "optv", "radioactv", "streaktv", "rippletv"});
}

// Every effect, and the variants its properties choose, over moving pictures at odd, even and
// the smallest sizes, in each byte order in turn.
TEST(KovarluEffects, RunThroughPipelinesAtEverySize) {
  // Twelve plain effects and twelve variants, each at four sizes, make 96 pipelines.
  std::vector<std::string> cases;
  for (const Effect &effect : kEffects)
    cases.push_back(effect.name);
  for (const char *variant :
       {"agingtv color-aging=false scratch-lines=20", "dicetv square-bits=0",
        "dicetv square-bits=5", "vertigotv speed=-3 zoom-speed=1.1", "revtv line-space=1 gain=200",
        "quarktv planes=1", "optv mode=radiation speed=-40 threshold=0",
        "optv mode=horizontal-stripes", "optv mode=vertical-stripes", "radioactv color=red",
        "streaktv feedback=true", "rippletv mode=rain"})
    cases.push_back(variant);
  const std::pair<int, int> sizes[] = {{17, 13}, {32, 24}, {1, 1}, {2, 7}};
  // The counter advances once per size. With four sizes and four formats, each case meets every
  // byte order, and each size keeps the same one: 17x13 is always BGRx and 2x7 always xRGB. Adding
  // or removing a size shifts this pairing.
  std::size_t turn = 0;
  for (const std::string &effect : cases) {
    for (const auto &[width, height] : sizes) {
      SCOPED_TRACE(effect + " " + std::to_string(width) + "x" + std::to_string(height));
      const Frames frames = run(effect, kFormats[turn++ % 4], width, height, "ball", 6);
      // One frame out for each frame in: an effect that swallowed its first frame to fill a
      // history would fail here.
      EXPECT_EQ(frames.size(), 6u);
    }
  }
}

// The same seed gives the same frames; where an effect draws random numbers, another seed
// gives other frames.
TEST(KovarluEffects, OneSeedGivesEqualRuns) {
  struct Case {
    const char *effect;
    // Whether another seed must change the output. It depends on the properties too: rippletv
    // draws random numbers here only with mode=rain.
    bool random;
  };
  const Case cases[] = {
      {"edgetv", false},    {"agingtv", true},      {"dicetv square-bits=2", true},
      {"warptv", false},    {"shagadelictv", true}, {"vertigotv", false},
      {"revtv", false},     {"quarktv", true},      {"optv", false},
      {"radioactv", false}, {"streaktv", false},    {"rippletv mode=rain", true},
      {"rippletv", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.effect);
    const std::string effect = c.effect;
    const Frames first = run(effect + " seed=7", PMF_VIDEO_FORMAT_xRGB, 21, 15);
    // Without this check two runs that both produced nothing would compare equal. Four is the
    // default count of run.
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(run(effect + " seed=7", PMF_VIDEO_FORMAT_xRGB, 21, 15), first);
    // For the other effects nothing is asserted about a second seed, though they are given the
    // seed property as well.
    if (c.random) {
      EXPECT_NE(run(effect + " seed=8", PMF_VIDEO_FORMAT_xRGB, 21, 15), first);
    }
  }
}

// An element played twice starts its second run as it started its first.
TEST(KovarluEffects, ARestartedElementRepeatsItsOutput) {
  for (const char *effect : {"quarktv", "agingtv", "vertigotv"}) {
    SCOPED_TRACE(effect);
    pmf::test::CapturePipeline pipeline("videotestsrc num-buffers=3 pattern=zone-plate ! " +
                                        caps_of(PMF_VIDEO_FORMAT_BGRx, 16, 10) + " ! " + effect +
                                        " seed=3");
    ASSERT_EQ(pipeline.play_to_end(), "");
    // This list keeps the first run's buffers alive for the comparison after the restart.
    const auto buffers = pipeline.buffers();
    ASSERT_EQ(buffers.size(), 3u);
    // Going down to NULL makes the same element instances stop and start again, so state left over
    // from the first run would show up in the second.
    ASSERT_EQ(pmf_element_set_state(pipeline.pipeline(), PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
    ASSERT_EQ(pipeline.play_to_end(), "");
    const auto again = pipeline.buffers();
    // The capture goes on collecting across runs: 0 to 2 are the first run's frames and 3 to 5 the
    // second's, hence the i + 3 below.
    ASSERT_EQ(again.size(), 6u);
    for (std::size_t i = 0; i < 3; ++i) {
      // This has to be an ASSERT, since memcmp reads the first buffer's size from both.
      ASSERT_EQ(PMF_BUFFER_SIZE(again[i + 3].get()), PMF_BUFFER_SIZE(buffers[i].get()));
      EXPECT_EQ(memcmp(PMF_BUFFER_DATA(again[i + 3].get()), PMF_BUFFER_DATA(buffers[i].get()),
                       PMF_BUFFER_SIZE(buffers[i].get())),
                0)
          << i;
    }
  }
}

}  // namespace
}  // namespace pmf::kovarlu::test
