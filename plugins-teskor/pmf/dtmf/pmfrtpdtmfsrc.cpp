// "rtpdtmfsrc": RFC 4733 telephone-event packets for DTMF keys started and stopped by upstream
// events.
#include "plugins-teskor/pmf/dtmf/pmfrtpdtmfsrc.h"

#include "plugins-teskor/pmf/dtmf/dtmf_request.h"
#include "plugins-teskor/pmf/dtmf/dtmf_tone.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <algorithm>
#include <deque>

// Produces the packets of one key press after another, driven by a request queue. Upstream events
// from any thread are parsed and pushed onto the queue; create(), on the streaming thread, pops
// them and has start_event(), continue_event() and end_event() append packets to a pending list,
// which it drains before it looks at the queue again. The running position next_time gives the
// packets their timestamps, one interval apart. start() has to run before negotiate() and
// create(), as it takes the settings and draws the random bases they use.
PMF_DEBUG_CATEGORY_STATIC(rtp_dtmf_src_debug);
#define PMF_CAT_DEFAULT rtp_dtmf_src_debug

namespace {

PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("application/x-rtp, media = (string) audio, payload = (int) [ 96, 127 ], "
                    "clock-rate = (int) [ 0, MAX ], encoding-name = (string) TELEPHONE-EVENT"));

enum {
  PROP_0,
  PROP_PT,
  PROP_SSRC,
  PROP_CLOCK_RATE,
  PROP_PACKET_REDUNDANCY,
};

constexpr guint kDefaultPt = 96;
// The largest value of the property doubles as the request for a random SSRC, so 4294967295 cannot
// be chosen as a fixed one.
constexpr guint kRandomSsrc = G_MAXUINT;
constexpr guint kDefaultClockRate = 8000;
constexpr guint kDefaultRedundancy = 1;
constexpr guint kMaxRedundancy = 5;
// The largest duration one event segment reports (RFC 4733, 2.5.1.3).
constexpr guint kMaxSegmentDuration = 0xffff;

struct Settings {
  guint pt = kDefaultPt;
  guint ssrc = kRandomSsrc;
  guint clock_rate = kDefaultClockRate;
  guint redundancy = kDefaultRedundancy;
};

// The event being sent. Streaming thread.
struct Event {
  // Its duration grows with each interval and starts over in a new segment; queue_packet() writes
  // it out as it stands.
  pmf::dtmf::TelephoneEvent payload;
  guint32 rtp_time = 0;  // of the current segment
};

struct PmfRTPDTMFSrcPrivate {
  // Has to do its own locking: handle_request() pushes and unlock() interrupts while create() may
  // be waiting in pop().
  pmf::dtmf::RequestQueue queue;  // any thread
  pmf::ObjectLocked<Settings> settings;
  // The rest: streaming thread (set up in start).
  Settings active;  // the settings taken at start
  guint32 rtp_time_base = 0;
  // Number of the next packet; its type makes it wrap from 65535 to 0.
  guint16 seqnum = 0;
  guint32 ssrc = 0;
  // 400 for the 50 ms interval at 8000 Hz.
  guint32 step = 0;  // clock units a packet interval
  // Decides how create() uses the queue: when false it waits for a request, when true it takes one
  // if present and otherwise makes another packet.
  bool sounding = false;
  Event event;
  PmfClockTime next_time = 0;  // of the next packet, or where the last event ended
  // A list, because one request can yield up to ten packets: five end packets of the old event and
  // five first packets of the new one at the highest redundancy.
  std::deque<pmf::MiniObjectRef<PmfBuffer>> pending;  // packets made, not yet sent
};

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfRTPDTMFSrc, pmf_rtp_dtmf_src, PMF_TYPE_BASE_SRC,
                        G_ADD_PRIVATE(PmfRTPDTMFSrc)
                            PMF_DEBUG_CATEGORY_INIT(rtp_dtmf_src_debug, "rtpdtmfsrc", 0,
                                                    "rtpdtmfsrc"))
