/* PmfRgbTableFilter: base class of the strelmeffects colour effects whose output sample depends
 * only on the input sample (burn, chromium, dodge, exclusion, solarize). The subclass fills a
 * table of the 256 sample values from its properties; the base applies it to R, G and B of
 * 32-bit RGB frames in place, leaving the fourth byte as it is. The type is abstract.
 *
 * Threads: fill_table runs in the streaming thread with the object lock held; a subclass
 * changes its properties under that lock and marks the table stale there
 * (pmf_rgb_table_filter_set_stale), and the base refills the table before the next frame. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideofilter.h>
#include <pmf/video/video.h>

G_BEGIN_DECLS

#define PMF_TYPE_RGB_TABLE_FILTER (pmf_rgb_table_filter_get_type())
#define PMF_RGB_TABLE_FILTER(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_RGB_TABLE_FILTER, PmfRgbTableFilter))
#define PMF_RGB_TABLE_FILTER_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_RGB_TABLE_FILTER, PmfRgbTableFilterClass))
#define PMF_RGB_TABLE_FILTER_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_RGB_TABLE_FILTER, PmfRgbTableFilterClass))

typedef struct _PmfRgbTableFilter PmfRgbTableFilter;
typedef struct _PmfRgbTableFilterClass PmfRgbTableFilterClass;

struct _PmfRgbTableFilter {
  PmfVideoFilter videofilter;

  /*< protected >*/
  gboolean table_stale PMF_GUARDED_BY(pmf::object_lock(this));

  /*< private >*/
  /* The negotiated frames and the table: streaming thread. */
  PmfVideoFormat format;
  gint width, height;
  guint8 table[256];
};

struct _PmfRgbTableFilterClass {
  PmfVideoFilterClass parent_class;

  /* Fills |table| from the properties; called with the object lock of |filter| held. The
   * subclass reaches its instance by a plain cast (reinterpret_cast), which the thread-safety
   * analysis sees through, so that lock guards the subclass's fields there too. */
  void (*fill_table)(PmfRgbTableFilter *filter, guint8 table[256]);
};

GType pmf_rgb_table_filter_get_type(void);

/* Has the base fill the table again before the next frame; |filter| is the instance of a
 * subclass, whose object lock the caller holds. */
static inline void pmf_rgb_table_filter_set_stale(gpointer filter)
    PMF_REQUIRES(pmf::object_lock(filter)) {
  static_cast<PmfRgbTableFilter *>(filter)->table_stale = TRUE;
}

G_END_DECLS
