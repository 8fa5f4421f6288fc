// Sessions of an RTSP connection.

#include <pmf/rtsp-server/rtsp-client.h>
#include <pmf/rtsp-server/rtsp-media-control.h>
#include <pmf/rtsp-server/rtsp-session.h>

#include <cstdio>

// Names a session with two random 32-bit numbers as 16 hex digits, plus the terminator, and stops
// its medias when it ends.
_PmfRTSPSession::_PmfRTSPSession() {
  char text[17];
  std::snprintf(text, sizeof text, "%08X%08X", g_random_int(), g_random_int());
  id = text;
}

// The body runs before the members are destroyed, so each media is still referenced when stopped.
_PmfRTSPSession::~_PmfRTSPSession() {
  for (const auto &media : medias)
    pmf::rtspserver::media_stop(media->media.get());
}

_PmfRTSPSessionMedia *_PmfRTSPSession::find_media(const std::string &path) {
  for (const auto &media : medias)
    if (media->path == path)
      return media.get();
  return nullptr;
}
