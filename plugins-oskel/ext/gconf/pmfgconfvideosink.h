/* PmfGConfVideoSink: the desktop's default video sink, a switch bin whose child is built from the
 * pipeline description stored in GConf, with a fixed fallback element when
 * none is usable. */
#pragma once

#include <pmf/switchbin/pmfswitchsink.h>
#include "plugins-oskel/ext/gconf/pmfgconf.h"

G_BEGIN_DECLS

typedef struct _PmfGConfVideoSink PmfGConfVideoSink;
typedef struct _PmfGConfVideoSinkClass PmfGConfVideoSinkClass;

#define PMF_TYPE_GCONF_VIDEO_SINK (pmf_gconf_video_sink_get_type())
#define PMF_GCONF_VIDEO_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GCONF_VIDEO_SINK, PmfGConfVideoSink))

struct _PmfGConfVideoSink {
  PmfSwitchSink parent;

  GConfClient *client; /* one reference, until dispose */

  guint notify_id;  /* the key's notification, 0 when none */
  gchar *gconf_str; /* the description behind the installed child */
};

struct _PmfGConfVideoSinkClass {
  PmfSwitchSinkClass parent_class;
};

GType pmf_gconf_video_sink_get_type(void);

G_END_DECLS
