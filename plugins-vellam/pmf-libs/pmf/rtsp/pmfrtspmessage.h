/* RTSP messages: requests, responses and interleaved data (RFC 2326, sections 6, 7 and
 * 10.12), with their header fields and body; written to text and parsed from received bytes.
 * A message lives in the caller's record (pmf_rtsp_message_init_* fill it, _unset empties it)
 * or on the heap (pmf_rtsp_message_new, _free). */
#pragma once

#include <pmf/rtsp/pmfrtspdefs.h>

G_BEGIN_DECLS

typedef enum {
  PMF_RTSP_MESSAGE_INVALID,
  PMF_RTSP_MESSAGE_REQUEST,
  PMF_RTSP_MESSAGE_RESPONSE,
  PMF_RTSP_MESSAGE_DATA,
} PmfRTSPMsgType;

typedef struct {
  PmfRTSPMsgType type;
  union {
    struct {
      PmfRTSPMethod method;
      gchar *uri;
      PmfRTSPVersion version;
    } request;
    struct {
      PmfRTSPStatusCode code;
      gchar *reason;
      PmfRTSPVersion version;
    } response;
    struct {
      guint8 channel;
    } data;
  } type_data;
  /*< private >*/
  GPtrArray *hdr_fields; /* name, value, name, value ... (owned strings) */
  guint8 *body;
  guint body_size;
} PmfRTSPMessage;

PmfRTSPResult pmf_rtsp_message_new(PmfRTSPMessage **msg);
PmfRTSPResult pmf_rtsp_message_free(PmfRTSPMessage *msg);
PmfRTSPResult pmf_rtsp_message_unset(PmfRTSPMessage *msg);

PmfRTSPResult pmf_rtsp_message_init_request(PmfRTSPMessage *msg, PmfRTSPMethod method,
                                            const gchar *uri);
/* A response with |code| and |reason| (NULL: the code's text) to |request| (may be NULL),
 * whose "CSeq" and "Session" header fields it repeats. */
PmfRTSPResult pmf_rtsp_message_init_response(PmfRTSPMessage *msg, PmfRTSPStatusCode code,
                                             const gchar *reason, const PmfRTSPMessage *request);
PmfRTSPResult pmf_rtsp_message_init_data(PmfRTSPMessage *msg, guint8 channel);

/* Header fields, by name without regard to ASCII case; several of one name keep their order.
 * get_header gives the |indx|-th value of |name| (transfer none), or PMF_RTSP_ENOTIMPL when
 * there is none. */
PmfRTSPResult pmf_rtsp_message_add_header(PmfRTSPMessage *msg, const gchar *name,
                                          const gchar *value);
PmfRTSPResult pmf_rtsp_message_remove_header(PmfRTSPMessage *msg, const gchar *name);
PmfRTSPResult pmf_rtsp_message_get_header(const PmfRTSPMessage *msg, const gchar *name,
                                          const gchar **value, gint indx);

/* The body: set copies |size| bytes; get gives the message's own (transfer none). */
PmfRTSPResult pmf_rtsp_message_set_body(PmfRTSPMessage *msg, const guint8 *data, guint size);
PmfRTSPResult pmf_rtsp_message_get_body(const PmfRTSPMessage *msg, guint8 **data, guint *size);

/* The message as sent (g_free it), its length in |*size|: the start line, the header fields,
 * "Content-Length" when there is a body, a blank line and the body; for data, "$", the
 * channel, the 16-bit length and the bytes. */
guint8 *pmf_rtsp_message_to_bytes(const PmfRTSPMessage *msg, gsize *size);

/* Parses the message at the start of |size| bytes into |msg| (unset first): PMF_RTSP_OK with
 * its length in |*consumed|; PMF_RTSP_EEOF when the bytes end before the message does;
 * PMF_RTSP_EPARSE when they are not a message. */
PmfRTSPResult pmf_rtsp_message_parse(PmfRTSPMessage *msg, const guint8 *data, gsize size,
                                     gsize *consumed);

G_END_DECLS
