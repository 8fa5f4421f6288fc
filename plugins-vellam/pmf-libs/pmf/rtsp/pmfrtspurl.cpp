// RTSP URLs.

#include <pmf/rtsp/pmfrtspurl.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Splits an RTSP URL into separately allocated strings and a port, and copies, frees or rejoins
// the parts. The parser moves one pointer through the text, past the scheme, the user part and the
// host, and allocates the URL it hands over after the last check, so a failed parse leaves the
// output NULL. The scheme must match but is not stored, and the text is not percent-decoded.
PmfRTSPResult pmf_rtsp_url_parse(const gchar *urlstr, PmfRTSPUrl **url) {
  g_return_val_if_fail(url != NULL, PMF_RTSP_EINVAL);
  *url = nullptr;
  if (!urlstr)
    return PMF_RTSP_EINVAL;
  const gchar *p = urlstr;
  for (const char *scheme : {"rtsp://", "rtspu://", "rtspt://", "rtsph://"}) {
    if (g_ascii_strncasecmp(p, scheme, std::strlen(scheme)) == 0) {
      p += std::strlen(scheme);
      break;
    }
  }
  if (p == urlstr)
    return PMF_RTSP_EINVAL;

  // The authority ends at the path or the query.
  const gchar *authority_end = p + std::strcspn(p, "/?");
  // Zeroed so that absent parts stay NULL, which g_free accepts on the error paths below.
  PmfRTSPUrl result = {};
  result.port = PMF_RTSP_DEFAULT_PORT;
  // The search stops at the authority's end, so an '@' in the path or query does not start a user
  // part.
  const gchar *at = static_cast<const gchar *>(std::memchr(p, '@', std::size_t(authority_end - p)));
  if (at) {
    const gchar *colon = static_cast<const gchar *>(std::memchr(p, ':', std::size_t(at - p)));
    result.user = g_strndup(p, gsize((colon ? colon : at) - p));
    if (colon)
      result.passwd = g_strndup(colon + 1, gsize(at - colon - 1));
    p = at + 1;
  }
  const gchar *host_end;
  const gchar *port_start = nullptr;
  // Brackets come before the colon search because an IPv6 host holds colons itself: "[::1]:8554"
  // gives host "::1" and port 8554.
  if (*p == '[') {
    const gchar *close =
        static_cast<const gchar *>(std::memchr(p, ']', std::size_t(authority_end - p)));
    if (!close) {
      g_free(result.user);
      g_free(result.passwd);
      return PMF_RTSP_EINVAL;
    }
    result.host = g_strndup(p + 1, gsize(close - p - 1));
    host_end = close + 1;
    if (host_end < authority_end && *host_end == ':')
      port_start = host_end + 1;
  } else {
    const gchar *colon =
        static_cast<const gchar *>(std::memchr(p, ':', std::size_t(authority_end - p)));
    host_end = colon ? colon : authority_end;
    result.host = g_strndup(p, gsize(host_end - p));
    if (colon)
      port_start = colon + 1;
  }
  if (port_start && port_start < authority_end) {
    char *end = nullptr;
    const long port = std::strtol(port_start, &end, 10);
    // The number must run up to the path, the query or the end of the text, so "554x" fails; the
    // range check keeps the guint16 cast from truncating.
    if (end != authority_end || port < 0 || port > 65535) {
      g_free(result.user);
      g_free(result.passwd);
      g_free(result.host);
      return PMF_RTSP_EINVAL;
    }
    result.port = guint16(port);
  }
  const gchar *query = std::strchr(authority_end, '?');
  if (query) {
    result.abspath = g_strndup(authority_end, gsize(query - authority_end));
    result.query = g_strdup(query + 1);
  } else {
    result.abspath = g_strdup(authority_end);
  }
  if (result.abspath[0] == '\0') {
    g_free(result.abspath);
    result.abspath = g_strdup("/");
  }
  *url = g_new(PmfRTSPUrl, 1);
  **url = result;
  return PMF_RTSP_OK;
}

PmfRTSPUrl *pmf_rtsp_url_copy(const PmfRTSPUrl *url) {
  g_return_val_if_fail(url != NULL, nullptr);
  PmfRTSPUrl *copy = g_new(PmfRTSPUrl, 1);
  // g_strdup gives NULL for NULL, so absent parts stay absent in the copy.
  copy->user = g_strdup(url->user);
  copy->passwd = g_strdup(url->passwd);
  copy->host = g_strdup(url->host);
  copy->port = url->port;
  copy->abspath = g_strdup(url->abspath);
  copy->query = g_strdup(url->query);
  return copy;
}

void pmf_rtsp_url_free(PmfRTSPUrl *url) {
  if (!url)
    return;
  g_free(url->user);
  g_free(url->passwd);
  g_free(url->host);
  g_free(url->abspath);
  g_free(url->query);
  g_free(url);
}

gchar *pmf_rtsp_url_get_request_uri(const PmfRTSPUrl *url) {
  g_return_val_if_fail(url != NULL, nullptr);
  return url->query ? g_strdup_printf("%s?%s", url->abspath, url->query) : g_strdup(url->abspath);
}
