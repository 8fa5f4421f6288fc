/* PmfAASink ("aasink"): shows the luma plane of I420 video as ASCII art with AAlib, the
 * preroll frame and every played frame; counts the frames shown ("frames-displayed"), keeps
 * the time of the last render in ms ("frame-time") and emits "frame-displayed" per frame.
 *
 * Threads: the element's object lock guards the text and render settings and the counters
 * (application thread, streaming thread); the context is opened and closed in state changes
 * and drawn on by the streaming thread. */
#pragma once

#include <pmf/base/pmfbasesink.h>
#include <pmf/cxx/lock.h>

#include <aalib.h>

G_BEGIN_DECLS

typedef struct _PmfAASink PmfAASink;
typedef struct _PmfAASinkClass PmfAASinkClass;

#define PMF_TYPE_AASINK (pmf_aasink_get_type())
#define PMF_AASINK(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AASINK, PmfAASink))

struct _PmfAASink {
  PmfBaseSink parent;

  /*< private >*/
  gulong format;       // only logged
  gint width, height;  // video size (streaming thread)
  gint frames_displayed PMF_GUARDED_BY(pmf::object_lock(this));
  guint64 frame_time PMF_GUARDED_BY(pmf::object_lock(this));  // ns
  aa_context *context;
  struct aa_hardware_params ascii_surf PMF_GUARDED_BY(pmf::object_lock(this));
  struct aa_renderparams ascii_parms PMF_GUARDED_BY(pmf::object_lock(this));
  aa_palette palette;
  gint aa_driver PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfAASinkClass {
  PmfBaseSinkClass parent_class;

  void (*frame_displayed)(PmfElement *element);
  void (*have_size)(PmfElement *element, guint width, guint height);
};

GType pmf_aasink_get_type(void);

G_END_DECLS
