// The mpegaudioparse module as the registry finds it in the build tree: its two factories
// with their ranks and details.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>

#include <cstring>
#include <string>

namespace {

TEST(MpegAudioParseModule, RegistersXingmuxAndMp3parse) {
  struct Case {
    const char *name;
    guint rank;
    const char *longname;
  };
  const Case cases[] = {{"xingmux", 0, "MP3 Xing muxer"}, {"mp3parse", 257, "MPEG1 Audio Parser"}};
  for (const Case &c : cases) {
    PmfElementFactory *factory = pmf_element_factory_find(c.name);
    ASSERT_NE(factory, nullptr) << c.name;
    EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), c.rank) << c.name;
    EXPECT_STREQ(pmf_element_factory_get_longname(factory), c.longname) << c.name;
    pmf_object_unref(factory);
  }
  PmfElementFactory *parser = pmf_element_factory_find("mp3parse");
  EXPECT_STREQ(pmf_element_factory_get_description(parser),
               "Parses and frames mpeg1 audio streams (levels 1-3), provides seek");
  pmf_object_unref(parser);
}

}  // namespace
