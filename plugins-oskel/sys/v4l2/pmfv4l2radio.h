/* "v4l2radio": controls a Video4Linux2 radio device ("device", "/dev/radio0" by default). It
 * has no pads; it opens the device, tunes the station ("frequency", or a "radio://" URI with
 * the frequency in MHz) and mutes the device's audio while the pipeline is not playing.
 *
 * Threads: state changes, properties, the tuner interface and the URI handler are all called
 * from the application thread; the element has no lock of its own. */
#pragma once

#include <pmf/pmf.h>

#include "plugins-oskel/sys/v4l2/pmfv4l2object.h"

G_BEGIN_DECLS

#define PMF_TYPE_V4L2RADIO (pmf_v4l2radio_get_type())
#define PMF_V4L2RADIO(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_V4L2RADIO, PmfV4l2Radio))

typedef struct _PmfV4l2Radio PmfV4l2Radio;
typedef struct _PmfV4l2RadioClass PmfV4l2RadioClass;

struct _PmfV4l2Radio {
  PmfElement element;
  PmfV4l2Object *v4l2object;
};

struct _PmfV4l2RadioClass {
  PmfElementClass parent_class;
  GList *v4l2_class_devices;
};

GType pmf_v4l2radio_get_type(void);

G_END_DECLS
