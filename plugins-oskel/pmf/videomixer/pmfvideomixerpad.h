/* PmfVideoMixerPad: a request sink pad of the video mixer, with where its picture goes:
 * "xpos" and "ypos" (pixels, the top left corner in the output), "zorder" (higher is drawn
 * later, over the lower ones) and "alpha" (0 to 1, the weight of its picture). */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef struct _PmfVideoMixerPad PmfVideoMixerPad;
typedef struct _PmfVideoMixerPadClass PmfVideoMixerPadClass;

#define PMF_TYPE_VIDEO_MIXER_PAD (pmf_video_mixer_pad_get_type())
#define PMF_VIDEO_MIXER_PAD(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VIDEO_MIXER_PAD, PmfVideoMixerPad))
#define PMF_IS_VIDEO_MIXER_PAD(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VIDEO_MIXER_PAD))

struct _PmfVideoMixerPad {
  PmfPad parent;

  /*< private >*/
  /* The placement: */
  gint xpos PMF_GUARDED_BY(pmf::object_lock(this));
  gint ypos PMF_GUARDED_BY(pmf::object_lock(this));
  guint zorder PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble alpha PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfVideoMixerPadClass {
  PmfPadClass parent_class;
};

GType pmf_video_mixer_pad_get_type(void);

G_END_DECLS

#ifdef __cplusplus
namespace pmf::videomixer {
// Where a pad's picture goes, read under its object lock.
struct Placement {
  int xpos, ypos;
  guint zorder;
  int alpha;  // 0 to 255
};
Placement placement_of(PmfVideoMixerPad *pad);
}  // namespace pmf::videomixer
#endif
