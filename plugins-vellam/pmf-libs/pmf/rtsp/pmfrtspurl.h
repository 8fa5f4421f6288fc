/* RTSP URLs: "rtsp://[user[:password]@]host[:port][/path][?query]", the host an IPv4 address,
 * a name or a bracketed IPv6 address. */
#pragma once

#include <pmf/rtsp/pmfrtspdefs.h>

G_BEGIN_DECLS

#define PMF_RTSP_DEFAULT_PORT 554

typedef struct {
  gchar *user;    /* or NULL */
  gchar *passwd;  /* or NULL */
  gchar *host;    /* without brackets */
  guint16 port;   /* PMF_RTSP_DEFAULT_PORT when the URL gives none */
  gchar *abspath; /* "/" when the URL gives none */
  gchar *query;   /* or NULL */
} PmfRTSPUrl;

/* Parses |urlstr| into a new URL |*url| (free with pmf_rtsp_url_free): PMF_RTSP_OK, or
 * PMF_RTSP_EINVAL (|*url| NULL) for text that is not an RTSP URL. */
PmfRTSPResult pmf_rtsp_url_parse(const gchar *urlstr, PmfRTSPUrl **url);
PmfRTSPUrl *pmf_rtsp_url_copy(const PmfRTSPUrl *url);
void pmf_rtsp_url_free(PmfRTSPUrl *url);
/* "path?query" of |url| (g_free it). */
gchar *pmf_rtsp_url_get_request_uri(const PmfRTSPUrl *url);

G_END_DECLS
