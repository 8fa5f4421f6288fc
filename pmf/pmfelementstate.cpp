// The element state machine: setting and waiting for states, committing, aborting and
// losing them, the default transition (pad activation), locked state and following the
// parent.

#include <pmf/pmfelement.h>

#include <pmf/pmfelement_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <mutex>

#define PMF_CAT_DEFAULT pmf::detail::states_debug

namespace {

// Tells the class and the bus that the element went from |oldstate| to |newstate| and is
// still going to |pending| (VOID_PENDING: arrived). Called without the object lock.
void announce_state_change(PmfElement *element, PmfState oldstate, PmfState newstate,
                           PmfState pending) {
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  if (klass->state_changed)
    klass->state_changed(element, oldstate, newstate, pending);
  pmf_element_post_message(
      element, pmf_message_new_state_changed(PMF_OBJECT(element), oldstate, newstate, pending));
}

// Activates (or deactivates) every pad: source pads first, so that data flowing from a
// sink pad finds the source pads it goes to ready.
bool activate_all_pads(PmfElement *element, gboolean active) {
  return pmf::detail::activate_pads(element, PMF_PAD_SRC, active) &&
         pmf::detail::activate_pads(element, PMF_PAD_SINK, active);
}

// Runs one transition through the class and acts on its result: a failure aborts, an
// upward ASYNC waits for the element to continue, anything else continues at once (a
// downward transition never waits). Called with the state lock held.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) {
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  PmfState current = PMF_STATE_TRANSITION_CURRENT(transition);
  PmfState next = PMF_STATE_TRANSITION_NEXT(transition);
  PMF_DEBUG_OBJECT(element, "transition %s to %s", pmf_element_state_get_name(current),
                   pmf_element_state_get_name(next));

  PmfStateChangeReturn ret =
      klass->change_state ? klass->change_state(element, transition) : PMF_STATE_CHANGE_FAILURE;
  switch (ret) {
    case PMF_STATE_CHANGE_FAILURE:
      PMF_INFO_OBJECT(element, "transition %s to %s failed", pmf_element_state_get_name(current),
                      pmf_element_state_get_name(next));
      pmf_element_abort_state(element);
      return ret;
    case PMF_STATE_CHANGE_ASYNC:
      if (current < next)
        return ret;
      {
        pmf::MutexGuard guard(pmf::object_lock(element));
        PMF_STATE_RETURN(element) = PMF_STATE_CHANGE_SUCCESS;
      }
      return pmf_element_continue_state(element, PMF_STATE_CHANGE_SUCCESS);
    case PMF_STATE_CHANGE_SUCCESS:
    case PMF_STATE_CHANGE_NO_PREROLL:
      return pmf_element_continue_state(element, ret);
  }
  g_critical("Element %s answered the unknown state change result %d", PMF_OBJECT_NAME(element),
             ret);
  pmf::MutexGuard guard(pmf::object_lock(element));
  PMF_STATE_RETURN(element) = PMF_STATE_CHANGE_FAILURE;
  return PMF_STATE_CHANGE_FAILURE;
}

// Whether the change get_state waits for is still running: an asynchronous result, a state
// still pending, and no new target asked for since |cookie|.
bool still_changing(PmfElement *element, guint32 cookie) PMF_REQUIRES(pmf::object_lock(element)) {
  return PMF_STATE_RETURN(element) == PMF_STATE_CHANGE_ASYNC &&
         PMF_STATE_PENDING(element) != PMF_STATE_VOID_PENDING && element->state_cookie == cookie;
}

}  // namespace

