// PmfAudioFilter: the raw-audio format of a base transform's caps.

#include <pmf/audio/pmfaudiofilter.h>

#include <utility>

// Keeps the negotiated raw-audio format of a transform in filter->format for its subclass. Caps
// arrive through set_caps, which parses them, lets the subclass's setup refuse them and only then
// replaces the stored format. The format owns resources, so each replacement, the step down to
// READY and finalize clear it first. Subclasses add their pad templates during their own class
// set-up.
PMF_DEBUG_CATEGORY_STATIC(audio_filter_debug);
#define PMF_CAT_DEFAULT audio_filter_debug

G_DEFINE_ABSTRACT_TYPE_WITH_CODE(PmfAudioFilter, pmf_audio_filter, PMF_TYPE_BASE_TRANSFORM,
                                 PMF_DEBUG_CATEGORY_INIT(audio_filter_debug, "audiofilter", 0,
                                                         "raw-audio filter base class"))

namespace {

// Works on a local format, so caps that fail to parse or are refused leave filter->format as it
// was. During setup the new format is only in the argument; filter->format still holds the old
// one.
gboolean set_caps(PmfBaseTransform *trans, PmfCaps *incaps, PmfCaps *) noexcept {
  PmfAudioFilter *filter = PMF_AUDIO_FILTER_CAST(trans);
  PmfRingBufferSpec format{};
  if (!pmf_ring_buffer_parse_caps(&format, incaps)) {
    PMF_WARNING_OBJECT(filter, "could not parse caps %" PMF_PTR_FORMAT, incaps);
    return FALSE;
  }
  PmfAudioFilterClass *klass = PMF_AUDIO_FILTER_GET_CLASS(filter);
  if (klass->setup && !klass->setup(filter, &format)) {
    PMF_DEBUG_OBJECT(filter, "the subclass refused %" PMF_PTR_FORMAT, incaps);
    pmf_ring_buffer_spec_clear(&format);
    return FALSE;
  }
  // The old format is released before the struct copy overwrites it. The copy hands what the local
  // holds to the filter, which is why the local is not cleared on this path.
  pmf_ring_buffer_spec_clear(&filter->format);
  filter->format = format;
  return TRUE;
}

// Parses the caps it is given rather than using filter->format, since the size may be asked for
// caps other than the stored ones. For 16-bit stereo the unit is 4 bytes.
gboolean get_unit_size(PmfBaseTransform *, PmfCaps *caps, guint *size) noexcept {
  PmfRingBufferSpec format{};
  if (!pmf_ring_buffer_parse_caps(&format, caps))
    return FALSE;
  *size = static_cast<guint>(format.bytes_per_sample);
  pmf_ring_buffer_spec_clear(&format);
  return TRUE;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_audio_filter_parent_class)->change_state(element, transition);
  // Runs after the parent's change_state, so the format outlasts the base class's own shutdown,
  // and whatever that returned. Zeroing the struct makes it read as not negotiated again.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    PmfAudioFilter *filter = PMF_AUDIO_FILTER_CAST(element);
    pmf_ring_buffer_spec_clear(&filter->format);
    filter->format = PmfRingBufferSpec{};
  }
  return ret;
}

void finalize(GObject *object) noexcept {
  pmf_ring_buffer_spec_clear(&PMF_AUDIO_FILTER_CAST(object)->format);
  G_OBJECT_CLASS(pmf_audio_filter_parent_class)->finalize(object);
}

}  // namespace

static void pmf_audio_filter_class_init(PmfAudioFilterClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->get_unit_size = get_unit_size;
}

static void pmf_audio_filter_init(PmfAudioFilter *) {}

void pmf_audio_filter_class_add_pad_templates(PmfAudioFilterClass *klass,
                                              const PmfCaps *allowed_caps) {
  g_return_if_fail(PMF_IS_AUDIO_FILTER_CLASS(klass));
  g_return_if_fail(allowed_caps != nullptr);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  for (auto [name, direction] : {std::pair{"src", PMF_PAD_SRC}, std::pair{"sink", PMF_PAD_SINK}}) {
    // Each template gets its own copy, so the caller keeps |allowed_caps|.
    PmfPadTemplate *templ =
        pmf_pad_template_new(name, direction, PMF_PAD_ALWAYS, pmf_caps_copy(allowed_caps));
    pmf_element_class_add_pad_template(element_class, templ);
  }
}
