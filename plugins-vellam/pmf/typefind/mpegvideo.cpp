// MPEG-1 and MPEG-2 video elementary streams.
#include "plugins-vellam/pmf/typefind/finders.h"
#include "plugins-vellam/pmf/typefind/startcodes.h"

namespace pmf::typefind {

namespace {

constexpr guint kSearchRange = 64 * 1024;
constexpr guint kWantedPictures = 4;

constexpr guint8 kPicture = 0x00;
constexpr guint8 kLastSlice = 0xaf;
constexpr guint8 kSequenceHeader = 0xb3;
constexpr guint8 kExtension = 0xb5;
constexpr guint8 kSequenceEnd = 0xb7;
constexpr guint8 kGroup = 0xb8;
constexpr guint8 kUserData = 0xb2;
// Pack, system and packet start codes of the MPEG systems layer.
constexpr guint8 kFirstSystemCode = 0xb9;
constexpr guint kSequenceExtensionId = 1;

// A sequence header: non-zero width and height, a defined aspect-ratio and frame-rate code,
// and the marker bit after the bit rate.
bool valid_sequence_header(Probe &probe, guint64 offset) {
  const guint8 *h = probe.peek(static_cast<gint64>(offset), 12);
  if (h == nullptr)
    return false;
  guint width = (guint{h[4]} << 4) | (h[5] >> 4);
  guint height = ((h[5] & 0xfu) << 8) | h[6];
  guint aspect = h[7] >> 4;
  guint frame_rate = h[7] & 0xf;
  return width != 0 && height != 0 && aspect != 0 && aspect != 15 && frame_rate != 0 &&
         frame_rate <= 8 && (h[10] & 0x20) != 0;
}

// What the walk through the start codes found.
struct Walk {
  bool sequence = false;  // a valid sequence header was seen
  guint64 sequence_offset = 0;
  bool mpeg2 = false;       // a sequence extension follows it
  guint pictures = 0;       // pictures with at least one slice
  bool in_picture = false;  // a picture header was seen, its slices not yet
  bool complete = false;    // the stream ended with a sequence end code
};

}  // namespace

void find_mpeg_video(Probe &probe) {
  Walk walk;
  for_each_start_code(probe, kSearchRange, [&](guint64 offset, guint8 code) {
    if (!walk.sequence) {
      // Nothing counts before the first sequence header, but a systems-layer code there means
      // the video is packed into a system stream.
      if (code == kSequenceHeader && valid_sequence_header(probe, offset)) {
        walk.sequence = true;
        walk.sequence_offset = offset;
      }
      return code < kFirstSystemCode;
    }
    if (code == kPicture) {
      walk.in_picture = true;
    } else if (code <= kLastSlice) {
      if (walk.in_picture)
        walk.pictures++;
      walk.in_picture = false;
    } else if (code == kExtension) {
      const guint8 *h = probe.peek(static_cast<gint64>(offset) + 4, 1);
      if (h != nullptr && (h[0] >> 4) == kSequenceExtensionId)
        walk.mpeg2 = true;
    } else if (code == kSequenceEnd) {
      walk.complete = true;
      return false;
    } else if (code != kSequenceHeader && code != kGroup && code != kUserData) {
      // Codes MPEG video never uses: a system stream or another codec.
      walk.pictures = 0;
      return false;
    }
    return walk.pictures < kWantedPictures;
  });
  if (walk.pictures == 0)
    return;
  guint probability = sync_probability(walk.pictures + 1, kWantedPictures + 1,
                                       walk.sequence_offset == 0, walk.complete);
  probe.suggest(probability,
                pmf_caps_new_simple("video/mpeg", "systemstream", G_TYPE_BOOLEAN, FALSE,
                                    "mpegversion", G_TYPE_INT, walk.mpeg2 ? 2 : 1, nullptr));
}

}  // namespace pmf::typefind
