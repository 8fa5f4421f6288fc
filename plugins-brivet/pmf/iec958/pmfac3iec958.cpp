// "ac3iec958": the AC-3 frame padder between two pads. Each burst goes out as one 6144-byte
// buffer lasting 1536 samples at its frame's rate.
#include "plugins-brivet/pmf/iec958/pmfac3iec958.h"

#include <pmf/cxx/bytecursor.h>

#include <cstring>

// Wraps an AC-3 stream into IEC 958 bursts between a sink and a source pad. Buffers enter at
// ac3iec_chain_dvd, which strips the pointer of DVD packets and passes the AC-3 bytes to
// ac3iec_chain_raw; that one queues them in the padder and pushes one buffer for each burst it
// yields. Output caps follow the rate found in the frames, not the input caps. cur_ts carries a
// time stamp from an input buffer to the next burst, and the state changes set up and release the
// padder.
PmfDebugCategory *pmf_ac3iec_debug = nullptr;
#define PMF_CAT_DEFAULT pmf_ac3iec_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("audio/x-private1-ac3; audio/x-ac3; audio/ac3"));
// The source pad offers both forms, and the "raw-audio" property picks one. The static caps below
// reuse the same strings, so what is set on the pad stays within its template.
#define NORMAL_CAPS "audio/x-iec958, rate = (int){32000, 44100, 48000}"
#define RAW_AUDIO_CAPS                                                                    \
  "audio/x-raw-int, endianness = (int) 4321, signed = (boolean) true, width = (int) 16, " \
  "depth = (int) 16, rate = (int){32000, 44100, 48000}, channels = (int) 2"
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(NORMAL_CAPS ";" RAW_AUDIO_CAPS));
PmfStaticCaps normal_caps = PMF_STATIC_CAPS(NORMAL_CAPS);
PmfStaticCaps raw_audio_caps = PMF_STATIC_CAPS(RAW_AUDIO_CAPS);

enum { PROP_0, PROP_RAW_AUDIO };

constexpr gboolean kDefaultRawAudio = FALSE;
// Samples per AC-3 frame, hence per burst.
constexpr guint64 kSamplesPerBurst = 1536;
// The time stamp of the first burst after a time-stamped input buffer lies this far behind it.
constexpr PmfClockTime kTimestampOffset = 32 * PMF_MSECOND;

PmfElementClass *parent_class = nullptr;

AC3IEC *ac3iec_of(PmfPad *pad) {
  return AC3IEC_CAST(PMF_PAD_PARENT(pad));
}

// Only notes whether DVD packets are coming. Nothing is set on the source pad yet, because the
// rate is known only once a frame has been parsed.
gboolean ac3iec_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  AC3IEC *self = ac3iec_of(pad);
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  self->dvdmode = s != nullptr && g_str_equal(pmf_structure_get_name(s), "audio/x-private1-ac3");
  return TRUE;
}

// Caps for bursts at |rate|: the raw-audio or the normal form, the rate filled in.
PmfCaps *caps_for_rate(AC3IEC *self, guint rate) {
  // Works on a copy because the static caps are shared and still hold the list of rates. The
  // property is read here only, so a change shows when the caps are next built. The caller owns
  // the result.
  PmfCaps *caps = pmf_caps_copy(
      pmf_static_caps_get(g_atomic_int_get(&self->raw_audio) ? &raw_audio_caps : &normal_caps));
  pmf_structure_set(pmf_caps_get_structure(caps, 0), "rate", G_TYPE_INT, static_cast<gint>(rate),
                    nullptr);
  return caps;
}

gint caps_rate(const PmfCaps *caps) {
  gint rate = 0;
  pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "rate", &rate);
  return rate;
}

