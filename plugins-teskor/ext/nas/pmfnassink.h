/* PmfNasSink ("nassink"): plays raw integer audio on a Network Audio System server through
 * libaudio. Each prepared stream gets a server flow of two elements, a client import fed by
 * the sink and an output device, fed only as much as the server asked for through its
 * low-water notifications. */
#pragma once

#include <audio/audiolib.h>
#include <pmf/audio/pmfaudiosink.h>

G_BEGIN_DECLS

typedef struct _PmfNasSink PmfNasSink;
typedef struct _PmfNasSinkClass PmfNasSinkClass;

#define PMF_TYPE_NAS_SINK (pmf_nas_sink_get_type())
#define PMF_NAS_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_NAS_SINK, PmfNasSink))

struct _PmfNasSink {
  PmfAudioSink audiosink;

  gboolean mute;     /* written data is discarded */
  gchar *host;       /* the server's name for libaudio */
  AuServer *audio;   /* the connection, from open to close */
  AuFlowID flow;     /* the prepared stream's scratch flow, 0 when none */
  AuDeviceID device; /* the flow's output device */
  guint32 need_data; /* bytes the server asked for and did not get yet */

  /*< private >*/
  AuEventHandlerRec *handler; /* the flow's event handler while registered */
};

struct _PmfNasSinkClass {
  PmfAudioSinkClass parent_class;
};

GType pmf_nas_sink_get_type(void);

G_END_DECLS
