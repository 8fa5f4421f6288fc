/* "vorbisenc": encodes interleaved 32-bit float audio into a Vorbis stream with libvorbisenc:
 * first the three header packets (the comment header made from the tags set on it through the
 * tag-setter interface or received in tag events), also carried in the caps' "streamheader",
 * then one audio packet a buffer whose end offset is its granule position and whose time is that
 * of its samples, counted from the first input's timestamp. End of stream flushes the encoder.
 *
 * Properties: "quality" (-0.1 to 1.0, default 0.3) for variable bit rate; "managed" (default
 * off) with "bitrate", "min-bitrate", "max-bitrate" (bits per second, -1: unset) for managed bit
 * rate, which a nominal "bitrate" alone also selects. Read when the stream starts.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes and properties
 * in the application thread. */
#pragma once

#include <pmf/base/pmfencoder.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>
#include <vorbis/codec.h>

G_BEGIN_DECLS

#define PMF_TYPE_VORBIS_ENC (pmf_vorbis_enc_get_type())
#define PMF_VORBIS_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VORBIS_ENC, PmfVorbisEnc))
#define PMF_IS_VORBIS_ENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VORBIS_ENC))

typedef struct _PmfVorbisEnc PmfVorbisEnc;
typedef struct _PmfVorbisEncClass PmfVorbisEncClass;

struct _PmfVorbisEnc {
  PmfEncoder parent;

  /*< private >*/
  /* Properties: */
  gfloat quality PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean managed PMF_GUARDED_BY(pmf::object_lock(this));
  gint bitrate PMF_GUARDED_BY(pmf::object_lock(this));
  gint min_bitrate PMF_GUARDED_BY(pmf::object_lock(this));
  gint max_bitrate PMF_GUARDED_BY(pmf::object_lock(this));
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  gint rate, channels; /* of the sink caps; 0 before */
  gboolean setup;      /* the encoder runs and the headers went out */
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_dsp_state vd;
  vorbis_block vb;
  PmfClockTime start_ts; /* of the first input */
  gint64 prev_granulepos;
};

struct _PmfVorbisEncClass {
  PmfEncoderClass parent_class;
};

GType pmf_vorbis_enc_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_vorbisenc_debug);

G_END_DECLS
