// Runs of undecodable packets.
#include <pmf/base/pmfdecodeerrors.h>

// Counts consecutive failures and turns each into a warning or an error, with a limit of 0 raised
// to 1 so that the first failure is already fatal.
void pmf_decode_error_run_init(PmfDecodeErrorRun *run, guint max) {
  run->count = 0;
  run->max = MAX(max, 1u);
}

void pmf_decode_error_run_reset(PmfDecodeErrorRun *run) {
  run->count = 0;
}

PmfFlowReturn pmf_decode_error_run_add(PmfDecodeErrorRun *run, PmfElement *element, gchar *text,
                                       gchar *debug, const gchar *file, const gchar *function,
                                       gint line) {
  run->count++;
  // With max 3, counts 1 and 2 warn and 3 is fatal; without a reset, later ones are too.
  const bool fatal = run->count >= run->max;
  pmf_element_message_full(element, fatal ? PMF_MESSAGE_ERROR : PMF_MESSAGE_WARNING,
                           PMF_STREAM_ERROR, PMF_STREAM_ERROR_DECODE, text, debug, file, function,
                           line);
  return fatal ? PMF_FLOW_ERROR : PMF_FLOW_OK;
}
