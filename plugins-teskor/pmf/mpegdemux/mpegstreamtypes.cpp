// Stream types of the MPEG maps, and the video probe for streams no map names.
#include "plugins-teskor/pmf/mpegdemux/mpegstreamtypes.h"

#include <algorithm>
#include <array>

namespace pmf::mpegdemux {
namespace {

constexpr StreamType kStreamTypes[] = {
    {kStreamMpeg1Video, StreamKind::kVideo,
     "video/mpeg, mpegversion = (int) 1, systemstream = (boolean) false"},
    {kStreamMpeg2Video, StreamKind::kVideo,
     "video/mpeg, mpegversion = (int) 2, systemstream = (boolean) false"},
    {kStreamMpeg4Video, StreamKind::kVideo,
     "video/mpeg, mpegversion = (int) 4, systemstream = (boolean) false"},
    {kStreamH264, StreamKind::kVideo, "video/x-h264, stream-format = (string) byte-stream"},
    {kStreamMpeg1Audio, StreamKind::kAudio, "audio/mpeg, mpegversion = (int) 1"},
    {0x04, StreamKind::kAudio, "audio/mpeg, mpegversion = (int) 1"},
    {0x0F, StreamKind::kAudio, "audio/mpeg, mpegversion = (int) 4, stream-format = (string) adts"},
    {0x81, StreamKind::kAudio, "audio/x-ac3"},
};

// Start codes (the byte after 00 00 01) that begin each kind of video stream.
constexpr guint8 kMpegSequenceHeader = 0xB3;
constexpr guint8 kMpegGroupOfPictures = 0xB8;
constexpr guint8 kVisualObjectSequence = 0xB0;
constexpr guint8 kFirstObjectLayer = 0x20;
constexpr guint8 kLastObjectLayer = 0x2F;
// H.264 NAL unit headers: an access unit delimiter (never a reference) and a sequence
// parameter set (always one), whose next byte is a published profile.
constexpr guint8 kNalDelimiter = 0x09;
constexpr guint8 kNalSps = 0x07;
constexpr std::array<guint8, 12> kH264Profiles{44,  66,  77,  83,  86,  88,
                                               100, 110, 118, 122, 128, 244};

bool is_h264_sps(guint8 header, guint8 profile) {
  return (header & 0x9F) == kNalSps && (header & 0x60) != 0 &&
         std::find(kH264Profiles.begin(), kH264Profiles.end(), profile) != kH264Profiles.end();
}

}  // namespace

const StreamType *find_stream_type(guint8 type) {
  for (const StreamType &t : kStreamTypes)
    if (t.type == type)
      return &t;
  return nullptr;
}

guint8 probe_video_stream_type(std::span<const std::uint8_t> payload) {
  const std::uint8_t *d = payload.data();
  const std::size_t size = payload.size();
  // The first start code that tells the syntax decides.
  for (std::size_t i = 0; i + 5 <= size; i++) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1)
      continue;
    const guint8 code = d[i + 3];
    const guint8 next = d[i + 4];
    if (code == kMpegSequenceHeader || code == kMpegGroupOfPictures)
      return 0;
    // A delimiter holds the picture type and the stop bit; an MPEG-4 video object of the same
    // code is followed by the next start code.
    if (code == kNalDelimiter && (next & 0x1F) == 0x10)
      return kStreamH264;
    if (is_h264_sps(code, next))
      return kStreamH264;
    if (code == kVisualObjectSequence || (code >= kFirstObjectLayer && code <= kLastObjectLayer))
      return kStreamMpeg4Video;
    i += 3;
  }
  return 0;
}

}  // namespace pmf::mpegdemux
