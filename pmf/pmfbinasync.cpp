// Asynchronous state changes of a bin: the bin is asynchronous while a child prerolls.
//
// A child that starts prerolling posts async-start, and async-done once it is done; the bin
// keeps each child's async-start until its async-done. When the first child starts, the bin
// posts an async-start of its own (so its parent counts it among the prerolling children);
// a bin that had completed its state change (PAUSED or PLAYING) then goes back to PAUSED and
// waits. When the last child is done, the bin completes the state change it waits for and
// posts its own async-done.
//
// Completing a state change sets the state of children (a bin going on to PLAYING), so it
// cannot run in the streaming thread that posted the last async-done: it runs in a thread of
// its own, under the bin's state lock, like any other state change.

#include <pmf/pmfbin_private.h>
#include <pmf/pmftaskpool_private.h>

#include <algorithm>
#include <mutex>

#define PMF_CAT_DEFAULT pmf::detail::bin_debug

namespace {

using pmf::detail::bin_locked;

// Completes the state change of the bin (a reference, released here) that waited for its
// children, then tells the parent.
void complete_state_change(gpointer data) noexcept {
  pmf::ObjectRef<PmfBin> bin(pmf::kAdopt, PMF_BIN_CAST(data));
  PmfElement *element = PMF_ELEMENT_CAST(bin.get());
  bool commit, done, to_playing;
  {
    pmf::RecMutexLockable state_lock(PMF_STATE_GET_LOCK(element));
    std::scoped_lock state_guard(state_lock);
    {
      pmf::MutexGuard guard(pmf::object_lock(bin.get()));
      bin_locked(bin.get()).commit_scheduled = false;
      done = !pmf::detail::has_kept_message(bin.get(), PMF_MESSAGE_ASYNC_START, nullptr);
      commit = done && PMF_STATE_RETURN(element) == PMF_STATE_CHANGE_ASYNC &&
               PMF_STATE_PENDING(element) != PMF_STATE_VOID_PENDING;
      to_playing =
          PMF_STATE_NEXT(element) == PMF_STATE_PLAYING && pmf::detail::bin_is_toplevel(bin.get());
    }
    if (commit && to_playing) {
      // A live pipeline's sinks preroll only once they play: the latency asked for on the
      // way to PLAYING had no answer then, and the sinks wait for it to place what they
      // render.
      PMF_DEBUG_OBJECT(element, "sinks prerolled while going to PLAYING: latency now");
      PMF_BIN_GET_CLASS(bin.get())->do_latency(bin.get());
    }
    if (commit) {
      PMF_DEBUG_OBJECT(element, "children done prerolling, completing state change");
      pmf_element_continue_state(element, PMF_STATE_CHANGE_SUCCESS);
    }
  }
  // A child that started again meanwhile keeps the bin asynchronous.
  if (done)
    pmf_element_post_message(element, pmf_message_new_async_done(PMF_OBJECT(element)));
}

// A bin that completed its state change (PAUSED or PLAYING) goes back to PAUSED and waits
// for its children. A bin without parent goes on to the state asked of it afterwards;
// inside a parent, the parent does that. Returns false, changing nothing, when the bin is
// busy with a change of its own, failed, or is live.
bool lose_state(PmfBin *bin, PmfState *old_state, PmfState *new_state, PmfState *pending)
    PMF_REQUIRES(pmf::object_lock(bin)) {
  PmfElement *element = PMF_ELEMENT_CAST(bin);
  if (bin_locked(bin).changing_state || PMF_STATE_PENDING(element) != PMF_STATE_VOID_PENDING ||
      PMF_STATE_RETURN(element) != PMF_STATE_CHANGE_SUCCESS ||
      PMF_STATE(element) < PMF_STATE_PAUSED)
    return false;
  *old_state = PMF_STATE(element);
  *new_state = PMF_STATE_PAUSED;
  *pending = pmf::detail::bin_is_toplevel(bin)
                 ? std::max(PMF_STATE_TARGET(element), PMF_STATE_PAUSED)
                 : PMF_STATE_PAUSED;
  PMF_STATE(element) = *new_state;
  PMF_STATE_NEXT(element) = *new_state;
  PMF_STATE_PENDING(element) = *pending;
  PMF_STATE_RETURN(element) = PMF_STATE_CHANGE_ASYNC;
  return true;
}

}  // namespace

