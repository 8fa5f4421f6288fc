// What the four scopes share: their pad templates and drawing one pixel of a native-endian
// 0x00RRGGBB frame.
#pragma once

#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include <algorithm>

#define PMF_SCOPE_AUDIO_CAPS                                                             \
  "audio/x-raw-int, width = (int) 16, depth = (int) 16, endianness = (int) BYTE_ORDER, " \
  "signed = (boolean) true, rate = (int) [ 8000, 96000 ], channels = (int) 2"

#if G_BYTE_ORDER == G_BIG_ENDIAN
#define PMF_SCOPE_VIDEO_CAPS PMF_VIDEO_CAPS_xRGB
#else
#define PMF_SCOPE_VIDEO_CAPS PMF_VIDEO_CAPS_BGRx
#endif

namespace pmf::audiovisualizers {

// Adds the pad templates of a scope to |klass|.
void add_scope_templates(PmfElementClass *klass);

// Sets pixel (|x|, |y|) of |frame| (|width| pixels wide) to |color|.
inline void draw_dot(guint32 *frame, int width, int x, int y, guint32 color) {
  frame[y * width + x] = color;
}

// Adds |color| to pixel (|x|, |y|), each channel saturating at 255.
inline void add_dot(guint32 *frame, int width, int x, int y, guint32 color) {
  guint32 &pixel = frame[y * width + x];
  guint32 sum = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const guint32 channel = ((pixel >> shift) & 0xFF) + ((color >> shift) & 0xFF);
    sum |= std::min<guint32>(channel, 0xFF) << shift;
  }
  pixel = sum;
}

}  // namespace pmf::audiovisualizers
