// Base64 encoding and in-place decoding for RTSP.

#include <pmf/rtsp/pmfrtspbase64.h>

#include <pmf/pmfinfo.h>

#include <cstring>

gchar *pmf_rtsp_base64_encode(const gchar *data, gsize len) {
  g_return_val_if_fail(data != nullptr || len == 0, nullptr);
  return g_base64_encode(reinterpret_cast<const guchar *>(data), len);
}

void pmf_rtsp_base64_decode_ip(gchar *data, gsize *len) {
  if (!data) {
    g_return_if_fail_warning(G_LOG_DOMAIN, PMF_FUNCTION, "data != NULL");
    return;
  }
  gsize input_length = std::strlen(data);
  if (input_length <= 1) {
    g_return_if_fail_warning(G_LOG_DOMAIN, PMF_FUNCTION, "input_length > 1");
    return;
  }
  // Four characters give at most three bytes, so the bytes written never overtake the
  // characters still to be read.
  gint state = 0;
  guint save = 0;
  gsize decoded =
      g_base64_decode_step(data, input_length, reinterpret_cast<guchar *>(data), &state, &save);
  if (len)
    *len = decoded;
}
