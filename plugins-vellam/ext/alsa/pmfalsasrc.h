/* "alsasrc": records audio from an ALSA PCM device ("device", "default" by default). While
 * the device is open its pad offers what the device gives; the device's periods are the ring
 * buffer's segments.
 *
 * Threads: as "alsasink", with the ring buffer's reader thread reading. */
#pragma once

#include <pmf/audio/pmfaudiosrc.h>
#include "plugins-vellam/ext/alsa/pmfalsa.h"

G_BEGIN_DECLS

#define PMF_TYPE_ALSA_SRC (pmf_alsa_src_get_type())
#define PMF_ALSA_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_ALSA_SRC, PmfAlsaSrc))

typedef struct _PmfAlsaSrc PmfAlsaSrc;
typedef struct _PmfAlsaSrcClass PmfAlsaSrcClass;

struct _PmfAlsaSrc {
  PmfAudioSrc src;

  /*< private >*/
  pmf::alsa::Pcm pcm;
};

struct _PmfAlsaSrcClass {
  PmfAudioSrcClass parent_class;
};

GType pmf_alsa_src_get_type(void);

G_END_DECLS
