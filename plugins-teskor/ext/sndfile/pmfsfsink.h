/* "sfsink": writes raw audio into a new sound file through libsndfile, from pushed buffers or
 * by pulling from upstream in a task of its own. The file opens when caps arrive and closes
 * at stop; "major-type" and "minor-type" choose the container and the sample coding, the caps
 * only the samples' layout in memory.
 *
 * Set caps and render run in the streaming thread (the upstream one, or the sink pad's task
 * in pull mode, under the preroll lock); properties come from the application thread. The
 * object lock guards the properties and |file| (whether it is open, as the "location" setter
 * sees it). */
#pragma once

#include <pmf/base/pmfbasesink.h>
#include <pmf/cxx/lock.h>
#include <sndfile.h>

G_BEGIN_DECLS

#define PMF_TYPE_SF_SINK (pmf_sf_sink_get_type())
#define PMF_SF_SINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SF_SINK, PmfSFSink))
#define PMF_IS_SF_SINK(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SF_SINK))

typedef struct _PmfSFSink PmfSFSink;
typedef struct _PmfSFSinkClass PmfSFSinkClass;

/* Writes |frames| sample frames from |data| in the layout the caps chose. */
typedef sf_count_t (*PmfSFWriter)(SNDFILE *file, gconstpointer data, sf_count_t frames);

struct _PmfSFSink {
  PmfBaseSink parent;

  /*< private >*/
  gchar *location PMF_GUARDED_BY(pmf::object_lock(this));
  SNDFILE *file PMF_GUARDED_BY(pmf::object_lock(this));
  gint format_major PMF_GUARDED_BY(pmf::object_lock(this));
  gint format_subtype PMF_GUARDED_BY(pmf::object_lock(this));
  gint buffer_frames PMF_GUARDED_BY(pmf::object_lock(this));

  /* The streaming thread's (stop runs while no data flows): */
  PmfSFWriter writer;
  gint bytes_per_frame; /* 0 until caps are set */
  gint channels;
  gint rate;
  gint format;
};

struct _PmfSFSinkClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_sf_sink_get_type(void);

G_END_DECLS
