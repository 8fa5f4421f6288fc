// Where the streams of an MPEG transport or program stream end, estimated from the time stamps
// of their last packets: the transport and program stream demuxers read it from the file's
// tail for their duration.
#pragma once

#include <glib.h>

#include <map>
#include <optional>

namespace pmf::mpegdemux {

class StreamEnd {
 public:
  // The presentation time (90 kHz ticks) of the next packet of the stream |key|, in file order.
  void add(guint key, guint64 pts);

  // Of the stream whose packets follow each other most closely (a packet of video is a
  // picture; one of audio may hold a third of a second), its latest presentation time plus
  // that shortest step between its packets: what its last packet holds. Nothing before a time
  // stamp was added.
  std::optional<guint64> estimate() const;

 private:
  struct Times {
    guint64 latest = 0;
    guint64 previous = 0;
    guint64 step = G_MAXUINT64;
  };
  std::map<guint, Times> streams_;
};

}  // namespace pmf::mpegdemux
