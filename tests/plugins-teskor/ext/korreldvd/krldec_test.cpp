// The DVD decoder bins: the decoder list (classification, rank 64 or more, caps, order), data
// through the "autoconvert" child and the chosen decoder, and DVD events around a decoder
// that drops custom events.
#include "plugins-teskor/ext/korreldvd/krldec.h"
#include "tests/support/pmf_test_factories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins-teskor/ext/korreldvd/korreldvd-events.h"
#include "tests/support/pmf_test_pads.h"

namespace pmf::korreldvd::test {
namespace {

using pmf::test::PadRef;

// A decoder for the tests: one source and one sink template, each input buffer out as one
// buffer of its caps' first output structure; custom events are dropped.
struct DecoderSpec {
  const char *type_name;
  const char *factory;
  // The list keeps 64 and up: ac3testdec sits on that limit and lowdec, at 63, just below it.
  guint rank;
  const char *klass;
  const char *sink_caps;
  // Serves twice: as the source template and, parsed again for each buffer, as the output caps.
  // The differing frame sizes show which video decoder ran.
  const char *src_caps;
};

// zzzdec and aaadec tie at rank 256, and notadec has a sufficient rank but a parser class. Of the
// decoders that qualify, MPEG-2 fits zzzdec and aaadec but not topdec, while MPEG-1 fits topdec
// and aaadec but not zzzdec, so going from one input to the other can force a change of decoder.
const DecoderSpec kDecoders[] = {
    {"KrlTestZzzDec", "zzzdec", 256, "Codec/Decoder/Video", "video/mpeg, mpegversion=(int)2",
     "video/x-raw-yuv, width=(int)16, height=(int)16"},
    {"KrlTestAaaDec", "aaadec", 256, "Codec/Decoder/Video", "video/mpeg, mpegversion=(int)[1,2]",
     "video/x-raw-yuv, width=(int)8, height=(int)8"},
    {"KrlTestTopDec", "topdec", 300, "Codec/Decoder/Video", "video/mpeg, mpegversion=(int)1",
     "video/x-raw-yuv, width=(int)4, height=(int)4"},
    {"KrlTestLowDec", "lowdec", 63, "Codec/Decoder/Video", "video/mpeg", "video/x-raw-yuv"},
    {"KrlTestParser", "notadec", 256, "Codec/Parser/Video", "video/mpeg", "video/mpeg"},
    {"KrlTestAc3Dec", "ac3testdec", 64, "Codec/Decoder/Audio", "audio/x-private1-ac3",
     "audio/x-raw-int, width=(int)16, depth=(int)16, rate=(int)48000, channels=(int)2, "
     "endianness=(int)1234, signed=(boolean)true"},
};

// The parent instance has to come first, so that one pointer serves as both TestDecoder and
// PmfElement. srcpad is borrowed: the element owns the pad once it is added.
struct TestDecoder {
  PmfElement element;
  PmfPad *srcpad;
};

// The table's types share the same functions, so an instance finds its row by its type name; a
// type outside the table gives null.
const DecoderSpec *spec_of(gpointer instance) {
  const char *name = G_OBJECT_TYPE_NAME(instance);
  for (const DecoderSpec &s : kDecoders)
    if (strcmp(s.type_name, name) == 0)
      return &s;
  return nullptr;
}

void decoder_class_init(gpointer klass, gpointer data) {
  auto *spec = static_cast<const DecoderSpec *>(data);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  // decoder_init looks these templates up by the names "sink" and "src", so they have to be added
  // here, before the first instance exists.
  pmf_element_class_add_pad_template(element_class,
                                     pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                          pmf_caps_from_string(spec->sink_caps)));
  pmf_element_class_add_pad_template(element_class,
                                     pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                          pmf_caps_from_string(spec->src_caps)));
  pmf_element_class_set_details_simple(element_class, spec->factory, spec->klass, "test", "tests");
}

