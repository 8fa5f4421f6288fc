// The state change of a bin: every child in turn, sinks first, then the bin's own pads (its
// source pads already before the children start); the bin's result follows from its
// children's.

#include <pmf/pmfbin_private.h>
#include <pmf/pmfelement_private.h>

#include <algorithm>

#define PMF_CAT_DEFAULT pmf::detail::bin_debug

namespace {

using pmf::detail::bin_locked;

struct ChildResults {
  bool failed = false;
  bool no_preroll = false;
  bool async = false;
};

bool is_child(PmfBin *bin, PmfElement *element) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  return PMF_OBJECT_PARENT(element) == PMF_OBJECT(bin);
}

// Sets one child to |next| with the bin's base and start time. A child whose state is
// locked is left alone.
PmfStateChangeReturn set_child_state(PmfElement *child, PmfState next, PmfClockTime base_time,
                                     PmfClockTime start_time) {
  if (pmf_element_is_locked_state(child)) {
    PMF_DEBUG_OBJECT(child, "state is locked, not setting it to %s",
                     pmf_element_state_get_name(next));
    return PMF_STATE_CHANGE_SUCCESS;
  }
  pmf_element_set_base_time(child, base_time);
  pmf_element_set_start_time(child, start_time);
  PmfStateChangeReturn ret = pmf_element_set_state(child, next);
  PMF_DEBUG_OBJECT(child, "set to %s: %s", pmf_element_state_get_name(next),
                   pmf_element_state_change_return_get_name(ret));
  return ret;
}

// Sets every child to |next| in sorted order, stopping at the first failure. Children added
// meanwhile are set too; children removed meanwhile are left alone.
ChildResults set_children_state(PmfBin *bin, PmfState next) {
  PmfElement *element = PMF_ELEMENT_CAST(bin);
  const PmfClockTime base_time = pmf_element_get_base_time(element);
  const PmfClockTime start_time = pmf_element_get_start_time(element);
  ChildResults results;
  std::vector<pmf::ObjectRef<PmfElement>> handled;
  for (bool again = true; again;) {
    again = false;
    guint32 cookie;
    for (pmf::ObjectRef<PmfElement> &child : pmf::detail::sorted_children(bin, &cookie)) {
      if (std::any_of(handled.begin(), handled.end(),
                      [&](const auto &done) { return done.get() == child.get(); }))
        continue;
      handled.push_back(child);
      if (!is_child(bin, child.get()))
        continue;
      switch (set_child_state(child.get(), next, base_time, start_time)) {
        case PMF_STATE_CHANGE_FAILURE:
          if (is_child(bin, child.get())) {
            results.failed = true;
            return results;
          }
          break;
        case PMF_STATE_CHANGE_NO_PREROLL:
          results.no_preroll = true;
          break;
        case PMF_STATE_CHANGE_ASYNC:
          results.async = true;
          break;
        default:
          break;
      }
      if (pmf::detail::children_cookie(bin) != cookie) {
        again = true;
        break;
      }
    }
  }
  return results;
}

// Forgets what the children reported of a former run: end of stream and segments when a new
// one starts, everything on the way down.
void forget_kept_messages(PmfBin *bin, PmfStateChange transition) {
  PmfState next = PMF_STATE_TRANSITION_NEXT(transition);
  guint types;
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    types = PMF_MESSAGE_EOS | PMF_MESSAGE_SEGMENT_START;
  else if (next <= PMF_STATE_READY)
    types = ~0u;
  else
    return;

  std::vector<pmf::detail::KeptMessage> dropped;
  bool async_dropped;
  {
    pmf::MutexGuard guard(pmf::object_lock(bin));
    async_dropped = pmf::detail::has_kept_message(bin, PMF_MESSAGE_ASYNC_START, nullptr) &&
                    (types & PMF_MESSAGE_ASYNC_START) && !pmf::detail::bin_is_toplevel(bin);
    pmf::detail::drop_kept_messages(bin, types, nullptr, dropped);
    bin_locked(bin).posted_eos = false;
  }
  // The parent counted the bin among its prerolling children.
  if (async_dropped)
    pmf::detail::finish_async(bin, pmf::detail::AsyncDone::kPost);
}

}  // namespace

namespace pmf::detail {

PmfStateChangeReturn bin_change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfBin *bin = PMF_BIN_CAST(element);
  PmfState next = PMF_STATE_TRANSITION_NEXT(transition);
  auto *parent_class =
      static_cast<PmfElementClass *>(g_type_class_peek_parent(g_type_class_peek(PMF_TYPE_BIN)));
  if (next == PMF_STATE_VOID_PENDING)
    return parent_class->change_state(element, transition);

  forget_kept_messages(bin, transition);
  bool toplevel;
  {
    MutexGuard guard(pmf::object_lock(bin));
    toplevel = bin_is_toplevel(bin);
    bin_locked(bin).changing_state = true;
    bin_locked(bin).owes_async_done = false;
  }
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_PLAYING && toplevel)
    PMF_BIN_GET_CLASS(bin)->do_latency(bin);

  // A child's streaming thread may push as soon as the child is in PAUSED, before the bin's
  // own transition would activate the ghost pads it pushes through: an inactive one would
  // refuse the data and the child's task would stop for good.
  ChildResults children;
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED && !activate_pads(element, PMF_PAD_SRC, TRUE))
    children.failed = true;
  else
    children = set_children_state(bin, next);
  PmfStateChangeReturn ret =
      children.failed ? PMF_STATE_CHANGE_FAILURE : parent_class->change_state(element, transition);

  bool owes_async_done, prerolling, going_up;
  {
    MutexGuard guard(pmf::object_lock(bin));
    BinPrivate::Locked &locked = bin_locked(bin);
    locked.changing_state = false;
    owes_async_done = std::exchange(locked.owes_async_done, false);
    prerolling = has_kept_message(bin, PMF_MESSAGE_ASYNC_START, nullptr);
    going_up = PMF_STATE_TARGET(element) > PMF_STATE_READY &&
               next >= PMF_STATE_TRANSITION_CURRENT(transition);
  }
  // A bin is asynchronous while a child prerolls, and also when a child answered ASYNC but
  // finished meanwhile: the bin then completes at once, in the completion thread.
  if (ret != PMF_STATE_CHANGE_FAILURE) {
    if (children.no_preroll)
      ret = PMF_STATE_CHANGE_NO_PREROLL;
    else if (going_up && next >= PMF_STATE_PAUSED && (prerolling || children.async))
      ret = PMF_STATE_CHANGE_ASYNC;
  }
  if (ret == PMF_STATE_CHANGE_ASYNC && !prerolling)
    finish_async(bin, AsyncDone::kCommit);
  else if (owes_async_done && ret != PMF_STATE_CHANGE_ASYNC)
    finish_async(bin, AsyncDone::kPost);
  PMF_DEBUG_OBJECT(bin, "transition to %s: %s", pmf_element_state_get_name(next),
                   pmf_element_state_change_return_get_name(ret));
  return ret;
}

}  // namespace pmf::detail
