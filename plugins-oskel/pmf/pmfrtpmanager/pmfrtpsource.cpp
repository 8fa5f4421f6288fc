// PmfRtpSource: a participant of an RTP session and its statistics.
#include "plugins-oskel/pmf/pmfrtpmanager/pmfrtpsource.h"

#include <pmf/cxx/private.h>

namespace {

// Holds the state of one RTP participant behind a GObject and turns it into properties and a
// statistics structure. source_new makes the object and fills in its identity; after that, code
// reaches the C++ state through source_state and must hold the state's lock while it touches a
// field. The properties are read-only, so outside readers get their values through get_property,
// which uses the same lock. source_stats takes everything under one lock, so its figures belong to
// the same moment.
enum { PROP_0, PROP_SSRC, PROP_IS_SENDER, PROP_INTERNAL, PROP_STATS };

}  // namespace

using PmfRtpSourcePrivate = pmf::pmfrtpmanager::SourceState;

// The macro sizes the private area by the name PmfRtpSourcePrivate, so the alias above has to come
// first.
G_DEFINE_TYPE_WITH_PRIVATE(PmfRtpSource, pmf_rtp_source, G_TYPE_OBJECT)
PMF_DEFINE_CXX_PRIVATE(PmfRtpSource, pmf_rtp_source, pmf::pmfrtpmanager::SourceState)

namespace pmf::pmfrtpmanager {

// Measures in windows that last at least one second and close only when a packet arrives; between
// closings the published rate keeps its last value, and it is 0 until the first window closes. A
// start of 0 means no window is open yet. The octets that close a window count in it: 125000
// octets over 2 s give 125000 * 8 * 1000000 / 2000000 = 500000 bits per second.
void SourceState::count_octets(guint64 octets, gint64 now) {
  if (bitrate_start == 0)
    bitrate_start = now;
  bitrate_octets += octets;
  const gint64 elapsed = now - bitrate_start;
  if (elapsed >= G_USEC_PER_SEC) {
    bitrate = bitrate_octets * 8 * G_USEC_PER_SEC / guint64(elapsed);
    bitrate_start = now;
    bitrate_octets = 0;
  }
}

PmfRtpSource *source_new(guint32 ssrc, bool internal) {
  auto *source = PMF_RTP_SOURCE(g_object_new(PMF_TYPE_RTP_SOURCE, NULL));
  SourceState &state = source_state(source);
  pmf::MutexGuard guard(&state.lock);
  state.ssrc = ssrc;
  state.internal = internal;
  // Creation counts as activity; with the default of 0 a new source would look idle since the
  // clock's start.
  state.last_activity = g_get_monotonic_time();
  return source;
}

// Takes no lock: the caller must lock the state before using its fields, and the reference is good
// only while the source lives.
SourceState &source_state(PmfRtpSource *source) {
  return *static_cast<SourceState *>(pmf_rtp_source_get_instance_private(source));
}

guint32 source_ssrc(PmfRtpSource *source) {
  SourceState &state = source_state(source);
  pmf::MutexGuard guard(&state.lock);
  return state.ssrc;
}

PmfStructure *source_stats(PmfRtpSource *source) {
  SourceState &s = source_state(source);
  pmf::MutexGuard guard(&s.lock);
  PmfStructure *stats = pmf_structure_new(
      "application/x-rtp-source-stats", "ssrc", G_TYPE_UINT, s.ssrc, "internal", G_TYPE_BOOLEAN,
      gboolean(s.internal), "validated", G_TYPE_BOOLEAN, gboolean(s.validated), "received-bye",
      G_TYPE_BOOLEAN, gboolean(s.received_bye), "is-sender", G_TYPE_BOOLEAN, gboolean(s.is_sender),
      "cname", G_TYPE_STRING, s.cname.c_str(), "bitrate", G_TYPE_UINT64, s.bitrate, NULL);
  // Internal and remote sources get different fields, so a reader has to check "internal" before
  // asking for one. The values go through a variable argument list, where each must have the width
  // its G_TYPE names; the casts see to that.
  if (s.internal) {
    pmf_structure_set(stats, "packets-sent", G_TYPE_UINT64, s.packets_sent, "octets-sent",
                      G_TYPE_UINT64, s.octets_sent, "have-rb", G_TYPE_BOOLEAN, gboolean(s.have_rb),
                      "rb-fractionlost", G_TYPE_UINT, guint(s.rb.fraction_lost), "rb-packetslost",
                      G_TYPE_INT, s.rb.packets_lost, "rb-exthighestseq", G_TYPE_UINT,
                      s.rb.ext_highest_seq, "rb-jitter", G_TYPE_UINT, s.rb.jitter, "rb-lsr",
                      G_TYPE_UINT, s.rb.lsr, "rb-dlsr", G_TYPE_UINT, s.rb.dlsr, "rb-round-trip",
                      G_TYPE_UINT64, s.rb_round_trip, NULL);
  } else {
    // The loss is asked for only once a first packet has started the sequence tracker; until then
    // it is reported as 0.
    pmf_structure_set(
        stats, "packets-received", G_TYPE_UINT64, s.packets_received, "octets-received",
        G_TYPE_UINT64, s.octets_received, "packets-lost", G_TYPE_INT,
        s.seqs.started() ? s.seqs.lost() : 0, "exthighestseq", G_TYPE_UINT,
        s.seqs.ext_highest_seq(), "jitter", G_TYPE_UINT, s.jitter.jitter(), "clock-rate",
        G_TYPE_UINT, s.clock_rate, "have-sr", G_TYPE_BOOLEAN, gboolean(s.have_sr), "sr-ntptime",
        G_TYPE_UINT64, s.sr.ntp_time, "sr-rtptime", G_TYPE_UINT, s.sr.rtp_time, "sr-octet-count",
        G_TYPE_UINT, s.sr.octet_count, "sr-packet-count", G_TYPE_UINT, s.sr.packet_count, NULL);
  }
  return stats;
}

}  // namespace pmf::pmfrtpmanager