PMF_DEFINE_CXX_PRIVATE(PmfRTPDTMFSrc, pmf_rtp_dtmf_src, PmfRTPDTMFSrcPrivate)

namespace {

PmfRTPDTMFSrcPrivate *priv_of(gpointer src) {
  return static_cast<PmfRTPDTMFSrcPrivate *>(
      pmf_rtp_dtmf_src_get_instance_private(PMF_RTP_DTMF_SRC(src)));
}

// Any thread.
gboolean handle_request(PmfElement *element, PmfEvent *event) {
  // Empty when the event yields no request, which is reported as not handled. The event's
  // reference is left alone here, because the two callers differ in who owns it.
  const std::optional<pmf::dtmf::Request> request = pmf::dtmf::parse_request(element, event);
  if (!request)
    return FALSE;
  PMF_DEBUG_OBJECT(element, "%s event %d at -%d dBm0", request->start ? "start" : "stop",
                   request->number, request->volume);
  priv_of(element)->queue.push(*request);
  return TRUE;
}

// Custom upstream events stop here whether or not they hold a request; the other types go on to
// the base class.
gboolean event(PmfBaseSrc *src, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_CUSTOM_UPSTREAM)
    return handle_request(PMF_ELEMENT(src), event);
  return PMF_BASE_SRC_CLASS(pmf_rtp_dtmf_src_parent_class)->event(src, event);
}

gboolean send_event(PmfElement *element, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_CUSTOM_UPSTREAM) {
    const gboolean taken = handle_request(element, event);
    // This entry point owns the event it is given, so the reference is dropped on both outcomes.
    // On the other path the parent's send_event() takes it over.
    pmf_event_unref(event);
    return taken;
  }
  return PMF_ELEMENT_CLASS(pmf_rtp_dtmf_src_parent_class)->send_event(element, event);
}

// Application thread (READY to PAUSED): the settings of this run and fresh random bases.
gboolean start(PmfBaseSrc *src) noexcept {
  PmfRTPDTMFSrcPrivate *priv = priv_of(src);
  {
    // The copy lets the streaming thread read the settings without the lock, and keeps payload
    // type and clock rate constant for the run, in agreement with the caps.
    pmf::MutexGuard guard(pmf::object_lock(src));
    priv->active = priv->settings.get(src);
  }
  priv->ssrc =
      priv->active.ssrc == kRandomSsrc ? g_random_int() : static_cast<guint32>(priv->active.ssrc);
  priv->rtp_time_base = g_random_int();
  // The upper bound is exclusive, so the draw covers 0 to 65535.
  priv->seqnum = static_cast<guint16>(g_random_int_range(0, 0x10000));
  priv->step = static_cast<guint32>(
      pmf_util_uint64_scale_int(pmf::dtmf::kPacketInterval, priv->active.clock_rate, PMF_SECOND));
  priv->sounding = false;
  // start_event() does not go back before next_time, so a value left from a long run would push
  // the first key of this run far into the future.
  priv->next_time = 0;
  priv->pending.clear();
  return TRUE;
}

gboolean stop(PmfBaseSrc *src) noexcept {
  PmfRTPDTMFSrcPrivate *priv = priv_of(src);
  // Requests left here would be served in the next run, since start() does not empty the queue.
  priv->queue.clear();
  priv->pending.clear();
  return TRUE;
}

gboolean negotiate(PmfBaseSrc *src) noexcept {
  PmfRTPDTMFSrcPrivate *priv = priv_of(src);
  // Announces the bases a receiver needs to place the packets. seqnum is the number of the next
  // packet, so it is the first packet's number as long as none has been made.
  pmf::CapsRef caps(
      pmf::kAdopt,
      pmf_caps_new_simple("application/x-rtp", "media", G_TYPE_STRING, "audio", "payload",
                          G_TYPE_INT, static_cast<int>(priv->active.pt), "clock-rate", G_TYPE_INT,
                          static_cast<int>(priv->active.clock_rate), "encoding-name", G_TYPE_STRING,
                          "TELEPHONE-EVENT", "ssrc", G_TYPE_UINT, priv->ssrc, "clock-base",
                          G_TYPE_UINT, priv->rtp_time_base, "seqnum-base", G_TYPE_UINT,
                          static_cast<guint>(priv->seqnum), NULL));
  return pmf_pad_set_caps(PMF_BASE_SRC_PAD(src), caps.get());
}

