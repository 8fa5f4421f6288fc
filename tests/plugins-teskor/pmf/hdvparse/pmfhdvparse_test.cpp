// hdvparse as its module registers it, between test pads: buffers pass unchanged, each one's
// packs become one "hdv-aux" message, bad packs give a flow error after the fields found.
#include <gtest/gtest.h>
#include <pmf/check/pmfcheck.h>
#include <pmf/cxx/ref.h>

#include <cstring>

#include "tests/plugins-teskor/pmf/hdvparse/hdv_packs.h"
#include "tests/support/pmf_test_harness.h"

namespace pmf::hdvparse::test {
namespace {

const guint8 kTtc[4] = {0x15, 0x30, 0x45, 0x12};
const guint8 kBadDate[4] = {0x00, 0x00, 0x00, 0x00};  // day, month and year 0
// Reads backwards as 03:04:05; the leading byte does not show in the text.
const guint8 kTime[4] = {0x00, 0x05, 0x04, 0x03};

TEST(HdvParseModule, RegistersTheElement) {
  PmfElementFactory *factory = pmf_element_factory_find("hdvparse");
  ASSERT_NE(factory, nullptr);
  EXPECT_EQ(pmf_plugin_feature_get_rank(PMF_PLUGIN_FEATURE(factory)), guint(PMF_RANK_NONE));
  EXPECT_STREQ(pmf_element_factory_get_longname(factory), "HDVParser");
  EXPECT_STREQ(pmf_element_factory_get_klass(factory), "Data/Parser");
  EXPECT_STREQ(pmf_element_factory_get_description(factory), "HDV private stream Parser");
  // The factory lookup handed over a reference, which is given back here.
  pmf_object_unref(factory);
}

// Gives each test a new element between test pads, and caps that live as long as the test, for use
// with every push.
class HdvParseTest : public ::testing::Test {
 protected:
  void SetUp() override { caps_ = pmf_caps_from_string("hdv/aux-v"); }
  void TearDown() override { pmf_caps_unref(caps_); }

  PmfFlowReturn push(const Bytes &bytes) { return hdv_.push(bytes.data(), bytes.size(), caps_); }

  // The "hdv-aux" structures posted so far (transfer full).
  std::vector<PmfStructure *> messages() {
    std::vector<PmfStructure *> out;
    // Popping empties the queue, so a second call in the same test returns only what was posted
    // since the first.
    for (PmfMessage *message : hdv_.pop_messages(PMF_MESSAGE_ELEMENT)) {
      EXPECT_EQ(PMF_MESSAGE_SRC(message), PMF_OBJECT(hdv_.element()));
      // The structure belongs to the message, which is released on the next line, so the caller
      // gets a copy and must free it.
      out.push_back(pmf_structure_copy(pmf_message_get_structure(message)));
      pmf_message_unref(message);
    }
    return out;
  }

