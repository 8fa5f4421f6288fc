/* "theoradec": decodes a Theora stream, one packet a buffer with its three headers in band or in
 * the caps' "streamheader", with libtheora into I420, Y42B or Y444 (as the stream's pixel format)
 * in the video library's layout, cropped to the picture region, with the stream's frame rate and
 * pixel aspect ratio. The comment header's tags, with the codec, the encoder's vendor string and
 * the nominal bit rate, are posted and sent downstream before the first picture. Times come
 * from granule positions (the packet's end offset, else counted by libtheora). A packet
 * libtheora refuses is a decode warning, an error after a run of them; the first picture after
 * a flush or a lost packet is marked DISCONT.
 * The source pad converts between time, bytes and pictures in queries, and reports upstream's
 * latency as its own (it holds nothing back).
 * Property "max-pixels" (int, default 67108864, 8192 x 8192): the largest coded frame, in
 * pixels, a stream may declare; a header declaring a larger one, or a picture without pixels,
 * is a decode error before libtheora allocates anything for it.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes in the
 * application thread while no data flows. */
#pragma once

#include <pmf/base/pmfdecoder.h>
#include <pmf/pmf.h>
#include <theora/theoradec.h>

G_BEGIN_DECLS

#define PMF_TYPE_THEORA_DEC (pmf_theora_dec_get_type())
#define PMF_THEORA_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_THEORA_DEC, PmfTheoraDec))
#define PMF_IS_THEORA_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_THEORA_DEC))

typedef struct _PmfTheoraDec PmfTheoraDec;
typedef struct _PmfTheoraDecClass PmfTheoraDecClass;

struct _PmfTheoraDec {
  PmfDecoder parent;

  /*< private >*/
  gint max_pixels; /* "max-pixels"; read and written atomically */
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  th_info info;
  th_comment comment;
  th_setup_info *setup; /* while the headers come */
  th_dec_ctx *decoder;  /* once the three headers came */
  guint headers;
  PmfTagList *tags; /* of the comment header, not yet sent */
  gint format;      /* PmfVideoFormat of the pictures */
  gboolean discont;
};

struct _PmfTheoraDecClass {
  PmfDecoderClass parent_class;
};

GType pmf_theora_dec_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_theoradec_debug);

G_END_DECLS
