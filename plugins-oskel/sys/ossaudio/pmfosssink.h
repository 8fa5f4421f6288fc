/* "osssink": plays audio through a classic OSS audio device ("device", "/dev/dsp" by
 * default). While the device is open its pad offers the formats and rates the device was
 * probed for; the device's fragments are the ring buffer's segments.
 *
 * Threads: the state-changing thread opens, configures and closes the device; the ring buffer's
 * writer thread writes; any thread reading the clock asks for the delay. */
#pragma once

#include <pmf/audio/pmfaudiosink.h>

#include "plugins-oskel/sys/ossaudio/pmfossdevice.h"

G_BEGIN_DECLS

#define PMF_TYPE_OSS_SINK (pmf_oss_sink_get_type())
#define PMF_OSS_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OSS_SINK, PmfOssSink))
#define PMF_IS_OSS_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_OSS_SINK))

typedef struct _PmfOssSink PmfOssSink;
typedef struct _PmfOssSinkClass PmfOssSinkClass;

struct _PmfOssSink {
  PmfAudioSink sink;

  /*< private >*/
  PmfOssDevice device;
};

struct _PmfOssSinkClass {
  PmfAudioSinkClass parent_class;
};

GType pmf_oss_sink_get_type(void);

G_END_DECLS