namespace pmf::detail {

bool activate_pads(PmfElement *element, PmfPadDirection direction, gboolean active) {
  for (ObjectRef<PmfPad> &pad : element_pads(element, direction)) {
    if (!pmf_pad_set_active(pad.get(), active)) {
      PMF_INFO_OBJECT(element, "failed to %s pad %" PMF_PTR_FORMAT,
                      active ? "activate" : "deactivate", pad.get());
      return false;
    }
  }
  return true;
}

PmfStateChangeReturn element_get_state_func(PmfElement *element, PmfState *state, PmfState *pending,
                                            PmfClockTime timeout) {
  MutexGuard guard(pmf::object_lock(element));
  PmfStateChangeReturn ret = PMF_STATE_RETURN(element);
  PmfState old_pending = PMF_STATE_PENDING(element);
  if (ret == PMF_STATE_CHANGE_ASYNC && old_pending != PMF_STATE_VOID_PENDING) {
    guint32 cookie = element->state_cookie;
    bool forever = timeout == PMF_CLOCK_TIME_NONE;
    gint64 end_time = forever ? 0 : g_get_monotonic_time() + static_cast<gint64>(timeout / 1000);
    while (still_changing(element, cookie)) {
      if (forever)
        PMF_STATE_WAIT(element);
      else if (!PMF_STATE_TIMED_WAIT(element, end_time))
        break;
    }
    if (element->state_cookie != cookie) {
      // Someone asked for another state meanwhile: what we waited for will not come.
      if (state)
        *state = PMF_STATE_VOID_PENDING;
      if (pending)
        *pending = PMF_STATE_VOID_PENDING;
      return PMF_STATE_CHANGE_FAILURE;
    }
    if (still_changing(element, cookie))
      ret = PMF_STATE_CHANGE_ASYNC;
    else if (PMF_STATE_PENDING(element) == PMF_STATE_VOID_PENDING)
      ret = PMF_STATE_CHANGE_SUCCESS;
    else
      ret = PMF_STATE(element) == old_pending ? PMF_STATE_CHANGE_SUCCESS : PMF_STATE_CHANGE_FAILURE;
  }
  if (state)
    *state = PMF_STATE(element);
  if (pending)
    *pending = PMF_STATE_PENDING(element);
  return ret;
}

PmfStateChangeReturn element_set_state_func(PmfElement *element, PmfState state) {
  RecMutexLockable state_lock(PMF_STATE_GET_LOCK(element));
  std::scoped_lock state_guard(state_lock);

  PmfStateChange transition;
  {
    MutexGuard guard(pmf::object_lock(element));
    // A failed change is forgotten: the element starts again from where it is.
    if (PMF_STATE_RETURN(element) == PMF_STATE_CHANGE_FAILURE) {
      PMF_STATE_NEXT(element) = PMF_STATE_VOID_PENDING;
      PMF_STATE_PENDING(element) = PMF_STATE_VOID_PENDING;
      PMF_STATE_RETURN(element) = PMF_STATE_CHANGE_SUCCESS;
    }
    PmfState current = PMF_STATE(element);
    PmfState next = PMF_STATE_NEXT(element);
    PmfState old_pending = PMF_STATE_PENDING(element);

    if (state != PMF_STATE_TARGET(element)) {
      PMF_STATE_TARGET(element) = state;
      ++element->state_cookie;
    }
    PMF_STATE_PENDING(element) = state;

    if (old_pending != PMF_STATE_VOID_PENDING) {
      // Busy with an asynchronous change: going further up, or to where the running
      // transition goes anyway, waits for it; going back down starts from where the
      // running upward transition leads.
      if (old_pending <= state || next == state) {
        PMF_STATE_RETURN(element) = PMF_STATE_CHANGE_ASYNC;
        return PMF_STATE_CHANGE_ASYNC;
      }
      if (next > state && PMF_STATE_RETURN(element) == PMF_STATE_CHANGE_ASYNC)
        current = next;
    }
    next = PMF_STATE_GET_NEXT(current, state);
    PMF_STATE_NEXT(element) = next;
    if (current != next)
      PMF_STATE_RETURN(element) = PMF_STATE_CHANGE_ASYNC;
    transition = PMF_STATE_TRANSITION(current, next);
  }
  return change_state(element, transition);
}

PmfStateChangeReturn element_change_state_func(PmfElement *element, PmfStateChange transition) {
  PmfState current = PMF_STATE_TRANSITION_CURRENT(transition);
  PmfState next = PMF_STATE_TRANSITION_NEXT(transition);
  if (next == PMF_STATE_VOID_PENDING || current == next) {
    MutexGuard guard(pmf::object_lock(element));
    return PMF_STATE_RETURN(element);
  }

  switch (transition) {
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      return activate_all_pads(element, TRUE) ? PMF_STATE_CHANGE_SUCCESS : PMF_STATE_CHANGE_FAILURE;
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
    case PMF_STATE_CHANGE_READY_TO_NULL:
      // Pads are deactivated on both ways down: the element may not have reached PAUSED.
      if (!activate_all_pads(element, FALSE))
        return PMF_STATE_CHANGE_FAILURE;
      pmf_element_set_base_time(element, 0);
      return PMF_STATE_CHANGE_SUCCESS;
    case PMF_STATE_CHANGE_NULL_TO_READY:
    case PMF_STATE_CHANGE_PAUSED_TO_PLAYING:
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      return PMF_STATE_CHANGE_SUCCESS;
  }
  g_warning("Unhandled state change from %s to %s", pmf_element_state_get_name(current),
            pmf_element_state_get_name(next));
  return PMF_STATE_CHANGE_SUCCESS;
}

}  // namespace pmf::detail

PmfStateChangeReturn pmf_element_set_state(PmfElement *element, PmfState state) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), PMF_STATE_CHANGE_FAILURE);
  g_return_val_if_fail(state >= PMF_STATE_NULL && state <= PMF_STATE_PLAYING,
                       PMF_STATE_CHANGE_FAILURE);

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  return klass->set_state ? klass->set_state(element, state) : PMF_STATE_CHANGE_FAILURE;
}

PmfStateChangeReturn pmf_element_get_state(PmfElement *element, PmfState *state, PmfState *pending,
                                           PmfClockTime timeout) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), PMF_STATE_CHANGE_FAILURE);

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  return klass->get_state ? klass->get_state(element, state, pending, timeout)
                          : PMF_STATE_CHANGE_FAILURE;
}

