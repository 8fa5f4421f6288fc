// What an elementary stream of an MPEG multiplex holds: the caps of the stream types that a
// transport stream's programme map and a program stream's stream map give, and, for video
// streams that no map names, the type their first bytes show.
#pragma once

#include <glib.h>

#include <cstdint>
#include <span>

namespace pmf::mpegdemux {

enum class StreamKind { kVideo, kAudio, kPrivate };

// Stream types of the maps.
enum : guint8 {
  kStreamMpeg1Video = 0x01,
  kStreamMpeg2Video = 0x02,
  kStreamMpeg1Audio = 0x03,
  kStreamMpeg4Video = 0x10,
  kStreamH264 = 0x1B,
};

struct StreamType {
  guint8 type;
  StreamKind kind;
  const char *caps;
};

// The row of stream type |type|, nullptr for a type whose streams are not demultiplexed.
const StreamType *find_stream_type(guint8 type);

// The video stream type the first payload bytes of a program stream's video stream show:
// H.264 (a delimiter or sequence parameter set first), MPEG-4 part 2 (a visual object sequence
// or object layer first), else 0: MPEG-1 or MPEG-2 video, as the pack headers tell.
guint8 probe_video_stream_type(std::span<const std::uint8_t> payload);

}  // namespace pmf::mpegdemux
