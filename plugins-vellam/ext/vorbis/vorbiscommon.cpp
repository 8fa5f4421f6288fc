// The header packets of a Vorbis stream in caps.
#include "plugins-vellam/ext/vorbis/vorbiscommon.h"

namespace pmf::vorbis {

PmfCaps *caps_with_headers(gint rate, gint channels, const std::vector<PmfBuffer *> &headers) {
  PmfCaps *caps = pmf_caps_new_simple("audio/x-vorbis", "rate", G_TYPE_INT, rate, "channels",
                                      G_TYPE_INT, channels, nullptr);
  GValue array = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  for (PmfBuffer *header : headers) {
    PMF_BUFFER_FLAG_SET(header, PMF_BUFFER_FLAG_IN_CAPS);
    GValue value = G_VALUE_INIT;
    g_value_init(&value, PMF_TYPE_BUFFER);
    // The caps keep a copy: buffers in caps must not change with the stream's.
    PmfBuffer *copy = pmf_buffer_copy(header);
    pmf_value_set_buffer(&value, copy);
    pmf_buffer_unref(copy);
    pmf_value_array_append_value(&array, &value);
    g_value_unset(&value);
  }
  pmf_structure_set_value(pmf_caps_get_structure(caps, 0), "streamheader", &array);
  g_value_unset(&array);
  return caps;
}

std::vector<PmfBuffer *> headers_of_caps(const PmfCaps *caps) {
  std::vector<PmfBuffer *> headers;
  if (!caps || pmf_caps_get_size(caps) == 0)
    return headers;
  const GValue *array = pmf_structure_get_value(pmf_caps_get_structure(caps, 0), "streamheader");
  if (!array || !PMF_VALUE_HOLDS_ARRAY(array))
    return headers;
  for (guint i = 0; i < pmf_value_array_get_size(array); i++) {
    const GValue *value = pmf_value_array_get_value(array, i);
    if (PMF_VALUE_HOLDS_BUFFER(value))
      headers.push_back(pmf_value_get_buffer(value));
  }
  return headers;
}

}  // namespace pmf::vorbis
