// The optional fields of raw-video caps: frame rate, pixel aspect ratio, interlacing, colour
// matrix, chroma siting and palette.

#include <pmf/video/video.h>
#include <pmf/video/videocaps_private.h>

// Reads single optional fields by name from the one structure that only_structure accepts; caps
// with no or several structures count as a failure. The readers differ in how they treat a missing
// field: interlacing and pixel aspect ratio have a default and succeed, the frame rate fails, and
// the strings and the palette come back as NULL.
gboolean pmf_video_format_parse_caps_interlaced(const PmfCaps *caps, gboolean *interlaced) {
  g_return_val_if_fail(caps != nullptr, FALSE);
  g_return_val_if_fail(interlaced != nullptr, FALSE);
  const PmfStructure *s = pmf::video::only_structure(caps);
  if (!s)
    return FALSE;
  if (!pmf_structure_has_field(s, "interlaced")) {
    *interlaced = FALSE;
    return TRUE;
  }
  return pmf_structure_get_boolean(s, "interlaced", interlaced);
}

gboolean pmf_video_parse_caps_framerate(const PmfCaps *caps, int *fps_n, int *fps_d) {
  g_return_val_if_fail(caps != nullptr, FALSE);
  g_return_val_if_fail(fps_n != nullptr && fps_d != nullptr, FALSE);
  const PmfStructure *s = pmf::video::only_structure(caps);
  return s && pmf_structure_get_fraction(s, "framerate", fps_n, fps_d);
}

gboolean pmf_video_parse_caps_pixel_aspect_ratio(const PmfCaps *caps, int *par_n, int *par_d) {
  g_return_val_if_fail(caps != nullptr, FALSE);
  g_return_val_if_fail(par_n != nullptr && par_d != nullptr, FALSE);
  const PmfStructure *s = pmf::video::only_structure(caps);
  if (!s)
    return FALSE;
  // Presence is tested separately because the getter's FALSE alone could not tell a missing field,
  // which means 1/1, from one of the wrong type, which is an error.
  if (!pmf_structure_has_field(s, "pixel-aspect-ratio")) {
    *par_n = 1;
    *par_d = 1;
    return TRUE;
  }
  return pmf_structure_get_fraction(s, "pixel-aspect-ratio", par_n, par_d);
}

namespace {

const char *string_field(const PmfCaps *caps, const gchar *name) {
  const PmfStructure *s = pmf::video::only_structure(caps);
  return s ? pmf_structure_get_string(s, name) : nullptr;
}

}  // namespace

const char *pmf_video_parse_caps_color_matrix(const PmfCaps *caps) {
  g_return_val_if_fail(caps != nullptr, nullptr);
  return string_field(caps, "color-matrix");
}

const char *pmf_video_parse_caps_chroma_site(const PmfCaps *caps) {
  g_return_val_if_fail(caps != nullptr, nullptr);
  return string_field(caps, "chroma-site");
}

PmfBuffer *pmf_video_parse_caps_palette(const PmfCaps *caps) {
  g_return_val_if_fail(caps != nullptr, nullptr);
  const PmfStructure *s = pmf::video::only_structure(caps);
  if (!s)
    return nullptr;
  const GValue *value = pmf_structure_get_value(s, "palette_data");
  // A field that holds something other than a buffer is treated like a missing one.
  if (!value || !PMF_VALUE_HOLDS_BUFFER(value))
    return nullptr;
  PmfBuffer *palette = pmf_value_get_buffer(value);
  // The caller owns the added reference and must release it. A value that holds no buffer gives
  // null, without trying to take a reference.
  return palette ? pmf_buffer_ref(palette) : nullptr;
}
