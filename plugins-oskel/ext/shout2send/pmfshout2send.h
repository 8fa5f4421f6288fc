/* PmfShout2send ("shout2send"): sends an encoded Ogg or MP3 stream to an Icecast or ShoutCast
 * server through libshout. The connection is configured at start, opened with the first
 * buffer and paced by libshout's delay; an MP3 stream's artist and title tags become the
 * server's "song" text. A failed connect or send posts an error and emits
 * "connection-problem" with libshout's error number.
 *
 * Threads: properties are set from the application thread and read at start (the format at
 * connect) without a lock; render and events run in the streaming thread; unlock and
 * unlock_stop only toggle the pacing timer. */
#pragma once

#include <pmf/base/pmfbasesink.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_SHOUT2SEND (pmf_shout2send_get_type())
#define PMF_SHOUT2SEND(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SHOUT2SEND, PmfShout2send))
#define PMF_TYPE_SHOUT2SEND_PROTOCOL (pmf_shout2send_protocol_get_type())

typedef enum {
  SHOUT2SEND_PROTOCOL_XAUDIOCAST = 1,
  SHOUT2SEND_PROTOCOL_ICY,
  SHOUT2SEND_PROTOCOL_HTTP
} PmfShout2SendProtocol;

typedef struct _PmfShout2send PmfShout2send;
typedef struct _PmfShout2sendClass PmfShout2sendClass;

struct _PmfShout2send {
  PmfBaseSink parent;

  /*< private >*/
  PmfShout2SendProtocol protocol;
  PmfPoll *timer;     /* interruptible pacing wait */
  struct shout *conn; /* from start to stop */
  gchar *ip;
  gint port;
  gchar *password;
  gchar *username;
  gchar *streamname;
  gchar *description;
  gchar *genre;
  gchar *mount;
  gchar *url; /* stored only */
  gboolean connected;
  gboolean ispublic;
  gchar *songmetadata;
  gchar *songartist;
  gchar *songtitle;
  guint16 audio_format; /* 0 Ogg, 1 MP3 (libshout's numbers) */
  PmfTagList *tags;
};

struct _PmfShout2sendClass {
  PmfBaseSinkClass parent_class;

  void (*connection_problem)(PmfElement *element, gint shout_errno);
};

GType pmf_shout2send_get_type(void);
GType pmf_shout2send_protocol_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(shout2_debug);

G_END_DECLS
