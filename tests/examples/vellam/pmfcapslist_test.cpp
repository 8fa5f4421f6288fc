// The encoding format lists over a registry holding stub muxers and encoders: ranges stripped,
// raw formats left out, lists split, and the codecs the first fitting muxer takes.

#include "examples/vellam/encoding-example/pmfcapslist.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// One stub element type per factory: its details and templates are all the lists read.
struct StubSpec {
  // Goes into the element's details; the encoder stubs differ here as Codec/Encoder/Video and
  // Codec/Encoder/Audio, and the tests expect each to appear only in its own kind of list.
  const char *classification;
  const char *src_caps;
  const char *sink_caps;  // NULL: no sink template
};

// GObject calls this once, when the class is first needed rather than at registration, and hands
// back the StubSpec stored as class_data. The spec must therefore still be alive at that later
// moment.
void stub_class_init(gpointer klass, gpointer data) {
  const auto *spec = static_cast<const StubSpec *>(data);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_set_details_simple(element_class, "Stub", spec->classification, "A stub",
                                       "Plumora developers");
  pmf_element_class_add_pad_template(element_class,
                                     pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                          pmf_caps_from_string(spec->src_caps)));
  // The encoder specs leave this null and get a source template alone. Muxers get a request
  // template, whose %d lets one template stand for several sink pads.
  if (spec->sink_caps)
    pmf_element_class_add_pad_template(
        element_class, pmf_pad_template_new("sink_%d", PMF_PAD_SINK, PMF_PAD_REQUEST,
                                            pmf_caps_from_string(spec->sink_caps)));
}

// Registers a static type under the given name, which must be unused in the process. GObject keeps
// the spec pointer without copying what it points to, so callers pass constants of static storage.
// The stubs add no fields, hence the parent's class and instance sizes.
GType stub_type(const char *name, const StubSpec *spec) {
  GTypeInfo info = {};
  info.class_size = sizeof(PmfElementClass);
  info.class_init = stub_class_init;
  info.class_data = spec;
  info.instance_size = sizeof(PmfElement);
  return g_type_register_static(PMF_TYPE_ELEMENT, name, &info, GTypeFlags(0));
}

// Two structures go in and two different ones are expected out: width, height and framerate are
// ranges and vanish, the profile list splits into main and high, and the raw structure is dropped.
const StubSpec kVideoEncoder = {
    "Codec/Encoder/Video",
    "video/x-stubvideo, width=(int)[16,4096], height=(int)[16,4096], "
    "framerate=(fraction)[0/1,100/1], profile=(string){main,high}; video/x-raw-yuv",
    nullptr};
const StubSpec kAudioEncoder = {
    "Codec/Encoder/Audio", "audio/x-stubaudio, rate=(int)[8000,48000], channels=(int)2", nullptr};
const StubSpec kNarrowMuxer = {"Codec/Muxer", "video/x-stubcontainer, variant=(int)1",
                               "video/x-stubvideo"};
// Overlaps the narrow muxer on variant 1 and alone offers variant 2, so a test can tell which
// muxer was chosen by whether audio is accepted.
const StubSpec kWideMuxer = {"Codec/Muxer", "video/x-stubcontainer, variant=(int){1,2}",
                             "video/x-stubvideo; audio/x-stubaudio"};

class CapsList : public ::testing::Test {
 protected:
  // Runs once for the whole suite, since the static type names cannot be registered a second time
  // for each test.
  static void SetUpTestSuite() {
    ASSERT_TRUE(pmf_element_register(nullptr, "stubvideoenc", PMF_RANK_PRIMARY,
                                     stub_type("StubVideoEnc", &kVideoEncoder)));
    // The lower rank is deliberate: the audio list is requested once with no minimum and once from
    // PMF_RANK_SECONDARY, which must leave this encoder out.
    ASSERT_TRUE(pmf_element_register(nullptr, "stubaudioenc", PMF_RANK_MARGINAL,
                                     stub_type("StubAudioEnc", &kAudioEncoder)));
    // Registered first, so it comes first in the registry.
    ASSERT_TRUE(pmf_element_register(nullptr, "stubnarrowmux", PMF_RANK_PRIMARY,
                                     stub_type("StubNarrowMux", &kNarrowMuxer)));
    ASSERT_TRUE(pmf_element_register(nullptr, "stubwidemux", PMF_RANK_PRIMARY,
                                     stub_type("StubWideMux", &kWideMuxer)));
  }
};

// The structures of |caps| as text, and whether any is a raw format.
std::multiset<std::string> structures(const PmfCaps *caps) {
  // A multiset ignores order but keeps duplicates, so a format listed twice differs from one
  // listed once.
  std::multiset<std::string> out;
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    gchar *text = pmf_structure_to_string(pmf_caps_get_structure(caps, i));
    out.insert(text);
    g_free(text);
  }
  return out;
}

