// "pmfrtpjitterbuffer": RTP packets back in order within the latency, with timestamps from
// their RTP time.
//
// Threads: the upstream streaming thread queues packets (chain, events); the src pad's task
// takes them out and pushes them. JitterState::lock guards the queue and the timing; the task
// waits on |wake| for a packet, the end of a gap's wait, or a stop.
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpjitterbuffer.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/rtp/pmfrtpbuffer.h>

#include <deque>
#include <vector>

#include "plugins-oskel/pmf/pmfrtpmanager/clock_rate.h"
#include "plugins-oskel/pmf/pmfrtpmanager/jitter_queue.h"

PMF_DEBUG_CATEGORY(pmf_rtp_jitter_buffer_debug);
#define PMF_CAT_DEFAULT pmf_rtp_jitter_buffer_debug

namespace {

PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS("application/x-rtp"));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS("application/x-rtp"));

enum { PROP_0, PROP_LATENCY, PROP_PACKETS_LOST };

constexpr guint kDefaultLatency = 200;  // ms

enum { SIGNAL_REQUEST_PT_MAP, LAST_SIGNAL };
guint signals[LAST_SIGNAL];

using BufferRef = pmf::MiniObjectRef<PmfBuffer>;

// The drift between the sender's RTP clock and our arrival times: the smallest difference
// between arrival and RTP-derived time over a window of recent packets, the one least
// delayed by the network. The window's minimum is kept as it slides: each offset is held
// only while no smaller one came after it, so that a packet costs a few steps, not a walk
// of the window.
class SkewEstimator {
 public:
  // |offset| of one packet (arrival less RTP-derived time, ns); the correction to add.
  gint64 update(gint64 offset) {
    while (!candidates_.empty() && candidates_.back().offset >= offset)
      candidates_.pop_back();
    candidates_.push_back({count_, offset});
    if (count_ - candidates_.front().index >= kWindow)
      candidates_.pop_front();
    ++count_;
    return candidates_.front().offset;
  }
  void reset() {
    candidates_.clear();
    count_ = 0;
  }

 private:
  static constexpr std::size_t kWindow = 256;
  struct Candidate {
    guint64 index;  // of the packet, counted from the reset
    gint64 offset;
  };
  // Ascending by index and by offset; the front is the window's minimum.
  std::deque<Candidate> candidates_;
  guint64 count_ = 0;  // packets seen since the reset
};

struct JitterState {
  pmf::Mutex lock;
  GCond wake;
  pmf::pmfrtpmanager::JitterQueue<BufferRef> queue PMF_GUARDED_BY(lock);
  // Serialized events to push before the next packet, in their order.
  std::vector<pmf::MiniObjectRef<PmfEvent>> events PMF_GUARDED_BY(lock);
  bool running PMF_GUARDED_BY(lock) = false;
  // The task sleeps on |wake| and nobody has woken it yet. The first packet queued then
  // clears it and wakes the task; packets queued after it, or while the task works, are found
  // by the task's next look at the queue without a wake of their own (a signal is a system
  // call each time, and the woken task, not yet running, would be signalled for every packet
  // until it ran).
  bool task_waiting PMF_GUARDED_BY(lock) = false;
  bool eos PMF_GUARDED_BY(lock) = false;
  bool discont PMF_GUARDED_BY(lock) = true;
  PmfFlowReturn last_flow PMF_GUARDED_BY(lock) = PMF_FLOW_OK;
  guint latency_ms PMF_GUARDED_BY(lock) = kDefaultLatency;
  guint64 packets_lost PMF_GUARDED_BY(lock) = 0;
  // When the wait for a gap before the first queued packet ends (monotonic µs), 0: none.
  gint64 gap_deadline PMF_GUARDED_BY(lock) = 0;

  // Timing: the clock rate, the RTP time and arrival of the first packet, drift.
  guint clock_rate PMF_GUARDED_BY(lock) = 0;
  pmf::pmfrtpmanager::Unwrapper<32> rtp_times PMF_GUARDED_BY(lock);
  bool have_base PMF_GUARDED_BY(lock) = false;
  guint64 base_rtp PMF_GUARDED_BY(lock) = 0;
  gint64 base_time PMF_GUARDED_BY(lock) = 0;
  SkewEstimator skew PMF_GUARDED_BY(lock);
  gint64 start_monotonic PMF_GUARDED_BY(lock) = 0;
  // The timestamp of the last packet pushed: a packet stamped earlier (it came late, after
  // the drift estimate moved) goes out with this one, so that time never runs back.
  PmfClockTime last_out PMF_GUARDED_BY(lock) = PMF_CLOCK_TIME_NONE;

  // The clock rate of the packets' caps: the streaming thread's.
  pmf::pmfrtpmanager::ClockRateReader caps_rate;

