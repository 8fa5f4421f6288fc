// pmf-launch-0.10: the life of the pipeline, from NULL through its preroll to PLAYING and back.

#include "tools/launch.h"
#include "tools/launchloop.h"

#include <cstdarg>

namespace pmf::tools {

namespace {

// Brings the pipeline from PLAYING (or wherever it got to) down to NULL, one state at a time.
void shut_down(PmfElement *pipeline, const LaunchSettings &settings) {
  print_progress(settings, "Setting pipeline to PAUSED ...\n");
  pmf_element_set_state(pipeline, PMF_STATE_PAUSED);
  print_progress(settings, "Setting pipeline to READY ...\n");
  pmf_element_set_state(pipeline, PMF_STATE_READY);
  print_progress(settings, "Setting pipeline to NULL ...\n");
  pmf_element_set_state(pipeline, PMF_STATE_NULL);
}

// Takes the pipeline to PAUSED, waiting for its preroll; an error ending the way has been
// printed.
LoopEnd pause(PmfElement *pipeline, BusLoop &loop, const LaunchSettings &settings) {
  print_progress(settings, "Setting pipeline to PAUSED ...\n");
  switch (pmf_element_set_state(pipeline, PMF_STATE_PAUSED)) {
    case PMF_STATE_CHANGE_FAILURE:
      g_printerr("ERROR: Pipeline doesn't want to pause.\n");
      loop.drain();
      return LoopEnd::kError;
    case PMF_STATE_CHANGE_NO_PREROLL:
      print_progress(settings, "Pipeline is live and does not need PREROLL ...\n");
      return LoopEnd::kReached;
    case PMF_STATE_CHANGE_ASYNC: {
      print_progress(settings, "Pipeline is PREROLLING ...\n");
      const LoopEnd end = loop.wait_for_preroll();
      if (end == LoopEnd::kError)
        g_printerr("ERROR: pipeline doesn't want to preroll.\n");
      if (end != LoopEnd::kReached)
        return end;
      break;
    }
    default:
      break;
  }
  print_progress(settings, "Pipeline is PREROLLED ...\n");
  return LoopEnd::kReached;
}

// Takes the pipeline to PLAYING and runs it to the end of the stream, an error or an interrupt.
LoopEnd play(PmfElement *pipeline, BusLoop &loop, const LaunchSettings &settings) {
  print_progress(settings, "Setting pipeline to PLAYING ...\n");
  if (pmf_element_set_state(pipeline, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE) {
    g_printerr("ERROR: pipeline doesn't want to play.\n");
    loop.drain();
    return LoopEnd::kError;
  }
  const PmfClockTime start = pmf_util_get_timestamp();
  const LoopEnd end = loop.wait_for_eos();
  const PmfClockTime elapsed = pmf_util_get_timestamp() - start;
  print_progress(settings, "Execution ended after %" PMF_TIME_FORMAT "\n", PMF_TIME_ARGS(elapsed));
  return end;
}

}  // namespace

void print_progress(const LaunchSettings &settings, const gchar *format, ...) {
  if (settings.quiet)
    return;
  va_list args;
  va_start(args, format);
  gchar *text = g_strdup_vprintf(format, args);
  va_end(args);
  g_print("%s", text);
  g_free(text);
}

int run_pipeline(PmfElement *pipeline, const LaunchSettings &settings) {
  LoopEnd end;
  {
    BusLoop loop(pipeline, settings);
    end = pause(pipeline, loop, settings);
    if (end == LoopEnd::kReached)
      end = play(pipeline, loop, settings);
  }
  shut_down(pipeline, settings);
  return end == LoopEnd::kError ? 1 : 0;
}

}  // namespace pmf::tools
