/* The RTP payload formats with a fixed meaning: the static payload types of the audio and
 * video profile, and well-known formats without a static number, with their media, encoding
 * name, clock rate, channels and bit rate.
 *
 * The rows are static and read-only; callers never free them. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

typedef struct {
  guint8 payload_type;              /* static payload type; 255 for formats without one */
  const gchar *media;               /* "audio", "video", "application" or "text" */
  const gchar *encoding_name;       /* the RTP encoding name */
  guint32 clock_rate;               /* in Hz; 0 when not fixed */
  const gchar *encoding_parameters; /* audio: the channel count as text; NULL when not fixed */
  guint32 bitrate;                  /* bits per second; 0 when not fixed */
} PmfRTPPayloadInfo;

/* The first row whose payload type is |payload_type|, or NULL. 255 gives the first format
 * without a static number. */
const PmfRTPPayloadInfo *pmf_rtp_payload_info_for_pt(guint8 payload_type);
/* The first row of |media| (compared exactly) whose encoding name is |encoding_name| (compared
 * without regard to ASCII case), or NULL. */
const PmfRTPPayloadInfo *pmf_rtp_payload_info_for_name(const gchar *media,
                                                       const gchar *encoding_name);

G_END_DECLS
