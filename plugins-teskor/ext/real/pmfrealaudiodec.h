/* "realaudiodec": RealAudio (atrc, 14_4, 28_8, sipr, cook) into integer audio through the
 * RealPlayer codec libraries, found by file name along "real-codecs-path" and opened at run
 * time. Going to READY probes which versions have a usable library (the sink caps list
 * those); caps open the library of the stream's version, open and initialise the codec and
 * select the flavour; each input buffer is one decode call.
 *
 * Caps and chain run in the upstream streaming thread; properties and state changes in the
 * application thread. */
#pragma once

#include <gmodule.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-teskor/ext/real/real_codec.h"

G_BEGIN_DECLS

#define PMF_TYPE_REAL_AUDIO_DEC (pmf_real_audio_dec_get_type())
#define PMF_REAL_AUDIO_DEC(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_REAL_AUDIO_DEC, PmfRealAudioDec))
#define PMF_IS_REAL_AUDIO_DEC(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_REAL_AUDIO_DEC))

typedef struct _PmfRealAudioDec PmfRealAudioDec;
typedef struct _PmfRealAudioDecClass PmfRealAudioDecClass;

typedef struct {
  GModule *module; /* owned */
  gpointer context;
  pmf::real::RADecodeFunc RADecode;
  pmf::real::RACloseCodecFunc RACloseCodec;
  pmf::real::RAFreeDecoderFunc RAFreeDecoder;
  pmf::real::RAInitDecoderFunc RAInitDecoder;
  pmf::real::RAOpenCodec2Func RAOpenCodec2;
  pmf::real::RASetFlavorFunc RASetFlavor;
  pmf::real::SetDLLAccessPathFunc SetDLLAccessPath;
} PmfRADecLibrary;

struct _PmfRealAudioDec {
  PmfElement element;

  /*< private >*/
  PmfPad *src, *snk;
  guint width, height, leaf_size;
  PmfRADecLibrary lib;
  /* Properties and probe results: */
  gboolean checked_modules PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *real_codecs_path PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *raatrk_names PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean valid_atrk PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *ra14_4_names PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean valid_ra14_4 PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *ra28_8_names PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean valid_ra28_8 PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *rasipr_names PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean valid_sipr PMF_GUARDED_BY(pmf::object_lock(this));
  gchar *racook_names PMF_GUARDED_BY(pmf::object_lock(this));
  gboolean valid_cook PMF_GUARDED_BY(pmf::object_lock(this));
};

struct _PmfRealAudioDecClass {
  PmfElementClass parent_class;
};

GType pmf_real_audio_dec_get_type(void);

G_END_DECLS
