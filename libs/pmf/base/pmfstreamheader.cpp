// The "streamheader" field of caps.
#include <pmf/base/pmfstreamheader.h>

// Stores copies of header buffers as an array in the first structure of a caps and reads them back
// by position. The count and the lookup share one helper, which answers NULL for missing or empty
// caps and for a field that is no array, so both then report 0 or NULL. An empty header list still
// sets the field, as an array of size 0.
void pmf_base_caps_set_streamheader(PmfCaps *caps, PmfBuffer *const *headers, guint n_headers) {
  g_return_if_fail(caps != nullptr && pmf_caps_get_size(caps) > 0);
  GValue array = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  for (guint i = 0; i < n_headers; i++) {
    PMF_BUFFER_FLAG_SET(headers[i], PMF_BUFFER_FLAG_IN_CAPS);
    GValue value = G_VALUE_INIT;
    g_value_init(&value, PMF_TYPE_BUFFER);
    // The caps keep copies: buffers pushed carry the caps, which must not hold them in turn.
    pmf_value_take_buffer(&value, pmf_buffer_copy(headers[i]));
    pmf_value_array_append_value(&array, &value);
    g_value_unset(&value);
  }
  pmf_structure_set_value(pmf_caps_get_structure(caps, 0), "streamheader", &array);
  g_value_unset(&array);
}

namespace {

const GValue *streamheader_of(const PmfCaps *caps) {
  if (!caps || pmf_caps_get_size(caps) == 0)
    return nullptr;
  const GValue *array = pmf_structure_get_value(pmf_caps_get_structure(caps, 0), "streamheader");
  return array && PMF_VALUE_HOLDS_ARRAY(array) ? array : nullptr;
}

}  // namespace

guint pmf_base_caps_get_n_streamheaders(const PmfCaps *caps) {
  const GValue *array = streamheader_of(caps);
  return array ? pmf_value_array_get_size(array) : 0;
}

PmfBuffer *pmf_base_caps_get_streamheader(const PmfCaps *caps, guint index) {
  const GValue *array = streamheader_of(caps);
  // The index is unsigned, so this one bound covers it: with two headers, 0 and 1 pass and 2 gives
  // NULL.
  if (!array || index >= pmf_value_array_get_size(array))
    return nullptr;
  const GValue *value = pmf_value_array_get_value(array, index);
  return PMF_VALUE_HOLDS_BUFFER(value) ? pmf_value_get_buffer(value) : nullptr;
}
