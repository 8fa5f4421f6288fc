// "dtmfsrc": the tones of DTMF keys started and stopped by upstream events.
#include "plugins-teskor/pmf/dtmf/pmfdtmfsrc.h"

#include "plugins-teskor/pmf/dtmf/dtmf_request.h"
#include "plugins-teskor/pmf/dtmf/dtmf_tone.h"

#include <pmf/cxx/private.h>

#include <algorithm>

// Turns key requests into timed tone buffers. Requests arrive in any thread, through the pad's
// event handler or send_event, and are checked and queued by handle_request. The streaming thread
// takes them out in create, which sleeps on the queue while no key sounds and otherwise only
// glances at it before making the next buffer. The queue is the one part shared between threads;
// the rate, the tone and the next timestamp belong to the streaming side. A rate must be
// negotiated through set_caps before create can make anything.
PMF_DEBUG_CATEGORY_STATIC(dtmf_src_debug);
#define PMF_CAT_DEFAULT dtmf_src_debug

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("audio/x-raw-int, width = (int) 16, depth = (int) 16, endianness = (int) "
                    "BYTE_ORDER, signed = (boolean) true, rate = (int) [ 1, MAX ], "
                    "channels = (int) 1"));

constexpr int kDefaultRate = 8000;

// Streaming thread, except the queue (any thread).
struct PmfDTMFSrcPrivate {
  pmf::dtmf::RequestQueue queue;
  int rate = 0;
  bool sounding = false;  // a key's tone is being sent
  pmf::dtmf::ToneGenerator tone;
  // Never moves back between start calls, so the buffers of successive keys do not overlap.
  PmfClockTime next_time = 0;  // of the next buffer of the tone, or the end of the last one
};

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfDTMFSrc, pmf_dtmf_src, PMF_TYPE_BASE_SRC,
                        G_ADD_PRIVATE(PmfDTMFSrc)
                            PMF_DEBUG_CATEGORY_INIT(dtmf_src_debug, "dtmfsrc", 0, "dtmfsrc"))
PMF_DEFINE_CXX_PRIVATE(PmfDTMFSrc, pmf_dtmf_src, PmfDTMFSrcPrivate)

namespace {

PmfDTMFSrcPrivate *priv_of(gpointer src) {
  return static_cast<PmfDTMFSrcPrivate *>(pmf_dtmf_src_get_instance_private(PMF_DTMF_SRC(src)));
}

// Any thread: requests go to the streaming thread; other events to the base class.
gboolean handle_request(PmfElement *element, PmfEvent *event) {
  const std::optional<pmf::dtmf::Request> request = pmf::dtmf::parse_request(element, event);
  if (!request)
    return FALSE;
  // A stop carries the default fields, so it is logged as key 0 at -0 dBm0.
  PMF_DEBUG_OBJECT(element, "%s key %d at -%d dBm0", request->start ? "start" : "stop",
                   request->number, request->volume);
  priv_of(element)->queue.push(*request);
  return TRUE;
}

gboolean event(PmfBaseSrc *src, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_CUSTOM_UPSTREAM)
    return handle_request(PMF_ELEMENT(src), event);
  return PMF_BASE_SRC_CLASS(pmf_dtmf_src_parent_class)->event(src, event);
}

// The application may send the request to the element itself.
gboolean send_event(PmfElement *element, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_CUSTOM_UPSTREAM) {
    const gboolean taken = handle_request(element, event);
    // handle_request only reads the event, so the reference owned here is dropped whether or not
    // the request was taken. On the other path the parent class receives the event along with that
    // reference.
    pmf_event_unref(event);
    return taken;
  }
  return PMF_ELEMENT_CLASS(pmf_dtmf_src_parent_class)->send_event(element, event);
}

// Picks the allowed rate closest to 8000 Hz: a peer that takes only 16000 to 48000 gets 16000.
void fixate(PmfBaseSrc *, PmfCaps *caps) noexcept {
  pmf_structure_fixate_field_nearest_int(pmf_caps_get_structure(caps, 0), "rate", kDefaultRate);
}

gboolean set_caps(PmfBaseSrc *src, PmfCaps *caps) noexcept {
  int rate = 0;
  // Refusing a rate of 0 or less keeps it out of the divisions by the rate in create and in the
  // tone generator.
  if (!pmf_structure_get_int(pmf_caps_get_structure(caps, 0), "rate", &rate) || rate <= 0)
    return FALSE;
  priv_of(src)->rate = rate;
  return TRUE;
}

// Timestamps begin again from 0 for a new run. The queue is not touched here; stop empties it.
gboolean start(PmfBaseSrc *src) noexcept {
  PmfDTMFSrcPrivate *priv = priv_of(src);
  priv->sounding = false;
  priv->next_time = 0;
  return TRUE;
}

gboolean stop(PmfBaseSrc *src) noexcept {
  priv_of(src)->queue.clear();
  return TRUE;
}

// Wakes a create that sleeps in pop. One that is in the middle of a tone sees it at its next pop,
// and both return PMF_FLOW_WRONG_STATE.
gboolean unlock(PmfBaseSrc *src) noexcept {
  priv_of(src)->queue.unlock();
  return TRUE;
}

gboolean unlock_stop(PmfBaseSrc *src) noexcept {
  priv_of(src)->queue.unlock_stop();
  return TRUE;
}

