// The video probe of program streams on the first bytes each codec's streams begin with, where
// the start codes of one codec take the values of another's.
#include "plugins-teskor/pmf/mpegdemux/mpegstreamtypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace pmf::mpegdemux::test {
namespace {

struct ProbeCase {
  const char *what;
  std::vector<std::uint8_t> bytes;
  guint8 type;
};

TEST(VideoProbe, TheFirstTellingStartCodeDecides) {
  const ProbeCase cases[] = {
      {"H.264 delimiter", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 100}, kStreamH264},
      {"H.264 parameter set", {0, 0, 1, 0x67, 77, 0x40, 0x1E}, kStreamH264},
      // nal_ref_idc 1 makes the parameter set's code an MPEG-4 object layer's: the profile
      // after it tells them apart.
      {"H.264 parameter set of reference 1", {0, 0, 1, 0x27, 66, 0xC0}, kStreamH264},
      {"MPEG-4 sequence", {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x89}, kStreamMpeg4Video},
      // A video object (code 0x09 too) before its layer.
      {"MPEG-4 object 9", {0, 0, 1, 0x09, 0, 0, 1, 0x20, 0x00, 0x84}, kStreamMpeg4Video},
      {"MPEG-4 object layer", {0, 0, 1, 0x00, 0, 0, 1, 0x20, 0x08, 0x84}, kStreamMpeg4Video},
      {"MPEG-2 sequence", {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33}, 0},
      {"MPEG group of pictures", {0, 0, 1, 0xB8, 0x00, 0x08, 0x00}, 0},
      {"a picture alone", {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF}, 0},
      {"nothing", {0xFF, 0xFF, 0x00, 0x00}, 0},
  };
  for (const ProbeCase &c : cases)
    EXPECT_EQ(probe_video_stream_type(c.bytes), c.type) << c.what;
}

}  // namespace
}  // namespace pmf::mpegdemux::test
