/* "faac": raw audio into MPEG-2 or MPEG-4 AAC, on the audio encoder base class. The output's
 * MPEG version, stream format (ADTS or raw) and profile are negotiated with downstream when
 * the input format is set; raw MPEG-4 output carries the decoder configuration in its caps.
 *
 * Format and frames run in the streaming thread under the base class's stream lock;
 * properties come from any thread under the object lock and take effect at the next
 * format. */
#pragma once

#include <pmf/audio/pmfaudioencoder.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/faac/faac_encoder.h"

G_BEGIN_DECLS

#define PMF_TYPE_FAAC (pmf_faac_get_type())
#define PMF_FAAC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FAAC, PmfFaac))
#define PMF_IS_FAAC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FAAC))

typedef struct _PmfFaac PmfFaac;
typedef struct _PmfFaacClass PmfFaacClass;

struct _PmfFaac {
  PmfAudioEncoder element;

  /*< private >*/
  /* The streaming thread's: the input, the negotiated output and the codec. */
  gint samplerate, channels, format, bps;
  gulong samples, bytes;
  gulong priming; /* samples a channel of the codec's priming still to come out */
  gint mpegversion, outputformat, profile;
  faacEncHandle handle; /* owned */

  /* Properties: */
  gint bitrate PMF_GUARDED_BY(pmf::object_lock(this));
  gint quality PMF_GUARDED_BY(pmf::object_lock(this));
  gint brtype PMF_GUARDED_BY(pmf::object_lock(this));
  gint shortctl PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean tns PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean midside PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfFaacClass {
  PmfAudioEncoderClass parent_class;
};

GType pmf_faac_get_type(void);

G_END_DECLS
