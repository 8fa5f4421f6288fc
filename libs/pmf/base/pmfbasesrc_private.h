// The private state of PmfBaseSrc and the functions its source files share.
#pragma once

#include <pmf/base/pmfbasesrc.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <atomic>

PMF_DEBUG_CATEGORY_EXTERN(pmf_base_src_debug);

struct _PmfBaseSrcPrivate {
  // Under the object lock.
  struct Locked {
    bool typefind = false;
    // A seek received before the source was activated, performed on activation.
    pmf::MiniObjectRef<PmfEvent> pending_seek;
  };
  pmf::ObjectLocked<Locked> locked;
  // "do-timestamp": written under the object lock, read without it by the streaming thread,
  // which asks for every buffer.
  std::atomic<bool> do_timestamp{false};

  // Under the live lock.
  struct Live {
    bool flushing = false;
    PmfClockTimeDiff ts_offset = 0;  // running time - first timestamp
  };
  struct LiveLock {
    static pmf::CMutex *of(gconstpointer src) { return pmf::CMutex::of(PMF_LIVE_GET_LOCK(src)); }
  };
  pmf::OwnerLocked<Live, LiveLock> live;
  // Set (atomically) when the application sent end of stream: the stream ends now.
  gint pending_eos = 0;
  // The startup latency of a live source (read by latency queries from any thread).
  std::atomic<PmfClockTime> latency{PMF_CLOCK_TIME_NONE};

  // Set (atomically) from the moment unlock is asked until unlock_stop: whatever create
  // answers meanwhile means the source stops, not that it failed.
  gint unlocking = 0;

  // Streaming thread, under the stream lock:
  bool running = false;  // a segment is being streamed
  bool discont = true;   // the next buffer starts a discontinuity
  bool last_sent_eos = false;
  guint32 seqnum = 0;  // of the seek that configured the segment
  // New-segment events to push before the next buffer: one closing the segment that ran,
  // one opening the new segment.
  pmf::MiniObjectRef<PmfEvent> close_segment;
  pmf::MiniObjectRef<PmfEvent> start_segment;
  // Where the last segment opened downstream starts and its time: forwards, a seek that
  // changes only the rate opens it where the stream got to, not at the segment's start.
  gint64 opened_start = 0;
  gint64 opened_time = 0;
};

namespace pmf::detail {

inline PmfBaseSrcClass *base_src_class(PmfBaseSrc *src) {
  return PMF_BASE_SRC_GET_CLASS(src);
}

// Starts the subclass (once) and learns the size, seekability and random access. Any
// thread that activates the pad.
bool base_src_start(PmfBaseSrc *src);
// Stops the subclass when started.
bool base_src_stop(PmfBaseSrc *src);
// Negotiates the output caps through the class (or the default).
bool base_src_negotiate(PmfBaseSrc *src);
// Whether the subclass says it can seek.
bool base_src_seekable(PmfBaseSrc *src);

// Flushing on (unlocking the subclass first when |unlock|) or off; off lets a live source
// run when |live_play|. |playing| (may be NULL) receives live_running as it was.
void base_src_set_flushing(PmfBaseSrc *src, bool flushing, bool live_play, bool unlock,
                           bool *playing);
// A live source starts (PLAYING) or stops producing.
void base_src_set_playing(PmfBaseSrc *src, bool live_play);

// The streaming task's function; |data| is the source pad.
void base_src_loop(gpointer data) noexcept;
// The getrange function of the source pad (pull mode).
PmfFlowReturn base_src_pad_get_range(PmfPad *pad, guint64 offset, guint length,
                                     PmfBuffer **buf) noexcept;

// Carries out |seek| (NULL: restart the current segment) and (re)starts the streaming task.
// |unlock| unlocks a blocked create first.
bool base_src_perform_seek(PmfBaseSrc *src, PmfEvent *seek, bool unlock);

// The class defaults.
gboolean base_src_default_event(PmfBaseSrc *src, PmfEvent *event) noexcept;
gboolean base_src_default_query(PmfBaseSrc *src, PmfQuery *query) noexcept;
gboolean base_src_default_negotiate(PmfBaseSrc *src) noexcept;
gboolean base_src_default_do_seek(PmfBaseSrc *src, PmfSegment *segment) noexcept;
gboolean base_src_default_prepare_seek_segment(PmfBaseSrc *src, PmfEvent *seek,
                                               PmfSegment *segment) noexcept;

// The caps functions installed on the source pad.
PmfCaps *base_src_pad_getcaps(PmfPad *pad) noexcept;
gboolean base_src_pad_setcaps(PmfPad *pad, PmfCaps *caps) noexcept;
void base_src_pad_fixate(PmfPad *pad, PmfCaps *caps) noexcept;
// The query and event functions of the source pad.
gboolean base_src_pad_query(PmfPad *pad, PmfQuery *query) noexcept;
gboolean base_src_pad_event(PmfPad *pad, PmfEvent *event) noexcept;

}  // namespace pmf::detail
