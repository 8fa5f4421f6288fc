/* "vp8dec": decodes VP8 frames (one frame a buffer, as ivfparse, the WebM and Ogg demuxers and
 * the RTP depayloader hand them) with libvpx into I420 in the video library's layout. It waits
 * for a key frame, stamps each picture with its packet's time and duration (or one frame of
 * the caps' rate), marks the first picture after a flush or a lost packet DISCONT, and reports
 * a frame libvpx refuses as a decode warning, an error after a run of them. The stream has no
 * comments: its first picture goes out after the codec's tag ("video-codec" "VP8 video").
 * The source pad converts between time, bytes and pictures in queries, and reports upstream's
 * latency as its own (it holds nothing back). In reverse playback each chunk upstream sends (from
 * a discontinuous key frame to the next) goes out last picture first.
 *
 * Everything runs in the upstream streaming thread, apart from the state changes in the
 * application thread while no data flows. */
#pragma once

#include <pmf/base/pmfdecoder.h>
#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_VP8_DEC (pmf_vp8_dec_get_type())
#define PMF_VP8_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_VP8_DEC, PmfVP8Dec))
#define PMF_IS_VP8_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_VP8_DEC))

typedef struct _PmfVP8Dec PmfVP8Dec;
typedef struct _PmfVP8DecClass PmfVP8DecClass;

struct _PmfVP8Dec {
  PmfDecoder parent;

  /*< private >*/
  /* The streaming thread's (and the state changes' while no data flows). */
  gpointer decoder;   /* the libvpx context once a key frame came, else NULL */
  gint width, height; /* of the caps set on the source pad; 0 before */
  gint fps_n, fps_d;  /* from the sink caps; 0/1 when they have none */
  gint par_n, par_d;  /* from the sink caps; 1/1 when they have none */
  gboolean discont;   /* the next picture starts after a gap */
  gboolean tags_sent; /* the codec's tag went out since READY */
};

struct _PmfVP8DecClass {
  PmfDecoderClass parent_class;
};

GType pmf_vp8_dec_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(pmf_vp8dec_debug);

G_END_DECLS