// Takes |buffer| (transfer full).
PmfFlowReturn ac3iec_chain_raw(PmfPad *pad, PmfBuffer *buffer) noexcept {
  AC3IEC *self = ac3iec_of(pad);
  // A buffer without a time stamp leaves cur_ts alone, so a stamp still waiting for its burst is
  // kept.
  if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    self->cur_ts = PMF_BUFFER_TIMESTAMP(buffer) + kTimestampOffset;
  ac3p_push_data(self->padder, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  // Can go already: ac3p_push_data has copied the bytes into the padder's queue.
  pmf_buffer_unref(buffer);

  PmfFlowReturn ret = PMF_FLOW_OK;
  // One input buffer may complete several bursts or none; what is left over waits in the queue for
  // the next buffer.
  while (ac3p_parse(self->padder) == AC3P_EVENT_FRAME) {
    const guint rate = self->padder->rate;
    // A change of rate renegotiates.
    if (self->caps == nullptr || caps_rate(self->caps) != static_cast<gint>(rate)) {
      if (self->caps)
        pmf_caps_unref(self->caps);
      self->caps = caps_for_rate(self, rate);
      PMF_DEBUG_OBJECT(self, "bursts at %u Hz", rate);
      // The pad's fixed caps are its current ones: drop them before setting the new rate.
      pmf_pad_set_caps(self->src, nullptr);
      if (!pmf_pad_set_caps(self->src, self->caps)) {
        PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr),
                          ("failed to set caps for %u Hz", rate));
        return PMF_FLOW_NOT_NEGOTIATED;
      }
    }
    PmfBuffer *out = nullptr;
    ret = pmf_pad_alloc_buffer_and_set_caps(self->src, PMF_BUFFER_OFFSET_NONE, AC3P_IEC_FRAME_SIZE,
                                            PMF_PAD_CAPS(self->src), &out);
    if (ret != PMF_FLOW_OK)
      return ret;
    // The buffer comes from the pad's allocation and may be smaller than asked for; then one of
    // the right size, with the same caps, takes its place.
    if (PMF_BUFFER_SIZE(out) < AC3P_IEC_FRAME_SIZE) {
      pmf_buffer_unref(out);
      out = pmf_buffer_new_and_alloc(AC3P_IEC_FRAME_SIZE);
      pmf_buffer_set_caps(out, PMF_PAD_CAPS(self->src));
    }
    // The struct is laid out as the burst is sent and its size is checked at compile time, so it
    // can be copied whole.
    memcpy(PMF_BUFFER_DATA(out), &self->padder->frame, AC3P_IEC_FRAME_SIZE);
    PMF_BUFFER_TIMESTAMP(out) = self->cur_ts;
    // At 48000 Hz this is 1536 / 48000 s = 32 ms, and at 44100 Hz about 34.8 ms.
    PMF_BUFFER_DURATION(out) = pmf_util_uint64_scale(kSamplesPerBurst, PMF_SECOND, rate);
    // The time stamp belongs to one burst; further bursts go out without one until a stamped input
    // buffer arrives.
    self->cur_ts = PMF_CLOCK_TIME_NONE;
    ret = pmf_pad_push(self->src, out);
  }
  return ret;
}

// DVD packets: a 16-bit pointer to the first frame that starts in the packet, then AC-3 bytes.
PmfFlowReturn ac3iec_chain_dvd(PmfPad *pad, PmfBuffer *buffer) noexcept {
  AC3IEC *self = ac3iec_of(pad);
  if (!self->dvdmode)
    return ac3iec_chain_raw(pad, buffer);
  const guint size = PMF_BUFFER_SIZE(buffer);
  PmfFlowReturn ret = PMF_FLOW_OK;
  const guint first = size >= 2 ? pmf::load_be<guint16>(PMF_BUFFER_DATA(buffer)) : 0;
  // The pointer counts from its own second byte. With first = 5 in a packet of 2000 bytes, bytes 2
  // to 5 end the previous frame and the tail starts at byte 6 with 1994 bytes.
  if (size >= 2 && first > 1 && size >= first + 1) {
    PmfBuffer *head = pmf_buffer_create_sub(buffer, 2, first - 1);
    ret = ac3iec_chain_raw(pad, head);
    if (ret == PMF_FLOW_OK && size > first + 1) {
      PmfBuffer *tail = pmf_buffer_create_sub(buffer, first + 1, size - first - 1);
      // The packet's time stamp is put on the tail, because that is where the first frame starting
      // in this packet begins.
      PMF_BUFFER_TIMESTAMP(tail) = PMF_BUFFER_TIMESTAMP(buffer);
      ret = ac3iec_chain_raw(pad, tail);
    }
  } else if (size >= 2 && first <= 1) {
    // There is no earlier frame to finish, so everything after the pointer goes on in one piece. A
    // packet with nothing but the pointer is accepted and yields nothing.
    ret =
        size > 2 ? ac3iec_chain_raw(pad, pmf_buffer_create_sub(buffer, 2, size - 2)) : PMF_FLOW_OK;
  } else {
    PMF_DEBUG_OBJECT(self, "DVD packet of %u bytes too short for its pointer %u", size, first);
    ret = PMF_FLOW_ERROR;
  }
  // ac3iec_chain_raw consumes the sub-buffers it is given, but the packet itself is still owned
  // here. Outside DVD mode it was handed on whole, hence the early return above.
  pmf_buffer_unref(buffer);
  return ret;
}

