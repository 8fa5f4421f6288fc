/* PmfNasSink ("nassink"): plays raw integer audio on a Network Audio System server through
 * libaudio. Each prepared stream gets a server flow of two elements, a client import fed by
 * the sink and an output device, fed only as much as the server asked for through its
 * low-water notifications. */
#pragma once

#include <audio/audiolib.h>
#include <pmf/audio/pmfaudiosink.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

typedef struct _PmfNasSink PmfNasSink;
typedef struct _PmfNasSinkClass PmfNasSinkClass;

#define PMF_TYPE_NAS_SINK (pmf_nas_sink_get_type())
#define PMF_NAS_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_NAS_SINK, PmfNasSink))

struct _PmfNasSink {
  PmfAudioSink audiosink;

  gboolean mute; /* written data is discarded */
  gchar *host;   /* the server's name for libaudio */

  /* Serialises every call into libaudio, which is not thread-safe: the ring buffer's thread
   * writes while reset, prepare and close come from other threads. */
  pmf::Mutex server_lock;
  AuServer *audio PMF_GUARDED_BY(server_lock);   /* the connection, from open to close */
  AuFlowID flow PMF_GUARDED_BY(server_lock);     /* the stream's scratch flow, 0 when none */
  AuDeviceID device PMF_GUARDED_BY(server_lock); /* the flow's output device */
  /* bytes the server asked for and did not get yet */
  guint32 need_data PMF_GUARDED_BY(server_lock);

  /*< private >*/
  /* the flow's event handler while registered */
  AuEventHandlerRec *handler PMF_GUARDED_BY(server_lock);
};

struct _PmfNasSinkClass {
  PmfAudioSinkClass parent_class;
};

GType pmf_nas_sink_get_type(void);

G_END_DECLS