gboolean unlock(PmfBaseSrc *src) noexcept {
  // Gets create() out of a waiting pop(), which then returns kUnlocked and so
  // PMF_FLOW_WRONG_STATE; unlock_stop() ends that condition.
  priv_of(src)->queue.unlock();
  return TRUE;
}

gboolean unlock_stop(PmfBaseSrc *src) noexcept {
  priv_of(src)->queue.unlock_stop();
  return TRUE;
}

void get_times(PmfBaseSrc *, PmfBuffer *buffer, PmfClockTime *start, PmfClockTime *end) noexcept {
  // Tells the base class when a packet is due. The pace of an event rests on this, since
  // continue_event() makes its packet without waiting.
  pmf_buffer_get_times(buffer, start, end);
}

// Queues one packet of the current event at |time| for |duration|. Streaming thread.
void queue_packet(PmfRTPDTMFSrc *src, bool marker, PmfClockTime time, PmfClockTime duration) {
  // Takes payload, RTP time and settings as they stand, so callers have to update priv->event
  // first.
  PmfRTPDTMFSrcPrivate *priv = priv_of(src);
  pmf::MiniObjectRef<PmfBuffer> packet(
      pmf::kAdopt, pmf_rtp_buffer_new_allocate(pmf::dtmf::kTelephoneEventSize, 0, 0));
  pmf_rtp_buffer_set_payload_type(packet.get(), static_cast<guint8>(priv->active.pt));
  pmf_rtp_buffer_set_ssrc(packet.get(), priv->ssrc);
  // Redundant copies get numbers of their own too, so a receiver sees separate packets and not
  // duplicates of one.
  pmf_rtp_buffer_set_seq(packet.get(), priv->seqnum++);
  pmf_rtp_buffer_set_timestamp(packet.get(), priv->event.rtp_time);
  pmf_rtp_buffer_set_marker(packet.get(), marker);
  pmf::dtmf::write_telephone_event(priv->event.payload, pmf_rtp_buffer_get_payload(packet.get()));
  PMF_BUFFER_TIMESTAMP(packet.get()) = time;
  PMF_BUFFER_DURATION(packet.get()) = duration;
  {
    // The pad's caps can be replaced by another thread, so its lock is held while they are read
    // and put on the packet.
    pmf::MutexGuard guard(pmf::object_lock(PMF_BASE_SRC_PAD(src)));
    pmf_buffer_set_caps(packet.get(), PMF_PAD_CAPS(PMF_BASE_SRC_PAD(src)));
  }
  priv->pending.push_back(std::move(packet));
}

// The RTP time of running time |time|.
guint32 rtp_time_of(const PmfRTPDTMFSrcPrivate *priv, PmfClockTime time) {
  // The sum wraps at 32 bits, as RTP timestamps do: with a base of 4294967000, one second at 8000
  // Hz gives 7704.
  return priv->rtp_time_base +
         static_cast<guint32>(pmf_util_uint64_scale_int(time, priv->active.clock_rate, PMF_SECOND));
}