namespace pmf::detail {

bool bin_is_toplevel(PmfBin *bin) {
  return PMF_OBJECT_PARENT(bin) == nullptr;
}

void handle_async_start(PmfBin *bin, PmfMessage *message, gconstpointer child) {
  PmfElement *element = PMF_ELEMENT_CAST(bin);
  gboolean new_base_time = FALSE;
  pmf_message_parse_async_start(message, &new_base_time);
  std::vector<KeptMessage> dropped;
  bool lost, toplevel;
  PmfState old_state, new_state, pending;
  {
    MutexGuard guard(pmf::object_lock(bin));
    if (PMF_STATE_TARGET(element) <= PMF_STATE_READY ||
        PMF_STATE_RETURN(element) == PMF_STATE_CHANGE_FAILURE) {
      PMF_DEBUG_OBJECT(bin, "ignoring async-start from %s", PMF_MESSAGE_SRC_NAME(message));
      dropped.push_back({MiniObjectRef<PmfMessage>(kAdopt, message), child});
      return;
    }
    keep_message(bin, message, child);
    // A child that prerolls again (after a flush) is no longer at the end of the stream.
    if (drop_kept_messages(bin, PMF_MESSAGE_EOS, child, dropped))
      bin_locked(bin).posted_eos = false;
    lost = lose_state(bin, &old_state, &new_state, &pending);
    toplevel = bin_is_toplevel(bin);
  }
  if (lost) {
    PMF_DEBUG_OBJECT(bin, "a child prerolls: back to %s, going to %s",
                     pmf_element_state_get_name(new_state), pmf_element_state_get_name(pending));
    PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
    if (klass->state_changed)
      klass->state_changed(element, old_state, new_state, pending);
    pmf_element_post_message(
        element, pmf_message_new_state_changed(PMF_OBJECT(bin), old_state, new_state, pending));
  }
  // The parent counts the bin among its prerolling children; the application only hears of
  // the end (async-done).
  if (!toplevel)
    pmf_element_post_message(element, pmf_message_new_async_start(PMF_OBJECT(bin), new_base_time));
}

void handle_async_done(PmfBin *bin, PmfMessage *message, gconstpointer child) {
  PmfElement *element = PMF_ELEMENT_CAST(bin);
  std::vector<KeptMessage> dropped;
  dropped.push_back({MiniObjectRef<PmfMessage>(kAdopt, message), child});
  AsyncDone what = AsyncDone::kNothing;
  {
    MutexGuard guard(pmf::object_lock(bin));
    if (PMF_STATE_TARGET(element) <= PMF_STATE_READY)
      return;
    if (drop_kept_messages(bin, PMF_MESSAGE_ASYNC_START, child, dropped) &&
        !has_kept_message(bin, PMF_MESSAGE_ASYNC_START, nullptr))
      what = on_last_async_done(bin);
  }
  finish_async(bin, what);
}

AsyncDone on_last_async_done(PmfBin *bin) {
  PmfElement *element = PMF_ELEMENT_CAST(bin);
  if (bin_locked(bin).changing_state) {
    bin_locked(bin).owes_async_done = true;
    return AsyncDone::kNothing;
  }
  if (PMF_STATE_RETURN(element) == PMF_STATE_CHANGE_ASYNC &&
      PMF_STATE_PENDING(element) != PMF_STATE_VOID_PENDING)
    return AsyncDone::kCommit;
  return AsyncDone::kPost;
}

void finish_async(PmfBin *bin, AsyncDone what) {
  switch (what) {
    case AsyncDone::kNothing:
      break;
    case AsyncDone::kPost:
      pmf_element_post_message(PMF_ELEMENT_CAST(bin), pmf_message_new_async_done(PMF_OBJECT(bin)));
      break;
    case AsyncDone::kCommit: {
      {
        MutexGuard guard(pmf::object_lock(bin));
        if (std::exchange(bin_locked(bin).commit_scheduled, true))
          break;
      }
      GError *error = nullptr;
      if (!pmf::detail::run_in_own_thread(complete_state_change, g_object_ref(bin), &error)) {
        PMF_ERROR_OBJECT(bin, "no thread to complete the state change in: %s", error->message);
        g_error_free(error);
        g_object_unref(bin);
      }
      break;
    }
  }
}

}  // namespace pmf::detail
