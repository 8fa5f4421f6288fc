/* "vp8enc": encodes I420 pictures into VP8 frames with libvpx, one buffer a frame, key frames
 * without the DELTA_UNIT flag. Each input picture comes out once, with its own timestamp and
 * duration, however many pictures the encoder holds back; a frame the encoder makes that is never
 * shown (an alternate reference) goes out in a buffer of its own before the picture that follows,
 * with that picture's timestamp and no duration. End of stream drains the encoder.
 *
 * Properties: "bitrate" (bits per second; 0, the default, encodes at a constant quantizer from
 * "quality", 0-10, default 5), "mode" (VBR or CBR, with a bit rate), "max-keyframe-distance"
 * (frames, default 60), "speed" (0 best, 1 good, 2 real time; default 0), "threads" (default 1),
 * "error-resilient" (default off). Read when the encoder starts, at the first picture.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes and properties
 * in the application thread. */
#pragma once

#include <pmf/base/pmfencoder.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_VP8_ENC (pmf_vp8_enc_get_type())
#define PMF_VP8_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VP8_ENC, PmfVP8Enc))
#define PMF_IS_VP8_ENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VP8_ENC))

typedef struct _PmfVP8Enc PmfVP8Enc;
typedef struct _PmfVP8EncClass PmfVP8EncClass;

/* The rate control of "mode". */
typedef enum {
  PMF_VP8_ENC_MODE_VBR = 0,
  PMF_VP8_ENC_MODE_CBR = 1,
} PmfVP8EncMode;

struct _PmfVP8Enc {
  PmfEncoder parent;

  /*< private >*/
  /* Properties, under the object lock: */
  gint bitrate PMF_GUARDED_BY(pmf::object_lock(this));
  gdouble quality PMF_GUARDED_BY(pmf::object_lock(this));
  PmfVP8EncMode mode PMF_GUARDED_BY(pmf::object_lock(this));
  gint max_keyframe_distance PMF_GUARDED_BY(pmf::object_lock(this));
  gint speed PMF_GUARDED_BY(pmf::object_lock(this));
  gint threads PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean error_resilient PMF_GUARDED_BY(pmf::object_lock(this));
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  gint width, height, fps_n, fps_d, par_n, par_d; /* of the sink caps; width 0 before */
  gpointer encoder;                               /* vpx_codec_ctx_t from the first picture */
  gulong deadline;                                /* of vpx_codec_encode, from "speed" */
  gint64 next_pts;                                /* given to the next picture */
  GQueue pending;                                 /* times of the pictures not yet out */
};

struct _PmfVP8EncClass {
  PmfEncoderClass parent_class;
};

GType pmf_vp8_enc_get_type(void);
GType pmf_vp8_enc_mode_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_vp8enc_debug);

G_END_DECLS
