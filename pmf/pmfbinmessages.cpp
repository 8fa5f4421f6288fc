// What a bin does with the messages its children post: the messages it keeps until it can
// report for all children together (end of stream, segments), the ones it passes up, and
// the wrapped copies "message-forward" asks for.

#include <pmf/pmfbin_private.h>

#include <pmf/pmfutils.h>

#include <algorithm>

#define PMF_CAT_DEFAULT pmf::detail::bin_debug

namespace {

using pmf::detail::bin_locked;
using pmf::detail::KeptMessage;

bool kept_matches(const KeptMessage &kept, guint types, gconstpointer child) {
  return (PMF_MESSAGE_TYPE(kept.message.get()) & types) && (!child || kept.child == child);
}

// Passes |message| (transfer full) on to the bin's own bus, unchanged.
void forward(PmfBin *bin, PmfMessage *message) {
  PMF_LOG_OBJECT(bin, "passing on %s message from %s", PMF_MESSAGE_TYPE_NAME(message),
                 PMF_MESSAGE_SRC_NAME(message));
  pmf_element_post_message(PMF_ELEMENT_CAST(bin), message);
}

// With "message-forward", posts a copy of |message| (transfer none), which the bin keeps to
// itself, wrapped in a "PmfBinForwarded" element message.
void forward_wrapped(PmfBin *bin, PmfMessage *message) {
  {
    pmf::MutexGuard guard(pmf::object_lock(bin));
    if (!bin_locked(bin).message_forward)
      return;
  }
  PmfStructure *structure =
      pmf_structure_new("PmfBinForwarded", "message", PMF_TYPE_MESSAGE, message, nullptr);
  pmf_element_post_message(PMF_ELEMENT_CAST(bin),
                           pmf_message_new_element(PMF_OBJECT(bin), structure));
}

void handle_eos(PmfBin *bin, PmfMessage *message, gconstpointer child) {
  guint32 seqnum = pmf_message_get_seqnum(message);
  bool eos;
  {
    pmf::MutexGuard guard(pmf::object_lock(bin));
    pmf::detail::keep_message(bin, message, child);
    eos = pmf::detail::all_sinks_eos(bin);
  }
  if (eos)
    pmf::detail::post_bin_eos(bin, seqnum);
}

// The first child that starts a segment makes the bin start one.
void handle_segment_start(PmfBin *bin, PmfMessage *message, gconstpointer child) {
  PmfFormat format;
  gint64 position;
  pmf_message_parse_segment_start(message, &format, &position);
  bool first;
  {
    pmf::MutexGuard guard(pmf::object_lock(bin));
    first = !pmf::detail::has_kept_message(bin, PMF_MESSAGE_SEGMENT_START, nullptr);
    pmf::detail::keep_message(bin, message, child);
  }
  if (first)
    forward(bin, pmf_message_new_segment_start(PMF_OBJECT(bin), format, position));
}

// The bin's segment is done once every child that started one is done with it.
void handle_segment_done(PmfBin *bin, PmfMessage *message, gconstpointer child) {
  PmfFormat format;
  gint64 position;
  pmf_message_parse_segment_done(message, &format, &position);
  pmf_message_unref(message);
  std::vector<KeptMessage> dropped;
  bool done;
  {
    pmf::MutexGuard guard(pmf::object_lock(bin));
    pmf::detail::drop_kept_messages(bin, PMF_MESSAGE_SEGMENT_START, child, dropped);
    done = !pmf::detail::has_kept_message(bin, PMF_MESSAGE_SEGMENT_START, nullptr);
  }
  if (done)
    forward(bin, pmf_message_new_segment_done(PMF_OBJECT(bin), format, position));
}

// A clock that a child provides came or went: the bin chooses its clock again. Only the loss
// of the clock the bin chose concerns the bin's parent.
void handle_clock_message(PmfBin *bin, PmfMessage *message) {
  bool concerns_parent = true;
  {
    pmf::MutexGuard guard(pmf::object_lock(bin));
    bin->clock_dirty = TRUE;
    if (PMF_MESSAGE_TYPE(message) == PMF_MESSAGE_CLOCK_LOST) {
      PmfClock *clock = nullptr;
      pmf_message_parse_clock_lost(message, &clock);
      concerns_parent = clock == bin->provided_clock;
    }
  }
  if (concerns_parent)
    forward(bin, message);
  else
    pmf_message_unref(message);
}

}  // namespace

