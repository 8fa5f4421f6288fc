// KrlDec, KrlVideoDec and KrlAudioDec: decoder bins around an "autoconvert".
#include "plugins-teskor/ext/korreldvd/krldec.h"

#include <cstring>

#include "plugins-teskor/ext/korreldvd/korreldvd-events.h"

// Created in class set-up.
PMF_DEBUG_CATEGORY(krl_dec_debug);
// Wraps an "autoconvert" child in a bin with two ghost pads and gives it a ranked list of decoder
// factories that fit the bin's sink caps. The abstract base KrlDec holds the child handling and
// state changes; the concrete types made by KRL_DEFINE_DEC supply pad templates and the factory
// list. Going from NULL to READY, change_state() creates the child and set_child() points the
// ghost pads at it; going back to NULL, or in dispose(), the child is removed again. Data runs
// through the ghost pads into the child, while sink_event() sends DVD events straight to the
// source pad.
#define PMF_CAT_DEFAULT krl_dec_debug

namespace {

// Does double duty: it is the pad's template and also the wanted caps against which
// find_decoder_factories() matches decoders. Widening it lets more decoders into the list. The
// same holds for the audio sink template.
PmfStaticPadTemplate video_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/mpeg, mpegversion = (int) [ 1, 2 ], systemstream = (bool) FALSE"));
PmfStaticPadTemplate video_src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-raw-yuv"));
PmfStaticPadTemplate audio_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/mpeg,mpegversion=(int)1;audio/x-private1-lpcm;audio/x-private1-ac3;"
                    "audio/ac3;audio/x-ac3;audio/x-private1-dts;"));
PmfStaticPadTemplate audio_src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-float, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "
                    "endianness = (int) BYTE_ORDER, width = (int) { 32, 64 }; "
                    "audio/x-raw-int, rate = (int) [ 1, MAX ], channels = (int) [ 1, MAX ], "
                    "endianness = (int) { 1234, 4321 },width = (int) [ 1, 32 ], "
                    "depth = (int) [ 1, 32 ], signed = (boolean) { false, true }"));

// Set in the base class's set-up and used by change_state() and dispose() to chain up past KrlDec,
// for both concrete types.
PmfBinClass *parent_class = nullptr;

}  // namespace

G_DEFINE_ABSTRACT_TYPE(KrlDec, krl_dec, PMF_TYPE_BIN)

namespace {

// The collected sink caps and the wanted ones, for the registry filter.
struct FilterData {
  // Both caps belong to find_decoder_factories(), which releases them after the registry walk. The
  // collected caps serve only its debug message.
  PmfCaps *desired;
  PmfCaps *collected;
};

gboolean decoder_filter(PmfPluginFeature *feature, gpointer user_data) noexcept {
  auto *data = static_cast<FilterData *>(user_data);
  if (!PMF_IS_ELEMENT_FACTORY(feature))
    return FALSE;
  PmfElementFactory *factory = PMF_ELEMENT_FACTORY(feature);
  const gchar *klass = pmf_element_factory_get_klass(factory);
  // A substring match, so "Codec/Decoder/Video" passes as well as "Video/Decoder". It does not
  // tell audio from video; the caps comparison below does that.
  if (klass == nullptr || strstr(klass, "Decoder") == nullptr)
    return FALSE;
  if (pmf_plugin_feature_get_rank(feature) < PMF_RANK_MARGINAL)
    return FALSE;
  // The first sink template that shares caps with the wanted ones settles it. For example, a
  // decoder taking only mpegversion 2 matches the video range [ 1, 2 ], and the common part is
  // added to the collected caps. A factory with no such template is left out.
  for (const GList *l = pmf_element_factory_get_static_pad_templates(factory); l; l = l->next) {
    auto *templ = static_cast<PmfStaticPadTemplate *>(l->data);
    if (templ->direction != PMF_PAD_SINK)
      continue;
    PmfCaps *caps = pmf_static_pad_template_get_caps(templ);
    PmfCaps *both = pmf_caps_intersect(caps, data->desired);
    pmf_caps_unref(caps);
    if (!pmf_caps_is_empty(both)) {
      PMF_DEBUG("Found decoder element %s (%s)", pmf_plugin_feature_get_name(feature),
                pmf_element_factory_get_longname(factory));
      // The merge takes over the intersection, which is why only the path without a match unrefs
      // it.
      pmf_caps_merge(data->collected, both);
      return TRUE;
    }
    pmf_caps_unref(both);
  }
  return FALSE;
}

// Higher rank first; equal ranks by name, the greater first.
gint compare_factories(gconstpointer a, gconstpointer b) noexcept {
  auto *fa = PMF_PLUGIN_FEATURE(const_cast<gpointer>(a));
  auto *fb = PMF_PLUGIN_FEATURE(const_cast<gpointer>(b));
  const guint ra = pmf_plugin_feature_get_rank(fa);
  const guint rb = pmf_plugin_feature_get_rank(fb);
  // Compared rather than subtracted, because ranks are unsigned: 64 - 256 would wrap to a huge
  // value instead of going negative.
  if (ra != rb)
    return ra > rb ? -1 : 1;
  return -strcmp(pmf_plugin_feature_get_name(fa), pmf_plugin_feature_get_name(fb));
}

// Needs a class whose "sink" template is already installed, so it must be a concrete decoder
// class, not KrlDec. The returned list is sorted best first and is the caller's to keep.
GList *find_decoder_factories(PmfElementClass *klass) {
  PmfPadTemplate *templ = pmf_element_class_get_pad_template(klass, "sink");
  FilterData data{pmf_caps_copy(pmf_pad_template_get_caps(templ)), pmf_caps_new_empty()};
  GList *list =
      pmf_registry_feature_filter(pmf_registry_get_default(), decoder_filter, FALSE, &data);
  list = g_list_sort(list, compare_factories);
  PMF_DEBUG("Available decoder caps %" PMF_PTR_FORMAT, data.collected);
  pmf_caps_unref(data.collected);
  pmf_caps_unref(data.desired);
  return list;
}

// Streaming thread: the DVD events go around the decoder.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  KrlDec *dec = KRL_DEC(PMF_PAD_PARENT(pad));
  if (pmf::korreldvd::is_dvd_event(event))
    return pmf_pad_push_event(dec->srcpad, event);
  // The ghost pad's own handler, saved by add_ghost_pads(), takes the remaining events to the
  // child.
  return dec->sink_event_func(pad, event);
}

