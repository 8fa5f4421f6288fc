/* PmfGSettingsVideoSink: the desktop's default video sink, a switch bin whose child is built from
 * the pipeline description stored in the default-elements GSettings schema. A missing or
 * unusable description is an error: there is no fallback. */
#pragma once

#include <gio/gio.h>
#include <pmf/cxx/lock.h>

#include "plugins-teskor/ext/gsettings/pmfgsettingsswitch.h"

G_BEGIN_DECLS

typedef struct _PmfGSettingsVideoSink PmfGSettingsVideoSink;
typedef struct _PmfGSettingsVideoSinkClass PmfGSettingsVideoSinkClass;

#define PMF_TYPE_GSETTINGS_VIDEO_SINK (pmf_gsettings_video_sink_get_type())
#define PMF_GSETTINGS_VIDEO_SINK(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_GSETTINGS_VIDEO_SINK, PmfGSettingsVideoSink))

struct _PmfGSettingsVideoSink {
  PmfGSettingsSwitchSink parent;

  /* from NULL to READY until READY to NULL */
  GSettings *settings PMF_GUARDED_BY(pmf::object_lock(this));
  GMainContext *context; /* the settings thread's, from set-up to finalize */
  GMainLoop *loop;       /* runs in the settings thread while READY or above */
  gulong changed_id;     /* the "changed" handler, 0 when none */
  /* the description behind the installed child */
  gchar *gsettings_str PMF_GUARDED_BY(pmf::object_lock(this));

  /*< private >*/
  pmf::Mutex change_lock; /* serialises rebuilds and the state changes NULL to READY and back */
  GThread *thread;        /* the settings thread, running |loop|; joined at READY to NULL */
};

struct _PmfGSettingsVideoSinkClass {
  PmfGSettingsSwitchSinkClass parent_class;
};

GType pmf_gsettings_video_sink_get_type(void);

G_END_DECLS