void decoder_init(GTypeInstance *instance, gpointer klass) {
  auto *dec = reinterpret_cast<TestDecoder *>(instance);
  // The klass argument belongs to the concrete type being created, so this shared init gets the
  // templates of that type's row.
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  PmfPad *sink =
      pmf_pad_new_from_template(pmf_element_class_get_pad_template(element_class, "sink"), "sink");
  dec->srcpad =
      pmf_pad_new_from_template(pmf_element_class_get_pad_template(element_class, "src"), "src");
  pmf_pad_set_chain_function(sink, [](PmfPad *pad, PmfBuffer *in) -> PmfFlowReturn {
    auto *self = reinterpret_cast<TestDecoder *>(PMF_PAD_PARENT(pad));
    PmfBuffer *out = pmf_buffer_new_and_alloc(4);
    PMF_BUFFER_TIMESTAMP(out) = PMF_BUFFER_TIMESTAMP(in);
    PmfCaps *caps = pmf_caps_from_string(spec_of(self)->src_caps);
    pmf_buffer_set_caps(out, caps);
    pmf_caps_unref(caps);
    // The chain function owns the incoming buffer and has to release it; the push below gives away
    // out in turn.
    pmf_buffer_unref(in);
    return pmf_pad_push(self->srcpad, out);
  });
  pmf_pad_set_event_function(sink, [](PmfPad *pad, PmfEvent *event) -> gboolean {
    auto *self = reinterpret_cast<TestDecoder *>(PMF_PAD_PARENT(pad));
    // Swallowing the event yet returning TRUE imitates a decoder that loses DVD events without an
    // error. An event sent through the decoder would thus be missing from the test's record.
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_CUSTOM_DOWNSTREAM) {
      pmf_event_unref(event);
      return TRUE;
    }
    return pmf_pad_push_event(self->srcpad, event);
  });
  pmf_element_add_pad(PMF_ELEMENT(instance), sink);
  pmf_element_add_pad(PMF_ELEMENT(instance), dec->srcpad);
}

void register_decoders() {
  // A GType name can be registered only once per process, so a repeated suite setup has to return
  // early.
  static bool done = false;
  if (done)
    return;
  done = true;
  for (const DecoderSpec &s : kDecoders) {
    GTypeInfo info{};
    info.class_size = sizeof(PmfElementClass);
    info.class_init = decoder_class_init;
    // GType keeps this pointer for class_init, so the row must outlive the call. kDecoders is
    // static; info itself is copied and may be a local.
    info.class_data = &s;
    info.instance_size = sizeof(TestDecoder);
    info.instance_init = decoder_init;
    const GType type = g_type_register_static(PMF_TYPE_ELEMENT, s.type_name, &info, GTypeFlags(0));
    ASSERT_TRUE(pmf_element_register(nullptr, s.factory, s.rank, type));
  }
}

std::vector<std::string> factory_names(GType type) {
  // Taking a class reference runs the class initialisation without creating an instance.
  auto *klass = static_cast<KrlDecClass *>(g_type_class_ref(type));
  std::vector<std::string> names;
  // The list is read but not freed here, and the names are copied into strings before the class
  // reference is dropped.
  for (GList *l = klass->get_decoder_factories(klass); l; l = l->next)
    names.emplace_back(pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(l->data)));
  g_type_class_unref(klass);
  return names;
}

class DecTest : public ::testing::Test {
 public:
  // The tests compare complete lists, so a decoder installed on the machine would break them if it
  // stayed visible.
  static void SetUpTestSuite() {
    pmf::test::hide_registry_decoders();
    register_decoders();
  }
};

TEST_F(DecTest, DecoderListKeepsRankedDecodersBestFirst) {
  // topdec leads with rank 300; the tie at 256 comes out as zzzdec before aaadec, which is not
  // alphabetical. lowdec and notadec are left out.
  EXPECT_EQ(factory_names(KRL_TYPE_VIDEO_DEC),
            (std::vector<std::string>{"topdec", "zzzdec", "aaadec"}));
  EXPECT_EQ(factory_names(KRL_TYPE_AUDIO_DEC), std::vector<std::string>{"ac3testdec"});
}

