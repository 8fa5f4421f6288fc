/* "osssrc": records audio from a classic OSS audio device ("device", "/dev/dsp" by
 * default). While the device is open its pad offers the formats and rates the device was
 * probed for; the device's fragments are the ring buffer's segments.
 *
 * Threads: the state-changing thread opens, configures and closes the device; the ring buffer's
 * writer thread writes; any thread reading the clock asks for the delay. */
#pragma once

#include <pmf/audio/pmfaudiosrc.h>

#include "plugins-oskel/sys/ossaudio/pmfossdevice.h"

G_BEGIN_DECLS

#define PMF_TYPE_OSS_SRC (pmf_oss_src_get_type())
#define PMF_OSS_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OSS_SRC, PmfOssSrc))
#define PMF_IS_OSS_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_OSS_SRC))

typedef struct _PmfOssSrc PmfOssSrc;
typedef struct _PmfOssSrcClass PmfOssSrcClass;

struct _PmfOssSrc {
  PmfAudioSrc src;

  /*< private >*/
  PmfOssDevice device;
};

struct _PmfOssSrcClass {
  PmfAudioSrcClass parent_class;
};

GType pmf_oss_src_get_type(void);

G_END_DECLS