// Sets the padder up before the parent's change on the way up and clears it after the parent's on
// the way down, so the parent's part runs with a usable padder both times. Dropping caps and
// cur_ts makes the next run negotiate afresh.
PmfStateChangeReturn ac3iec_change_state(PmfElement *element, PmfStateChange transition) noexcept {
  AC3IEC *self = AC3IEC_CAST(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    ac3p_init(self->padder);
  const PmfStateChangeReturn ret = parent_class->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    ac3p_clear(self->padder);
    if (self->caps)
      pmf_caps_unref(self->caps);
    self->caps = nullptr;
    self->cur_ts = PMF_CLOCK_TIME_NONE;
  }
  return ret;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  AC3IEC *self = AC3IEC_CAST(object);
  switch (prop_id) {
    case PROP_RAW_AUDIO:
      // Atomic, like the reads, because the property may be set while another thread is building
      // caps.
      g_atomic_int_set(&self->raw_audio, g_value_get_boolean(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  AC3IEC *self = AC3IEC_CAST(object);
  switch (prop_id) {
    case PROP_RAW_AUDIO:
      g_value_set_boolean(value, g_atomic_int_get(&self->raw_audio));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void ac3iec_finalize(GObject *object) noexcept {
  AC3IEC *self = AC3IEC_CAST(object);
  // Frees the queue inside the padder; the padder is an allocation of its own and is freed next.
  ac3p_clear(self->padder);
  g_free(self->padder);
  if (self->caps)
    pmf_caps_unref(self->caps);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

}  // namespace

G_DEFINE_TYPE(AC3IEC, ac3iec, PMF_TYPE_ELEMENT)

static void ac3iec_class_init(AC3IECClass *klass) {
  // Kept in a variable of its own because change_state and finalize stand above G_DEFINE_TYPE,
  // which declares ac3iec_parent_class.
  parent_class = PMF_ELEMENT_CLASS(ac3iec_parent_class);
  if (pmf_ac3iec_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_ac3iec_debug, "ac3iec", 0, "AC3 to IEC958 padding element");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = ac3iec_finalize;
  element_class->change_state = ac3iec_change_state;
  g_object_class_install_property(
      gobject_class, PROP_RAW_AUDIO,
      g_param_spec_boolean("raw-audio", "raw-audio",
                           "If true, source pad caps are set to raw audio.", kDefaultRawAudio,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&sink_template));
  pmf_element_class_add_pad_template(element_class, pmf_static_pad_template_get(&src_template));
  pmf_element_class_set_details_simple(
      element_class, "AC3 to IEC958 filter", "Codec/Muxer/Audio",
      "Pads AC3 frames into IEC958 frames suitable for a raw S/PDIF interface",
      "Plumora developers");
}

static void ac3iec_init(AC3IEC *self) {
  self->sink = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_setcaps_function(self->sink, ac3iec_setcaps);
  // Installed for every kind of input; it passes buffers straight on when dvdmode is off.
  pmf_pad_set_chain_function(self->sink, ac3iec_chain_dvd);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sink);
  self->src = pmf_pad_new_from_static_template(&src_template, "src");
  // With fixed caps the pad answers with what is currently set, which is why the chain function
  // clears the caps before a new rate.
  pmf_pad_use_fixed_caps(self->src);
  pmf_element_add_pad(PMF_ELEMENT(self), self->src);
  self->cur_ts = PMF_CLOCK_TIME_NONE;
  self->next_ts = PMF_CLOCK_TIME_NONE;
  self->padder = g_new0(ac3_padder, 1);
  // Puts the padder into its search state with the sync words in place; nothing is queued yet, so
  // nothing is lost when the change to PAUSED does this again.
  ac3p_init(self->padder);
  self->raw_audio = kDefaultRawAudio;
}