// Replaces the child with |element| (transfer none, may be NULL).
bool set_child(KrlDec *dec, PmfElement *element) {
  // The ghost pads let go of the child's pads first, then the child is brought to NULL while the
  // bin still holds it, and only then removed. Without a child this part does nothing, so repeated
  // calls with NULL are harmless.
  if (dec->current_decoder) {
    pmf_ghost_pad_set_target(PMF_GHOST_PAD(dec->sinkpad), nullptr);
    pmf_ghost_pad_set_target(PMF_GHOST_PAD(dec->srcpad), nullptr);
    pmf_element_set_state(dec->current_decoder, PMF_STATE_NULL);
    pmf_bin_remove(PMF_BIN(dec), dec->current_decoder);
    dec->current_decoder = nullptr;
  }
  if (element == nullptr)
    return true;
  if (!pmf_bin_add(PMF_BIN(dec), element))
    return false;
  PmfPad *sink = pmf_element_get_static_pad(element, "sink");
  PmfPad *src = pmf_element_get_static_pad(element, "src");
  const bool ok = sink && src && pmf_ghost_pad_set_target(PMF_GHOST_PAD(dec->sinkpad), sink) &&
                  pmf_ghost_pad_set_target(PMF_GHOST_PAD(dec->srcpad), src);
  if (sink)
    pmf_object_unref(sink);
  if (src)
    pmf_object_unref(src);
  // Recorded before the check of the pads, so that after a failure the caller can call set_child()
  // with NULL to take the half-connected child out again.
  dec->current_decoder = element;
  if (!ok)
    return false;
  PMF_DEBUG_OBJECT(dec, "Add child %" PMF_PTR_FORMAT, element);
  pmf_element_sync_state_with_parent(element);
  return true;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  KrlDec *dec = KRL_DEC(element);
  // The child is made and added before the parent class runs, so the bin's own transition to READY
  // already includes it.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY) {
    PmfElement *convert = pmf_element_factory_make("autoconvert", nullptr);
    if (convert == nullptr) {
      PMF_WARNING_OBJECT(dec, "no autoconvert element");
      return PMF_STATE_CHANGE_FAILURE;
    }
    KrlDecClass *klass = KRL_DEC_GET_CLASS(dec);
    // Set before the child joins the bin, so the factories are in place before it is connected or
    // changes state. The list stays owned by the class function's static variable.
    g_object_set(convert, "initial-identity", TRUE, "factories",
                 klass->get_decoder_factories(klass), NULL);
    if (!set_child(dec, convert)) {
      set_child(dec, nullptr);
      return PMF_STATE_CHANGE_FAILURE;
    }
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(parent_class)->change_state(element, transition);
  // Here the order is reversed: the parent class first takes the bin and its child down, then the
  // child is removed. If that fails, the child stays, and the next NULL to READY or dispose()
  // replaces or removes it.
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL && ret != PMF_STATE_CHANGE_FAILURE) {
    PMF_DEBUG_OBJECT(dec, "Removing child element");
    set_child(dec, nullptr);
  }
  return ret;
}

