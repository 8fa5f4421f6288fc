/* PmfGConfAudioSink: the desktop's default audio sink, a switch bin whose child is built from the
 * pipeline description stored in GConf under the key of its profile, with a fixed fallback element
 * when none is usable. */
#pragma once

#include <pmf/switchbin/pmfswitchsink.h>
#include "plugins-oskel/ext/gconf/pmfgconf.h"

G_BEGIN_DECLS

GType pmf_gconf_profile_get_type(void);
typedef struct _PmfGConfAudioSink PmfGConfAudioSink;
typedef struct _PmfGConfAudioSinkClass PmfGConfAudioSinkClass;

#define PMF_TYPE_GCONF_AUDIO_SINK (pmf_gconf_audio_sink_get_type())
#define PMF_GCONF_AUDIO_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GCONF_AUDIO_SINK, PmfGConfAudioSink))

struct _PmfGConfAudioSink {
  PmfSwitchSink parent;

  GConfClient *client;     /* one reference, until dispose */
  PmfGConfProfile profile; /* whose key is subscribed; NONE: no subscription */
  guint notify_id;         /* the key's notification, 0 when none */
  gchar *gconf_str;        /* the description behind the installed child */
};

struct _PmfGConfAudioSinkClass {
  PmfSwitchSinkClass parent_class;
};

GType pmf_gconf_audio_sink_get_type(void);

G_END_DECLS
