/* "ac3iec958": wraps AC-3 frames (plain, or DVD private-stream packets) into 6144-byte IEC 61937
 * bursts for an S/PDIF output, as "audio/x-iec958" or, with "raw-audio", as 16-bit big-endian
 * stereo PCM. */
#pragma once

#include <pmf/pmf.h>

#include "plugins-brivet/pmf/iec958/ac3_padder.h"

G_BEGIN_DECLS

#define PMF_TYPE_AC3IEC (ac3iec_get_type())
#define AC3IEC_CAST(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AC3IEC, AC3IEC))

typedef struct _AC3IEC AC3IEC;
typedef struct _AC3IECClass AC3IECClass;

/* Everything below the pads is the streaming thread's, and the state change's once streaming
 * stopped; raw_audio is read and written atomically. */
struct _AC3IEC {
  PmfElement element;

  PmfPad *sink;
  PmfPad *src;
  PmfCaps *caps;
  PmfClockTime cur_ts;
  PmfClockTime next_ts;
  ac3_padder *padder;
  gboolean dvdmode;
  gboolean raw_audio;
};

struct _AC3IECClass {
  PmfElementClass parent_class;
};

GType ac3iec_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_ac3iec_debug);

G_END_DECLS
