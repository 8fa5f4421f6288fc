// The trim of a packet's decoded audio at the end of a stream.
#include "pmf-ffmpeg/ext/ffmpeg/decodetrim.h"

#include <algorithm>

namespace pmf::ffmpeg {

guint64 DecodeTrim::keep(guint64 samples) {
  decoded_ = decoded_ || samples > 0;
  const guint64 padding = std::min(padding_, samples);
  padding_ -= padding;
  guint64 kept = samples - padding;
  if (position_ >= 0 && granule_ >= 0)
    kept = std::min(kept, guint64(std::max<gint64>(granule_ - position_, 0)));
  if (position_ >= 0)
    position_ += gint64(kept);
  return kept;
}

void DecodeTrim::end_packet() {
  if (granule_ >= 0 && decoded_)
    position_ = granule_;
  granule_ = -1;
  padding_ = 0;
}

}  // namespace pmf::ffmpeg
