// The signed native-endian integer PCM format of a source that can produce several: read from
// what its peer allows, and made into the caps it then sets. C++ only.
#pragma once

#include <pmf/pmf.h>

namespace pmf::audio {

struct IntFormat {
  gint width;
  gint depth;
  gint rate;
  gint channels;
};

// Overwrites the fields of |format| (holding the source's defaults) with the fixed values of the
// first structure that the peer of |srcpad| allows; a field the peer leaves open keeps its
// default. False when the peer allows nothing or the width and depth differ.
bool int_format_from_allowed_caps(PmfPad *srcpad, IntFormat *format);

// "audio/x-raw-int" caps of |format|, signed and little-endian as the templates say.
PmfCaps *int_format_caps(const IntFormat &format);

}  // namespace pmf::audio
