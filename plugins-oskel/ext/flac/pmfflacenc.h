/* "flacenc": encodes interleaved signed integer audio (8 bits in 8, 12 and 16 in 16, 20, 24 and
 * 32 in 32; 1 to 8 channels) into a native FLAC stream with libFLAC at the input's depth. The
 * stream's metadata goes first: the "fLaC" marker, the STREAMINFO block and a Vorbis comment
 * block of the tags set through the tag-setter interface or received in tag events, one buffer
 * each, flagged as headers and also carried in the caps' "streamheader"; then one frame a
 * buffer, its offsets the sample numbers it holds and its time theirs, counted from the first
 * input's timestamp. Input buffers need not end on a sample frame.
 *
 * At the end of the stream the encoder finishes, and the STREAMINFO block, now with the sample
 * count and the MD5 sum of the samples, is written again over the one streamed, through a
 * segment in bytes, when downstream can move where it writes (it answers where its next byte
 * goes, in bytes, and accepts the segment); otherwise the stream stays as streamed. A position
 * query in bytes is not handed upstream.
 *
 * Properties: "quality" (0-8, the library's compression presets, default 5),
 * "streamable-subset" (default on; off for 32-bit input, which the subset does not allow),
 * "blocksize" (samples a frame, default 4608). Read when the stream starts.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes and properties
 * in the application thread. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfencoder.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_FLAC_ENC (pmf_flac_enc_get_type())
#define PMF_FLAC_ENC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FLAC_ENC, PmfFlacEnc))
#define PMF_IS_FLAC_ENC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FLAC_ENC))

typedef struct _PmfFlacEnc PmfFlacEnc;
typedef struct _PmfFlacEncClass PmfFlacEncClass;

struct _PmfFlacEnc {
  PmfEncoder parent;

  /*< private >*/
  /* Properties: */
  guint quality PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean streamable_subset PMF_GUARDED_BY(pmf::object_lock(this));
  guint blocksize PMF_GUARDED_BY(pmf::object_lock(this));
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  gint rate, channels, depth, width; /* of the sink caps; 0 before */
  gpointer encoder;                  /* FLAC__StreamEncoder while a stream is encoded */
  gpointer comments;                 /* FLAC__StreamMetadata given to it */
  PmfAdapter *adapter;               /* input not yet a whole sample frame */
  GPtrArray *headers;                /* PmfBuffer: the metadata written before the first frame */
  gboolean headers_sent;             /* the headers went out and the caps are set */
  gboolean seekable;                 /* downstream may take a segment in bytes */
  gboolean finishing;                /* the encoder writes its last frames and metadata */
  gboolean dropping;                 /* writes go nowhere: the element stops */
  guint64 written;                   /* bytes given downstream, where the next one goes */
  guint64 samples;                   /* encoded so far, in frames pushed */
  PmfClockTime start_ts;             /* of the first input */
  PmfFlowReturn last_flow;           /* of the last push from the write callback */
};

struct _PmfFlacEncClass {
  PmfEncoderClass parent_class;
};

GType pmf_flac_enc_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_flacenc_debug);

G_END_DECLS