PmfStateChangeReturn pmf_element_continue_state(PmfElement *element, PmfStateChangeReturn ret) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), PMF_STATE_CHANGE_FAILURE);

  PmfState old_state, old_next, pending, current;
  PmfStateChangeReturn old_ret;
  PmfStateChange transition = PMF_STATE_CHANGE_NULL_TO_READY;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    old_ret = PMF_STATE_RETURN(element);
    PMF_STATE_RETURN(element) = ret;
    pending = PMF_STATE_PENDING(element);
    if (pending == PMF_STATE_VOID_PENDING)
      return ret;  // nothing to commit

    old_state = PMF_STATE(element);
    old_next = PMF_STATE_NEXT(element);
    current = PMF_STATE(element) = old_next;
    if (pending == current) {
      PMF_STATE_PENDING(element) = PMF_STATE_VOID_PENDING;
      PMF_STATE_NEXT(element) = PMF_STATE_VOID_PENDING;
    } else {
      PmfState next = PMF_STATE_GET_NEXT(current, pending);
      PMF_STATE_NEXT(element) = next;
      PMF_STATE_RETURN(element) = PMF_STATE_CHANGE_ASYNC;
      transition = PMF_STATE_TRANSITION(current, next);
    }
  }

  if (pending != current) {
    announce_state_change(element, old_state, old_next, pending);
    return change_state(element, transition);
  }

  PMF_INFO_OBJECT(element, "completed state change to %s", pmf_element_state_get_name(pending));
  // A change to the state the element was in already is not announced, unless it ended an
  // asynchronous change (a lost state found again); waiters are woken in any case.
  if (old_state != old_next || old_ret == PMF_STATE_CHANGE_ASYNC)
    announce_state_change(element, old_state, old_next, PMF_STATE_VOID_PENDING);
  PMF_STATE_BROADCAST(element);
  return ret;
}

void pmf_element_abort_state(PmfElement *element) {
  g_return_if_fail(PMF_IS_ELEMENT(element));

  bool aborted = false;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    if (PMF_STATE_PENDING(element) != PMF_STATE_VOID_PENDING &&
        PMF_STATE_RETURN(element) != PMF_STATE_CHANGE_FAILURE) {
      PMF_STATE_RETURN(element) = PMF_STATE_CHANGE_FAILURE;
      aborted = true;
    }
  }
  if (aborted)
    PMF_STATE_BROADCAST(element);
}

void pmf_element_lost_state(PmfElement *element) {
  g_return_if_fail(PMF_IS_ELEMENT(element));

  PmfState new_state = PMF_STATE_VOID_PENDING;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    if (PMF_STATE_RETURN(element) == PMF_STATE_CHANGE_FAILURE)
      return;
    if (PMF_STATE_PENDING(element) == PMF_STATE_VOID_PENDING) {
      // Stay in PAUSED at most: the parent sets the element to PLAYING again once it is
      // prerolled.
      PmfState old_state = PMF_STATE(element);
      new_state = old_state > PMF_STATE_PAUSED ? PMF_STATE_PAUSED : old_state;
      PMF_STATE(element) = new_state;
      PMF_STATE_NEXT(element) = new_state;
      PMF_STATE_PENDING(element) = new_state;
      PMF_STATE_RETURN(element) = PMF_STATE_CHANGE_ASYNC;
      PMF_ELEMENT_START_TIME(element) = 0;
    }
  }
  // With a change already pending only the async-start is posted.
  if (new_state != PMF_STATE_VOID_PENDING)
    announce_state_change(element, new_state, new_state, new_state);
  pmf_element_post_message(element, pmf_message_new_async_start(PMF_OBJECT(element), TRUE));
}

gboolean pmf_element_set_locked_state(PmfElement *element, gboolean locked_state) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);

  pmf::MutexGuard guard(pmf::object_lock(element));
  bool was_locked = PMF_OBJECT_FLAG_IS_SET(element, PMF_ELEMENT_LOCKED_STATE);
  if (was_locked == static_cast<bool>(locked_state))
    return FALSE;
  if (locked_state)
    PMF_OBJECT_FLAG_SET(element, PMF_ELEMENT_LOCKED_STATE);
  else
    PMF_OBJECT_FLAG_UNSET(element, PMF_ELEMENT_LOCKED_STATE);
  return TRUE;
}

gboolean pmf_element_is_locked_state(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);

  pmf::MutexGuard guard(pmf::object_lock(element));
  return PMF_OBJECT_FLAG_IS_SET(element, PMF_ELEMENT_LOCKED_STATE);
}

gboolean pmf_element_sync_state_with_parent(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);

  pmf::ObjectRef<PmfObject> parent(pmf::kAdopt, pmf_object_get_parent(PMF_OBJECT(element)));
  if (!parent || !PMF_IS_ELEMENT(parent.get()))
    return FALSE;
  PmfState target;
  {
    pmf::MutexGuard guard(pmf::object_lock(parent.get()));
    PmfState parent_pending = PMF_STATE_PENDING(parent.get());
    target = parent_pending != PMF_STATE_VOID_PENDING ? parent_pending : PMF_STATE(parent.get());
  }
  return pmf_element_set_state(element, target) != PMF_STATE_CHANGE_FAILURE;
}
