// "dtmfdetect": DTMF keys heard in passing audio, posted as element messages.
#include "plugins-teskor/pmf/dtmf/pmfdtmfdetect.h"

#include <cstring>

// Runs a tone detector over audio that passes through untouched and posts one message on the bus
// for each key found. Every buffer goes through transform_ip, which feeds the samples to the
// detector state kept in the instance, fetches the keys recognised so far and turns their
// characters into event codes. That state carries over from buffer to buffer, so a key may span
// several of them. It is therefore reset wherever the audio stops being continuous: on new caps,
// on a discontinuity and after a flush.
PMF_DEBUG_CATEGORY_STATIC(dtmf_detect_debug);
#define PMF_CAT_DEFAULT dtmf_detect_debug

namespace {

// Both pad templates use these caps, since the audio leaves as it came. The fixed 16-bit mono
// layout is what lets transform_ip read the buffer directly as gint16 samples.
#define DTMF_DETECT_CAPS                                                           \
  "audio/x-raw-int, width = (int) 16, depth = (int) 16, endianness = (int) 1234, " \
  "signed = (bool) true, rate = (int) 8000, channels = (int) 1"

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(DTMF_DETECT_CAPS));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(DTMF_DETECT_CAPS));

// The fields of the message.
constexpr int kEventType = 1;
constexpr int kEventMethod = 2;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfDtmfDetect, pmf_dtmf_detect, PMF_TYPE_BASE_TRANSFORM,
                        PMF_DEBUG_CATEGORY_INIT(dtmf_detect_debug, "dtmfdetect", 0, "dtmfdetect"))

namespace {

// The code of |key|: digits 0 to 9, "*" 10, "#" 11, "A" to "D" 12 to 15; -1 for another.
int key_code(char key) {
  // Relies on the character order: '7' gives 7, and 'C' gives 12 + 2 = 14.
  if (key >= '0' && key <= '9')
    return key - '0';
  if (key >= 'A' && key <= 'D')
    return 12 + key - 'A';
  if (key == '*')
    return 10;
  if (key == '#')
    return 11;
  return -1;
}

void reset(PmfDtmfDetect *self) {
  pmf::dtmf::zap_dtmf_detect_init(&self->dtmf_state);
}

gboolean set_caps(PmfBaseTransform *trans, PmfCaps *, PmfCaps *) noexcept {
  reset(PMF_DTMF_DETECT(trans));
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buffer) noexcept {
  PmfDtmfDetect *self = PMF_DTMF_DETECT(trans);
  // Comes before the gap test, so a buffer flagged both as a discontinuity and as a gap still
  // resets the detector.
  if (PMF_BUFFER_IS_DISCONT(buffer))
    reset(self);
  // A gap holds nothing to listen to, so it is passed on without being fed to the detector, whose
  // state stays as it was.
  if (PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_GAP))
    return PMF_FLOW_OK;
  // The length is given in samples, not bytes: a buffer of 320 bytes holds 160 samples.
  pmf::dtmf::zap_dtmf_detect(&self->dtmf_state,
                             reinterpret_cast<const gint16 *>(PMF_BUFFER_DATA(buffer)),
                             static_cast<int>(PMF_BUFFER_SIZE(buffer) / 2), 0);
  // One byte more than the keys fetched at most, so that the text always ends.
  char keys[pmf::dtmf::kMaxDtmfDigits + 1] = {};
  const int count = pmf::dtmf::zap_dtmf_get(&self->dtmf_state, keys, pmf::dtmf::kMaxDtmfDigits);
  if (count == 0) {
    PMF_LOG_OBJECT(self, "Got no DTMF events");
    return PMF_FLOW_OK;
  }
  PMF_DEBUG_OBJECT(self, "Got %d DTMF events: %s", count, keys);
  for (int i = 0; i < count; ++i) {
    PMF_DEBUG_OBJECT(self, "Got DTMF event %c", keys[i]);
    const int number = key_code(keys[i]);
    // A character without an event code is skipped, and the keys after it are still posted.
    if (number < 0)
      continue;
    PmfStructure *structure =
        pmf_structure_new("dtmf-event", "type", G_TYPE_INT, kEventType, "number", G_TYPE_INT,
                          number, "method", G_TYPE_INT, kEventMethod, nullptr);
    pmf_element_post_message(PMF_ELEMENT(self),
                             pmf_message_new_element(PMF_OBJECT(self), structure));
  }
  return PMF_FLOW_OK;
}

// A flush drops the half-heard tone. Streaming thread.
gboolean event(PmfBaseTransform *trans, PmfEvent *event) noexcept {
  // The reset is an extra step: the event still goes on to the parent class, whose result is
  // returned.
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP)
    reset(PMF_DTMF_DETECT(trans));
  auto parent = PMF_BASE_TRANSFORM_CLASS(pmf_dtmf_detect_parent_class)->event;
  return parent ? parent(trans, event) : TRUE;
}

}  // namespace

static void pmf_dtmf_detect_class_init(PmfDtmfDetectClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "DTMF detector element",
                                       "Filter/Analyzer/Audio", "This element detects DTMF tones",
                                       "Plumora developers <dev@plumora.invalid>");
  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->set_caps = set_caps;
  trans_class->transform_ip = transform_ip;
  trans_class->event = event;
}

// The detector state must be set up before the first buffer arrives. Gap awareness goes with the
// gap test in transform_ip, which handles such buffers itself.
static void pmf_dtmf_detect_init(PmfDtmfDetect *self) {
  reset(self);
  pmf_base_transform_set_passthrough(PMF_BASE_TRANSFORM(self), TRUE);
  pmf_base_transform_set_gap_aware(PMF_BASE_TRANSFORM(self), TRUE);
}

gboolean pmf_dtmf_detect_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "dtmfdetect", PMF_RANK_MARGINAL, PMF_TYPE_DTMF_DETECT);
}
