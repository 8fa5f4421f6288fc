/* "pulsemixer": an element without pads that offers the mixer of a PulseAudio sink or source
 * ("device" on "server") from NULL to READY until READY to NULL, and a probe of the server's
 * sinks and sources for "device".
 *
 * Threads: the application thread changes states and properties (the object lock guards the
 * strings); the controller's main-loop thread notifies changes. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-oskel/ext/pulseaudio/pulsemixerctrl.h"
#include "plugins-oskel/ext/pulseaudio/pulseprobe.h"

G_BEGIN_DECLS

#define PMF_TYPE_PULSEMIXER (pmf_pulsemixer_get_type())
#define PMF_PULSEMIXER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_PULSEMIXER, PmfPulseMixer))
#define PMF_IS_PULSEMIXER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_PULSEMIXER))

typedef struct _PmfPulseMixer PmfPulseMixer;
typedef struct _PmfPulseMixerClass PmfPulseMixerClass;

struct _PmfPulseMixer {
  PmfElement parent;

  /*< private >*/
  gchar *server PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *device PMF_GUARDED_BY(pmf::object_lock(this));
  PmfPulseMixerCtrl *mixer; /* or NULL */
  PmfPulseProbe *probe;
};

struct _PmfPulseMixerClass {
  PmfElementClass parent_class;
};

GType pmf_pulsemixer_get_type(void);

G_END_DECLS
