/* "alsasink": plays audio through an ALSA PCM device ("device", "default" by default). While
 * the device is open its pad offers what the device takes; the device's periods are the ring
 * buffer's segments.
 *
 * Threads: the state-changing thread opens, configures and closes the device; the ring
 * buffer's writer thread writes; any thread reading the clock asks for the delay. The device
 * name is read and written under the object lock. */
#pragma once

#include <pmf/audio/pmfaudiosink.h>
#include "plugins-vellam/ext/alsa/pmfalsa.h"

G_BEGIN_DECLS

#define PMF_TYPE_ALSA_SINK (pmf_alsa_sink_get_type())
#define PMF_ALSA_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_ALSA_SINK, PmfAlsaSink))

typedef struct _PmfAlsaSink PmfAlsaSink;
typedef struct _PmfAlsaSinkClass PmfAlsaSinkClass;

struct _PmfAlsaSink {
  PmfAudioSink sink;

  /*< private >*/
  pmf::alsa::Pcm pcm;
};

struct _PmfAlsaSinkClass {
  PmfAudioSinkClass parent_class;
};

GType pmf_alsa_sink_get_type(void);

G_END_DECLS
