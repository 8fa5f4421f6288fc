// Integer PCM formats from allowed caps.

#include <pmf/audio/intformat.h>

namespace pmf::audio {

// The fields are overwritten in place before the width and depth are compared, so |format| may
// already be changed when this returns false.
bool int_format_from_allowed_caps(PmfPad *srcpad, IntFormat *format) {
  PmfCaps *allowed = pmf_pad_get_allowed_caps(srcpad);
  if (!allowed || pmf_caps_get_size(allowed) == 0) {
    PMF_DEBUG_OBJECT(srcpad, "could not get allowed caps");
    // Empty caps are still a reference held here, unlike NULL, and must be released.
    if (allowed)
      pmf_caps_unref(allowed);
    return false;
  }
  PMF_LOG_OBJECT(srcpad, "allowed caps: %" PMF_PTR_FORMAT, allowed);
  const PmfStructure *structure = pmf_caps_get_structure(allowed, 0);
  pmf_structure_get_int(structure, "width", &format->width);
  pmf_structure_get_int(structure, "depth", &format->depth);
  pmf_structure_get_int(structure, "rate", &format->rate);
  pmf_structure_get_int(structure, "channels", &format->channels);
  pmf_caps_unref(allowed);
  // A width or depth of 0 counts as not set and passes: 16 and 16 or 16 and 0 are accepted, 32 and
  // 24 are refused.
  if (format->width && format->depth && format->width != format->depth) {
    PMF_DEBUG_OBJECT(srcpad, "width %d and depth %d are different", format->width, format->depth);
    return false;
  }
  return true;
}

// The fields go in unchecked, zeros included; the caller owns the new caps.
PmfCaps *int_format_caps(const IntFormat &format) {
  return pmf_caps_new_simple("audio/x-raw-int", "endianness", G_TYPE_INT, G_LITTLE_ENDIAN, "signed",
                             G_TYPE_BOOLEAN, TRUE, "width", G_TYPE_INT, format.width, "depth",
                             G_TYPE_INT, format.depth, "rate", G_TYPE_INT, format.rate, "channels",
                             G_TYPE_INT, format.channels, nullptr);
}

}  // namespace pmf::audio
