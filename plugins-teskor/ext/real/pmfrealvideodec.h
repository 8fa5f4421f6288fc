/* "realvideodec": RealVideo 2, 3 and 4 into I420 through the RealPlayer codec libraries,
 * found by file name along "real-codecs-path" and opened at run time. Going to READY probes
 * which versions have a usable library (the sink caps list those); caps open the library of
 * the stream's version and initialise the codec; each input buffer (a fragment table, then
 * the coded data) is one transform.
 *
 * Caps and chain run in the upstream streaming thread; properties and state changes in the
 * application thread. The library record belongs to the streaming thread while the element
 * runs and to the application thread around state changes. */
#pragma once

#include <gmodule.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/real/real_codec.h"

G_BEGIN_DECLS

#define PMF_TYPE_REAL_VIDEO_DEC (pmf_real_video_dec_get_type())
#define PMF_REAL_VIDEO_DEC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_REAL_VIDEO_DEC, PmfRealVideoDec))
#define PMF_IS_REAL_VIDEO_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_REAL_VIDEO_DEC))

typedef struct _PmfRealVideoDec PmfRealVideoDec;
typedef struct _PmfRealVideoDecClass PmfRealVideoDecClass;

typedef enum {
  PMF_REAL_VIDEO_DEC_VERSION2 = 2,
  PMF_REAL_VIDEO_DEC_VERSION3 = 3,
  PMF_REAL_VIDEO_DEC_VERSION4 = 4,
} PmfRealVideoDecVersion;

typedef struct {
  GModule *module; /* owned */
  gpointer context;
  pmf::real::RVInitFunc Init;
  pmf::real::RVFreeFunc Free;
  pmf::real::RVTransformFunc Transform;
  pmf::real::RVMessageFunc Message;
} PmfRVDecLibrary;

struct _PmfRealVideoDec {
  PmfElement element;

  /*< private >*/
  PmfPad *src, *snk;
  PmfRealVideoDecVersion version;
  guint width, height;
  gint format, subformat;
  gint framerate_num, framerate_denom;
  gint error_count;
  PmfRVDecLibrary lib;
  /* Properties and probe results: */
  gchar *real_codecs_path PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean checked_modules PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *rv20_names PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean valid_rv20 PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *rv30_names PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean valid_rv30 PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *rv40_names PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean valid_rv40 PMF_GUARDED_BY(pmf::object_lock(this));
  gint max_errors PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfRealVideoDecClass {
  PmfElementClass parent_class;
};

GType pmf_real_video_dec_get_type(void);

G_END_DECLS
