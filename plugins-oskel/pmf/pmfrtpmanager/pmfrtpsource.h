/* PmfRtpSource: one participant of an RTP session as the session sees it, its own (internal)
 * source or a remote one, with the statistics of what it sent and received. Read-only
 * properties "ssrc", "is-sender", "internal" and "stats" (a structure
 * "application/x-rtp-source-stats"). */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_RTP_SOURCE (pmf_rtp_source_get_type())
#define PMF_RTP_SOURCE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RTP_SOURCE, PmfRtpSource))
#define PMF_IS_RTP_SOURCE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_RTP_SOURCE))

typedef struct _PmfRtpSource PmfRtpSource;
typedef struct _PmfRtpSourceClass PmfRtpSourceClass;

struct _PmfRtpSource {
  GObject parent;
};

struct _PmfRtpSourceClass {
  GObjectClass parent_class;
};

GType pmf_rtp_source_get_type(void);

G_END_DECLS

#include <pmf/cxx/lock.h>

#include <string>

#include "plugins-oskel/pmf/pmfrtpmanager/rtcp_packet.h"
#include "plugins-oskel/pmf/pmfrtpmanager/rtp_stats.h"

namespace pmf::pmfrtpmanager {

// What the session knows of a source. Every field is guarded by |lock|; the session takes
// its own lock before this one.
struct SourceState {
  pmf::Mutex lock;
  guint32 ssrc PMF_GUARDED_BY(lock) = 0;
  bool internal PMF_GUARDED_BY(lock) = false;
  bool is_sender PMF_GUARDED_BY(lock) = false;
  bool validated PMF_GUARDED_BY(lock) = false;
  bool received_bye PMF_GUARDED_BY(lock) = false;
  std::string cname PMF_GUARDED_BY(lock);
  // Monotonic time (µs) of the last RTP or RTCP packet from the source (or sent by it).
  gint64 last_activity PMF_GUARDED_BY(lock) = 0;
  gint64 last_rtp_activity PMF_GUARDED_BY(lock) = 0;

  // A remote source: what it sent us.
  SequenceTracker seqs PMF_GUARDED_BY(lock);
  JitterEstimator jitter PMF_GUARDED_BY(lock);
  guint clock_rate PMF_GUARDED_BY(lock) = 0;
  guint64 packets_received PMF_GUARDED_BY(lock) = 0;
  guint64 octets_received PMF_GUARDED_BY(lock) = 0;
  bool have_sr PMF_GUARDED_BY(lock) = false;
  SenderInfo sr PMF_GUARDED_BY(lock);
  gint64 sr_arrival PMF_GUARDED_BY(lock) = 0;  // monotonic µs
  bool received_since_report PMF_GUARDED_BY(lock) = false;

  // The internal source: what we sent, and what a receiver reported about it.
  guint64 packets_sent PMF_GUARDED_BY(lock) = 0;
  guint64 octets_sent PMF_GUARDED_BY(lock) = 0;
  guint32 last_rtp_time PMF_GUARDED_BY(lock) = 0;
  gint64 last_rtp_sent PMF_GUARDED_BY(lock) = 0;  // monotonic µs
  bool sent_since_report PMF_GUARDED_BY(lock) = false;
  bool have_rb PMF_GUARDED_BY(lock) = false;
  ReportBlock rb PMF_GUARDED_BY(lock);
  guint64 rb_round_trip PMF_GUARDED_BY(lock) = 0;  // 1/65536 s

  // Bits per second over the last full second of traffic.
  gint64 bitrate_start PMF_GUARDED_BY(lock) = 0;
  guint64 bitrate_octets PMF_GUARDED_BY(lock) = 0;
  guint64 bitrate PMF_GUARDED_BY(lock) = 0;

  // Counts |octets| toward the bit rate at monotonic time |now|.
  void count_octets(guint64 octets, gint64 now) PMF_REQUIRES(lock);
};

// A new source (transfer full).
PmfRtpSource *source_new(guint32 ssrc, bool internal);
SourceState &source_state(PmfRtpSource *source);
guint32 source_ssrc(PmfRtpSource *source);
// The "stats" structure of |source| (transfer full).
PmfStructure *source_stats(PmfRtpSource *source);

}  // namespace pmf::pmfrtpmanager