namespace {

using pmf::pmfrtpmanager::SourceState;

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRtpSource *source = PMF_RTP_SOURCE(object);
  SourceState &state = pmf::pmfrtpmanager::source_state(source);
  switch (prop_id) {
    case PROP_SSRC: {
      pmf::MutexGuard guard(&state.lock);
      g_value_set_uint(value, state.ssrc);
      break;
    }
    case PROP_IS_SENDER: {
      pmf::MutexGuard guard(&state.lock);
      g_value_set_boolean(value, state.is_sender);
      break;
    }
    case PROP_INTERNAL: {
      pmf::MutexGuard guard(&state.lock);
      g_value_set_boolean(value, state.internal);
      break;
    }
    // No guard here, because source_stats takes the lock itself. The value takes over the new
    // structure, so nothing is freed here.
    case PROP_STATS:
      g_value_take_boxed(value, pmf::pmfrtpmanager::source_stats(source));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// The C++ state made in pmf_rtp_source_init goes first, while the instance that holds it still
// exists; the parent's finalize comes last.
void finalize(GObject *object) noexcept {
  pmf_rtp_source_private_delete(PMF_RTP_SOURCE(object));
  G_OBJECT_CLASS(pmf_rtp_source_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rtp_source_class_init(PmfRtpSourceClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  // The names and descriptions are literals that outlive the class, so GObject need not copy them.
  constexpr auto kRead = GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_SSRC,
      g_param_spec_uint("ssrc", "SSRC", "The SSRC of this source", 0, G_MAXUINT, 0, kRead));
  g_object_class_install_property(
      gobject_class, PROP_IS_SENDER,
      g_param_spec_boolean("is-sender", "Is Sender", "If this source is a sender", FALSE, kRead));
  g_object_class_install_property(
      gobject_class, PROP_INTERNAL,
      g_param_spec_boolean("internal", "Internal", "If this source is a source of the session",
                           FALSE, kRead));
  g_object_class_install_property(
      gobject_class, PROP_STATS,
      g_param_spec_boxed("stats", "Stats", "The stats of this source", PMF_TYPE_STRUCTURE, kRead));
}

static void pmf_rtp_source_init(PmfRtpSource *source) {
  pmf_rtp_source_private_new(source);
}
