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
#include <pmf/cxx/lock.h>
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
  gchar *host PMF_GUARDED_BY(pmf::object_lock(this));
  guint port PMF_GUARDED_BY(pmf::object_lock(this));
  guint volume PMF_GUARDED_BY(pmf::object_lock(this)); /* percent */
  PmfApExGeneration generation PMF_GUARDED_BY(pmf::object_lock(this));
  PmfApExTransportProtocol transport_protocol PMF_GUARDED_BY(pmf::object_lock(this));
  guint64 latency_time;
  GList *tracks;   /* the single PmfMixerTrack */
  PmfClock *clock; /* the system clock */
  /* the pacing wait in progress, or NULL */
  PmfClockID clock_id PMF_GUARDED_BY(pmf::object_lock(this));
  /* the open connection, or NULL; set with raop_lock held too */
  PmfApExRAOP *pmf_apexraop PMF_GUARDED_BY(pmf::object_lock(this));
  /* one control exchange at a time; guards pmf_apexraop's use */
  pmf::Mutex raop_lock;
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
