/* PmfGConfVideoSrc: the desktop's default video source, a switch bin whose child is built from the
 * pipeline description stored in GConf, with a fixed fallback element when
 * none is usable. */
#pragma once

#include <pmf/switchbin/pmfswitchsrc.h>
#include "plugins-oskel/ext/gconf/pmfgconf.h"

G_BEGIN_DECLS

typedef struct _PmfGConfVideoSrc PmfGConfVideoSrc;
typedef struct _PmfGConfVideoSrcClass PmfGConfVideoSrcClass;

#define PMF_TYPE_GCONF_VIDEO_SRC (pmf_gconf_video_src_get_type())
#define PMF_GCONF_VIDEO_SRC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GCONF_VIDEO_SRC, PmfGConfVideoSrc))

struct _PmfGConfVideoSrc {
  PmfSwitchSrc parent;

  GConfClient *client; /* one reference, until dispose */

  guint notify_id;  /* the key's notification, 0 when none */
  gchar *gconf_str; /* the description behind the installed child */
};

struct _PmfGConfVideoSrcClass {
  PmfSwitchSrcClass parent_class;
};

GType pmf_gconf_video_src_get_type(void);

G_END_DECLS