// Starts an event for |request| at the running time now (or where the last event ended, when
// that is later or there is no clock): its first packet, marked. Streaming thread.
void start_event(PmfRTPDTMFSrc *src, const pmf::dtmf::Request &request) {
  PmfRTPDTMFSrcPrivate *priv = priv_of(src);
  const PmfClockTime now = pmf::dtmf::running_time_now(PMF_ELEMENT(src));
  // The later of the two keeps time from running backwards. If the last packet covers 100 to 150
  // ms and a new key comes at 120 ms, the new event starts at 150 ms.
  if (PMF_CLOCK_TIME_IS_VALID(now))
    priv->next_time = std::max(priv->next_time, now);
  // The first packet already reports a whole interval, 400 units at 8000 Hz, so even a key stopped
  // at once gets a duration of 50 ms.
  priv->event.payload = {static_cast<guint8>(request.number), false,
                         static_cast<guint8>(request.volume),
                         static_cast<guint16>(std::min(priv->step, kMaxSegmentDuration))};
  priv->event.rtp_time = rtp_time_of(priv, priv->next_time);
  priv->sounding = true;
  // The copies share the first packet's time and have no duration of their own, so redundancy does
  // not lengthen the event, and next_time moves on by one interval however many are queued.
  for (guint i = 0; i < priv->active.redundancy; ++i)
    queue_packet(src, i == 0, priv->next_time, i == 0 ? pmf::dtmf::kPacketInterval : 0);
  priv->next_time += pmf::dtmf::kPacketInterval;
}

// The next packet of the sounding event, its duration one interval longer; an event longer
// than a segment goes on in a new segment that starts where the last one ended. Streaming
// thread.
void continue_event(PmfRTPDTMFSrc *src) {
  PmfRTPDTMFSrcPrivate *priv = priv_of(src);
  pmf::dtmf::TelephoneEvent &payload = priv->event.payload;
  // At 8000 Hz the duration reaches 65200 after 163 intervals, and another 400 would pass 65535.
  // The RTP time then moves on by 65200 and this packet reports 400 in the new segment. The old
  // duration has to be added before it is cleared.
  if (payload.duration + priv->step > kMaxSegmentDuration) {
    priv->event.rtp_time += payload.duration;
    payload.duration = 0;
  }
  payload.duration = static_cast<guint16>(payload.duration + priv->step);
  queue_packet(src, false, priv->next_time, pmf::dtmf::kPacketInterval);
  priv->next_time += pmf::dtmf::kPacketInterval;
}

// The end packets of the sounding event, with the last duration sent. Streaming thread.
void end_event(PmfRTPDTMFSrc *src) {
  PmfRTPDTMFSrcPrivate *priv = priv_of(src);
  priv->event.payload.end = true;
  // next_time is where the last interval ended. It is not advanced here, so an event that follows
  // directly can start at that same time.
  for (guint i = 0; i < priv->active.redundancy; ++i)
    queue_packet(src, false, priv->next_time, 0);
  priv->sounding = false;
}

