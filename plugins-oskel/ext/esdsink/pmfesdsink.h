/* PmfEsdSink ("esdsink"): the audio sink of EsounD sound daemons. No EsounD client library
 * exists on this system, so the element carries its details, template and "host" ("ESPEAKER"
 * by default) and fails to open with the error of an unreachable daemon.
 *
 * Threads: "host" is read and written under the object lock; open and close run in the
 * state-changing thread. */
#pragma once

#include <pmf/audio/pmfaudiosink.h>
#include <pmf/cxx/lock.h>

G_BEGIN_DECLS

#define PMF_TYPE_ESDSINK (pmf_esdsink_get_type())
#define PMF_ESDSINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_ESDSINK, PmfEsdSink))

typedef struct _PmfEsdSink PmfEsdSink;
typedef struct _PmfEsdSinkClass PmfEsdSinkClass;

struct _PmfEsdSink {
  PmfAudioSink sink;

  /*< private >*/
  gint fd;                                            /* data connection, -1 when closed */
  gint ctrl_fd;                                       /* control connection, -1 when closed */
  gchar *host PMF_GUARDED_BY(pmf::object_lock(this)); /* daemon address, or NULL for the default */
  guint rate;                                         /* rate of the prepared stream */
  PmfCaps *cur_caps; /* the template caps at the daemon's rate, or NULL */
};

struct _PmfEsdSinkClass {
  PmfAudioSinkClass parent_class;
};

GType pmf_esdsink_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(esd_debug);

G_END_DECLS