// Keeping only structures that begin with the prefix lets a test check the stubs' formats whatever
// other elements in the registry add to the list.
std::multiset<std::string> structures_named(const PmfCaps *caps, const char *prefix) {
  std::multiset<std::string> out;
  for (const std::string &s : structures(caps)) {
    if (s.rfind(prefix, 0) == 0)
      out.insert(s);
  }
  return out;
}

TEST_F(CapsList, EncoderFormatsLoseRangesAndRawFormatsAndSplitLists) {
  PmfCaps *video = pmf_caps_list_video_encoding_formats(PMF_RANK_NONE);
  EXPECT_EQ(structures_named(video, "video/x-stubvideo"),
            (std::multiset<std::string>{"video/x-stubvideo, profile=(string)main",
                                        "video/x-stubvideo, profile=(string)high"}));
  EXPECT_TRUE(structures_named(video, "video/x-raw").empty());
  EXPECT_TRUE(structures_named(video, "audio/x-stubaudio").empty()) << "audio is not video";
  pmf_caps_unref(video);

  PmfCaps *audio = pmf_caps_list_audio_encoding_formats(PMF_RANK_NONE);
  EXPECT_EQ(structures_named(audio, "audio/x-stubaudio"),
            (std::multiset<std::string>{"audio/x-stubaudio, channels=(int)2"}));
  pmf_caps_unref(audio);
  audio = pmf_caps_list_audio_encoding_formats(PMF_RANK_SECONDARY);
  EXPECT_TRUE(structures_named(audio, "audio/x-stubaudio").empty()) << "below the rank asked";
  pmf_caps_unref(audio);
}

TEST_F(CapsList, ContainerFormatsOfTheMuxers) {
  PmfCaps *containers = pmf_caps_list_container_formats(PMF_RANK_NONE);
  // Variant 1 is expected twice, once from the narrow muxer and once from splitting the wide
  // muxer's {1,2}; equal formats from different muxers are not merged.
  EXPECT_EQ(structures_named(containers, "video/x-stubcontainer"),
            (std::multiset<std::string>{"video/x-stubcontainer, variant=(int)1",
                                        "video/x-stubcontainer, variant=(int)1",
                                        "video/x-stubcontainer, variant=(int)2"}));
  pmf_caps_unref(containers);
}

TEST_F(CapsList, CompatibleCodecsComeFromTheFirstMuxerThatWritesTheContainer) {
  PmfCaps *codecs = pmf_caps_from_string(
      "video/x-stubvideo, profile=(string)main; "
      "audio/x-stubaudio, channels=(int)2");
  // Variant 1: the narrow muxer comes first and takes video only, though the wide one would
  // take audio too.
  PmfCaps *variant1 = pmf_caps_from_string("video/x-stubcontainer, variant=(int)1");
  PmfCaps *held = pmf_caps_list_compatible_codecs(variant1, codecs, nullptr);
  // Stops here on null, because the next check reads the caps' structures.
  ASSERT_NE(held, nullptr);
  // The whole result can be compared, without a prefix filter, because the codecs passed in limit
  // what may come back.
  EXPECT_EQ(structures(held),
            (std::multiset<std::string>{"video/x-stubvideo, profile=(string)main"}));
  pmf_caps_unref(held);

  // Variant 2: only the wide muxer writes it.
  PmfCaps *variant2 = pmf_caps_from_string("video/x-stubcontainer, variant=(int)2");
  held = pmf_caps_list_compatible_codecs(variant2, codecs, nullptr);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(structures(held), (std::multiset<std::string>{"video/x-stubvideo, profile=(string)main",
                                                          "audio/x-stubaudio, channels=(int)2"}));
  pmf_caps_unref(held);

  // Without codec formats, what the encoders produce.
  held = pmf_caps_list_compatible_codecs(variant2, nullptr, nullptr);
  ASSERT_NE(held, nullptr);
  // With null codecs the candidates come from every registered encoder, so only the stub's audio
  // format is compared.
  EXPECT_EQ(structures_named(held, "audio/x-stubaudio"),
            (std::multiset<std::string>{"audio/x-stubaudio, channels=(int)2"}));
  pmf_caps_unref(held);

  PmfCaps *unwritable = pmf_caps_from_string("video/x-stubcontainer, variant=(int)3");
  // No muxer stub writes variant 3, and the answer is then null rather than empty caps, leaving
  // nothing to unref.
  EXPECT_EQ(pmf_caps_list_compatible_codecs(unwritable, codecs, nullptr), nullptr);

  // The container and codec caps remain the test's own after the calls; codecs in particular is
  // reused by several of them and released only here.
  pmf_caps_unref(unwritable);
  pmf_caps_unref(variant2);
  pmf_caps_unref(variant1);
  pmf_caps_unref(codecs);
}

}  // namespace
