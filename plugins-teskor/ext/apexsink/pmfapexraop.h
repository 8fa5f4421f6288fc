/* PmfApExRAOP: the client side of the remote audio output protocol of AirPort Express
 * receivers. An RTSP control connection announces a session (an SDP body with the session's
 * AES key wrapped by the receivers' RSA public key), sets it up and starts recording; a
 * second connection (TCP or UDP) carries AES-128-CBC encrypted, uncompressed Apple Lossless
 * frames of 16-bit stereo samples at 44100 Hz. The connection also changes the receiver's
 * volume, flushes its buffer and tears the session down.
 *
 * The receivers' public key is the published one unless the environment variable
 * PMF_APEX_RSA_PUBLIC_KEY_FILE names a PEM file holding another.
 *
 * A plain heap record with free functions and no lock: its owner makes sure no two
 * request-reply exchanges on the control connection overlap.
 *
 * Calling order: new, connect; then any number of write, set_volume and flush; then close
 * (also after a failed connect) and free. */
#pragma once

#include <glib.h>
#include <netinet/in.h>
#include <pmf/rtsp/pmfrtspdefs.h>

G_BEGIN_DECLS

typedef enum {
  PMF_APEX_JACK_TYPE_UNDEFINED = 0,
  PMF_APEX_JACK_TYPE_ANALOG,
  PMF_APEX_JACK_TYPE_DIGITAL
} PmfApExJackType;

typedef enum {
  PMF_APEX_JACK_STATUS_UNDEFINED = 0,
  PMF_APEX_JACK_STATUS_DISCONNECTED,
  PMF_APEX_JACK_STATUS_CONNECTED
} PmfApExJackStatus;

typedef enum { PMF_APEX_GENERATION_ONE = 1, PMF_APEX_GENERATION_TWO } PmfApExGeneration;

typedef enum { PMF_APEX_TCP = 0, PMF_APEX_UDP } PmfApExTransportProtocol;

#define PMF_APEX_RAOP_USER_AGENT "iTunes/4.6 (Macintosh; U; PPC Mac OS X 10.3)"
#define PMF_APEX_RAOP_FRAME_HEADER_SIZE 16
#define PMF_APEX_RTP_FRAME_HEADER_SIZE 12
#define PMF_APEX_RAOP_ALAC_HEADER_SIZE 3
/* The environment variable naming a PEM file with the receivers' RSA public key. */
#define PMF_APEX_RSA_PUBLIC_KEY_FILE_ENV "PMF_APEX_RSA_PUBLIC_KEY_FILE"

extern const char PMF_APEX_RAOP_RSA_PUBLIC_MOD[];
extern const char PMF_APEX_RAOP_RSA_PUBLIC_EXP[];
extern const guchar PMF_APEX_RAOP_FRAME_HEADER[PMF_APEX_RAOP_FRAME_HEADER_SIZE];

typedef struct {
  guchar aes_ky[16];     /* AES-128 session key, made at connect */
  guchar aes_iv[16];     /* AES initialisation vector, made at connect */
  gchar url_abspath[16]; /* session URL path: a decimal key of at most 15 digits */
  gint cseq;             /* CSeq of the last request */
  gchar cid[24];         /* "Client-Instance" */
  gchar *session;        /* from the SETUP reply, or NULL */
  gchar *ua;             /* "User-Agent" */
  PmfApExJackType jack_type;
  PmfApExJackStatus jack_status;
  PmfApExGeneration generation;
  PmfApExTransportProtocol transport_protocol;
  gchar *host;
  guint ctrl_port;
  guint data_port;
  gint ctrl_sd; /* -1 when not opened */
  struct sockaddr_in ctrl_sd_in;
  gint data_sd; /* -1 when not opened */
  struct sockaddr_in data_sd_in;
  gushort rtp_seq_num;
  guint rtp_timestamp;
} PmfApExRAOP;

PmfApExRAOP *pmf_apexraop_new(const gchar *host, guint16 port, PmfApExGeneration generation,
                              PmfApExTransportProtocol transport_protocol);
void pmf_apexraop_free(PmfApExRAOP *con);

PmfRTSPStatusCode pmf_apexraop_connect(PmfApExRAOP *con);
void pmf_apexraop_close(PmfApExRAOP *con);
PmfRTSPStatusCode pmf_apexraop_set_volume(PmfApExRAOP *con, const guint volume);
/* Sends |length| bytes of interleaved 16-bit little-endian stereo samples as one frame;
 * |length| when the frame went out whole, else 0. */
guint pmf_apexraop_write(PmfApExRAOP *con, gpointer rawdata, guint length);
PmfRTSPStatusCode pmf_apexraop_flush(PmfApExRAOP *con);

void pmf_apexraop_set_host(PmfApExRAOP *con, const gchar *host);
gchar *pmf_apexraop_get_host(PmfApExRAOP *con);
void pmf_apexraop_set_port(PmfApExRAOP *con, const guint16 port);
guint16 pmf_apexraop_get_port(PmfApExRAOP *con);
void pmf_apexraop_set_useragent(PmfApExRAOP *con, const gchar *useragent);
gchar *pmf_apexraop_get_useragent(PmfApExRAOP *con);
PmfApExJackType pmf_apexraop_get_jacktype(PmfApExRAOP *con);
PmfApExJackStatus pmf_apexraop_get_jackstatus(PmfApExRAOP *con);
PmfApExGeneration pmf_apexraop_get_generation(PmfApExRAOP *con);
PmfApExTransportProtocol pmf_apexraop_get_transport_protocol(PmfApExRAOP *con);

G_END_DECLS
