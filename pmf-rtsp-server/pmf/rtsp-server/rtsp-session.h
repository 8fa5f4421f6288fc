// Sessions of one RTSP connection: a session (made by the first SETUP without a "Session"
// header) holds the medias it set up, each with the channels of its set-up streams. Sessions
// live until TEARDOWN or the end of their connection, whose interleaved channels carry their
// data. Main context only.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/rtsp-server/rtsp-media.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct _PmfRTSPSessionMedia {
  std::string path;  // the media's path in the mapping
  pmf::ObjectRef<PmfRTSPMedia> media;
  std::map<guint, guint8> rtp_channels;  // set-up stream -> its RTP channel (RTCP on the next)
};

struct _PmfRTSPSession {
  // A session with a new random identifier.
  _PmfRTSPSession();
  // Stops the medias.
  ~_PmfRTSPSession();
  _PmfRTSPSession(const _PmfRTSPSession &) = delete;
  _PmfRTSPSession &operator=(const _PmfRTSPSession &) = delete;

  // The media set up for |path|, or NULL.
  _PmfRTSPSessionMedia *find_media(const std::string &path);

  std::string id;
  std::vector<std::unique_ptr<_PmfRTSPSessionMedia>> medias;
};
