/* "oss4src": records raw audio from an OSS version 4 audio device ("device"; unset: the first
 * capture device the device probe lists, else /dev/dsp0). Its mixer interface has one input
 * track (PmfOss4SourceInput) per recording source of the device: the record flag marks the
 * current one, whose recording volume the track's volume is.
 *
 * Threads: the state-changing thread opens, configures and closes the device; the ring
 * buffer's thread reads and asks for the delay; the application thread sets and reads
 * properties and runs the mixer operations. The object lock guards the device's fields as
 * pmfoss4device.h says, |tracks| and |tracks_static|, and is held through every mixer
 * operation so that close cannot release the tracks under it. */
#pragma once

#include <pmf/audio/pmfaudiosrc.h>
#include <pmf/interfaces/mixertrack.h>

#include "plugins-oskel/sys/oss4/pmfoss4device.h"

G_BEGIN_DECLS

#define PMF_TYPE_OSS4_SOURCE (pmf_oss4_source_get_type())
#define PMF_OSS4_SOURCE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OSS4_SOURCE, PmfOss4Source))
#define PMF_IS_OSS4_SOURCE(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_OSS4_SOURCE))

#define PMF_TYPE_OSS4_SOURCE_INPUT (pmf_oss4_source_input_get_type())
#define PMF_OSS4_SOURCE_INPUT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OSS4_SOURCE_INPUT, PmfOss4SourceInput))
#define PMF_IS_OSS4_SOURCE_INPUT(obj) \
  (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_OSS4_SOURCE_INPUT))

typedef struct _PmfOss4Source PmfOss4Source;
typedef struct _PmfOss4SourceClass PmfOss4SourceClass;
typedef struct _PmfOss4SourceInput PmfOss4SourceInput;
typedef struct _PmfOss4SourceInputClass PmfOss4SourceInputClass;

struct _PmfOss4Source {
  PmfAudioSrc audiosrc;

  /*< private >*/
  PmfOss4Device dev;
  GList *tracks;          /* of PmfOss4SourceInput, one reference each; object lock */
  gboolean tracks_static; /* the device said its input list never changes; object lock */
};

struct _PmfOss4SourceClass {
  PmfAudioSrcClass audiosrc_class;
};

/* One recording source of the device. */
struct _PmfOss4SourceInput {
  PmfMixerTrack mixer_track;

  gint route; /* the input's index in the device's recording-source list */
};

struct _PmfOss4SourceInputClass {
  PmfMixerTrackClass mixer_track_class;
};

GType pmf_oss4_source_get_type(void);
GType pmf_oss4_source_input_get_type(void);

G_END_DECLS
