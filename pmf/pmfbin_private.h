// Bin internals shared by the files that implement bins: the messages a bin keeps, the
// state it keeps for asynchronous state changes, and the walks over its children.
#pragma once

#include <pmf/pmfbin.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <vector>

namespace pmf::detail {

// The log category of bins and pipelines, "bin".
extern PmfDebugCategory *bin_debug;

// Registers the bin and pipeline types. Called once by the framework's initialisation.
void init_bin();

// A message a child posted that the bin keeps until it can report for all children together,
// with the child it came from (the direct child of the bin that the source is, or is inside
// of; the bin itself for what a subclass hands to handle_message). The child is only compared,
// never followed: it holds no reference.
struct KeptMessage {
  MiniObjectRef<PmfMessage> message;
  gconstpointer child;
};

}  // namespace pmf::detail

// The bin's private state, in its instance-private memory.
struct _PmfBinPrivate {
  // Under the bin's object lock.
  struct Locked {
    // At most one message per type and child, of the types end of stream, async-start and
    // segment-start.
    std::vector<pmf::detail::KeptMessage> kept;
    // Set while change_state sets the children's state: what completes meanwhile is taken
    // into account by change_state itself.
    bool changing_state = false;
    // Every child finished prerolling while change_state ran: it posts the async-done.
    bool owes_async_done = false;
    // A completion of the bin's state change is scheduled and has not started yet.
    bool commit_scheduled = false;
    // The bin posted end of stream for the sinks' current end of stream.
    bool posted_eos = false;
    // "message-forward".
    bool message_forward = false;
  };
  pmf::ObjectLocked<Locked> locked;
};

namespace pmf::detail {

using BinPrivate = ::_PmfBinPrivate;

inline BinPrivate *bin_private(PmfBin *bin) {
  return bin->priv;
}

// The fields of the bin's private state that its object lock guards.
inline BinPrivate::Locked &bin_locked(PmfBin *bin) PMF_REQUIRES(pmf::object_lock(bin)) {
  return bin->priv->locked.get(bin);
}

// --- kept messages (pmfbinmessages.cpp); the bin's object lock held -------------------------

// Keeps |message| (transfer full) from |child| in place of the one of its type from |child|.
void keep_message(PmfBin *bin, PmfMessage *message, gconstpointer child)
    PMF_REQUIRES(pmf::object_lock(bin));
// Whether the bin keeps a message of |type| from |child| (NULL: from any child).
bool has_kept_message(PmfBin *bin, PmfMessageType type, gconstpointer child)
    PMF_REQUIRES(pmf::object_lock(bin));
// Drops the kept messages of a type in |types| from |child| (NULL: from every child) into
// |dropped|, to be released once the lock is released; returns whether it dropped any.
bool drop_kept_messages(PmfBin *bin, guint types, gconstpointer child,
                        std::vector<KeptMessage> &dropped) PMF_REQUIRES(pmf::object_lock(bin));

// The direct child of |bin| that |object| is or is inside of; |object| itself when it is
// neither. Takes no lock of the bin: call it without the bin's lock.
gconstpointer child_of(PmfBin *bin, PmfObject *object) PMF_EXCLUDES(pmf::object_lock(bin));

// Whether every sink child has posted end of stream (and there is at least one).
bool all_sinks_eos(PmfBin *bin) PMF_REQUIRES(pmf::object_lock(bin));
// Posts end of stream from the bin, carrying |seqnum|, unless it already has for the sinks'
// current end of stream. Called without the lock.
void post_bin_eos(PmfBin *bin, guint32 seqnum);

// The default handle_message.
void bin_handle_message(PmfBin *bin, PmfMessage *message) noexcept;

// --- asynchronous state changes (pmfbinasync.cpp) -------------------------------------------

// What to do, once the lock is released, after the last prerolling child finished.
enum class AsyncDone {
  kNothing,  // change_state, which is running, posts the async-done
  kPost,     // post async-done now
  kCommit,   // complete the bin's pending state change, then post async-done
};
AsyncDone on_last_async_done(PmfBin *bin) PMF_REQUIRES(pmf::object_lock(bin));
void finish_async(PmfBin *bin, AsyncDone what) PMF_EXCLUDES(pmf::object_lock(bin));

// A child (or a subclass, for the bin itself) started or finished an asynchronous state
// change; |message| is transfer full.
void handle_async_start(PmfBin *bin, PmfMessage *message, gconstpointer child);
void handle_async_done(PmfBin *bin, PmfMessage *message, gconstpointer child);

// Whether the bin has no parent: it completes its own asynchronous changes up to the state
// asked of it and computes the latency on its way to PLAYING.
bool bin_is_toplevel(PmfBin *bin) PMF_REQUIRES(pmf::object_lock(bin));

// --- state changes (pmfbinstate.cpp) ---------------------------------------------------------

PmfStateChangeReturn bin_change_state(PmfElement *element, PmfStateChange transition) noexcept;

// --- children (pmfbiniterate.cpp) -------------------------------------------------------------

// The children as they are now, each a reference of the caller's, newest first, and the
// children cookie they go with.
std::vector<ObjectRef<PmfElement>> bin_children(PmfBin *bin, guint32 *cookie);
// The children in the order state changes reach them (see pmf_bin_iterate_sorted).
std::vector<ObjectRef<PmfElement>> sorted_children(PmfBin *bin, guint32 *cookie);
// The bin's children cookie now.
guint32 children_cookie(PmfBin *bin);
// Whether |element| counts as a sink (flagged PMF_ELEMENT_IS_SINK) or as a source (flagged
// PMF_ELEMENT_IS_SOURCE, or without sink pads). Take the element's lock.
bool is_sink(PmfElement *element);
bool is_source(PmfElement *element);

// --- clock, queries, events, latency (pmfbinclock.cpp, pmfbinquery.cpp) ---------------------

PmfClock *bin_provide_clock(PmfElement *element) noexcept;
gboolean bin_set_clock(PmfElement *element, PmfClock *clock) noexcept;
gboolean bin_query(PmfElement *element, PmfQuery *query) noexcept;
gboolean bin_send_event(PmfElement *element, PmfEvent *event) noexcept;
gboolean bin_do_latency(PmfBin *bin) noexcept;

}  // namespace pmf::detail
