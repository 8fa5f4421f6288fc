/* "flacdec": decodes FLAC with libFLAC from the bytes of a native FLAC stream as a byte source
 * pushes them, or from flacparse's header and frame buffers, into interleaved signed integers at
 * the stream's depth (8 in 8 bits, 12 and 16 in 16, 20 and 24 in 32). Each frame is stamped from
 * its first sample's number; the first frame after a flush or a loss of sync is marked DISCONT.
 * The Vorbis comment block's tags are posted and sent downstream. Lost sync, bad headers and
 * checksum mismatches are decode warnings, an error after a run of them; a stream that ends
 * without a STREAMINFO block is an error.
 *
 * Input is decoded once more than a large frame's worth of bytes is queued, the rest at end of
 * stream.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes in the
 * application thread while no data flows. */
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfdecodeerrors.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_FLAC_DEC (pmf_flac_dec_get_type())
#define PMF_FLAC_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_FLAC_DEC, PmfFlacDec))
#define PMF_IS_FLAC_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_FLAC_DEC))

typedef struct _PmfFlacDec PmfFlacDec;
typedef struct _PmfFlacDecClass PmfFlacDecClass;

struct _PmfFlacDec {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  gpointer decoder;                  /* FLAC__StreamDecoder, from READY on */
  PmfAdapter *adapter;               /* input not yet read by the decoder */
  gboolean eos;                      /* no more input will come: the decoder reads to the end */
  gboolean have_info;                /* STREAMINFO came */
  gboolean caps_pending;             /* its caps go out with the next frame, after its tags */
  gint rate, channels, depth, width; /* of the caps set on the source pad */
  PmfTagList *tags;                  /* of the Vorbis comment block, not yet sent */
  PmfFlowReturn last_flow;           /* of the last push from the write callback */
  gboolean discont;
  PmfDecodeErrorRun errors;
};

struct _PmfFlacDecClass {
  PmfElementClass parent_class;
};

GType pmf_flac_dec_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_flacdec_debug);

G_END_DECLS
