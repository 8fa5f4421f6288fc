// The RTP payload table: look-ups by payload type and by media and encoding name.

#include <pmf/rtp/pmfrtppayloads.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Checks look-ups in the RTP payload table, by number in a parameterised test and by media and
// encoding name in two plain ones. Each ByType row holds a payload type and the table row expected
// for it, and a row without media expects the look-up to find nothing. The returned pointers are
// read and compared but not freed.
struct ByType {
  int payload_type;
  const char *media;  // nullptr: no row
  const char *encoding_name;
  guint32 clock_rate;
  const char *parameters;
  guint32 bitrate;
};

// GoogleTest finds this overload through the namespace of ByType and uses it in failure messages
// in place of a dump of the raw bytes.
void PrintTo(const ByType &row, std::ostream *os) {
  *os << "payload type " << row.payload_type;
}

class PayloadByType : public testing::TestWithParam<ByType> {};

TEST_P(PayloadByType, FindsTheFirstRowOfTheType) {
  const ByType &want = GetParam();
  const PmfRTPPayloadInfo *info = pmf_rtp_payload_info_for_pt(guint8(want.payload_type));
  // ByType{1} leaves media at nullptr, so type 1 expects no result, and returning here skips the
  // checks that read through info.
  if (!want.media) {
    EXPECT_EQ(info, nullptr);
    return;
  }
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->payload_type, want.payload_type);
  EXPECT_STREQ(info->media, want.media);
  EXPECT_STREQ(info->encoding_name, want.encoding_name);
  EXPECT_EQ(info->clock_rate, want.clock_rate);
  // EXPECT_STREQ takes two null pointers as equal and null as different from an empty string, so
  // type 14 must have no parameters at all.
  EXPECT_STREQ(info->encoding_parameters, want.parameters);
  EXPECT_EQ(info->bitrate, want.bitrate);
}

INSTANTIATE_TEST_SUITE_P(Table, PayloadByType,
                         testing::Values(ByType{0, "audio", "PCMU", 8000, "1", 64000},
                                         ByType{10, "audio", "L16", 44100, "2", 1411200},
                                         ByType{14, "audio", "MPA", 90000, nullptr, 0},
                                         ByType{17, "audio", "DVI4", 22050, "1", 88200},
                                         ByType{34, "video", "H263", 90000, nullptr, 0},
                                         ByType{255, "application", "parityfec", 0, nullptr, 0},
                                         ByType{1}, ByType{2}, ByType{19}, ByType{20}, ByType{21},
                                         ByType{22}, ByType{23}, ByType{24}, ByType{27}, ByType{29},
                                         ByType{30}, ByType{35}, ByType{96}, ByType{254}),
                         [](const testing::TestParamInfo<ByType> &param) {
                           // Suffixes must be unique and made of letters, digits or underscores;
                           // type 14 becomes pt14.
                           return "pt" + std::to_string(param.param.payload_type);
                         });

TEST(PayloadByName, TheStaticRowComesBeforeTheDynamicOne) {
  const PmfRTPPayloadInfo *pcmu = pmf_rtp_payload_info_for_name("audio", "pcmu");
  ASSERT_NE(pcmu, nullptr);
  EXPECT_EQ(pcmu->payload_type, 0);
  EXPECT_STREQ(pcmu->encoding_name, "PCMU");
}

TEST(PayloadByName, MediaIsComparedExactlyAndNamesWithoutCase) {
  EXPECT_EQ(pmf_rtp_payload_info_for_name("Audio", "PCMU"), nullptr);
  EXPECT_EQ(pmf_rtp_payload_info_for_name("video", "PCMU"), nullptr);
  EXPECT_EQ(pmf_rtp_payload_info_for_name("audio", "no-such-codec"), nullptr);

  const PmfRTPPayloadInfo *h264 = pmf_rtp_payload_info_for_name("video", "h264");
  ASSERT_NE(h264, nullptr);
  // Number 255 is shared by several rows: the look-up by type expects application/parityfec for
  // it, so H264 has to be found by name.
  EXPECT_EQ(h264->payload_type, 255);
  EXPECT_EQ(h264->clock_rate, 90000u);
  EXPECT_STREQ(h264->encoding_name, "H264");

  const PmfRTPPayloadInfo *evrc = pmf_rtp_payload_info_for_name("audio", "EVRC");
  ASSERT_NE(evrc, nullptr);
  EXPECT_EQ(evrc->clock_rate, 8000u);
  EXPECT_STREQ(evrc->encoding_parameters, "1");

  const PmfRTPPayloadInfo *realmedia =
      pmf_rtp_payload_info_for_name("application", "X-PN-REALMEDIA");
  ASSERT_NE(realmedia, nullptr);
  EXPECT_EQ(realmedia->clock_rate, 1000u);
  // The same name under two media gives each its own row.
  EXPECT_NE(pmf_rtp_payload_info_for_name("text", "parityfec"),
            pmf_rtp_payload_info_for_name("video", "parityfec"));
}

}  // namespace
