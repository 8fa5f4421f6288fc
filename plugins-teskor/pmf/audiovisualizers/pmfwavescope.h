/* PmfWaveScope: the audio scope that draws each channel's samples as dots, the block spread over
 * the width: left in green, right in red. Factory name "wavescope". */
#pragma once

#include "plugins-teskor/pmf/audiovisualizers/pmfbaseaudiovisualizer.h"

G_BEGIN_DECLS

typedef struct _PmfWaveScope PmfWaveScope;
typedef struct _PmfWaveScopeClass PmfWaveScopeClass;

#define PMF_TYPE_WAVE_SCOPE (pmf_wave_scope_get_type())

struct _PmfWaveScope {
  PmfBaseAudioVisualizer parent;
};

struct _PmfWaveScopeClass {
  PmfBaseAudioVisualizerClass parent_class;
};

GType pmf_wave_scope_get_type(void);

/* Registers "wavescope" with |plugin|. */
gboolean pmf_wave_scope_plugin_init(PmfPlugin *plugin);

G_END_DECLS
