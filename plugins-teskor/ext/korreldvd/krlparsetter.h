/* KrlParSetter: the DVD bin's aspect-ratio setter, between the video decoder and the "video"
 * pad. When the display ratio that the decoder's caps imply is not the disc's 4:3 or 16:9 (as
 * the "dvd-video-format" event says), it rewrites "pixel-aspect-ratio" so that it is, both on
 * the buffers passing and in buffer allocation, where a buffer allocated downstream with the
 * corrected caps reaches the decoder wrapped in a KrlWrappedBuffer with the decoder's own caps.
 * Made by type, no factory. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define KRL_TYPE_PAR_SETTER (krl_parsetter_get_type())
#define KRL_PAR_SETTER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), KRL_TYPE_PAR_SETTER, KrlParSetter))
#define KRL_IS_PAR_SETTER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), KRL_TYPE_PAR_SETTER))

typedef struct _KrlParSetter KrlParSetter;
typedef struct _KrlParSetterClass KrlParSetterClass;

struct _KrlParSetter {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;

  gboolean override_outcaps; /* streaming thread */
  PmfCaps *outcaps;          /* streaming thread: caps for outgoing buffers */

  pmf::Mutex caps_lock; /* guards is_widescreen and the three cache fields below */
  gboolean is_widescreen PMF_GUARDED_BY(caps_lock);
  /* Under caps_lock too, not named to the analysis: tests read it once no buffer flows. */
  PmfCaps *in_caps_last;
  gboolean in_caps_was_ok PMF_GUARDED_BY(caps_lock);
  PmfCaps *in_caps_converted PMF_GUARDED_BY(caps_lock);
};

struct _KrlParSetterClass {
  PmfElementClass parent_class;
};

GType krl_parsetter_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(krl_parsetter_debug);

G_END_DECLS
