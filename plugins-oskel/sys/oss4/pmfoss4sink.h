/* "oss4sink": plays raw audio on an OSS version 4 audio device ("device"; unset: the first
 * playback device the device probe lists, else /dev/dsp0). While open its pad offers the caps
 * probed from the device; "volume" and "mute" are the device's own playback volume.
 *
 * Threads: the state-changing thread opens, configures and closes the device; the ring
 * buffer's thread writes (without lock) and asks for the delay; the application thread sets
 * and reads properties. The object lock guards the device's fields as pmfoss4device.h says,
 * |mute_volume| and every volume, mute and delay request. */
#pragma once

#include <pmf/audio/pmfaudiosink.h>

#include "plugins-oskel/sys/oss4/pmfoss4device.h"

G_BEGIN_DECLS

#define PMF_TYPE_OSS4_SINK (pmf_oss4_sink_get_type())
#define PMF_OSS4_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OSS4_SINK, PmfOss4Sink))
#define PMF_IS_OSS4_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_OSS4_SINK))

typedef struct _PmfOss4Sink PmfOss4Sink;
typedef struct _PmfOss4SinkClass PmfOss4SinkClass;

struct _PmfOss4Sink {
  PmfAudioSink audiosink;

  /*< private >*/
  PmfOss4Device dev;
  gint mute_volume; /* the volume word muting saved; object lock */
};

struct _PmfOss4SinkClass {
  PmfAudioSinkClass audiosink_class;
};

GType pmf_oss4_sink_get_type(void);

G_END_DECLS
