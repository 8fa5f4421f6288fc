/* "theoraenc": encodes I420, Y42B and Y444 pictures into a Theora stream with libtheora: first
 * the three header packets (the comment header from the tags set through the tag-setter
 * interface or received in tag events), also carried in the caps' "streamheader", then one
 * packet a picture whose end offset is its granule position as the Ogg mapping wants (the last
 * key frame's number shifted by the stream's granule shift, or-ed with the pictures since) and
 * whose time and duration are the picture's, counted from the first input's timestamp. Key frames
 * go without the DELTA_UNIT flag. Sizes that are not multiples of 16 are coded in the next
 * larger frame with the picture region set to the picture.
 *
 * Properties: "bitrate" (kbit/s; 0, the default, encodes at "quality", 0-63, default 48),
 * "keyframe-force" (the longest distance between key frames, default 64, which also sets the
 * granule shift), "keyframe-auto" (default on; libtheora also places key frames where the
 * picture changes, whatever it says, as it has no way to stop that), "speed-level" (0-2, default
 * 1, libtheora's speed level where it offers it). One pass only. Read when the stream starts.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes and properties
 * in the application thread. */
#pragma once

#include <pmf/base/pmfencoder.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>
#include <theora/theoraenc.h>

G_BEGIN_DECLS

#define PMF_TYPE_THEORA_ENC (pmf_theora_enc_get_type())
#define PMF_THEORA_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_THEORA_ENC, PmfTheoraEnc))
#define PMF_IS_THEORA_ENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_THEORA_ENC))

typedef struct _PmfTheoraEnc PmfTheoraEnc;
typedef struct _PmfTheoraEncClass PmfTheoraEncClass;

struct _PmfTheoraEnc {
  PmfEncoder parent;

  /*< private >*/
  /* Properties: */
  gint bitrate PMF_GUARDED_BY(pmf::object_lock(this));
  gint quality PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean keyframe_auto PMF_GUARDED_BY(pmf::object_lock(this));
  gint keyframe_force PMF_GUARDED_BY(pmf::object_lock(this));
  gint speed_level PMF_GUARDED_BY(pmf::object_lock(this));
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  gint format;                                    /* PmfVideoFormat of the sink caps */
  gint width, height, fps_n, fps_d, par_n, par_d; /* of the sink caps; width 0 before */
  th_enc_ctx *encoder;                            /* from the first picture */
  PmfClockTime start_ts;                          /* of the first input */
  guint64 pictures;                               /* given to the encoder */
};

struct _PmfTheoraEncClass {
  PmfEncoderClass parent_class;
};

GType pmf_theora_enc_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_theoraenc_debug);

G_END_DECLS