TEST_F(DecTest, DataGoesThroughThePickedDecoderAndDvdEventsGoAroundIt) {
  PmfElement *dec = PMF_ELEMENT(pmf_object_ref_sink(g_object_new(KRL_TYPE_VIDEO_DEC, nullptr)));
  PadRef in = pmf::test::make_pad_from_template("in", PMF_PAD_SRC, "ANY");
  PadRef out = pmf::test::make_pad_from_template("out", PMF_PAD_SINK, "ANY");
  std::vector<std::string> got;
  pmf_pad_set_element_private(out.get(), &got);
  pmf_pad_set_chain_function(out.get(), [](PmfPad *p, PmfBuffer *b) -> PmfFlowReturn {
    auto *out_got = static_cast<std::vector<std::string> *>(pmf_pad_get_element_private(p));
    gchar *caps = pmf_caps_to_string(PMF_BUFFER_CAPS(b));
    out_got->push_back(caps);
    g_free(caps);
    pmf_buffer_unref(b);
    return PMF_FLOW_OK;
  });
  pmf_pad_set_event_function(out.get(), [](PmfPad *p, PmfEvent *e) -> gboolean {
    auto *out_got = static_cast<std::vector<std::string> *>(pmf_pad_get_element_private(p));
    const gchar *command = dvd_event_command(e);
    out_got->push_back(command ? command : PMF_EVENT_TYPE_NAME(e));
    pmf_event_unref(e);
    return TRUE;
  });
  pmf_pad_set_active(in.get(), TRUE);
  pmf_pad_set_active(out.get(), TRUE);
  PmfPad *sink = pmf_element_get_static_pad(dec, "sink");
  PmfPad *src = pmf_element_get_static_pad(dec, "src");
  ASSERT_EQ(pmf_element_set_state(dec, PMF_STATE_PLAYING), PMF_STATE_CHANGE_SUCCESS);
  ASSERT_EQ(pmf_pad_link(in.get(), sink), PMF_PAD_LINK_OK);
  ASSERT_EQ(pmf_pad_link(src, out.get()), PMF_PAD_LINK_OK);

  // The sink pad offers what some decoder takes.
  PmfCaps *offered = pmf_pad_get_caps(sink);
  // The templates do not mention systemstream, and a field missing on one side does not stop caps
  // from intersecting.
  PmfCaps *mpeg2 =
      pmf_caps_from_string("video/mpeg, mpegversion=(int)2, systemstream=(boolean)false");
  EXPECT_TRUE(pmf_caps_can_intersect(offered, mpeg2));
  pmf_caps_unref(offered);

  PmfBuffer *buffer = pmf_buffer_new_and_alloc(8);
  pmf_buffer_set_caps(buffer, mpeg2);
  EXPECT_EQ(pmf_pad_push(in.get(), buffer), PMF_FLOW_OK);
  // zzzdec is in use now and drops custom events, so this one arrives only if it is led around the
  // decoder.
  EXPECT_TRUE(pmf_pad_push_event(in.get(), dvd_event_new("dvd-video-format")));
  // MPEG-1 needs another decoder: the child swaps it in.
  PmfCaps *mpeg1 =
      pmf_caps_from_string("video/mpeg, mpegversion=(int)1, systemstream=(boolean)false");
  buffer = pmf_buffer_new_and_alloc(8);
  pmf_buffer_set_caps(buffer, mpeg1);
  EXPECT_EQ(pmf_pad_push(in.get(), buffer), PMF_FLOW_OK);
  // 16x16 identifies zzzdec and 4x4 topdec; aaadec takes both inputs but comes after them in the
  // list.
  EXPECT_EQ(got, (std::vector<std::string>{"video/x-raw-yuv, width=(int)16, height=(int)16",
                                           "dvd-video-format",
                                           "video/x-raw-yuv, width=(int)4, height=(int)4"}));
  pmf_caps_unref(mpeg1);
  pmf_caps_unref(mpeg2);
  pmf_pad_unlink(in.get(), sink);
  pmf_pad_unlink(src, out.get());
  pmf_object_unref(sink);
  pmf_object_unref(src);
  EXPECT_EQ(pmf_element_set_state(dec, PMF_STATE_NULL), PMF_STATE_CHANGE_SUCCESS);
  // Going to NULL has to remove the child, which is looked up by its name.
  EXPECT_EQ(pmf_bin_get_by_name(PMF_BIN(dec), "autoconvert0"), nullptr);
  pmf_object_unref(dec);
}

}  // namespace
}  // namespace pmf::korreldvd::test
