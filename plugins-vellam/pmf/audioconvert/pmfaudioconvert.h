/* PmfAudioConvert: converts raw audio between integer layouts (8, 16, 24 and 32 bits wide,
 * any depth up to the width, signed or not, either byte order) and 32- or 64-bit floats, and
 * between channel layouts by the positions of the channels, keeping the rate. Equal caps on
 * both sides pass buffers through untouched. Factory name "audioconvert". */
#pragma once

#include <pmf/base/pmfbasetransform.h>

G_BEGIN_DECLS

typedef struct _PmfAudioConvert PmfAudioConvert;
typedef struct _PmfAudioConvertClass PmfAudioConvertClass;
typedef struct _PmfAudioConvertPrivate PmfAudioConvertPrivate;

#define PMF_TYPE_AUDIO_CONVERT (pmf_audio_convert_get_type())
#define PMF_AUDIO_CONVERT(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_AUDIO_CONVERT, PmfAudioConvert))
#define PMF_IS_AUDIO_CONVERT(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_AUDIO_CONVERT))

struct _PmfAudioConvert {
  PmfBaseTransform element;

  /*< private >*/
  PmfAudioConvertPrivate *priv;
};

struct _PmfAudioConvertClass {
  PmfBaseTransformClass parent_class;
};

GType pmf_audio_convert_get_type(void);

G_END_DECLS
