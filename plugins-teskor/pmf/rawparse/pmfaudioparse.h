/* "audioparse": frames a byte stream of raw audio into buffers of whole sample groups under
 * the caps its properties give ("format", "rate", "channels", "width", "depth", "signed",
 * "endianness"). */
#pragma once

#include <pmf/cxx/lock.h>

#include "plugins-teskor/pmf/rawparse/pmfrawparse.h"

G_BEGIN_DECLS

#define PMF_TYPE_AUDIO_PARSE (pmf_audio_parse_get_type())
#define PMF_AUDIO_PARSE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_PARSE, PmfAudioParse))

typedef enum {
  PMF_AUDIO_PARSE_FORMAT_INT = 0,
  PMF_AUDIO_PARSE_FORMAT_FLOAT = 1,
  PMF_AUDIO_PARSE_FORMAT_ALAW = 2,
  PMF_AUDIO_PARSE_FORMAT_MULAW = 3
} PmfAudioParseFormat;

typedef enum {
  PMF_AUDIO_PARSE_ENDIANNESS_LITTLE = 1234,
  PMF_AUDIO_PARSE_ENDIANNESS_BIG = 4321
} PmfAudioParseEndianness;

typedef struct _PmfAudioParse PmfAudioParse;
typedef struct _PmfAudioParseClass PmfAudioParseClass;

struct _PmfAudioParse {
  PmfRawParse parent;

  /*< private >*/
  /* The properties: set by the application thread, read at start (object lock). */
  PmfAudioParseFormat format PMF_GUARDED_BY(pmf::object_lock(this));
  gint rate PMF_GUARDED_BY(pmf::object_lock(this));
  gint channels PMF_GUARDED_BY(pmf::object_lock(this));
  gint width PMF_GUARDED_BY(pmf::object_lock(this));
  gint depth PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean is_signed PMF_GUARDED_BY(pmf::object_lock(this));
  PmfAudioParseEndianness endianness PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfAudioParseClass {
  PmfRawParseClass parent_class;
};

GType pmf_audio_parse_get_type(void);

G_END_DECLS
