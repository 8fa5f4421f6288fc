// "pmfrtpsession": the participants of one RTP session, their statistics, and the RTCP this
// session sends and receives.
//
// Threads: the streaming threads of the three sink pads, the RTCP thread (started at
// PAUSED->PLAYING, asked to stop with a BYE at PLAYING->PAUSED, joined at PAUSED->READY) and
// the application thread (requests, properties, actions). SessionState::lock guards the
// session's state; a source's own lock comes after it. Signals are emitted and packets pushed
// with neither held.
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpsession.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <map>
#include <string>
#include <vector>

#include "plugins-oskel/pmf/pmfrtpmanager/clock_rate.h"
#include "plugins-oskel/pmf/pmfrtpmanager/pad_activation.h"
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpsource.h"
#include "plugins-oskel/pmf/pmfrtpmanager/rtcp_packet.h"
#include "plugins-oskel/pmf/pmfrtpmanager/rtp_stats.h"

// Keeps one internal source for what this session sends and a table of remote sources for what it
// hears. recv_rtp_chain and send_rtp_chain update those records and forward the packet, while
// recv_rtcp_chain absorbs RTCP into them. rtcp_thread turns the records into compounds with
// build_report, spaces them with next_interval and expires silent sources with check_timeouts. The
// other threads steer it by setting flags in SessionState and signalling its condition. Work done
// under the lock leaves behind a list of notices and a pad reference, which are used after the
// lock is released. The RTCP thread must be joined before the state is deleted.
PMF_DEBUG_CATEGORY(pmf_rtp_session_debug);
#define PMF_CAT_DEFAULT pmf_rtp_session_debug

