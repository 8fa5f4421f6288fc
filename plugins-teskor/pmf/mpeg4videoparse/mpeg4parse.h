// The MPEG-4 Part 2 video configuration parser: reads the visual object sequence, visual
// object and video object layer headers of a configuration (from the stream or from caps'
// codec_data) for what the parser's caps need. Pure functions over memory, no state.
#pragma once

#include <pmf/base/pmfbitreader.h>
#include <pmf/pmf.h>

namespace pmf::mpeg4videoparse {

// What a configuration says, as the parser's caps need it.
struct MPEG4Params {
  gint profile;             // profile_and_level_indication of the VOS header, 0 when absent
  gint width;               // video_object_layer_width
  gint height;              // video_object_layer_height
  gint aspect_ratio_width;  // pixel aspect ratio; -1 and -1 when unknown
  gint aspect_ratio_height;
  gint time_increment_resolution;  // vop_time_increment_resolution
  gint fixed_time_increment;       // fixed_vop_time_increment, 0 when the rate is not fixed
};

// Start code values (the byte after 00 00 01).
inline constexpr guint8 kVideoObjectLast = 0x1F;
inline constexpr guint8 kVisualObjectSequence = 0xB0;
inline constexpr guint8 kVisualObjectSequenceEnd = 0xB1;
inline constexpr guint8 kUserData = 0xB2;
inline constexpr guint8 kGroupOfVop = 0xB3;
inline constexpr guint8 kVisualObject = 0xB5;
inline constexpr guint8 kVop = 0xB6;

// Reads the configuration in the |size| bytes at |data|: a visual object sequence header with
// its visual object, or directly a video object with its layer. TRUE when a video object layer
// header was read and |params| filled; on failure |params| keeps what it held, except the
// profile of a visual object sequence header, stored as soon as it is read.
gboolean pmf_mpeg4_params_parse_config(MPEG4Params *params, const guint8 *data, guint size);

// Reads a video object start code and a video object layer header at |reader|'s position.
gboolean pmf_mpeg4_params_parse_vo(MPEG4Params *params, PmfBitReader *reader);

}  // namespace pmf::mpeg4videoparse
