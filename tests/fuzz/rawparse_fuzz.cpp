// Fuzz target: the raw parsers "audioparse" and "videoparse" over hostile byte streams. The
// first byte picks the element, the next ones its format and geometry (within what a real
// stream has); the rest goes in in pieces the input chooses, then end of stream. Every frame
// must leave whole, and the parser never crash or hang.
#include "tests/fuzz/fuzz_support.h"

#include "plugins-teskor/pmf/rawparse/pmfaudioparse.h"
#include "plugins-teskor/pmf/rawparse/pmfvideoparse.h"
#include "tests/fuzz/packet_fuzz_harness.h"

namespace {

// Sets the enumeration property |name| of |object| to one of its values, as |input| picks.
void set_enum(GObject *object, const char *name, pmf::fuzz::Input &input) {
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), name);
  auto *klass = static_cast<GEnumClass *>(g_type_class_ref(pspec->value_type));
  g_object_set(object, name, klass->values[input.below(klass->n_values)].value, nullptr);
  g_type_class_unref(klass);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  GObject *element = nullptr;
  if (input.u8() & 1) {
    element = G_OBJECT(g_object_new(PMF_TYPE_VIDEO_PARSE, nullptr));
    set_enum(element, "format", input);
    g_object_set(element, "width", gint(1 + input.below(1024)), "height",
                 gint(1 + input.below(1024)), nullptr);
  } else {
    element = G_OBJECT(g_object_new(PMF_TYPE_AUDIO_PARSE, nullptr));
    set_enum(element, "format", input);
    const gint width = 8 * gint(1 + input.below(4));
    g_object_set(element, "rate", gint(1 + input.below(192000)), "channels",
                 gint(1 + input.below(8)), "width", width, "depth",
                 gint(1 + input.below(guint(width))), "signed", gboolean(input.u8() & 1), nullptr);
    set_enum(element, "endianness", input);
  }
  pmf::fuzz::push_stream(PMF_ELEMENT(element), nullptr, input);
  return 0;
}