namespace {

using pmf::pmfrtpmanager::source_state;
using pmf::pmfrtpmanager::SourceState;

PmfStaticPadTemplate recv_rtp_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "recv_rtp_sink", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate recv_rtcp_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "recv_rtcp_sink", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("application/x-rtcp"));
PmfStaticPadTemplate send_rtp_sink_template = PMF_STATIC_PAD_TEMPLATE(
    "send_rtp_sink", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate recv_rtp_src_template = PMF_STATIC_PAD_TEMPLATE(
    "recv_rtp_src", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate send_rtp_src_template = PMF_STATIC_PAD_TEMPLATE(
    "send_rtp_src", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate send_rtcp_src_template = PMF_STATIC_PAD_TEMPLATE(
    "send_rtcp_src", PMF_PAD_SRC, PMF_PAD_REQUEST, PMF_STATIC_CAPS("application/x-rtcp"));

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_BANDWIDTH, PROP_INTERNAL_SOURCE, PROP_SOURCES, PROP_NUM_SOURCES };

// Serves both as the initial SessionState::bandwidth and as the property's declared default, so
// the two agree.
constexpr double kDefaultBandwidth = 64000;  // octets per second

enum {
  SIGNAL_REQUEST_PT_MAP,
  SIGNAL_GET_SOURCE_BY_SSRC,
  SIGNAL_ON_NEW_SSRC,
  SIGNAL_ON_SSRC_COLLISION,
  SIGNAL_ON_SSRC_ACTIVE,
  SIGNAL_ON_BYE_SSRC,
  SIGNAL_ON_TIMEOUT,
  LAST_SIGNAL
};
// Filled by class_init, which runs before the first instance is made.
guint signals[LAST_SIGNAL];

// A session event to signal once the lock is released.
struct Notice {
  // An index into signals[], not a GObject signal id. emit_notices passes the SSRC as the sole
  // argument, so a signal used here must take exactly one guint.
  guint signal;
  guint32 ssrc;
};

using SourceRef = pmf::ObjectRef<PmfRtpSource>;

// What the streaming threads, the RTCP thread and the application share. Code here holds at most
// one source lock at a time, and takes it inside the session lock; keep to that when adding a step
// that needs two sources.
struct SessionState {
  pmf::Mutex lock;
  // Pads made on request (the src pads with their sink pads); the element holds them.
  PmfPad *recv_rtp_sink PMF_GUARDED_BY(lock) = nullptr;
  // Filled and cleared together with recv_rtp_sink. The chain functions must cope with null, as a
  // release can come between two packets.
  PmfPad *recv_rtp_src PMF_GUARDED_BY(lock) = nullptr;
  PmfPad *recv_rtcp_sink PMF_GUARDED_BY(lock) = nullptr;
  PmfPad *send_rtp_sink PMF_GUARDED_BY(lock) = nullptr;
  PmfPad *send_rtp_src PMF_GUARDED_BY(lock) = nullptr;
  PmfPad *send_rtcp_src PMF_GUARDED_BY(lock) = nullptr;

  // The session's own source. It is not in the sources map, so member counts add one for it.
  SourceRef internal PMF_GUARDED_BY(lock);
  // Whether the internal SSRC came from the first packet sent (else it is ours, and sent
  // packets are rewritten to carry it).
  bool ssrc_from_sender PMF_GUARDED_BY(lock) = false;
  // Set by a collision and not cleared again. It stops send_rtp_chain from adopting the SSRC of a
  // first packet that arrives after the collision.
  bool ssrc_changed PMF_GUARDED_BY(lock) = false;
  // Remote sources by SSRC. An entry owns one reference, so erasing it frees the source unless
  // somebody else still holds it.
  std::map<guint32, SourceRef> sources PMF_GUARDED_BY(lock);
  std::string cname PMF_GUARDED_BY(lock);
  // Zero until the caps of a sent packet name a rate.
  guint send_clock_rate PMF_GUARDED_BY(lock) = 0;
  // The answer from "request-pt-map". Zero means none yet, and makes the next packet without a
  // rate in its caps ask again.
  guint recv_clock_rate PMF_GUARDED_BY(lock) = 0;
  double bandwidth PMF_GUARDED_BY(lock) = kDefaultBandwidth;
  // A running average in octets over compounds sent and received, used to work out the reporting
  // interval.
  double avg_rtcp_size PMF_GUARDED_BY(lock) = 100;

  // The RTCP thread and what it is asked to do.
  GThread *rtcp_thread PMF_GUARDED_BY(lock) = nullptr;
  // Signalled after running or send_bye changes, so that the RTCP thread need not sleep until its
  // deadline.
  GCond wake;
  bool running PMF_GUARDED_BY(lock) = false;
  // True until next_interval has worked out the first interval after READY->PAUSED.
  bool initial PMF_GUARDED_BY(lock) = true;
  bool send_bye PMF_GUARDED_BY(lock) = false;
  // Read together with send_bye: the BYE goes out first and EOS follows it on the same pad.
  bool eos_after_bye PMF_GUARDED_BY(lock) = false;
  bool rtcp_done PMF_GUARDED_BY(lock) = false;  // BYE and EOS went out: send no more
  // The segment event goes ahead of the first compound. Pausing and resuming does not repeat it;
  // READY->PAUSED resets the flag.
  bool rtcp_segment_sent PMF_GUARDED_BY(lock) = false;
  // The deadline of the next report in monotonic microseconds, the clock g_cond_wait_until
  // expects.
  gint64 next_rtcp PMF_GUARDED_BY(lock) = 0;

  // The clock rates of the packets' caps: the streaming threads' of "recv_rtp_sink" and of
  // "send_rtp_sink".
  pmf::pmfrtpmanager::ClockRateReader recv_caps_rate;
  pmf::pmfrtpmanager::ClockRateReader send_caps_rate;

  // A GCond that is not in static storage must be initialised before use and cleared afterwards.
  SessionState() { g_cond_init(&wake); }
  ~SessionState() { g_cond_clear(&wake); }
};

}  // namespace

using PmfRtpSessionPrivate = SessionState;

G_DEFINE_TYPE_WITH_PRIVATE(PmfRtpSession, pmf_rtp_session, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfRtpSession, pmf_rtp_session, SessionState)

namespace {

SessionState &state_of(PmfRtpSession *session) {
  return *static_cast<SessionState *>(pmf_rtp_session_get_instance_private(session));
}

PmfRtpSession *session_of(PmfPad *pad) {
  return PMF_RTP_SESSION(PMF_PAD_PARENT(pad));
}

// Call this with the session unlocked: a handler may use "get-source-by-ssrc" or read a property,
// and both take the lock.
void emit_notices(PmfRtpSession *session, const std::vector<Notice> &notices) {
  for (const Notice &n : notices)
    g_signal_emit(session, signals[n.signal], 0, n.ssrc);
}

// The remote source |ssrc|, made when new (noted in |notices|).
PmfRtpSource *find_or_add_source(SessionState &s, guint32 ssrc, std::vector<Notice> *notices)
    PMF_REQUIRES(s.lock) {
  // The returned pointer is borrowed. It stays good while the lock is held, because entries are
  // erased under the same lock.
  auto it = s.sources.find(ssrc);
  if (it != s.sources.end())
    return it->second.get();
  PmfRtpSource *source = pmf::pmfrtpmanager::source_new(ssrc, false);
  // kAdopt takes over the reference that source_new returned, so none is left over when the entry
  // goes.
  s.sources.emplace(ssrc, SourceRef(pmf::kAdopt, source));
  notices->push_back({SIGNAL_ON_NEW_SSRC, ssrc});
  return source;
}

guint32 internal_ssrc(SessionState &s) PMF_REQUIRES(s.lock) {
  return pmf::pmfrtpmanager::source_ssrc(s.internal.get());
}

// Gives the internal source a new SSRC after a collision; the old one gets a BYE first.
void change_internal_ssrc(SessionState &s) PMF_REQUIRES(s.lock) {
  SourceState &own = source_state(s.internal.get());
  guint32 ssrc;
  // Draws again while a remote source in the table has the number.
  do {
    ssrc = g_random_int();
  } while (s.sources.count(ssrc) != 0);
  pmf::MutexGuard guard(&own.lock);
  own.ssrc = ssrc;
  // Sender reports give totals per SSRC, so the counts start from zero under the new one.
  own.packets_sent = 0;
  own.octets_sent = 0;
  // From here on the session keeps its own choice, and send_rtp_chain rewrites packets that carry
  // another SSRC.
  s.ssrc_changed = true;
}

// The clock rate of payload type |pt|: from the caps of the packets, else from
// "request-pt-map".
guint recv_clock_rate(PmfRtpSession *session, PmfBuffer *buffer) {
  SessionState &s = state_of(session);
  // The caps win over the cached answer, so a rate given by the stream itself takes effect at
  // once.
  if (guint rate = s.recv_caps_rate.read(PMF_BUFFER_CAPS(buffer)))
    return rate;
  {
    // The guard ends with this block because the signal below runs application code, which may
    // come back for the same lock.
    pmf::MutexGuard guard(&s.lock);
    if (s.recv_clock_rate)
      return s.recv_clock_rate;
  }
  PmfCaps *caps = nullptr;
  // The handler passes the caps' reference to us, and it is released once the rate has been read.
  g_signal_emit(session, signals[SIGNAL_REQUEST_PT_MAP], 0,
                guint(pmf_rtp_buffer_get_payload_type(buffer)), &caps);
  const guint rate = pmf::pmfrtpmanager::clock_rate_of(caps);
  if (caps)
    pmf_caps_unref(caps);
  pmf::MutexGuard guard(&s.lock);
  // Kept even when zero. The test above treats zero as unknown, so the next packet asks again.
  s.recv_clock_rate = rate;
  return rate;
}

// Streaming thread of "recv_rtp_sink".
PmfFlowReturn recv_rtp_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfRtpSession *session = session_of(pad);
  SessionState &s = state_of(session);
  if (!pmf_rtp_buffer_validate(buffer)) {
    PMF_DEBUG_OBJECT(session, "dropping an invalid RTP packet");
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  // Fetched before locking, since it takes the lock itself and may emit a signal.
  const guint rate = recv_clock_rate(session, buffer);
  const guint32 ssrc = pmf_rtp_buffer_get_ssrc(buffer);
  const gint64 now = g_get_monotonic_time();
  std::vector<Notice> notices;
  PmfPad *src = nullptr;
  {
    pmf::MutexGuard guard(&s.lock);
    // The extra reference keeps the pad alive through the push, even if release_pad runs in the
    // meantime.
    src = s.recv_rtp_src ? PMF_PAD(pmf_object_ref(s.recv_rtp_src)) : nullptr;
    // A remote packet carrying our SSRC makes us move away from it. The thread is woken through
    // send_bye rather than left to wait for its next report.
    if (ssrc == internal_ssrc(s)) {
      PMF_INFO_OBJECT(session, "SSRC %08x collides with our own", ssrc);
      notices.push_back({SIGNAL_ON_SSRC_COLLISION, ssrc});
      s.send_bye = true;
      change_internal_ssrc(s);
      g_cond_signal(&s.wake);
    }
    // After a collision the internal source has already moved, so the SSRC can be entered here as
    // a remote one. The collision notice therefore precedes the one for a new SSRC.
    SourceState &src_state = source_state(find_or_add_source(s, ssrc, &notices));
    pmf::MutexGuard source_guard(&src_state.lock);
    src_state.clock_rate = rate;
    src_state.last_activity = src_state.last_rtp_activity = now;
    src_state.is_sender = true;
    src_state.validated = true;
    // The result of update decides whether the packet counts in the statistics. It does not decide
    // delivery: the packet is pushed on in either case.
    if (src_state.seqs.update(pmf_rtp_buffer_get_seq(buffer))) {
      ++src_state.packets_received;
      src_state.octets_received += pmf_rtp_buffer_get_payload_len(buffer);
      src_state.count_octets(pmf_rtp_buffer_get_payload_len(buffer), now);
      src_state.received_since_report = true;
      // Jitter compares arrival with the RTP timestamp, so the arrival time is turned into clock
      // units and cut to 32 bits like the timestamp. At 90000 Hz an arrival at 2,000,000
      // microseconds becomes 180,000. Without a rate there is no such unit and jitter is left
      // alone.
      if (rate)
        src_state.jitter.update(pmf_rtp_buffer_get_timestamp(buffer),
                                guint32(guint64(now) * rate / G_USEC_PER_SEC));
    }
  }
  emit_notices(session, notices);
  // With the source pad released the packet has still been counted, but it ends here.
  if (!src) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  const PmfFlowReturn ret = pmf_pad_push(src, buffer);
  pmf_object_unref(src);
  return ret;
}

// Streaming thread of "recv_rtcp_sink": the compound updates the sources and ends here.
PmfFlowReturn recv_rtcp_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfRtpSession *session = session_of(pad);
  SessionState &s = state_of(session);
  const auto compound =
      pmf::pmfrtpmanager::parse_rtcp_compound(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  // Read now, as the buffer is released before the size is used.
  const guint size = PMF_BUFFER_SIZE(buffer);
  pmf_buffer_unref(buffer);
  if (!compound) {
    PMF_DEBUG_OBJECT(session, "dropping an invalid RTCP compound");
    return PMF_FLOW_OK;
  }
  const gint64 now = g_get_monotonic_time();
  // The middle 32 bits of NTP time count units of 1/65536 second, the same unit as the LSR and
  // DLSR fields, so they can be subtracted directly.
  const std::uint32_t now_ntp =
      pmf::pmfrtpmanager::ntp_middle(pmf::pmfrtpmanager::ntp_from_unix_usec(g_get_real_time()));
  std::vector<Notice> notices;
  {
    pmf::MutexGuard guard(&s.lock);
    // A new compound weighs one sixteenth. With an average of 100, a 100-octet compound gives
    // 128/16 + 93.75 = 101.75.
    s.avg_rtcp_size = (size + 28) / 16.0 + s.avg_rtcp_size * 15 / 16;
    const guint32 own = internal_ssrc(s);
    for (const auto &report : compound->reports) {
      // Our own report coming back must not enter us as a remote source.
      if (report.ssrc == own)
        continue;
      SourceState &st = source_state(find_or_add_source(s, report.ssrc, &notices));
      {
        pmf::MutexGuard source_guard(&st.lock);
        st.last_activity = now;
        // The sender report is kept with its arrival time, because build_report later derives both
        // LSR and DLSR from the pair.
        if (report.sender) {
          st.have_sr = true;
          st.sr = *report.sender;
          st.sr_arrival = now;
          st.is_sender = true;
        }
      }
      notices.push_back({SIGNAL_ON_SSRC_ACTIVE, report.ssrc});
      for (const auto &block : report.blocks) {
        // Blocks about other sources say nothing of our sending. When several receivers report on
        // us, the last block handled is the one kept.
        if (block.ssrc != own)
          continue;
        SourceState &mine = source_state(s.internal.get());
        pmf::MutexGuard own_guard(&mine.lock);
        mine.have_rb = true;
        mine.rb = block;
        // An LSR of zero means the receiver had no sender report from us to refer to. Otherwise
        // the time between our report and now, less the time the receiver held it, is the round
        // trip: 0x50000 - 0x20000 - 0x28000 = 0x8000, half a second. Unsigned arithmetic carries
        // this across a wrap of the 32-bit time.
        if (block.lsr != 0)
          mine.rb_round_trip = std::uint32_t(now_ntp - block.lsr - block.dlsr);
      }
    }
    for (const auto &sdes : compound->sdes) {
      // A description does not create a source. The reports were handled first, so a source first
      // seen in this compound can still get its name from it.
      auto it = s.sources.find(sdes.ssrc);
      if (it == s.sources.end())
        continue;
      SourceState &st = source_state(it->second.get());
      pmf::MutexGuard source_guard(&st.lock);
      st.cname = sdes.cname;
    }
    // Handled last, so a compound that reports and leaves is first entered and then removed, with
    // notices in that order.
    for (guint32 ssrc : compound->bye) {
      auto it = s.sources.find(ssrc);
      if (it == s.sources.end())
        continue;
      {
        SourceState &st = source_state(it->second.get());
        pmf::MutexGuard source_guard(&st.lock);
        // Marked before removal for those who hold a reference to the source and will outlast its
        // table entry.
        st.received_bye = true;
      }
      // The source guard has to be gone by now, because erasing may free the source and the lock
      // inside it.
      s.sources.erase(it);
      notices.push_back({SIGNAL_ON_BYE_SSRC, ssrc});
    }
  }
  emit_notices(session, notices);
  return PMF_FLOW_OK;
}

// Streaming thread of "send_rtp_sink".
PmfFlowReturn send_rtp_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfRtpSession *session = session_of(pad);
  SessionState &s = state_of(session);
  if (!pmf_rtp_buffer_validate(buffer)) {
    PMF_DEBUG_OBJECT(session, "dropping an invalid RTP packet to send");
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  const gint64 now = g_get_monotonic_time();
  const guint rate = s.send_caps_rate.read(PMF_BUFFER_CAPS(buffer));
  PmfPad *src = nullptr;
  bool rewrite = false;
  guint32 ssrc = 0;
  {
    pmf::MutexGuard guard(&s.lock);
    // A packet whose caps give no rate leaves the last known one in place.
    if (rate)
      s.send_clock_rate = rate;
    src = s.send_rtp_src ? PMF_PAD(pmf_object_ref(s.send_rtp_src)) : nullptr;
    SourceState &own = source_state(s.internal.get());
    pmf::MutexGuard own_guard(&own.lock);
    // Holds for the first packet alone, and not once a collision has made us choose an SSRC. Later
    // packets with a different SSRC are rewritten instead of adopted.
    if (!s.ssrc_from_sender && !s.ssrc_changed) {
      // The payloader chose the SSRC: the session's own source takes it.
      own.ssrc = pmf_rtp_buffer_get_ssrc(buffer);
      s.ssrc_from_sender = true;
    }
    ssrc = own.ssrc;
    // Decided under the lock, but the packet is changed after it, so a possible buffer copy does
    // not hold up the other threads.
    rewrite = ssrc != pmf_rtp_buffer_get_ssrc(buffer);
    ++own.packets_sent;
    own.octets_sent += pmf_rtp_buffer_get_payload_len(buffer);
    own.count_octets(pmf_rtp_buffer_get_payload_len(buffer), now);
    // The timestamp and its sending time form a pair: build_report extrapolates from them to the
    // moment of the report.
    own.last_rtp_time = pmf_rtp_buffer_get_timestamp(buffer);
    own.last_rtp_sent = now;
    own.last_activity = now;
    own.is_sender = true;
    own.sent_since_report = true;
  }
  // The buffer may be shared, so it is made writable first. Packets that already carry the right
  // SSRC skip this step.
  if (rewrite) {
    buffer = pmf_buffer_make_writable(buffer);
    pmf_rtp_buffer_set_ssrc(buffer, ssrc);
  }
  if (!src) {
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  const PmfFlowReturn ret = pmf_pad_push(src, buffer);
  pmf_object_unref(src);
  return ret;
}

// The pad a sink pad's events go on to (transfer full), or none.
PmfPad *event_target(SessionState &s, PmfPad *pad) PMF_REQUIRES(s.lock) {
  // Events of "recv_rtcp_sink" match neither branch and so have no target.
  PmfPad *target = nullptr;
  if (pad == s.recv_rtp_sink)
    target = s.recv_rtp_src;
  else if (pad == s.send_rtp_sink)
    target = s.send_rtp_src;
  // Referenced under the lock, since the caller pushes after releasing it.
  return target ? PMF_PAD(pmf_object_ref(target)) : nullptr;
}

// Streaming threads of the sink pads (flushes: any thread).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfRtpSession *session = session_of(pad);
  SessionState &s = state_of(session);
  PmfPad *target = nullptr;
  {
    pmf::MutexGuard guard(&s.lock);
    target = event_target(s, pad);
    // Both flags are set under one lock, so the RTCP thread cannot see the BYE request without the
    // EOS that belongs to it. The EOS event itself still travels on to "send_rtp_src" below.
    if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS && pad == s.send_rtp_sink) {
      // The sender is done: say goodbye, then end the RTCP stream.
      s.send_bye = true;
      s.eos_after_bye = true;
      g_cond_signal(&s.wake);
    }
  }
  // Nobody takes the event further, so it is released here and reported as handled.
  if (!target) {
    pmf_event_unref(event);
    return TRUE;
  }
  const gboolean ret = pmf_pad_push_event(target, event);
  pmf_object_unref(target);
  return ret;
}

// The compound to send now (under the lock); |bye| adds a BYE.
std::vector<std::uint8_t> build_report(SessionState &s, gint64 now, bool bye) PMF_REQUIRES(s.lock) {
  // Building a report also uses up the since-report marks of our own source and of the remote ones
  // included, so call this once for each compound that is really sent.
  pmf::pmfrtpmanager::RtcpReport report;
  {
    SourceState &own = source_state(s.internal.get());
    pmf::MutexGuard guard(&own.lock);
    report.ssrc = own.ssrc;
    // Sender info goes out when packets were sent since the last report. A BYE carries it too if
    // we have ever sent, so the final totals reach the receivers.
    if (own.sent_since_report || (bye && own.is_sender)) {
      pmf::pmfrtpmanager::SenderInfo info;
      info.ntp_time = pmf::pmfrtpmanager::ntp_from_unix_usec(g_get_real_time());
      // Moves the last RTP timestamp forward to the report's time. At 90000 Hz, a packet stamped
      // 1000 and sent 20,000 microseconds ago gives 1000 + 1800 = 2800. With an unknown rate of
      // zero, the last timestamp is used as it stands. The sum wraps at 32 bits like RTP time.
      info.rtp_time = own.last_rtp_time + guint32(guint64(now - own.last_rtp_sent) *
                                                  s.send_clock_rate / G_USEC_PER_SEC);
      info.packet_count = guint32(own.packets_sent);
      info.octet_count = guint32(own.octets_sent);
      report.sender = info;
    }
    own.sent_since_report = false;
  }
  for (auto &[ssrc, source] : s.sources) {
    SourceState &st = source_state(source.get());
    pmf::MutexGuard guard(&st.lock);
    // Sources not heard from since the last report get no block.
    if (!st.received_since_report || !st.seqs.started())
      continue;
    st.received_since_report = false;
    pmf::pmfrtpmanager::ReportBlock block;
    block.ssrc = ssrc;
    // Taken at most once per report, and just for sources that get a block.
    block.fraction_lost = st.seqs.take_fraction_lost();
    block.packets_lost = st.seqs.lost();
    block.ext_highest_seq = st.seqs.ext_highest_seq();
    block.jitter = st.jitter.jitter();
    if (st.have_sr) {
      block.lsr = pmf::pmfrtpmanager::ntp_middle(st.sr.ntp_time);
      // The delay since the sender report arrived, in units of 1/65536 second: 250,000
      // microseconds become 16,384. The subtraction cannot go negative, because the caller reads
      // the time while holding the lock under which the arrival was stored.
      block.dlsr = guint32(guint64(now - st.sr_arrival) * 65536 / G_USEC_PER_SEC);
    }
    report.blocks.push_back(block);
  }
  return pmf::pmfrtpmanager::write_rtcp_compound(report, s.cname, bye);
}

// The deterministic interval now, in microseconds, randomised as RFC 3550 6.3.1 says.
gint64 next_interval(SessionState &s) PMF_REQUIRES(s.lock) {
  unsigned senders = 0;
  bool we_sent = false;
  {
    SourceState &own = source_state(s.internal.get());
    pmf::MutexGuard guard(&own.lock);
    we_sent = own.is_sender;
    // Our own source is counted by hand, as the loop below sees the remote ones alone.
    senders += we_sent ? 1 : 0;
  }
  for (auto &[ssrc, source] : s.sources) {
    SourceState &st = source_state(source.get());
    pmf::MutexGuard guard(&st.lock);
    senders += st.is_sender ? 1 : 0;
  }
  // The result is in seconds. An interval of 5 s ends up between 2.5/1.21828, about 2.05 s, and
  // 7.5/1.21828, about 6.16 s, so that participants do not report in step.
  const double t = pmf::pmfrtpmanager::rtcp_interval(
      unsigned(s.sources.size() + 1), senders, s.avg_rtcp_size, s.bandwidth, we_sent, s.initial);
  // Cleared after use: the next call gets a regular interval.
  s.initial = false;
  // Randomised over [0.5, 1.5] T, less the compensation e - 3/2 for timer reconsideration.
  return gint64(t * g_random_double_range(0.5, 1.5) / 1.21828 * G_USEC_PER_SEC);
}

// Drops remote sources silent for five intervals, and marks senders silent for two as
// receivers; the timed-out ones go to |notices|.
void check_timeouts(SessionState &s, gint64 now, std::vector<Notice> *notices)
    PMF_REQUIRES(s.lock) {
  // Timeouts use the interval without randomising it, worked out as for a receiver, so the limits
  // do not jump from one round to the next.
  const double t = pmf::pmfrtpmanager::rtcp_interval(unsigned(s.sources.size() + 1), 0,
                                                     s.avg_rtcp_size, s.bandwidth, false, false);
  const auto interval = gint64(t * G_USEC_PER_SEC);
  for (auto it = s.sources.begin(); it != s.sources.end();) {
    SourceState &st = source_state(it->second.get());
    // Carried out of the guarded block, because the source's lock must be released before erase
    // can free the source.
    bool gone = false;
    {
      pmf::MutexGuard guard(&st.lock);
      // With an interval of 5 s, a sender without RTP for more than 10 s is demoted, and a source
      // with no activity of either kind for more than 25 s is dropped. RTCP keeps a source in the
      // table but does not renew its sender mark here.
      if (st.is_sender && now - st.last_rtp_activity > 2 * interval)
        st.is_sender = false;
      gone = now - st.last_activity > 5 * interval;
    }
    if (gone) {
      // The SSRC is copied into the notice before erase invalidates the iterator.
      notices->push_back({SIGNAL_ON_TIMEOUT, it->first});
      it = s.sources.erase(it);
    } else {
      ++it;
    }
  }
}

// Pushes a compound on "send_rtcp_src" (no lock held).
void push_rtcp(PmfRtpSession *session, PmfPad *pad, bool segment,
               const std::vector<std::uint8_t> &bytes) {
  // An open-ended segment from zero, which must reach the peer before the first buffer.
  if (segment)
    pmf_pad_push_event(pad, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(bytes.size()));
  memcpy(PMF_BUFFER_DATA(buffer), bytes.data(), bytes.size());
  PmfCaps *caps = pmf_caps_new_simple("application/x-rtcp", NULL, NULL);
  // The code keeps its own reference to the caps until they are set, then gives it up.
  pmf_buffer_set_caps(buffer, caps);
  pmf_caps_unref(caps);
  const PmfFlowReturn ret = pmf_pad_push(pad, buffer);
  PMF_LOG_OBJECT(session, "sent RTCP of %zu bytes: %s", bytes.size(), pmf_flow_get_name(ret));
}

// The RTCP thread: reports at randomised intervals, a BYE when asked.
gpointer rtcp_thread(gpointer data) {
  PmfRtpSession *session = PMF_RTP_SESSION(data);
  SessionState &s = state_of(session);
  // A lock that can be released and retaken, as each round has to push and signal in between.
  pmf::MutexLock lock(&s.lock);
  // The first report waits a full randomised interval, unless a BYE is asked for earlier.
  s.next_rtcp = g_get_monotonic_time() + next_interval(s);
  while (true) {
    // Loops because a condition wait can return early. It ends at the deadline, on a stop, or on a
    // BYE request; a request made before the thread started passes straight through.
    while (s.running && !s.send_bye && g_get_monotonic_time() < s.next_rtcp)
      g_cond_wait_until(&s.wake, lock.native(), s.next_rtcp);
    const bool bye = s.send_bye;
    // Stopping is not enough to leave while a BYE is pending: that round still runs and sends it.
    if (!s.running && !bye)
      break;
    // Read with the lock held, so the times stored in the sources are not later than this one.
    const gint64 now = g_get_monotonic_time();
    std::vector<Notice> notices;
    check_timeouts(s, now, &notices);
    const bool eos = bye && s.eos_after_bye;
    // The requests are consumed before the lock is released. One that arrives during the push sets
    // the flag again and gets a round of its own.
    s.send_bye = false;
    s.eos_after_bye = false;
    PmfPad *pad = nullptr;
    std::vector<std::uint8_t> bytes;
    bool segment = false;
    // Without a pad, or once EOS has followed the BYE, the round still checks timeouts and sets
    // the next deadline but sends nothing.
    if (!s.rtcp_done && s.send_rtcp_src) {
      pad = PMF_PAD(pmf_object_ref(s.send_rtcp_src));
      bytes = build_report(s, now, bye);
      s.avg_rtcp_size = (bytes.size() + 28) / 16.0 + s.avg_rtcp_size * 15 / 16;
      segment = !s.rtcp_segment_sent;
      s.rtcp_segment_sent = true;
      // Set before the push, so a BYE asked for by a later stop does not send data after EOS.
      s.rtcp_done = eos;
    }
    s.next_rtcp = now + next_interval(s);
    // Sampled before unlocking. If stop_rtcp comes during the push, this stays false and another
    // round sends the BYE; testing running after the push would skip it.
    const bool stop = !s.running;
    lock.unlock();
    emit_notices(session, notices);
    if (pad) {
      push_rtcp(session, pad, segment, bytes);
      // Follows the compound with the BYE on the same pad, from the same thread, which fixes their
      // order.
      if (eos)
        pmf_pad_push_event(pad, pmf_event_new_eos());
      pmf_object_unref(pad);
    }
    lock.lock();
    if (stop)
      break;
  }
  return nullptr;
}

// Starts a new thread after collecting the one a pause may have left behind.
void start_rtcp(PmfRtpSession *session) {
  SessionState &s = state_of(session);
  GThread *old = nullptr;
  {
    pmf::MutexGuard guard(&s.lock);
    old = std::exchange(s.rtcp_thread, nullptr);
  }
  // Joined without the lock, because the old thread needs it to finish. It must also end before
  // running becomes true again, or it would carry on beside the new one.
  if (old)
    g_thread_join(old);
  pmf::MutexGuard guard(&s.lock);
  s.running = true;
  // The thread gets a plain pointer without a reference. That holds because finalize joins it
  // before the state goes.
  s.rtcp_thread = g_thread_new("pmfrtpsession-rtcp", rtcp_thread, session);
}

// Asks the RTCP thread to say goodbye and stop; |join| waits for it.
void stop_rtcp(PmfRtpSession *session, bool join) {
  SessionState &s = state_of(session);
  GThread *thread = nullptr;
  {
    pmf::MutexGuard guard(&s.lock);
    // Makes a second call harmless: after a pause has asked for the BYE, the call on the way to
    // READY does not ask again and merely joins.
    if (s.running) {
      s.running = false;
      s.send_bye = true;
      g_cond_signal(&s.wake);
    }
    // Taking the pointer out under the lock leaves the join to one caller. The join itself happens
    // unlocked, so the thread can finish its last round.
    if (join)
      thread = std::exchange(s.rtcp_thread, nullptr);
  }
  if (thread)
    g_thread_join(thread);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  auto *session = PMF_RTP_SESSION(element);
  SessionState &s = state_of(session);
  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED: {
      // A new run may send RTCP again after an earlier EOS, starts with a fresh segment and uses
      // the initial interval once.
      pmf::MutexGuard guard(&s.lock);
      s.rtcp_done = false;
      s.rtcp_segment_sent = false;
      s.initial = true;
      break;
    }
    case PMF_STATE_CHANGE_PAUSED_TO_PLAYING:
      start_rtcp(session);
      break;
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      // Not joined here: the BYE may wait in a sink that prerolls until it goes to READY.
      stop_rtcp(session, false);
      break;
    default:
      break;
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_rtp_session_parent_class)->change_state(element, transition);
  // The join comes after the parent class has made its transition, and is done whatever result
  // that returned.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    stop_rtcp(session, true);
  return ret;
}