  pmf::test::CheckedElement hdv_{"hdvparse"};
  PmfCaps *caps_ = nullptr;
};

TEST_F(HdvParseTest, PassesBytesAndPostsTheFieldsOfEachBuffer) {
  // Three pack kinds in one buffer, one of them skipped: their fields must end up together in a
  // single message.
  const Bytes packs =
      concat({etn_pack(), video_frame_pack(90000, false, 0x07, kTtc, kBadDate, kTime),
              dv_multi_pack({camera_pack(16, 4), shutter_pack(340)})});
  ASSERT_EQ(push(packs), PMF_FLOW_OK);
  ASSERT_EQ(hdv_.output().size(), 1u);
  PmfBuffer *out = hdv_.output()[0];
  // Fatal on a mismatch, because the comparison below reads packs.size() bytes from the output.
  ASSERT_EQ(PMF_BUFFER_SIZE(out), packs.size());
  EXPECT_EQ(memcmp(PMF_BUFFER_DATA(out), packs.data(), packs.size()), 0);
  // Downstream sees the parsed kinds of what upstream offers; upstream the bare kinds.
  PmfCaps *downstream = pmf_pad_peer_get_caps(hdv_.sink());
  // The smart pointer owns the string, and the later reset frees it before taking the next one.
  pmf::GCharPtr text(pmf_caps_to_string(downstream));
  EXPECT_STREQ(text.get(), "hdv/aux-v, parsed=(boolean)true; hdv/aux-a, parsed=(boolean)true");
  pmf_caps_unref(downstream);
  PmfCaps *upstream = pmf_pad_peer_get_caps(hdv_.src());
  text.reset(pmf_caps_to_string(upstream));
  EXPECT_STREQ(text.get(), "hdv/aux-v; hdv/aux-a");
  pmf_caps_unref(upstream);

  const std::vector<PmfStructure *> posted = messages();
  ASSERT_EQ(posted.size(), 1u);
  PmfStructure *s = posted[0];
  EXPECT_STREQ(pmf_structure_get_name(s), "hdv-aux");
  guint64 dts = 0;
  EXPECT_TRUE(pmf_structure_get_uint64(s, "DTS", &dts));
  // 90000 ticks of the 90 kHz clock are one second, in nanoseconds.
  EXPECT_EQ(dts, 1000000000u);
  EXPECT_STREQ(pmf_structure_get_string(s, "title-time-code"), "12:45:30.15");
  EXPECT_STREQ(pmf_structure_get_string(s, "time"), "03:04:05");
  // The date of day, month and year 0 is left out; its zone and flag stay.
  EXPECT_FALSE(pmf_structure_has_field(s, "date"));
  // Starts at a value other than the expected 0, so a getter that wrote nothing would not pass.
  // The flag below starts at TRUE for the same reason.
  gint zone = -1;
  EXPECT_TRUE(pmf_structure_get_int(s, "timezone", &zone) && zone == 0);
  gboolean flag = TRUE;
  EXPECT_TRUE(pmf_structure_get_boolean(s, "daylight-saving", &flag) && !flag);
  EXPECT_TRUE(pmf_structure_get_boolean(s, "interlaced", &flag) && flag);
  EXPECT_TRUE(pmf_structure_get_boolean(s, "recording-start-point", &flag) && flag);
  gdouble value = 0;
  EXPECT_TRUE(pmf_structure_get_double(s, "aperture-fnumber", &value));
  // Iris 16 gives 2^(16 / 8) = 4.
  EXPECT_DOUBLE_EQ(value, 4.0);
  EXPECT_TRUE(pmf_structure_get_double(s, "gain", &value));
  // AGC 4 gives 3 * 4 - 3 = 9.
  EXPECT_DOUBLE_EQ(value, 9.0);
  gint num = 0, den = 0;
  EXPECT_TRUE(pmf_structure_get_fraction(s, "shutter-speed", &num, &den));
  EXPECT_EQ(num, 1);
  // The shutter speed 340 gives 34000 / 340 = 100.
  EXPECT_EQ(den, 100);
  for (PmfStructure *structure : posted)
    pmf_structure_free(structure);
}

TEST_F(HdvParseTest, AValidDateIsADate) {
  const guint8 date[4] = {0x09, 0x24, 0x12, 0x09};
  // Flag byte 0x02 announces the date alone, though the pack also carries time code and time
  // bytes.
  ASSERT_EQ(push(video_frame_pack(0, true, 0x02, kTtc, date, kTime)), PMF_FLOW_OK);
  const std::vector<PmfStructure *> posted = messages();
  ASSERT_EQ(posted.size(), 1u);
  GDate *value = NULL;
  ASSERT_TRUE(pmf_structure_get_date(posted[0], "date", &value));
  EXPECT_EQ(g_date_get_day(value), 24);
  EXPECT_EQ(g_date_get_month(value), G_DATE_DECEMBER);
  // The year is kept as the two digits in the pack, with no century added.
  EXPECT_EQ(g_date_get_year(value), 9);
  // The getter gave out a date of its own, to be freed apart from the structure.
  g_date_free(value);
  pmf_structure_free(posted[0]);
}

TEST_F(HdvParseTest, NothingToTellPostsNothing) {
  ASSERT_EQ(push(concat({no_info_pack(), no_info_pack()})), PMF_FLOW_OK);
  EXPECT_TRUE(messages().empty());
  // The buffer goes downstream even when there is no message to post.
  EXPECT_EQ(hdv_.output().size(), 1u);
}

TEST_F(HdvParseTest, ABadPackIsAFlowErrorAfterTheFieldsFound) {
  // The audio pack is complete and comes first, so its fields are posted although the unknown pack
  // 0x55 then fails the push.
  EXPECT_EQ(push(concat({audio_frame_pack(0x80000000), {0x55, 0, 0, 0, 0}})), PMF_FLOW_ERROR);
  const std::vector<PmfStructure *> posted = messages();
  ASSERT_EQ(posted.size(), 1u);
  guint64 pts = 0;
  EXPECT_TRUE(pmf_structure_get_uint64(posted[0], "PTS", &pts));
  EXPECT_EQ(pts, 23860929422222u);
  pmf_structure_free(posted[0]);
  // The helper pads the pack to its stated 16 bytes, so it is the wrong size that fails here, not
  // missing data. The element still takes buffers after the earlier error.
  EXPECT_EQ(push(audio_frame_pack(0, false, 16)), PMF_FLOW_ERROR);
  // Announces 200 bytes and brings one.
  EXPECT_EQ(push({0x48, 200, 0x70}), PMF_FLOW_ERROR);
  // In both buffers the bad pack is the first, so no field was found and nothing may be posted.
  // The earlier message was already popped.
  EXPECT_TRUE(messages().empty());
}

}  // namespace
}  // namespace pmf::hdvparse::test
