/* PmfZBar ("zbar"): scans the luma plane of YUV frames for barcodes with the ZBar library and
 * posts a "barcode" message per decoded symbol; frames pass unchanged (in place).
 *
 * Threads: the element's object lock guards "message" and "cache" (application thread); the
 * frame layout and the scanner belong to the streaming thread, which also applies the cache
 * setting on start and stop. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

#include <zbar.h>

G_BEGIN_DECLS

typedef struct _PmfZBar PmfZBar;
typedef struct _PmfZBarClass PmfZBarClass;

#define PMF_TYPE_ZBAR (pmf_zbar_get_type())
#define PMF_ZBAR(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_ZBAR, PmfZBar))
#define PMF_IS_ZBAR(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_ZBAR))

struct _PmfZBar {
  PmfVideoFilter videofilter;

  /*< private >*/
  gint width, height;     // streaming thread
  PmfVideoFormat format;  // streaming thread
  gboolean message PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean cache PMF_GUARDED_BY(pmf::object_lock(this));
  zbar::zbar_image_scanner_t *scanner;  // streaming thread; made at set-up, freed at finalisation
};

struct _PmfZBarClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_zbar_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_zbar_debug);

G_END_DECLS
