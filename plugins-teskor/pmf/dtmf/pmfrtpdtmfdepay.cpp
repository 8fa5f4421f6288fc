// "rtpdtmfdepay": the tones of RFC 4733 telephone-event packets.
#include "plugins-teskor/pmf/dtmf/pmfrtpdtmfdepay.h"

#include "plugins-teskor/pmf/dtmf/dtmf_tone.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <algorithm>

// Turns telephone-event packets into tone samples by comparing two lengths: how long the event
// should have sounded by now and how much the generator has already produced. process() reads the
// payload, starts the tone when the RTP timestamp differs from the current event's, asks
// target_samples() for the wanted length and emits just the difference. set_caps() has to fix the
// clock rate first, since that rate is also the output sample rate. The event state belongs to the
// streaming thread; the two properties are shared with other threads under the object lock.
PMF_DEBUG_CATEGORY_STATIC(rtp_dtmf_depay_debug);
#define PMF_CAT_DEFAULT rtp_dtmf_depay_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, media = (string) audio, payload = (int) [ 96, 127 ], "
                    "clock-rate = (int) [ 0, MAX ], encoding-name = (string) TELEPHONE-EVENT"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, width = (int) 16, depth = (int) 16, endianness = (int) "
                    "BYTE_ORDER, signed = (boolean) true, rate = (int) [ 1, MAX ], "
                    "channels = (int) 1"));

enum {
  PROP_0,
  PROP_UNIT_TIME,
  PROP_MAX_DURATION,
};

constexpr guint kDefaultClockRate = 8000;
constexpr guint kMaxUnitTime = 1000;

// Streaming thread, except the settings (object lock).
struct PmfRtpDTMFDepayPrivate {
  // Under the object lock.
  struct Locked {
    guint unit_time = 0;     // ms
    guint max_duration = 0;  // ms
  };
  // A change takes effect from the next packet, even in the middle of an event, because
  // target_samples() reads the settings anew for each packet.
  pmf::ObjectLocked<Locked> locked;
  // False makes the next packet start a tone whatever its timestamp; event_rtp_time cannot say
  // this itself, as 0 is a valid RTP time.
  bool have_event = false;
  guint32 event_rtp_time = 0;
  guint8 event_number = 0;
  // Its position() is the number of samples already sounded for the event, which process()
  // subtracts from the target.
  pmf::dtmf::ToneGenerator tone;
  PmfClockTime event_time = PMF_CLOCK_TIME_NONE;  // of the event's first sample
  bool warned_short = false;                      // a short packet was reported (once per stream)
};

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfRtpDTMFDepay, pmf_rtp_dtmf_depay, PMF_TYPE_BASE_RTP_DEPAYLOAD,
                        G_ADD_PRIVATE(PmfRtpDTMFDepay)
                            PMF_DEBUG_CATEGORY_INIT(rtp_dtmf_depay_debug, "rtpdtmfdepay", 0,
                                                    "rtpdtmfdepay"))
PMF_DEFINE_CXX_PRIVATE(PmfRtpDTMFDepay, pmf_rtp_dtmf_depay, PmfRtpDTMFDepayPrivate)