// Streaming thread: the packets made, else waits for an event to start and sends its packets
// until it ends.
PmfFlowReturn create(PmfBaseSrc *base, guint64, guint, PmfBuffer **out) noexcept {
  PmfRTPDTMFSrc *src = PMF_RTP_DTMF_SRC(base);
  PmfRTPDTMFSrcPrivate *priv = priv_of(src);
  // A round sends a packet, leaves on unlock, or handles the queue and goes round again. A stop
  // with no event sounding queues nothing, so the loop just returns to waiting.
  for (;;) {
    // One packet a call, and before the queue is looked at, so the packets of one request leave
    // before the next request adds more.
    if (!priv->pending.empty()) {
      *out = priv->pending.front().release();
      // release() has already passed the packet to the caller, so this removes an empty holder.
      priv->pending.pop_front();
      return PMF_FLOW_OK;
    }
    pmf::dtmf::Request request;
    switch (priv->queue.pop(!priv->sounding, &request)) {
      case pmf::dtmf::RequestQueue::Pop::kUnlocked:
        return PMF_FLOW_WRONG_STATE;
      case pmf::dtmf::RequestQueue::Pop::kRequest:
        // A start during an event ends that event first.
        if (priv->sounding)
          end_event(src);
        // The end packets of the old event are in the list by now, so they go out ahead of the new
        // event's first packet. A start for the key already sounding restarts it in the same way.
        if (request.start)
          start_event(src, request);
        break;
      case pmf::dtmf::RequestQueue::Pop::kEmpty:
        // Relies on pop() giving kEmpty just when it was told not to wait; otherwise a packet
        // would be made with no event sounding.
        continue_event(src);
        break;
    }
  }
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfRTPDTMFSrcPrivate *priv = priv_of(object);
  // The switch writes settings, not active: a change during a run shows in get_property() at once,
  // but in the packets from the next start.
  pmf::MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_PT:
      priv->settings.get(object).pt = g_value_get_uint(value);
      break;
    case PROP_SSRC:
      priv->settings.get(object).ssrc = g_value_get_uint(value);
      break;
    case PROP_CLOCK_RATE:
      priv->settings.get(object).clock_rate = g_value_get_uint(value);
      break;
    case PROP_PACKET_REDUNDANCY:
      priv->settings.get(object).redundancy = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRTPDTMFSrcPrivate *priv = priv_of(object);
  pmf::MutexGuard guard(pmf::object_lock(object));
  switch (prop_id) {
    case PROP_PT:
      g_value_set_uint(value, priv->settings.get(object).pt);
      break;
    case PROP_SSRC:
      g_value_set_uint(value, priv->settings.get(object).ssrc);
      break;
    case PROP_CLOCK_RATE:
      g_value_set_uint(value, priv->settings.get(object).clock_rate);
      break;
    case PROP_PACKET_REDUNDANCY:
      g_value_set_uint(value, priv->settings.get(object).redundancy);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // Deleted while the instance that holds it still exists; packets left in pending are released
  // along with it.
  pmf_rtp_dtmf_src_private_delete(PMF_RTP_DTMF_SRC(object));
  G_OBJECT_CLASS(pmf_rtp_dtmf_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtp_dtmf_src_class_init(PmfRTPDTMFSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_PT,
      g_param_spec_uint("pt", "payload type", "The payload type of the packets", 96, 127,
                        kDefaultPt, flags));
  g_object_class_install_property(
      gobject_class, PROP_SSRC,
      g_param_spec_uint("ssrc", "SSRC", "The SSRC of the packets (-1 = random)", 0, G_MAXUINT,
                        kRandomSsrc, flags));
  // The minimum of 1 keeps out a rate of 0, with which step would be 0 and the reported duration
  // would not grow.
  g_object_class_install_property(
      gobject_class, PROP_CLOCK_RATE,
      g_param_spec_uint("clock-rate", "clockrate",
                        "The clock-rate at which to generate the dtmf packets", 1, G_MAXUINT,
                        kDefaultClockRate, flags));
  // The minimum of 1 matters to the loops in start_event() and end_event(): with 0 an event would
  // have neither a marked packet nor an end packet.
  g_object_class_install_property(
      gobject_class, PROP_PACKET_REDUNDANCY,
      g_param_spec_uint("packet-redundancy", "Packet Redundancy",
                        "Number of packets to send to indicate start and stop dtmf events", 1,
                        kMaxRedundancy, kDefaultRedundancy, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "RTP DTMF packet generator", "Source/Network",
                                       "Generates RTP DTMF packets",
                                       "Plumora developers <dev@plumora.invalid>");
  element_class->send_event = send_event;
  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->event = event;
  base_class->negotiate = negotiate;
  base_class->start = start;
  base_class->stop = stop;
  base_class->unlock = unlock;
  base_class->unlock_stop = unlock_stop;
  base_class->get_times = get_times;
  base_class->create = create;
}

static void pmf_rtp_dtmf_src_init(PmfRTPDTMFSrc *src) {
  pmf_rtp_dtmf_src_private_new(src);
  // Live, because packets belong to the moment a key is pressed; time format, because they are
  // stamped in running time.
  pmf_base_src_set_live(PMF_BASE_SRC(src), TRUE);
  pmf_base_src_set_format(PMF_BASE_SRC(src), PMF_FORMAT_TIME);
}

gboolean pmf_rtp_dtmf_src_plugin_init(PmfPlugin *plugin) {
  return pmf_element_register(plugin, "rtpdtmfsrc", PMF_RANK_NONE, PMF_TYPE_RTP_DTMF_SRC);
}
