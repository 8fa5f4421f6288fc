/* PmfMotioncells ("motioncells"): motion detection on a grid of cells over 24-bit RGB video.
 * Posts "motion" element messages when motion begins, goes on (with "postallmotion"),
 * finishes after "gap" seconds without motion, or has been absent for "postnomotion" seconds;
 * can draw the moving cells and save the results to a data file (the motion-cells core,
 * motioncells_core.h, does the detection, drawing and saving).
 *
 * Threads: the property lock serialises the property setter (application thread) with the
 * per-frame work (streaming thread); messages are posted after it is released. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfMotioncells PmfMotioncells;
typedef struct _PmfMotioncellsClass PmfMotioncellsClass;
typedef struct _PmfMotioncellsPrivate PmfMotioncellsPrivate;

#define PMF_TYPE_MOTIONCELLS (pmf_motion_cells_get_type())
#define PMF_MOTIONCELLS(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_MOTIONCELLS, PmfMotioncells))
#define PMF_IS_MOTIONCELLS(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_MOTIONCELLS))

struct _PmfMotioncells {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad, *srcpad;  // set at instance set-up
  PmfMotioncellsPrivate *priv;
};

struct _PmfMotioncellsClass {
  PmfElementClass parent_class;
};

GType pmf_motion_cells_get_type(void);
gboolean pmf_motioncells_plugin_init(PmfPlugin *plugin);

PMF_DEBUG_CATEGORY_EXTERN(pmf_motioncells_debug);

G_END_DECLS