namespace {

PmfRtpDTMFDepayPrivate *priv_of(gpointer depay) {
  return static_cast<PmfRtpDTMFDepayPrivate *>(
      pmf_rtp_dtmf_depay_get_instance_private(PMF_RTP_DTMF_DEPAY(depay)));
}

// A missing clock-rate means 8000, but an explicit 0, which the pad template admits, is refused:
// the rate becomes the output sample rate and a divisor in process().
gboolean set_caps(PmfBaseRTPDepayload *depayload, PmfCaps *caps) noexcept {
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  int rate = 0;
  if (!pmf_structure_get_int(s, "clock-rate", &rate))
    rate = kDefaultClockRate;
  if (rate <= 0) {
    PMF_WARNING_OBJECT(depayload, "refusing clock-rate %d", rate);
    return FALSE;
  }
  depayload->clock_rate = static_cast<guint32>(rate);
  // The tone was started for the old rate, so the next packet has to start it again, even under
  // the same RTP timestamp.
  priv_of(depayload)->have_event = false;
  pmf::CapsRef out(
      pmf::kAdopt,
      pmf_caps_new_simple("audio/x-raw-int", "width", G_TYPE_INT, 16, "depth", G_TYPE_INT, 16,
                          "endianness", G_TYPE_INT, G_BYTE_ORDER, "signed", G_TYPE_BOOLEAN, TRUE,
                          "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, 1, NULL));
  return pmf_pad_set_caps(PMF_BASE_RTP_DEPAYLOAD_SRCPAD(depayload), out.get());
}

// Samples the event should have sounded for after a packet reporting |duration| clock units
// (the output rate is the clock rate), after "unit-time" and "max-duration".
guint64 target_samples(PmfRtpDTMFDepay *depay, guint32 rate, guint16 duration) {
  PmfRtpDTMFDepayPrivate *priv = priv_of(depay);
  guint unit_time, max_duration;
  {
    pmf::MutexGuard guard(pmf::object_lock(depay));
    unit_time = priv->locked.get(depay).unit_time;
    max_duration = priv->locked.get(depay).max_duration;
  }
  // Widened to 64 bits because the rounding can pass the 16-bit range: 65535 with a unit of 400
  // becomes 65600.
  guint64 samples = duration;
  if (unit_time > 0) {
    // At least 1, because the next line divides by it and a short unit at a low rate comes to less
    // than one sample (1 ms at 500 Hz is half a sample).
    const guint64 unit = std::max<guint64>(1, pmf_util_uint64_scale_int(unit_time, rate, 1000));
    // Rounds up to whole units: 50 ms at 8000 Hz is 400 samples, so a duration of 450 gives (450 +
    // 399) / 400 * 400 = 800.
    samples = (samples + unit - 1) / unit * unit;
  }
  // The cap comes after the rounding and wins over it: with 80 ms at 8000 Hz those 800 samples
  // become 640, which is no multiple of 400.
  if (max_duration > 0)
    samples = std::min<guint64>(samples, pmf_util_uint64_scale_int(max_duration, rate, 1000));
  return samples;
}

// Streaming thread.
PmfBuffer *process(PmfBaseRTPDepayload *depayload, PmfBuffer *packet) noexcept {
  PmfRtpDTMFDepay *depay = PMF_RTP_DTMF_DEPAY(depayload);
  PmfRtpDTMFDepayPrivate *priv = priv_of(depay);
  const std::optional<pmf::dtmf::TelephoneEvent> event = pmf::dtmf::read_telephone_event(
      {pmf_rtp_buffer_get_payload(packet), pmf_rtp_buffer_get_payload_len(packet)});
  if (!event) {
    // Later short packets are dropped without a message until change_state() resets the flag.
    if (!priv->warned_short) {
      priv->warned_short = true;
      PMF_ELEMENT_WARNING(depay, STREAM, DECODE, (NULL),
                          ("telephone-event packet of %u bytes is too short",
                           pmf_rtp_buffer_get_payload_len(packet)));
    }
    return nullptr;
  }
  // Returns before the event state is touched, so a tone in progress can go on with its next
  // packet.
  if (event->event > pmf::dtmf::kMaxEventNumber) {
    PMF_DEBUG_OBJECT(depay, "not sounding telephone event %u", event->event);
    return nullptr;
  }
  const guint32 rtp_time = pmf_rtp_buffer_get_timestamp(packet);
  const guint32 rate = depayload->clock_rate;
  // The RTP timestamp alone tells events apart: the same key pressed twice comes under two
  // timestamps and starts twice, while packets with an equal timestamp extend the current tone.
  if (!priv->have_event || rtp_time != priv->event_rtp_time) {
    PMF_DEBUG_OBJECT(depay, "event %u at RTP time %u, -%u dBm0", event->event, rtp_time,
                     event->volume);
    priv->have_event = true;
    priv->event_rtp_time = rtp_time;
    priv->event_number = event->event;
    priv->tone.start(event->event, event->volume, static_cast<int>(rate));
    priv->event_time = PMF_CLOCK_TIME_NONE;
  }
  const guint64 done = priv->tone.position();
  const guint64 target = target_samples(depay, rate, event->duration);
  if (target <= done)
    return nullptr;  // a repeat, or a duration already sounded
  // Packets reporting 400, 800 and 800 give 400 samples, another 400 and nothing. If the second
  // and third are lost, a later report of 1200 brings the missing 800 in one buffer.
  const guint64 samples = target - done;
  // Two bytes a sample, 16-bit mono. On failure fill() has not run, so the samples stay owed and
  // the next packet of the event asks for them again.
  PmfBuffer *buffer = pmf_buffer_try_new_and_alloc(static_cast<guint>(samples * 2));
  if (!buffer) {
    PMF_ELEMENT_ERROR(depay, RESOURCE, NO_SPACE_LEFT, (NULL), ("could not allocate a buffer"));
    return nullptr;
  }
  priv->tone.fill({reinterpret_cast<gint16 *>(PMF_BUFFER_DATA(buffer)), samples});
  PMF_BUFFER_DURATION(buffer) = pmf_util_uint64_scale_int(samples, PMF_SECOND, rate);
  // The event's time is its first packet's; without one, the base class stamps the output.
  if (done == 0)
    priv->event_time = PMF_BUFFER_TIMESTAMP(packet);
  // Counting from the event's start, not from this packet's own time, makes the buffers adjoin:
  // with 400 samples done at 8000 Hz, the next buffer is stamped 50 ms after event_time.
  if (PMF_CLOCK_TIME_IS_VALID(priv->event_time))
    PMF_BUFFER_TIMESTAMP(buffer) =
        priv->event_time + pmf_util_uint64_scale_int(done, PMF_SECOND, rate);
  return buffer;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // Done before the parent runs the transition, so that no event of the last run is left when
  // packets arrive; a first packet with the old timestamp could otherwise pass for a repeat.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    PmfRtpDTMFDepayPrivate *priv = priv_of(element);
    priv->have_event = false;
    priv->warned_short = false;
  }
  return PMF_ELEMENT_CLASS(pmf_rtp_dtmf_depay_parent_class)->change_state(element, transition);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfRtpDTMFDepayPrivate *priv = priv_of(object);
  pmf::MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_UNIT_TIME:
      priv->locked.get(object).unit_time = g_value_get_uint(value);
      break;
    case PROP_MAX_DURATION:
      priv->locked.get(object).max_duration = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRtpDTMFDepayPrivate *priv = priv_of(object);
  pmf::MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_UNIT_TIME:
      g_value_set_uint(value, priv->locked.get(object).unit_time);
      break;
    case PROP_MAX_DURATION:
      g_value_set_uint(value, priv->locked.get(object).max_duration);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // The private object goes first, because the parent's finalize ends the life of the instance
  // through which it is reached.
  pmf_rtp_dtmf_depay_private_delete(PMF_RTP_DTMF_DEPAY(object));
  G_OBJECT_CLASS(pmf_rtp_dtmf_depay_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtp_dtmf_depay_class_init(PmfRtpDTMFDepayClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_UNIT_TIME,
      g_param_spec_uint("unit-time", "Duration unittime",
                        "The smallest unit (ms) the duration must be a multiple of (0 disables it)",
                        0, kMaxUnitTime, 0, flags));
  g_object_class_install_property(
      gobject_class, PROP_MAX_DURATION,
      g_param_spec_uint("max-duration", "Maximum duration",
                        "The maxumimum duration (ms) of the outgoing soundpacket. (0 = no limit)",
                        0, G_MAXUINT, 0, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "RTP DTMF packet depayloader",
                                       "Codec/Depayloader/Network",
                                       "Generates DTMF Sound from telephone-event RTP packets",
                                       "Plumora developers <dev@plumora.invalid>");
  element_class->change_state = change_state;
  PmfBaseRTPDepayloadClass *depayload_class = PMF_BASE_RTP_DEPAYLOAD_CLASS(klass);
  depayload_class->set_caps = set_caps;
  depayload_class->process = process;
}

static void pmf_rtp_dtmf_depay_init(PmfRtpDTMFDepay *depay) {
  // Creates the C++ state that the other methods reach through priv_of(); finalize() deletes it.
  pmf_rtp_dtmf_depay_private_new(depay);
}

gboolean pmf_rtp_dtmf_depay_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "rtpdtmfdepay", PMF_RANK_MARGINAL, PMF_TYPE_RTP_DTMF_DEPAY);
}
