// pmf-launch-0.10: the main loop that watches the pipeline's bus and the interrupt signal.

#include "tools/launchloop.h"

#include <pmf/cxx/ref.h>

#include <glib-unix.h>
#include <csignal>

namespace pmf::tools {

// Turns bus messages and SIGINT into flags, and ends a wait once the flags decide it. Both watches
// dispatch on the default main context, so the flags change while run() or drain() iterates it.
// handle() and interrupt() record what happened and call check(), which quits the loop when
// outcome() has a result for the current goal. Flags are never cleared, so an event seen early
// still counts in a later wait. The settings are kept by reference and must outlive the object.
BusLoop::BusLoop(PmfElement *pipeline, const LaunchSettings &settings)
    : pipeline_(pipeline), settings_(settings), loop_(g_main_loop_new(nullptr, FALSE)) {
  ObjectRef<PmfBus> bus(kAdopt, pmf_element_get_bus(pipeline));
  bus_watch_ = pmf_bus_add_watch(bus.get(), on_bus_message, this);
  interrupt_watch_ = g_unix_signal_add(SIGINT, on_interrupt, this);
}

// Both callbacks hold a plain pointer to this object, so the sources must leave the main context
// before it is gone.
BusLoop::~BusLoop() {
  g_source_remove(interrupt_watch_);
  g_source_remove(bus_watch_);
  g_main_loop_unref(loop_);
}

LoopEnd BusLoop::wait_for_preroll() {
  return run(Goal::kPreroll);
}

LoopEnd BusLoop::wait_for_eos() {
  return run(Goal::kEos);
}

void BusLoop::drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

LoopEnd BusLoop::run(Goal goal) {
  goal_ = goal;
  // Checked first because quitting a loop that is not running has no effect: after an EOS handled
  // during the preroll wait, wait_for_eos() returns kReached without entering the loop.
  if (!outcome(goal))
    g_main_loop_run(loop_);
  goal_ = Goal::kNone;
  return *outcome(goal);
}

// The order ranks the results: an error outranks an interrupt, and both outrank the goal, so
// error_seen_ together with eos_seen_ gives kError.
std::optional<LoopEnd> BusLoop::outcome(Goal goal) const {
  if (error_seen_)
    return LoopEnd::kError;
  if (interrupted_)
    return LoopEnd::kInterrupted;
  if ((goal == Goal::kPreroll && prerolled_) || (goal == Goal::kEos && eos_seen_))
    return LoopEnd::kReached;
  return std::nullopt;
}

void BusLoop::check() {
  if (goal_ != Goal::kNone && outcome(goal_))
    g_main_loop_quit(loop_);
}

gboolean BusLoop::on_bus_message(PmfBus *, PmfMessage *message, gpointer self) {
  static_cast<BusLoop *>(self)->handle(message);
  return G_SOURCE_CONTINUE;
}

gboolean BusLoop::on_interrupt(gpointer self) {
  static_cast<BusLoop *>(self)->interrupt();
  return G_SOURCE_CONTINUE;
}

void BusLoop::handle(PmfMessage *message) {
  if (settings_.messages)
    print_message(message);
  switch (PMF_MESSAGE_TYPE(message)) {
    case PMF_MESSAGE_NEW_CLOCK: {
      PmfClock *clock = nullptr;
      pmf_message_parse_new_clock(message, &clock);
      GCharPtr name(clock ? pmf_object_get_name(PMF_OBJECT(clock)) : nullptr);
      print_progress(settings_, "New clock: %s\n", name ? name.get() : "NULL");
      break;
    }
    case PMF_MESSAGE_CLOCK_LOST:
      // Going through PAUSED makes the pipeline choose a clock again.
      print_progress(settings_, "Clock lost, selecting a new one\n");
      pmf_element_set_state(pipeline_, PMF_STATE_PAUSED);
      pmf_element_set_state(pipeline_, PMF_STATE_PLAYING);
      break;
    case PMF_MESSAGE_EOS: {
      GCharPtr name(pmf_object_get_name(PMF_MESSAGE_SRC(message)));
      print_progress(settings_, "Got EOS from element \"%s\".\n", name ? name.get() : "(NULL)");
      eos_seen_ = true;
      break;
    }
    case PMF_MESSAGE_TAG:
      if (settings_.tags)
        print_tags(message);
      break;
    case PMF_MESSAGE_INFO:
    case PMF_MESSAGE_WARNING:
      print_report(message);
      break;
    case PMF_MESSAGE_ERROR:
      print_report(message);
      error_seen_ = true;
      break;
    case PMF_MESSAGE_STATE_CHANGED:
      handle_state_changed(message);
      break;
    case PMF_MESSAGE_ASYNC_DONE:
      if (PMF_MESSAGE_SRC(message) == PMF_OBJECT(pipeline_))
        prerolled_ = true;
      break;
    default:
      break;
  }
  check();
}

void BusLoop::handle_state_changed(PmfMessage *message) {
  if (PMF_MESSAGE_SRC(message) != PMF_OBJECT(pipeline_))
    return;
  PmfState old_state, new_state, pending;
  pmf_message_parse_state_changed(message, &old_state, &new_state, &pending);
  // A change to PAUSED on the way to PLAYING still has PLAYING pending and does not count here;
  // PAUSED must be where the change ends.
  if (new_state == PMF_STATE_PAUSED && pending == PMF_STATE_VOID_PENDING)
    prerolled_ = true;
}

void BusLoop::interrupt() {
  // While prerolling, or once eos_sent_ is set, an interrupt skips this branch and ends the wait
  // through interrupted_.
  if (goal_ == Goal::kEos && settings_.eos_on_shutdown && !eos_sent_) {
    eos_sent_ = true;
    print_progress(settings_, "EOS on shutdown enabled -- Forcing EOS on the pipeline\n");
    pmf_element_send_event(pipeline_, pmf_event_new_eos());
    print_progress(settings_, "Waiting for EOS...\n");
    return;
  }
  print_progress(settings_, "Interrupt: Stopping pipeline ...\n");
  interrupted_ = true;
  check();
}

}  // namespace pmf::tools
