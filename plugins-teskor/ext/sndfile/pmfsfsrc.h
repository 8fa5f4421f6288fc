/* "sfsrc": a random-access source serving any byte range of the decoded samples of a sound
 * file libsndfile can open, in the sample layout the caps choose (16-bit or 32-bit integers
 * or floats); channels and rate come from the file.
 *
 * Start, stop and caps run in the application or streaming thread during state changes;
 * create runs in the base source's task or in a downstream element's pull. The object lock
 * guards |location|, |file| (whether it is open, as the "location" setter sees it) and what
 * start learnt of the file, which get_caps reads from any thread. */
#pragma once

#include <pmf/base/pmfbasesrc.h>
#include <pmf/cxx/lock.h>
#include <sndfile.h>

G_BEGIN_DECLS

#define PMF_TYPE_SF_SRC (pmf_sf_src_get_type())
#define PMF_SF_SRC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SF_SRC, PmfSFSrc))
#define PMF_IS_SF_SRC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_SF_SRC))

typedef struct _PmfSFSrc PmfSFSrc;
typedef struct _PmfSFSrcClass PmfSFSrcClass;

/* Reads |frames| sample frames into |data| in the layout the caps chose. */
typedef sf_count_t (*PmfSFReader)(SNDFILE *file, gpointer data, sf_count_t frames, gint channels);

struct _PmfSFSrc {
  PmfBaseSrc parent;

  /*< private >*/
  gchar *location PMF_GUARDED_BY(pmf::object_lock(this));
  SNDFILE *file PMF_GUARDED_BY(pmf::object_lock(this));
  gint channels PMF_GUARDED_BY(pmf::object_lock(this));
  gint rate PMF_GUARDED_BY(pmf::object_lock(this));
  /* the file holds floating-point samples: float caps come first */
  gboolean floating PMF_GUARDED_BY(pmf::object_lock(this));

  /* The streaming thread's (start and stop run while no data flows): */
  guint64 offset; /* frame position of the library's read pointer */
  PmfSFReader reader;
  gint bytes_per_frame; /* 0 until caps are set */
};

struct _PmfSFSrcClass {
  PmfBaseSrcClass parent_class;
};

GType pmf_sf_src_get_type(void);

G_END_DECLS