  JitterState() { g_cond_init(&wake); }
  ~JitterState() { g_cond_clear(&wake); }

  void reset_timing() PMF_REQUIRES(lock) {
    rtp_times.reset();
    have_base = false;
    skew.reset();
    start_monotonic = 0;
    last_out = PMF_CLOCK_TIME_NONE;
  }
};

}  // namespace

using PmfRtpJitterBufferPrivate = JitterState;

G_DEFINE_TYPE_WITH_PRIVATE(PmfRtpJitterBuffer, pmf_rtp_jitter_buffer, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfRtpJitterBuffer, pmf_rtp_jitter_buffer, JitterState)

namespace {

JitterState &state_of(PmfRtpJitterBuffer *jb) {
  return *static_cast<JitterState *>(pmf_rtp_jitter_buffer_get_instance_private(jb));
}

PmfRtpJitterBuffer *jb_of(PmfPad *pad) {
  return PMF_RTP_JITTER_BUFFER(PMF_PAD_PARENT(pad));
}

// The arrival time of a packet in running time (ns) as the packet or the clock tell it: the
// timestamp upstream gave (a network source stamps packets as they come), else the clock's
// when the element plays; -1 when neither does. Called without the lock: the clock is read
// outside it.
gint64 arrival_time(PmfRtpJitterBuffer *jb, PmfBuffer *buffer) {
  if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    return gint64(PMF_BUFFER_TIMESTAMP(buffer));
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_element_get_clock(PMF_ELEMENT(jb)));
  if (clock && PMF_STATE(jb) == PMF_STATE_PLAYING)
    return gint64(pmf_clock_get_time(clock.get()) - pmf_element_get_base_time(PMF_ELEMENT(jb)));
  return -1;
}

// Stamps |buffer| from its RTP time and its |arrival| (from arrival_time; -1: the time since
// the first packet); needs the clock rate.
void stamp(JitterState &s, PmfBuffer *buffer, gint64 arrival) PMF_REQUIRES(s.lock) {
  if (s.clock_rate == 0)
    return;
  if (arrival < 0) {
    const gint64 now = g_get_monotonic_time();
    if (s.start_monotonic == 0)
      s.start_monotonic = now;
    arrival = (now - s.start_monotonic) * 1000;
  }
  const guint64 rtp = s.rtp_times.extend(pmf_rtp_buffer_get_timestamp(buffer));
  if (!s.have_base) {
    s.have_base = true;
    s.base_rtp = rtp;
    s.base_time = arrival;
  }
  const gint64 rtp_ns = gint64(pmf_util_uint64_scale_int(
      guint64(std::max<gint64>(gint64(rtp - s.base_rtp), 0)), PMF_SECOND, gint(s.clock_rate)));
  // Packets from before the first one (reordered) get the first one's time.
  gint64 ts = s.base_time + (rtp >= s.base_rtp ? rtp_ns : 0);
  ts += s.skew.update(arrival - ts);
  PMF_BUFFER_TIMESTAMP(buffer) = PmfClockTime(std::max<gint64>(ts, 0));
}

// Streaming thread.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfRtpJitterBuffer *jb = jb_of(pad);
  JitterState &s = state_of(jb);
  if (!pmf_rtp_buffer_validate(buffer)) {
    PMF_DEBUG_OBJECT(jb, "dropping an invalid RTP packet");
    pmf_buffer_unref(buffer);
    return PMF_FLOW_OK;
  }
  guint rate = s.caps_rate.read(PMF_BUFFER_CAPS(buffer));
  if (rate == 0) {
    bool known = false;
    {
      pmf::MutexGuard guard(&s.lock);
      known = s.clock_rate != 0;
    }
    if (!known) {
      PmfCaps *caps = nullptr;
      g_signal_emit(jb, signals[SIGNAL_REQUEST_PT_MAP], 0,
                    guint(pmf_rtp_buffer_get_payload_type(buffer)), &caps);
      rate = pmf::pmfrtpmanager::clock_rate_of(caps);
      if (caps)
        pmf_caps_unref(caps);
    }
  }
  buffer = pmf_buffer_make_metadata_writable(buffer);
  const gint64 arrival = arrival_time(jb, buffer);
  const guint16 seq = pmf_rtp_buffer_get_seq(buffer);
  bool wake = false;
  {
    pmf::MutexGuard guard(&s.lock);
    if (!s.running) {
      pmf_buffer_unref(buffer);
      return PMF_FLOW_WRONG_STATE;
    }
    if (s.last_flow != PMF_FLOW_OK) {
      pmf_buffer_unref(buffer);
      return s.last_flow;
    }
    if (rate)
      s.clock_rate = rate;
    stamp(s, buffer, arrival);
    switch (s.queue.insert(seq, BufferRef(pmf::kAdopt, buffer))) {
      case pmf::pmfrtpmanager::JitterQueue<BufferRef>::Insert::kQueued:
        wake = std::exchange(s.task_waiting, false);
        break;
      case pmf::pmfrtpmanager::JitterQueue<BufferRef>::Insert::kDuplicate:
        PMF_DEBUG_OBJECT(jb, "dropping duplicate packet %u", seq);
        break;
      case pmf::pmfrtpmanager::JitterQueue<BufferRef>::Insert::kLate:
        PMF_DEBUG_OBJECT(jb, "dropping packet %u, which came after its turn", seq);
        break;
    }
  }
  // Woken after the lock is let go, the task does not find it still held.
  if (wake)
    g_cond_signal(&s.wake);
  return PMF_FLOW_OK;
}

