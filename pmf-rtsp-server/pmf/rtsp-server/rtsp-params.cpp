// The default SET_PARAMETER and GET_PARAMETER answers.

#include <pmf/rtsp-server/rtsp-params.h>

namespace {

// Answers both parameter requests alike: the two entry points ignore the client and share one
// helper that fills the state's response, so PMF_RTSP_OK means a reply is ready, not a parameter
// accepted.
PmfRTSPResult not_understood(PmfRTSPClientState *state) {
  const PmfRTSPStatusCode code = PMF_RTSP_STS_PARAMETER_NOT_UNDERSTOOD;
  pmf_rtsp_message_init_response(state->response, code, pmf_rtsp_status_as_text(code),
                                 state->request);
  return PMF_RTSP_OK;
}

}  // namespace

PmfRTSPResult pmf_rtsp_params_set(PmfRTSPClient *, PmfRTSPClientState *state) {
  return not_understood(state);
}

PmfRTSPResult pmf_rtsp_params_get(PmfRTSPClient *, PmfRTSPClientState *state) {
  return not_understood(state);
}
