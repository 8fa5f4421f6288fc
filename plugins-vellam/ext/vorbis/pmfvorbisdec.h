/* "vorbisdec": decodes a Vorbis stream, one packet a buffer with its three headers in band or in
 * the caps' "streamheader", with libvorbis into interleaved 32-bit float audio. Pictures of time
 * come from granule positions (a packet's end offset), else from the packet's timestamp, else
 * follow the previous output. The comment header's tags are posted and sent downstream. A packet
 * libvorbis refuses is a decode warning, an error after a run of them; a flush or lost packet
 * restarts the decoder's overlap and marks the next output DISCONT.
 * The source pad converts between time, bytes and samples in queries, and reports upstream's
 * latency as its own (it holds nothing back).
 *
 * Everything runs in the upstream streaming thread, apart from the state changes in the
 * application thread while no data flows. */
#pragma once

#include <pmf/base/pmfdecoder.h>
#include <pmf/pmf.h>
#include <vorbis/codec.h>

G_BEGIN_DECLS

#define PMF_TYPE_VORBIS_DEC (pmf_vorbis_dec_get_type())
#define PMF_VORBIS_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VORBIS_DEC, PmfVorbisDec))
#define PMF_IS_VORBIS_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VORBIS_DEC))

typedef struct _PmfVorbisDec PmfVorbisDec;
typedef struct _PmfVorbisDecClass PmfVorbisDecClass;

struct _PmfVorbisDec {
  PmfDecoder decoder;

  /*< private >*/
  /* The fields below belong to the streaming thread (and to state changes while no data
   * flows). */
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_dsp_state vd;
  vorbis_block vb;
  guint headers;        /* header packets taken, 0 to 3 */
  gboolean initialized; /* vd and vb are set up */
  PmfTagList *tags;     /* of the comment header, not yet sent */
  PmfClockTime next_ts; /* of output whose packet has neither granule position nor time */
  gint64 granulepos;    /* the sample the output has reached; -1 after a gap until a packet
                         * with a granule position */
  gboolean discont;
};

struct _PmfVorbisDecClass {
  PmfDecoderClass parent_class;
};

GType pmf_vorbis_dec_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_vorbisdec_debug);

G_END_DECLS