void flush_start(JitterState &s) {
  pmf::MutexGuard guard(&s.lock);
  s.running = false;
  g_cond_signal(&s.wake);
}

void task_loop(gpointer data) noexcept;

void start_task(PmfRtpJitterBuffer *jb) {
  JitterState &s = state_of(jb);
  {
    pmf::MutexGuard guard(&s.lock);
    s.running = true;
    s.eos = false;
    s.last_flow = PMF_FLOW_OK;
    s.discont = true;
    s.gap_deadline = 0;
  }
  pmf_pad_start_task(jb->srcpad, task_loop, jb);
}

void clear(JitterState &s) {
  pmf::MutexGuard guard(&s.lock);
  s.queue.clear();
  s.events.clear();
  s.reset_timing();
}

// Streaming thread (flushes: any thread).
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfRtpJitterBuffer *jb = jb_of(pad);
  JitterState &s = state_of(jb);
  switch (PMF_EVENT_TYPE(event)) {
    case PMF_EVENT_FLUSH_START: {
      const gboolean ret = pmf_pad_push_event(jb->srcpad, event);
      flush_start(s);
      pmf_pad_pause_task(jb->srcpad);
      return ret;
    }
    case PMF_EVENT_FLUSH_STOP: {
      const gboolean ret = pmf_pad_push_event(jb->srcpad, event);
      clear(s);
      start_task(jb);
      return ret;
    }
    default:
      break;
  }
  if (!PMF_EVENT_IS_SERIALIZED(event))
    return pmf_pad_push_event(jb->srcpad, event);
  pmf::MutexGuard guard(&s.lock);
  if (!s.running) {
    pmf_event_unref(event);
    return FALSE;
  }
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS)
    s.eos = true;
  s.events.emplace_back(pmf::kAdopt, event);
  g_cond_signal(&s.wake);
  return TRUE;
}

// The src pad's task: pushes the next packet in order, or the first after a gap once the
// gap's wait is over; events queued before it go first.
void task_loop(gpointer data) noexcept {
  auto *jb = PMF_RTP_JITTER_BUFFER(data);
  JitterState &s = state_of(jb);
  pmf::MutexLock lock(&s.lock);
  while (s.running) {
    // Events queued while nothing is waiting to go go now; with packets queued, an EOS
    // waits until they went.
    if (!s.events.empty() &&
        (s.queue.empty() || PMF_EVENT_TYPE(s.events.front().get()) != PMF_EVENT_EOS)) {
      pmf::MiniObjectRef<PmfEvent> event = std::move(s.events.front());
      s.events.erase(s.events.begin());
      const bool eos = PMF_EVENT_TYPE(event.get()) == PMF_EVENT_EOS;
      lock.unlock();
      pmf_pad_push_event(jb->srcpad, event.release());
      lock.lock();
      if (eos) {
        s.running = false;
        break;
      }
      continue;
    }
    if (s.queue.empty()) {
      s.task_waiting = true;
      g_cond_wait(&s.wake, lock.native());
      s.task_waiting = false;
      continue;
    }
    const std::uint64_t gap = s.queue.gap();
    const gint64 now = g_get_monotonic_time();
    if (gap > 0 && !s.eos) {
      if (s.gap_deadline == 0)
        s.gap_deadline = now + gint64(s.latency_ms) * 1000;
      if (now < s.gap_deadline) {
        s.task_waiting = true;
        g_cond_wait_until(&s.wake, lock.native(), s.gap_deadline);
        s.task_waiting = false;
        continue;
      }
    }
    if (gap > 0) {
      PMF_DEBUG_OBJECT(jb, "%" G_GUINT64_FORMAT " packets lost", gap);
      s.packets_lost += gap;
      s.discont = true;
    }
    s.gap_deadline = 0;
    BufferRef buffer = s.queue.pop();
    PmfBuffer *out = buffer.release();
    if (std::exchange(s.discont, false))
      PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
    else
      PMF_BUFFER_FLAG_UNSET(out, PMF_BUFFER_FLAG_DISCONT);
    if (PMF_BUFFER_TIMESTAMP_IS_VALID(out)) {
      if (PMF_CLOCK_TIME_IS_VALID(s.last_out) && PMF_BUFFER_TIMESTAMP(out) < s.last_out)
        PMF_BUFFER_TIMESTAMP(out) = s.last_out;
      s.last_out = PMF_BUFFER_TIMESTAMP(out);
    }
    lock.unlock();
    const PmfFlowReturn ret = pmf_pad_push(jb->srcpad, out);
    lock.lock();
    if (ret != PMF_FLOW_OK) {
      PMF_DEBUG_OBJECT(jb, "pausing: %s", pmf_flow_get_name(ret));
      s.last_flow = ret;
      s.running = false;
      if (ret == PMF_FLOW_UNEXPECTED || ret <= PMF_FLOW_NOT_NEGOTIATED)
        PMF_ELEMENT_ERROR(jb, STREAM, FAILED, ("Internal data flow error."),
                          ("streaming task paused, reason %s (%d)", pmf_flow_get_name(ret), ret));
    }
  }
  lock.unlock();
  pmf_pad_pause_task(jb->srcpad);
}

