/* PmfLawCodec: the base of the G.711 elements. It converts each buffer of 16-bit linear audio
 * into 8-bit codes or back, one code per sample, keeping the rate, the channel count and the
 * buffers' times; the subclass gives its templates, the coded media type and the conversion. */
#pragma once

#include <pmf/pmf.h>

#include <cstddef>

G_BEGIN_DECLS

typedef struct _PmfLawCodec PmfLawCodec;
typedef struct _PmfLawCodecClass PmfLawCodecClass;

#define PMF_TYPE_LAW_CODEC (pmf_law_codec_get_type())
#define PMF_LAW_CODEC(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_LAW_CODEC, PmfLawCodec))
#define PMF_LAW_CODEC_CLASS(klass) \
  (G_TYPE_CHECK_CLASS_CAST((klass), PMF_TYPE_LAW_CODEC, PmfLawCodecClass))
#define PMF_LAW_CODEC_GET_CLASS(obj) \
  (G_TYPE_INSTANCE_GET_CLASS((obj), PMF_TYPE_LAW_CODEC, PmfLawCodecClass))

struct _PmfLawCodec {
  PmfElement element;

  /*< private >*/
  PmfPad *sinkpad;
  PmfPad *srcpad;
};

struct _PmfLawCodecClass {
  PmfElementClass parent_class;

  /* The media type of the codes, "audio/x-mulaw" or "audio/x-alaw". */
  const char *coded_media;
  /* Exactly one is set: linear samples into codes (an encoder) or codes into samples. */
  void (*encode)(const gint16 *in, guint8 *out, std::size_t n);
  void (*decode)(const guint8 *in, gint16 *out, std::size_t n);
};

GType pmf_law_codec_get_type(void);

G_END_DECLS

/* The caps of the linear side and of the codes, for the subclasses' templates. */
#define PMF_LAW_LINEAR_CAPS                                                              \
  "audio/x-raw-int, width = (int) 16, depth = (int) 16, endianness = (int) BYTE_ORDER, " \
  "signed = (boolean) TRUE, rate = (int) [ 8000, 192000 ], channels = (int) [ 1, 2 ]"
#define PMF_LAW_CODED_CAPS(media) media ", rate = (int) [ 8000, 192000 ], channels = (int) [ 1, 2 ]"
