/* KrlDec: the DVD bin's decoder bins. One "autoconvert" child picks, among the registry's
 * decoders that accept the bin's sink caps, the one for the incoming stream; the DVD custom
 * events go around it straight to the source pad so that they keep their place relative to
 * the data. KrlVideoDec decodes MPEG-1/2 video, KrlAudioDec the DVD audio formats. Made by
 * type, no factory. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define KRL_TYPE_DEC (krl_dec_get_type())
#define KRL_DEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), KRL_TYPE_DEC, KrlDec))
#define KRL_DEC_GET_CLASS(obj) (G_TYPE_INSTANCE_GET_CLASS((obj), KRL_TYPE_DEC, KrlDecClass))
#define KRL_IS_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), KRL_TYPE_DEC))
#define KRL_TYPE_VIDEO_DEC (krl_videodec_get_type())
#define KRL_TYPE_AUDIO_DEC (krl_audiodec_get_type())

typedef struct _KrlDec KrlDec;
typedef struct _KrlDecClass KrlDecClass;

/* Every field is the state change's and the streaming thread's, which the bin's state lock
 * keeps apart. */
struct _KrlDec {
  PmfBin bin;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
  PmfPadEventFunction sink_event_func;
  PmfElement *current_decoder;
};

struct _KrlDecClass {
  PmfBinClass parent_class;

  /* The decoder factories of the class, best first (owned by the class). */
  GList *(*get_decoder_factories)(KrlDecClass *klass);
};

GType krl_dec_get_type(void);
GType krl_videodec_get_type(void);
GType krl_audiodec_get_type(void);

PMF_DEBUG_CATEGORY_EXTERN(krl_dec_debug);

G_END_DECLS
