// MPEG-4 visual (part 2) elementary streams.
#include "plugins-vellam/pmf/typefind/finders.h"
#include "plugins-vellam/pmf/typefind/startcodes.h"

namespace pmf::typefind {

namespace {

constexpr guint kSearchRange = 64 * 1024;
constexpr guint kWantedPlanes = 4;

constexpr guint8 kLastVideoObject = 0x1f;
constexpr guint8 kFirstObjectLayer = 0x20;
constexpr guint8 kLastObjectLayer = 0x2f;
constexpr guint8 kSequenceStart = 0xb0;
constexpr guint8 kObjectPlane = 0xb6;

// What the walk through the start codes found.
struct Walk {
  bool layer = false;     // a video object layer header was seen
  bool at_start = false;  // the stream begins with a sequence or video object start code
  guint planes = 0;       // video object planes after the layer header
  bool foreign = false;   // a start code this syntax does not use
};

}  // namespace

void find_mpeg4_video(Probe &probe) {
  Walk walk;
  for_each_start_code(probe, kSearchRange, [&](guint64 offset, guint8 code) {
    if (offset == 0)
      walk.at_start = code == kSequenceStart || code <= kLastVideoObject;
    if (code >= kFirstObjectLayer && code <= kLastObjectLayer) {
      walk.layer = true;
    } else if (code == kObjectPlane) {
      if (walk.layer)
        walk.planes++;
    } else if (code > kObjectPlane || (code > kLastObjectLayer && code < kSequenceStart) ||
               (code <= kLastVideoObject && walk.planes > 0)) {
      // Systems-layer codes, reserved codes, or the slices of MPEG-1/2 pictures.
      walk.foreign = true;
      return false;
    }
    return walk.planes < kWantedPlanes;
  });
  if (walk.foreign || walk.planes == 0)
    return;
  guint probability = sync_probability(walk.planes + 1, kWantedPlanes + 1, walk.at_start, false);
  probe.suggest(probability, pmf_caps_new_simple("video/mpeg", "systemstream", G_TYPE_BOOLEAN,
                                                 FALSE, "mpegversion", G_TYPE_INT, 4, nullptr));
}

}  // namespace pmf::typefind
