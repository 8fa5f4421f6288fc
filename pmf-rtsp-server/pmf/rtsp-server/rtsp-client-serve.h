// How the server hands an accepted connection to a client. Main context.
#pragma once

#include <pmf/rtsp-server/rtsp-client.h>
#include <pmf/rtsp-server/rtsp-media-mapping.h>

#include <functional>

namespace pmf::rtspserver {

// A client serving |fd| (taken over) from |context| with the factories of |mapping|; it calls
// |gone| from the main context when the connection ends, and the caller then frees it.
PmfRTSPClient *client_new(PmfRTSPMediaMapping *mapping, int fd, GMainContext *context,
                          std::function<void(PmfRTSPClient *)> gone);
// Ends the connection and its sessions.
void client_free(PmfRTSPClient *client);

}  // namespace pmf::rtspserver
