// Missing-plug-in messages and the descriptions they carry.

#include "tests/support/pmf_test_pads.h"

#include <pmf/pbutils/pbutils.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using MessageRef = pmf::MiniObjectRef<PmfMessage>;

class MissingPlugins : public testing::Test {
 protected:
  // The program name is the third part of the installer detail, so it is fixed here to make the
  // expected strings predictable.
  static void SetUpTestSuite() { g_set_prgname("missing-plugins-test"); }

  // Takes over the message it is given, so the tests can pass a newly made one straight in.
  void expect_message(PmfMessage *message, const char *type, const char *description,
                      const char *installer_detail) {
    ASSERT_NE(message, nullptr);
    // Adopted only after the null check. From here the message is released however the function
    // ends.
    MessageRef held(pmf::kAdopt, message);
    EXPECT_EQ(PMF_MESSAGE_TYPE(message), PMF_MESSAGE_ELEMENT);
    EXPECT_EQ(PMF_MESSAGE_SRC(message), PMF_OBJECT(element_.get()));
    EXPECT_TRUE(pmf_is_missing_plugin_message(message));
    const PmfStructure *s = pmf_message_get_structure(message);
    EXPECT_TRUE(pmf_structure_has_name(s, "missing-plugin"));
    EXPECT_STREQ(pmf_structure_get_string(s, "type"), type);
    // The description and the installer detail are new strings owned by the caller, so both are
    // held in pointers that free them.
    pmf::GCharPtr text(pmf_missing_plugin_message_get_description(message));
    EXPECT_STREQ(text.get(), description);
    pmf::GCharPtr detail(pmf_missing_plugin_message_get_installer_detail(message));
    EXPECT_STREQ(detail.get(), installer_detail);
  }

  // A plain bin serves as the source of the messages. Its name does not appear in any of the
  // expected texts.
  pmf::ObjectRef<PmfElement> element_{
      pmf::kAdopt,
      PMF_ELEMENT(pmf_object_ref_sink(g_object_new(PMF_TYPE_BIN, "name", "dec", nullptr)))};
};

TEST_F(MissingPlugins, ElementsAndProtocolsAreNamedAsGiven) {
  // The detail has five parts joined by bars. The fourth repeats the description, and the last
  // joins the type and the name, so "element" and "queue2" give "element-queue2".
  expect_message(pmf_missing_element_message_new(element_.get(), "queue2"), "element",
                 "Plumora element queue2",
                 "pmf.plumora|0.10|missing-plugins-test|Plumora element queue2|element-queue2");
  // "dvd" has a description of its own, without the word "protocol". The other two are upper-cased
  // and worded in general terms, so "mms" becomes "MMS protocol source".
  expect_message(pmf_missing_uri_source_message_new(element_.get(), "dvd"), "urisource",
                 "DVD source", "pmf.plumora|0.10|missing-plugins-test|DVD source|urisource-dvd");
  expect_message(pmf_missing_uri_source_message_new(element_.get(), "mms"), "urisource",
                 "MMS protocol source",
                 "pmf.plumora|0.10|missing-plugins-test|MMS protocol source|urisource-mms");
  expect_message(pmf_missing_uri_sink_message_new(element_.get(), "ftp"), "urisink",
                 "FTP protocol sink",
                 "pmf.plumora|0.10|missing-plugins-test|FTP protocol sink|urisink-ftp");
}

TEST_F(MissingPlugins, FormatsAreNamedByTheirFixedFields) {
  // The rate is a range and not one fixed value, so it is left out of the detail, while
  // mpegversion and layer are kept.
  pmf::CapsRef mp3 =
      pmf::test::caps("audio/mpeg, mpegversion=(int)1, layer=(int)3, rate=(int)[ 8000, 48000 ]");
  expect_message(pmf_missing_decoder_message_new(element_.get(), mp3.get()), "decoder",
                 "MPEG-1 Layer 3 (MP3) decoder",
                 "pmf.plumora|0.10|missing-plugins-test|MPEG-1 Layer 3 (MP3) decoder|"
                 "decoder-audio/mpeg, mpegversion=(int)1, layer=(int)3");

  // Only the first of the two formats is used. It has no known description, so its media type
  // serves as the name.
  pmf::CapsRef unknown = pmf::test::caps("video/x-unheard-of; video/x-h264");
  expect_message(pmf_missing_encoder_message_new(element_.get(), unknown.get()), "encoder",
                 "video/x-unheard-of encoder",
                 "pmf.plumora|0.10|missing-plugins-test|video/x-unheard-of encoder|"
                 "encoder-video/x-unheard-of");
}

TEST_F(MissingPlugins, OtherMessagesAreNotMissingPluginMessages) {
  // One message is of another type, and the other is an element message with a different structure
  // name. Each must be turned down.
  MessageRef eos(pmf::kAdopt, pmf_message_new_eos(PMF_OBJECT(element_.get())));
  MessageRef other(pmf::kAdopt,
                   pmf_message_new_element(PMF_OBJECT(element_.get()),
                                           pmf_structure_new_empty("missing-something")));
  for (PmfMessage *message : {eos.get(), other.get()}) {
    EXPECT_FALSE(pmf_is_missing_plugin_message(message));
    // Both getters answer null for a foreign message, so there is nothing to free here.
    EXPECT_EQ(pmf_missing_plugin_message_get_description(message), nullptr);
    EXPECT_EQ(pmf_missing_plugin_message_get_installer_detail(message), nullptr);
  }
}

TEST(CodecDescriptions, NarrowRowsWinOverTheMediaType) {
  struct Case {
    const char *caps;
    const char *description;
  };
  // The fields decide how narrow the name gets: "audio/mpeg" alone is "MPEG audio", and
  // mpegversion 4 makes it "MPEG-4 AAC". A field that no name depends on, such as stream-format
  // for H.264, does not prevent a match.
  const Case cases[] = {
      {"audio/mpeg, mpegversion=(int)4", "MPEG-4 AAC"},
      {"audio/mpeg, mpegversion=(int)1, layer=(int)2", "MPEG-1 Layer 2 (MP2)"},
      {"audio/mpeg", "MPEG audio"},
      {"video/mpeg, systemstream=(boolean)true", "MPEG system stream"},
      {"video/mpeg, systemstream=(boolean)false, mpegversion=(int)2", "MPEG-2 Video"},
      {"video/x-h264, stream-format=(string)byte-stream", "H.264"},
      {"video/x-dvd-subpicture", "DVD subpicture"},
      {"EMPTY", "unknown format"},
  };
  for (const Case &c : cases) {
    pmf::CapsRef caps = pmf::test::caps(c.caps);
    // Returns a new string even for empty caps, so each result is freed by its holder.
    pmf::GCharPtr text(pmf_pb_utils_get_codec_description(caps.get()));
    EXPECT_STREQ(text.get(), c.description) << c.caps;
  }
}

}  // namespace