// Application thread or upstream's, when the src pad is activated in push mode.
gboolean src_activate_push(PmfPad *pad, gboolean active) noexcept {
  PmfRtpJitterBuffer *jb = jb_of(pad);
  JitterState &s = state_of(jb);
  if (active) {
    clear(s);
    start_task(jb);
    return TRUE;
  }
  flush_start(s);
  const gboolean ret = pmf_pad_stop_task(pad);
  clear(s);
  return ret;
}

// Any thread: our latency adds to upstream's.
gboolean src_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfRtpJitterBuffer *jb = jb_of(pad);
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return pmf_pad_query_default(pad, query);
  if (!pmf_pad_peer_query(jb->sinkpad, query))
    return FALSE;
  gboolean live = FALSE;
  PmfClockTime min = 0;
  PmfClockTime max = PMF_CLOCK_TIME_NONE;
  pmf_query_parse_latency(query, &live, &min, &max);
  JitterState &s = state_of(jb);
  PmfClockTime ours;
  {
    pmf::MutexGuard guard(&s.lock);
    ours = PmfClockTime(s.latency_ms) * PMF_MSECOND;
  }
  min += ours;
  if (PMF_CLOCK_TIME_IS_VALID(max))
    max += ours;
  pmf_query_set_latency(query, live, min, max);
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  JitterState &s = state_of(PMF_RTP_JITTER_BUFFER(object));
  switch (prop_id) {
    case PROP_LATENCY: {
      pmf::MutexGuard guard(&s.lock);
      s.latency_ms = g_value_get_uint(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  JitterState &s = state_of(PMF_RTP_JITTER_BUFFER(object));
  pmf::MutexGuard guard(&s.lock);
  switch (prop_id) {
    case PROP_LATENCY:
      g_value_set_uint(value, s.latency_ms);
      break;
    case PROP_PACKETS_LOST:
      g_value_set_uint64(value, s.packets_lost);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  pmf_rtp_jitter_buffer_private_delete(PMF_RTP_JITTER_BUFFER(object));
  G_OBJECT_CLASS(pmf_rtp_jitter_buffer_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtp_jitter_buffer_class_init(PmfRtpJitterBufferClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_LATENCY,
      g_param_spec_uint("latency", "Buffer latency in ms", "Amount of ms to buffer", 0, G_MAXUINT,
                        kDefaultLatency, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      gobject_class, PROP_PACKETS_LOST,
      g_param_spec_uint64("packets-lost", "Packets lost",
                          "The number of packets that never came within the latency", 0,
                          G_MAXUINT64, 0, GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  signals[SIGNAL_REQUEST_PT_MAP] =
      g_signal_new("request-pt-map", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr,
                   nullptr, nullptr, PMF_TYPE_CAPS, 1, G_TYPE_UINT);

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "RTP packet jitter-buffer", "Filter/Network/RTP",
      "A buffer that deals with network jitter and other transmission faults",
      "Plumora developers <dev@plumora.invalid>");
}

static void pmf_rtp_jitter_buffer_init(PmfRtpJitterBuffer *jb) {
  pmf_rtp_jitter_buffer_private_new(jb);
  jb->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(jb->sinkpad, chain);
  pmf_pad_set_event_function(jb->sinkpad, sink_event);
  pmf_pad_set_getcaps_function(jb->sinkpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(jb), jb->sinkpad);
  jb->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_activatepush_function(jb->srcpad, src_activate_push);
  pmf_pad_set_query_function(jb->srcpad, src_query);
  pmf_pad_set_getcaps_function(jb->srcpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(jb), jb->srcpad);
}
