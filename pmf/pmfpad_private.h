// Pads, inside the core: the private state of a pad and the helpers its source files share.
#pragma once

#include <pmf/pmfinfo.h>
#include <pmf/pmfpad.h>
#include <pmf/pmfpadpushes_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <memory>
#include <vector>

// The log category of pads ("PMF_PADS").
PMF_DEBUG_CATEGORY_EXTERN(pmf_pad_debug);

namespace pmf::detail {

// A block callback with its data. The destroy notify runs when the last holder lets go:
// the pad when the callback is replaced or the pad finalized, or a streaming thread that is
// still running the callback at that moment.
struct BlockHandler {
  BlockHandler(PmfPadBlockCallback cb, gpointer user_data, GDestroyNotify notify) noexcept
      : callback(cb), data(user_data), destroy(notify) {}
  BlockHandler(const BlockHandler &) = delete;
  BlockHandler &operator=(const BlockHandler &) = delete;
  ~BlockHandler() {
    if (destroy)
      destroy(data);
  }

  PmfPadBlockCallback callback;
  gpointer data;
  GDestroyNotify destroy;
};

}  // namespace pmf::detail

struct _PmfPadPrivate {
  // Storage of pad->stream_rec_lock. First, with the counts below: a buffer that crosses the
  // pad reads them all, and they share its cache line.
  PmfRecMutex stream_lock;

  // Number of buffer and event probes; read without lock as a quick test (atomic).
  gint buffer_probes = 0;
  gint event_probes = 0;

  // Pushes out of this source pad that reached the peer without the object lock and are
  // counted here rather than in their thread's push record (atomic), and the links taken
  // apart while some push was under way: the references those links held to their sink pads
  // are dropped once none is left (Locked::retired_links). has_retired_links (atomic) tells
  // whether there are any.
  gint pushers = 0;
  gint has_retired_links = 0;

  // Storage of pad->block_cond.
  GCond block_cond;

  // Under the pad's object lock.
  struct Locked {
    std::shared_ptr<pmf::detail::BlockHandler> block_handler;
    // The present block has been reported to the block callback (or to a synchronous
    // blocker) by the first streaming thread that reached it.
    bool block_reported = false;
    // An asynchronous unblock happened while a streaming thread was at the block: that
    // thread calls the callback with FALSE when it goes on.
    bool unblock_pending = false;
    // Streaming threads inside the block handling, and those of them waiting on block_cond.
    int threads_at_block = 0;
    int threads_waiting = 0;
    // The links taken apart while some push was under way (see pushers above).
    std::vector<PmfPad *> retired_links;
  };
  pmf::ObjectLocked<Locked> locked;
};

namespace pmf::detail {

using PadRef = pmf::ObjectRef<PmfPad>;

// Registers the pad, pad template, ghost pad and enum types and the log category. Called
// once by the framework's initialisation.
void init_pads();

// Makes |pad| flushing and wakes every thread waiting at its block.
void pad_set_flushing(PmfPad *pad) PMF_REQUIRES(pmf::object_lock(pad));

// Holds the calling streaming thread while |pad| is blocked: reports the block to the block
// callback, then waits until the pad is unblocked. OK once unblocked, WRONG_STATE when the
// pad is or becomes flushing. |keep| receives a reference to the pad the first time one is
// needed, so that a callback dropping the pad's last other reference leaves it alive for
// the caller; release it after the object lock. Called and returns with the object lock.
// The test whether the pad is blocked at all is inline: it runs for every buffer.
PmfFlowReturn pad_hold_at_block(PmfPad *pad, PadRef &keep) PMF_REQUIRES(pmf::object_lock(pad));
inline PmfFlowReturn pad_wait_while_blocked(PmfPad *pad, PadRef &keep)
    PMF_REQUIRES(pmf::object_lock(pad)) {
  return G_LIKELY(!PMF_PAD_IS_BLOCKED(pad)) ? PMF_FLOW_OK : pad_hold_at_block(pad, keep);
}

// Runs the probes of |pad| on |data| (a buffer when |is_buffer|, else an event). FALSE when
// one of them dropped it. Called without the object lock.
bool pad_run_probes(PmfPad *pad, PmfMiniObject *data, bool is_buffer);
inline bool pad_has_probes(PmfPad *pad, bool is_buffer) {
  return g_atomic_int_get(is_buffer ? &pad->priv->buffer_probes : &pad->priv->event_probes) > 0;
}

// Drops the reference the link from |srcpad| to |sinkpad| held, now or, while pushes that
// may have found |sinkpad| as the peer are under way, once the last of them is done. Called
// without locks, once the link is taken apart.
void pad_release_link(PmfPad *srcpad, PmfPad *sinkpad);
// Drops the references of links taken apart during pushes, unless pushes are under way.
void pad_drop_retired_links(PmfPad *srcpad);

// The peer of the source pad |pad| for a push that reaches it without the object lock. The
// push is announced while the holder lives (in the thread's push record, or counted on the
// pad): the reference the link holds to the peer stays until it is done, even when the link
// is taken apart meanwhile.
class PeerUse {
 public:
  explicit PeerUse(PmfPad *pad) noexcept : pad_(pad), record_(push_record()) {
    if (G_LIKELY(record_ && record_->depth < PushRecord::kDepth)) {
      // Announced before the peer is read. The thread taking the link apart makes this store
      // visible to itself (pushes_make_visible) before it reads the records.
      record_->pads[record_->depth].store(pad, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      record_->depth++;
    } else {
      record_ = nullptr;
      // Counted before the peer is read: whoever takes the link apart after the read sees
      // the count (both sequentially consistent).
      g_atomic_int_inc(&pad->priv->pushers);
    }
    peer_ = static_cast<PmfPad *>(g_atomic_pointer_get(&pad->peer));
  }
  PeerUse(const PeerUse &) = delete;
  PeerUse &operator=(const PeerUse &) = delete;
  ~PeerUse() {
    if (G_LIKELY(record_)) {
      record_->depth--;
      record_->pads[record_->depth].store(nullptr, std::memory_order_release);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (g_atomic_int_get(&pad_->priv->has_retired_links))
        pad_drop_retired_links(pad_);
    } else if (g_atomic_int_dec_and_test(&pad_->priv->pushers) &&
               g_atomic_int_get(&pad_->priv->has_retired_links)) {
      pad_drop_retired_links(pad_);
    }
  }

  PmfPad *peer() const noexcept { return peer_; }

 private:
  PmfPad *pad_;
  PushRecord *record_;
  PmfPad *peer_;
};

// Emits "linked" (|linked|) or "unlinked" on |pad| for |peer|. Called without locks.
void pad_emit_linked(PmfPad *pad, PmfPad *peer, bool linked);

// Caps coming with a buffer: a sink pad checks them with its accept function and sets them
// before the buffer is handed to its chain function; a source pad checks them against its
// template and sets them before it pushes it. FALSE when refused.
bool pad_configure_caps(PmfPad *pad, PmfCaps *caps);

// Calls |func| for every pad internally linked to |pad| (each borrowed for the call) until it
// returns TRUE. Returns whether one did; |*found| (may be NULL) says whether there was any
// pad to call it for.
gboolean pad_forward(PmfPad *pad, gboolean (*func)(PmfPad *internal, gpointer data), gpointer data,
                     bool *found = nullptr);

}  // namespace pmf::detail