// Makes |tmpl|'s pad with its chain and event functions and adds it.
// A new pad of |tmpl|, active when the session streams; the caller adds it to the session.
PmfPad *make_pad(PmfRtpSession *session, PmfStaticPadTemplate *tmpl, PmfPadChainFunction chain) {
  // The template's name holds no format, so it also serves as the pad's name.
  PmfPad *pad = pmf_pad_new_from_static_template(tmpl, tmpl->name_template);
  // Source pads come with a null chain and get neither function.
  if (chain) {
    pmf_pad_set_chain_function(pad, chain);
    pmf_pad_set_event_function(pad, sink_event);
  }
  // A pad requested while the session is already running has missed the activation that came with
  // the state change.
  if (pmf::pmfrtpmanager::new_pads_start_active(PMF_ELEMENT(session)))
    pmf_pad_set_active(pad, TRUE);
  return pad;
}

// Application thread.
PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *) noexcept {
  auto *session = PMF_RTP_SESSION(element);
  SessionState &s = state_of(session);
  const char *name = PMF_PAD_TEMPLATE_NAME_TEMPLATE(templ);
  // These point at slots guarded by the lock, so they are followed inside the locked block alone.
  // The new pads are carried out of it in new_sink and new_src.
  PmfPad **sink = nullptr;
  PmfPad **src = nullptr;
  PmfStaticPadTemplate *sink_tmpl = nullptr;
  PmfStaticPadTemplate *src_tmpl = nullptr;
  PmfPadChainFunction chain = nullptr;
  PmfPad *new_sink = nullptr;
  PmfPad *new_src = nullptr;
  {
    pmf::MutexGuard guard(&s.lock);
    if (g_str_equal(name, "recv_rtp_sink")) {
      sink = &s.recv_rtp_sink;
      src = &s.recv_rtp_src;
      sink_tmpl = &recv_rtp_sink_template;
      src_tmpl = &recv_rtp_src_template;
      chain = recv_rtp_chain;
    } else if (g_str_equal(name, "recv_rtcp_sink")) {
      sink = &s.recv_rtcp_sink;
      sink_tmpl = &recv_rtcp_sink_template;
      chain = recv_rtcp_chain;
    } else if (g_str_equal(name, "send_rtp_sink")) {
      sink = &s.send_rtp_sink;
      src = &s.send_rtp_src;
      sink_tmpl = &send_rtp_sink_template;
      src_tmpl = &send_rtp_src_template;
      chain = send_rtp_chain;
    } else if (g_str_equal(name, "send_rtcp_src")) {
      src = &s.send_rtcp_src;
      src_tmpl = &send_rtcp_src_template;
    } else {
      return nullptr;
    }
    // The sink slot speaks for a pair. "send_rtcp_src" has no sink pad, so its own slot is tested.
    if ((sink && *sink) || (!sink && *src)) {
      PMF_WARNING_OBJECT(session, "pad %s was already requested", name);
      return nullptr;
    }
    // Both slots are filled under one lock, so a packet on the new sink pad finds its source pad.
    if (src)
      new_src = *src = make_pad(session, src_tmpl, nullptr);
    if (sink)
      new_sink = *sink = make_pad(session, sink_tmpl, chain);
  }
  // Added with the session unlocked: "pad-added" handlers may call into the session.
  if (new_src)
    pmf_element_add_pad(element, new_src);
  // Added after the source pad, so whoever learns of the sink pad can already find its partner.
  if (new_sink)
    pmf_element_add_pad(element, new_sink);
  // The caller gets the pad it asked for: the sink pad of a pair, or the lone "send_rtcp_src".
  return new_sink ? new_sink : new_src;
}