namespace pmf::detail {

void keep_message(PmfBin *bin, PmfMessage *message, gconstpointer child) {
  std::vector<KeptMessage> &kept = bin_locked(bin).kept;
  auto same = std::find_if(kept.begin(), kept.end(), [&](const KeptMessage &k) {
    return kept_matches(k, PMF_MESSAGE_TYPE(message), child);
  });
  // The replaced message is released under the lock: its source is inside a child, which
  // the bin keeps alive, so nothing is finalized here.
  if (same != kept.end())
    same->message = MiniObjectRef<PmfMessage>(kAdopt, message);
  else
    kept.push_back({MiniObjectRef<PmfMessage>(kAdopt, message), child});
}

bool has_kept_message(PmfBin *bin, PmfMessageType type, gconstpointer child) {
  const std::vector<KeptMessage> &kept = bin_locked(bin).kept;
  return std::any_of(kept.begin(), kept.end(),
                     [&](const KeptMessage &k) { return kept_matches(k, type, child); });
}

bool drop_kept_messages(PmfBin *bin, guint types, gconstpointer child,
                        std::vector<KeptMessage> &dropped) {
  std::vector<KeptMessage> &kept = bin_locked(bin).kept;
  auto first = std::stable_partition(kept.begin(), kept.end(), [&](const KeptMessage &k) {
    return !kept_matches(k, types, child);
  });
  bool any = first != kept.end();
  std::move(first, kept.end(), std::back_inserter(dropped));
  kept.erase(first, kept.end());
  return any;
}

gconstpointer child_of(PmfBin *bin, PmfObject *object) {
  ObjectRef<PmfObject> current(kNewRef, object);
  while (current) {
    ObjectRef<PmfObject> parent(kAdopt, pmf_object_get_parent(current.get()));
    if (parent.get() == PMF_OBJECT(bin))
      return current.get();
    current = parent;
  }
  return object;
}

bool all_sinks_eos(PmfBin *bin) {
  guint sinks = 0;
  for (GList *node = bin->children; node; node = node->next) {
    bool sink;
    {
      MutexGuard guard(pmf::object_lock(node->data));
      sink = PMF_OBJECT_FLAG_IS_SET(node->data, PMF_ELEMENT_IS_SINK);
    }
    if (!sink)
      continue;
    if (!has_kept_message(bin, PMF_MESSAGE_EOS, node->data))
      return false;
    ++sinks;
  }
  return sinks > 0;
}

void post_bin_eos(PmfBin *bin, guint32 seqnum) {
  {
    MutexGuard guard(pmf::object_lock(bin));
    if (std::exchange(bin_locked(bin).posted_eos, true))
      return;
  }
  PMF_DEBUG_OBJECT(bin, "all sinks posted end of stream");
  PmfMessage *eos = pmf_message_new_eos(PMF_OBJECT(bin));
  pmf_message_set_seqnum(eos, seqnum);
  pmf_element_post_message(PMF_ELEMENT_CAST(bin), eos);
}

void bin_handle_message(PmfBin *bin, PmfMessage *message) noexcept {
  PmfMessageType type = PMF_MESSAGE_TYPE(message);
  constexpr guint kKept = PMF_MESSAGE_EOS | PMF_MESSAGE_SEGMENT_START | PMF_MESSAGE_SEGMENT_DONE |
                          PMF_MESSAGE_ASYNC_START | PMF_MESSAGE_ASYNC_DONE;
  if (!(type & kKept)) {
    switch (type) {
      case PMF_MESSAGE_STATE_DIRTY:
        pmf_message_unref(message);
        break;
      case PMF_MESSAGE_CLOCK_PROVIDE:
      case PMF_MESSAGE_CLOCK_LOST:
        handle_clock_message(bin, message);
        break;
      default:
        forward(bin, message);
        break;
    }
    return;
  }

  forward_wrapped(bin, message);
  // A message without source counts as the bin's own.
  gconstpointer child = PMF_MESSAGE_SRC(message) ? child_of(bin, PMF_MESSAGE_SRC(message)) : bin;
  switch (type) {
    case PMF_MESSAGE_EOS:
      handle_eos(bin, message, child);
      break;
    case PMF_MESSAGE_SEGMENT_START:
      handle_segment_start(bin, message, child);
      break;
    case PMF_MESSAGE_SEGMENT_DONE:
      handle_segment_done(bin, message, child);
      break;
    case PMF_MESSAGE_ASYNC_START:
      handle_async_start(bin, message, child);
      break;
    default:  // PMF_MESSAGE_ASYNC_DONE
      handle_async_done(bin, message, child);
      break;
  }
}

}  // namespace pmf::detail
