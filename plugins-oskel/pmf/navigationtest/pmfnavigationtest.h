/* PmfNavigationtest ("navigationtest"): shows that navigation events from a video sink reach
 * the pipeline. It draws a black square that follows the mouse pointer into the I420 frames
 * passing through, and a coloured square for about one second where a mouse button was pressed
 * (green) or released (red); the navigation events go on upstream.
 *
 * Threads: navigation events arrive in the thread that sends them upstream, frames are drawn
 * in the streaming thread; the object lock guards the pointer position and the clicks. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/video/pmfvideofilter.h>

G_BEGIN_DECLS

#define PMF_TYPE_NAVIGATIONTEST (pmf_navigationtest_get_type())
#define PMF_NAVIGATIONTEST(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_NAVIGATIONTEST, PmfNavigationtest))
#define PMF_IS_NAVIGATIONTEST(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_NAVIGATIONTEST))

typedef struct _PmfNavigationtest PmfNavigationtest;
typedef struct _PmfNavigationtestClass PmfNavigationtestClass;

/* A mouse button pressed or released: where, how many frames still show it, its colour. */
typedef struct {
  gdouble x, y;
  gint images_left;
  guint8 cy, cu, cv;
} ButtonClick;

struct _PmfNavigationtest {
  PmfVideoFilter videofilter;

  /*< private >*/
  gint width, height; /* streaming thread (set_caps) */
  GValue framerate;   /* a fraction; streaming thread (set_caps), read under the object lock */
  /* The last pointer position, -1 when unknown: */
  gdouble x PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble y PMF_GUARDED_BY(pmf::object_lock(this));
  GSList *clicks PMF_GUARDED_BY(pmf::object_lock(this)); /* ButtonClick entries, newest first */
};

struct _PmfNavigationtestClass {
  PmfVideoFilterClass parent_class;
};

GType pmf_navigationtest_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_navigationtest_debug);

G_END_DECLS
