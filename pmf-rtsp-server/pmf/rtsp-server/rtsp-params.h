/* The RTSP server's default answers to SET_PARAMETER and GET_PARAMETER: no parameter is
 * understood. */
#pragma once

#include <pmf/rtsp-server/rtsp-client.h>

G_BEGIN_DECLS

/* Both make the state's response "451 Parameter Not Understood" to the state's request and
 * return PMF_RTSP_OK; the request's body is not read. */
PmfRTSPResult pmf_rtsp_params_set(PmfRTSPClient *client, PmfRTSPClientState *state);
PmfRTSPResult pmf_rtsp_params_get(PmfRTSPClient *client, PmfRTSPClientState *state);

G_END_DECLS