void dispose(GObject *object) noexcept {
  // Must come before the parent's dispose, while the ghost pads and the child still exist. GObject
  // may run dispose more than once; the second time there is no child left and this does nothing.
  set_child(KRL_DEC(object), nullptr);
  G_OBJECT_CLASS(parent_class)->dispose(object);
}

}  // namespace

// Leaves get_decoder_factories unset. Each concrete class has to fill it in, since change_state()
// calls it without a check.
static void krl_dec_class_init(KrlDecClass *klass) {
  parent_class = PMF_BIN_CLASS(krl_dec_parent_class);
  if (krl_dec_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(krl_dec_debug, "krldec", 0, "Korrel DVD stream decoder");
  G_OBJECT_CLASS(klass)->dispose = dispose;
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
}

// Empty because the pads need templates that only the concrete classes install; during this call
// the instance still has the base class.
static void krl_dec_init(KrlDec *) {}

namespace {

// The ghost pads from the concrete class's templates; called from the concrete type's
// instance init, where the instance has its final class.
void add_ghost_pads(KrlDec *dec) {
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(dec);
  PmfPadTemplate *sink_templ = pmf_element_class_get_pad_template(klass, "sink");
  PmfPadTemplate *src_templ = pmf_element_class_get_pad_template(klass, "src");
  g_assert(sink_templ != NULL);
  g_assert(src_templ != NULL);
  // Made without a target, since the pads exist from construction but the child only from the
  // change to READY. Other elements can therefore link to the bin while it is still in NULL.
  dec->sinkpad = pmf_ghost_pad_new_no_target_from_template("sink", sink_templ);
  // Must be read before the next line replaces it. Read afterwards, it would be sink_event()
  // itself, which would then call itself without end.
  dec->sink_event_func = PMF_PAD_EVENTFUNC(dec->sinkpad);
  pmf_pad_set_event_function(dec->sinkpad, sink_event);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->sinkpad);
  dec->srcpad = pmf_ghost_pad_new_no_target_from_template("src", src_templ);
  pmf_element_add_pad(PMF_ELEMENT(dec), dec->srcpad);
}

}  // namespace

// ---- the two decoders ---------------------------------------------------------------------

#define KRL_DEFINE_DEC(Name, name, sink, src, longname, klass_text, description)                   \
  typedef KrlDec Name;                                                                             \
  typedef KrlDecClass Name##Class;                                                                 \
  G_DEFINE_TYPE(Name, name, KRL_TYPE_DEC)                                                          \
  static GList *name##_get_decoder_factories(KrlDecClass *) noexcept {                             \
    static GList *factories = nullptr;                                                             \
    static gsize once = 0;                                                                         \
    if (g_once_init_enter(&once)) {                                                                \
      factories = find_decoder_factories(PMF_ELEMENT_CLASS(g_type_class_peek(name##_get_type()))); \
      g_once_init_leave(&once, 1);                                                                 \
    }                                                                                              \
    return factories;                                                                              \
  }                                                                                                \
  static void name##_class_init(Name##Class *klass) {                                              \
    PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);                                     \
    pmf_element_class_add_static_pad_template(element_class, &sink);                               \
    pmf_element_class_add_static_pad_template(element_class, &src);                                \
    pmf_element_class_set_details_simple(element_class, longname, klass_text, description,         \
                                         "Plumora developers <dev@plumora.invalid>");              \
    klass->get_decoder_factories = name##_get_decoder_factories;                                   \
  }                                                                                                \
  static void name##_init(Name *dec) {                                                             \
    add_ghost_pads(dec);                                                                           \
  }

// Each expansion has its own static factory list, so video and audio never share one. The first
// request scans the registry while other threads wait at g_once_init_enter(); later requests reuse
// that list, so decoders registered afterwards are not picked up. Peeking at the class works
// because the request comes through a live instance, which keeps its class loaded.
KRL_DEFINE_DEC(KrlVideoDec, krl_videodec, video_sink_template, video_src_template, "KrlVideoDec",
               "Video/Decoder", "Korrel DVD video stream decoder")
KRL_DEFINE_DEC(KrlAudioDec, krl_audiodec, audio_sink_template, audio_src_template, "KrlAudioDec",
               "Audio/Decoder", "Korrel DVD audio stream decoder")
