/* PmfApExSink ("apexsink"): plays 16-bit stereo 44100 Hz audio on an AirPort Express receiver
 * (or a second-generation receiver) over one RAOP connection (pmfapexraop.h), pacing the
 * writes in real time with the system clock, and offers the receiver's volume as "volume" and
 * as a one-track software mixer.
 *
 * Threads: the audio sink base class calls open, prepare, write, unprepare and close from its
 * writer and state-changing threads, reset from the thread that pauses or stops; the
 * application thread sets properties and mixer volumes. The object lock guards the settings,
 * the connection pointer and the pacing wait; raop_lock serialises the request-reply
 * exchanges on the control connection (taken before the object lock, never the other way). */
#pragma once

#include <pmf/audio/pmfaudiosink.h>
#include <pmf/interfaces/mixer.h>

#include "plugins-teskor/ext/apexsink/pmfapexraop.h"

G_BEGIN_DECLS

#define PMF_TYPE_APEX_SINK (pmf_apexsink_get_type())
#define PMF_APEX_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_APEX_SINK, PmfApExSink))

typedef struct _PmfApExSink PmfApExSink;
typedef struct _PmfApExSinkClass PmfApExSinkClass;

struct _PmfApExSink {
  PmfAudioSink sink;

  /*< private >*/
  gchar *host;                                 /* object lock */
  guint port;                                  /* object lock */
  guint volume;                                /* percent, object lock */
  PmfApExGeneration generation;                /* object lock */
  PmfApExTransportProtocol transport_protocol; /* object lock */
  guint64 latency_time;
  GList *tracks;             /* the single PmfMixerTrack */
  PmfClock *clock;           /* the system clock */
  PmfClockID clock_id;       /* the pacing wait in progress, or NULL; object lock */
  PmfApExRAOP *pmf_apexraop; /* the open connection, or NULL; set under both locks */
  GMutex raop_lock;          /* one control exchange at a time; guards pmf_apexraop's use */
};

struct _PmfApExSinkClass {
  PmfAudioSinkClass parent_class;
};

GType pmf_apexsink_get_type(void);
GType pmf_apexsink_jacktype_get_type(void);
GType pmf_apexsink_jackstatus_get_type(void);
GType pmf_apexsink_generation_get_type(void);
GType pmf_apexsink_transport_protocol_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(apexsink_debug);

G_END_DECLS