// Reports the times that create stamped on the buffer, so these are running times of the clock.
void get_times(PmfBaseSrc *, PmfBuffer *buffer, PmfClockTime *start, PmfClockTime *end) noexcept {
  pmf_buffer_get_times(buffer, start, end);
}

// Starts |request|'s key at the running time now (or, without a clock or when the last tone
// ends later, where the last tone ended). Streaming thread.
void start_key(PmfDTMFSrc *src, const pmf::dtmf::Request &request) {
  PmfDTMFSrcPrivate *priv = priv_of(src);
  const PmfClockTime now = pmf::dtmf::running_time_now(PMF_ELEMENT(src));
  // If the last tone ended at 1.05 s, a key started at 1.02 s begins at 1.05 s and one started at
  // 3 s begins at 3 s. While a key is still sounding the time is left alone, so the new key
  // follows directly after the last buffer of the old one.
  if (!priv->sounding && PMF_CLOCK_TIME_IS_VALID(now))
    priv->next_time = std::max(priv->next_time, now);
  priv->tone.start(request.number, request.volume, priv->rate);
  priv->sounding = true;
}

// Streaming thread: waits for a key, then sends its tone until it is stopped.
PmfFlowReturn create(PmfBaseSrc *base, guint64, guint, PmfBuffer **out) noexcept {
  PmfDTMFSrc *src = PMF_DTMF_SRC(base);
  PmfDTMFSrcPrivate *priv = priv_of(src);
  if (priv->rate <= 0) {
    PMF_ELEMENT_ERROR(src, CORE, NEGOTIATION, (NULL), ("no rate was negotiated"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  for (;;) {
    pmf::dtmf::Request request;
    // Waits only while silent, so kEmpty comes back only during a tone and means that it carries
    // on. At most one start is taken per buffer: with a start and its stop both queued, this call
    // sends the key's first buffer and the next call finds the stop.
    switch (priv->queue.pop(!priv->sounding, &request)) {
      case pmf::dtmf::RequestQueue::Pop::kUnlocked:
        return PMF_FLOW_WRONG_STATE;
      case pmf::dtmf::RequestQueue::Pop::kRequest:
        // A key started sounds for one buffer at least, however soon it is stopped.
        if (request.start) {
          start_key(src, request);
          break;
        }
        // Going round again with sounding cleared makes the next pop wait, so a stop produces no
        // buffer of its own.
        priv->sounding = false;
        continue;
      case pmf::dtmf::RequestQueue::Pop::kEmpty:
        break;
    }
    // Reached when the switch is left by break, that is after a start or with a tone carrying on;
    // the stop case skips it with continue.
    break;
  }
  // At 8000 Hz, 50 ms is 400 samples, or 800 bytes. Rates under 20 Hz come to less than one
  // sample, hence the minimum of 1 below, which must be the same for the allocation and for the
  // fill.
  const guint samples = static_cast<guint>(
      pmf_util_uint64_scale_int(pmf::dtmf::kPacketInterval, priv->rate, PMF_SECOND));
  PmfBuffer *buffer = pmf_buffer_try_new_and_alloc(std::max(samples, 1u) * 2);
  if (!buffer) {
    PMF_ELEMENT_ERROR(src, RESOURCE, NO_SPACE_LEFT, (NULL), ("could not allocate a buffer"));
    return PMF_FLOW_ERROR;
  }
  const guint64 first = priv->tone.position();
  priv->tone.fill({reinterpret_cast<gint16 *>(PMF_BUFFER_DATA(buffer)), std::max(samples, 1u)});
  const guint64 last = priv->tone.position();
  const PmfClockTime start = priv->next_time;
  // The duration comes from the samples really written, not from the nominal 50 ms: at 11025 Hz a
  // buffer holds 551 samples, a little under 50 ms. The next timestamp thus stays in step with the
  // audio.
  const PmfClockTime length = pmf_util_uint64_scale_int(last - first, PMF_SECOND, priv->rate);
  PMF_BUFFER_TIMESTAMP(buffer) = start;
  PMF_BUFFER_DURATION(buffer) = length;
  priv->next_time = start + length;
  *out = buffer;
  return PMF_FLOW_OK;
}

// The private part goes first, because the instance must not be used once the parent's finalize
// has run.
void finalize(GObject *object) noexcept {
  pmf_dtmf_src_private_delete(PMF_DTMF_SRC(object));
  G_OBJECT_CLASS(pmf_dtmf_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_dtmf_src_class_init(PmfDTMFSrcClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "DTMF tone generator", "Source/Audio",
                                       "Generates DTMF tones",
                                       "Plumora developers <dev@plumora.invalid>");
  element_class->send_event = send_event;
  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->event = event;
  base_class->fixate = fixate;
  base_class->set_caps = set_caps;
  base_class->start = start;
  base_class->stop = stop;
  base_class->unlock = unlock;
  base_class->unlock_stop = unlock_stop;
  base_class->get_times = get_times;
  base_class->create = create;
}

// The private part must exist before any other method runs, since they all reach the queue and the
// tone through it. Time format matches the timestamps that create writes.
static void pmf_dtmf_src_init(PmfDTMFSrc *src) {
  pmf_dtmf_src_private_new(src);
  pmf_base_src_set_live(PMF_BASE_SRC(src), TRUE);
  pmf_base_src_set_format(PMF_BASE_SRC(src), PMF_FORMAT_TIME);
}

gboolean pmf_dtmf_src_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "dtmfsrc", PMF_RANK_NONE, PMF_TYPE_DTMF_SRC);
}
