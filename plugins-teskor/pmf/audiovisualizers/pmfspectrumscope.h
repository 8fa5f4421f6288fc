/* PmfSpectraScope: the audio scope that draws the spectrum of the block (both channels mixed)
 * as bars rising from the bottom, one column per band, 80 dB over the height. Factory name
 * "spectrascope". */
#pragma once

#include "plugins-teskor/pmf/audiovisualizers/pmfbaseaudiovisualizer.h"

G_BEGIN_DECLS

typedef struct _PmfSpectraScope PmfSpectraScope;
typedef struct _PmfSpectraScopeClass PmfSpectraScopeClass;

#define PMF_TYPE_SPECTRA_SCOPE (pmf_spectra_scope_get_type())
#define PMF_SPECTRA_SCOPE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SPECTRA_SCOPE, PmfSpectraScope))

struct _PmfSpectraScope {
  PmfBaseAudioVisualizer parent;

  /*< private >*/
  gpointer columns; /* the FFT for the width; under the base class's config_lock */
};

struct _PmfSpectraScopeClass {
  PmfBaseAudioVisualizerClass parent_class;
};

GType pmf_spectra_scope_get_type(void);

/* Registers "spectrascope" with |plugin|. */
gboolean pmf_spectra_scope_plugin_init(PmfPlugin *plugin);

G_END_DECLS
