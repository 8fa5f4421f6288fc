// pmf-launch-0.10: the main loop that watches the pipeline's bus and the interrupt signal.
#pragma once

#include "tools/launch.h"

#include <optional>

namespace pmf::tools {

enum class LoopEnd {
  kReached,      // what was waited for happened
  kError,        // the pipeline reported an error
  kInterrupted,  // the user interrupted the program
};

// Runs the default main context with a watch on |pipeline|'s bus and on SIGINT, handling
// every message as the settings ask, until what the caller waits for. Used from the main
// thread only.
class BusLoop {
 public:
  BusLoop(PmfElement *pipeline, const LaunchSettings &settings);
  BusLoop(const BusLoop &) = delete;
  BusLoop &operator=(const BusLoop &) = delete;
  ~BusLoop();

  // Until the pipeline completed its asynchronous change to PAUSED.
  LoopEnd wait_for_preroll();
  // Until the end of the stream, while playing. With eos_on_shutdown, the first interrupt
  // sends end of stream into the pipeline and the wait goes on; the next one stops.
  LoopEnd wait_for_eos();
  // Handles the messages posted so far (after a failed state change, to show the errors).
  void drain();

 private:
  enum class Goal { kNone, kPreroll, kEos };

  static gboolean on_bus_message(PmfBus *bus, PmfMessage *message, gpointer self);
  static gboolean on_interrupt(gpointer self);
  LoopEnd run(Goal goal);
  // How the wait for |goal| ends after what happened so far, if it does.
  std::optional<LoopEnd> outcome(Goal goal) const;
  // Ends the running wait when what happened ends it.
  void check();
  void handle(PmfMessage *message);
  void handle_state_changed(PmfMessage *message);
  void interrupt();

  PmfElement *pipeline_;
  const LaunchSettings &settings_;
  GMainLoop *loop_;
  guint bus_watch_ = 0;
  guint interrupt_watch_ = 0;
  Goal goal_ = Goal::kNone;  // what the running wait is for
  // What happened so far, whether or not something waited for it then.
  bool prerolled_ = false;
  bool eos_seen_ = false;
  bool error_seen_ = false;
  bool interrupted_ = false;
  bool eos_sent_ = false;
};

}  // namespace pmf::tools