// Releasing an RTP sink pad takes its source pad along. A pad that fills none of the tested slots
// is left as it is.
void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  auto *session = PMF_RTP_SESSION(element);
  SessionState &s = state_of(session);
  std::vector<PmfPad *> gone;
  {
    pmf::MutexGuard guard(&s.lock);
    // Clearing the slot under the lock makes later packets and reports find no pad, while a push
    // already under way keeps its own reference.
    auto take = [&](PmfPad *&slot) {
      if (slot)
        gone.push_back(std::exchange(slot, nullptr));
    };
    if (pad == s.recv_rtp_sink) {
      take(s.recv_rtp_sink);
      take(s.recv_rtp_src);
    } else if (pad == s.recv_rtcp_sink) {
      take(s.recv_rtcp_sink);
    } else if (pad == s.send_rtp_sink) {
      take(s.send_rtp_sink);
      take(s.send_rtp_src);
    } else if (pad == s.send_rtcp_src) {
      take(s.send_rtcp_src);
    }
  }
  // Runs unlocked, because the chain and event functions of these pads take the same lock.
  for (PmfPad *p : gone) {
    pmf_pad_set_active(p, FALSE);
    pmf_element_remove_pad(element, p);
  }
}

// Application thread: the action "get-source-by-ssrc" (transfer full, may be NULL).
GObject *get_source_by_ssrc(PmfRtpSession *session, guint ssrc) noexcept {
  SessionState &s = state_of(session);
  pmf::MutexGuard guard(&s.lock);
  // The internal source is not in the map, so it is checked first.
  if (internal_ssrc(s) == ssrc)
    return G_OBJECT(g_object_ref(s.internal.get()));
  auto it = s.sources.find(ssrc);
  // The reference is taken under the lock, so the source outlives a BYE or a timeout that removes
  // it right afterwards.
  return it == s.sources.end() ? nullptr : G_OBJECT(g_object_ref(it->second.get()));
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  SessionState &s = state_of(PMF_RTP_SESSION(object));
  switch (prop_id) {
    case PROP_BANDWIDTH: {
      pmf::MutexGuard guard(&s.lock);
      // Takes effect when the next interval is worked out; a deadline already set stays.
      s.bandwidth = g_value_get_double(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  SessionState &s = state_of(PMF_RTP_SESSION(object));
  pmf::MutexGuard guard(&s.lock);
  switch (prop_id) {
    case PROP_BANDWIDTH:
      g_value_set_double(value, s.bandwidth);
      break;
    case PROP_INTERNAL_SOURCE:
      // The GValue takes its own reference, so the caller may keep the source after the lock is
      // released.
      g_value_set_object(value, s.internal.get());
      break;
    case PROP_SOURCES: {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      GValueArray *array = g_value_array_new(guint(s.sources.size() + 1));
      // One value is reused for the whole array, since g_value_array_append stores a copy that has
      // its own reference.
      GValue item = G_VALUE_INIT;
      g_value_init(&item, PMF_TYPE_RTP_SOURCE);
      // The internal source comes first, followed by the remote ones in ascending SSRC order.
      g_value_set_object(&item, s.internal.get());
      g_value_array_append(array, &item);
      for (auto &[ssrc, source] : s.sources) {
        g_value_set_object(&item, source.get());
        g_value_array_append(array, &item);
      }
      g_value_unset(&item);
      // Hands the array to the value, which frees it, so it is not freed here.
      g_value_take_boxed(value, array);
      G_GNUC_END_IGNORE_DEPRECATIONS
      break;
    }
    case PROP_NUM_SOURCES:
      // Agrees with the length of "sources": two remote sources give 3, and a lone session gives
      // 1.
      g_value_set_uint(value, guint(s.sources.size() + 1));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  auto *session = PMF_RTP_SESSION(object);
  // The thread uses the private state and the instance, so it has to be gone before either is torn
  // down.
  stop_rtcp(session, true);
  pmf_rtp_session_private_delete(session);
  G_OBJECT_CLASS(pmf_rtp_session_parent_class)->finalize(object);
}

// Gives the notification signals one shape, no result and a single guint, which emit_notices
// relies on when it passes the SSRC.
guint new_ssrc_signal(GObjectClass *klass, const char *name) {
  return g_signal_new(name, G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
                      nullptr, G_TYPE_NONE, 1, G_TYPE_UINT);
}

}  // namespace

static void pmf_rtp_session_class_init(PmfRtpSessionClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  constexpr auto kRead = GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_BANDWIDTH,
      g_param_spec_double(
          "bandwidth", "Bandwidth", "The bandwidth of the session in octets per second", 0,
          G_MAXDOUBLE, kDefaultBandwidth, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(gobject_class, PROP_INTERNAL_SOURCE,
                                  g_param_spec_object("internal-source", "Internal Source",
                                                      "The internal source element of the session",
                                                      PMF_TYPE_RTP_SOURCE, kRead));
  // GValueArray is deprecated in GLib but remains the type of this property, so the warnings are
  // silenced around it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  g_object_class_install_property(
      gobject_class, PROP_SOURCES,
      g_param_spec_boxed("sources", "Sources", "An array of all known sources in the session",
                         g_value_array_get_type(), kRead));
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_class_install_property(
      gobject_class, PROP_NUM_SOURCES,
      g_param_spec_uint("num-sources", "Num Sources", "The number of sources in the session", 0,
                        G_MAXUINT, 0, kRead));

  signals[SIGNAL_REQUEST_PT_MAP] =
      g_signal_new("request-pt-map", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                   nullptr, nullptr, PMF_TYPE_CAPS, 1, G_TYPE_UINT);
  // An action signal lets the application call the class handler by emitting it. The handler's
  // result comes back as the return value.
  signals[SIGNAL_GET_SOURCE_BY_SSRC] = g_signal_new_class_handler(
      "get-source-by-ssrc", G_TYPE_FROM_CLASS(klass),
      GSignalFlags(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), G_CALLBACK(get_source_by_ssrc), nullptr,
      nullptr, nullptr, PMF_TYPE_RTP_SOURCE, 1, G_TYPE_UINT);
  signals[SIGNAL_ON_NEW_SSRC] = new_ssrc_signal(gobject_class, "on-new-ssrc");
  signals[SIGNAL_ON_SSRC_COLLISION] = new_ssrc_signal(gobject_class, "on-ssrc-collision");
  signals[SIGNAL_ON_SSRC_ACTIVE] = new_ssrc_signal(gobject_class, "on-ssrc-active");
  signals[SIGNAL_ON_BYE_SSRC] = new_ssrc_signal(gobject_class, "on-bye-ssrc");
  signals[SIGNAL_ON_TIMEOUT] = new_ssrc_signal(gobject_class, "on-timeout");

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  // request_new_pad compares the names of these templates, so a new request pad needs an entry
  // here and a branch there.
  for (PmfStaticPadTemplate *tmpl :
       {&recv_rtp_sink_template, &recv_rtcp_sink_template, &send_rtp_sink_template,
        &recv_rtp_src_template, &send_rtp_src_template, &send_rtcp_src_template})
    pmf_element_class_add_static_pad_template(element_class, tmpl);
  pmf_element_class_set_details_simple(element_class, "RTP Session", "Filter/Network/RTP",
                                       "Implement an RTP session",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_rtp_session_init(PmfRtpSession *session) {
  // Constructs the C++ state in the instance's private memory. It comes first because the rest of
  // init works on it.
  SessionState &s = *pmf_rtp_session_private_new(session);
  pmf::MutexGuard guard(&s.lock);
  // A random SSRC serves until the first sent packet supplies one, so a session that just receives
  // can still report under a number of its own.
  s.internal = SourceRef(pmf::kAdopt, pmf::pmfrtpmanager::source_new(g_random_int(), true));
  const char *user = g_get_user_name();
  // A CNAME of the form user@host names the participant independently of its SSRC, so it stays the
  // same when a collision changes the number.
  s.cname = std::string(user ? user : "user") + "@" + g_get_host_name();
  SourceState &own = source_state(s.internal.get());
  pmf::MutexGuard own_guard(&own.lock);
  // Stored twice: the session's copy goes into the compounds, and this one is for readers of the
  // internal source.
  own.cname = s.cname;
}
