// The mpegaudioparse module as the registry finds it in the build tree: its two factories
// with their ranks and details, and xingmux passing frames through unchanged.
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

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("audio/mpeg, mpegversion = (int) 1"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

TEST(XingMux, PassesFramesThroughUnchanged) {
  PmfElement *mux = pmf_check_setup_element("xingmux");
  PmfPad *src = pmf_check_setup_src_pad(mux, &src_template, NULL);
  PmfPad *sink = pmf_check_setup_sink_pad(mux, &sink_template, NULL);
  pmf_pad_set_active(src, TRUE);
  pmf_pad_set_active(sink, TRUE);
  ASSERT_EQ(pmf_element_set_state(mux, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  PmfBuffer *frame = pmf_buffer_new_and_alloc(417);
  std::memset(PMF_BUFFER_DATA(frame), 0x5A, 417);
  PMF_BUFFER_DATA(frame)[0] = 0xFF;
  EXPECT_EQ(pmf_pad_push(src, pmf_buffer_ref(frame)), PMF_FLOW_OK);
  ASSERT_EQ(g_list_length(buffers), 1u);
  PmfBuffer *out = PMF_BUFFER(buffers->data);
  ASSERT_EQ(PMF_BUFFER_SIZE(out), 417u);
  EXPECT_EQ(std::memcmp(PMF_BUFFER_DATA(out), PMF_BUFFER_DATA(frame), 417), 0);
  pmf_buffer_unref(frame);
  pmf_check_drop_buffers();
  pmf_pad_set_active(src, FALSE);
  pmf_pad_set_active(sink, FALSE);
  pmf_check_teardown_src_pad(mux);
  pmf_check_teardown_sink_pad(mux);
  pmf_check_teardown_element(mux);
}

}  // namespace
