/* PmfSynaeScope: the audio scope that draws each band of the block's spectrum as a coloured
 * dot: higher bands higher up, placed across by the balance of the two channels and coloured
 * by it (left blue, centre green, right red), brighter the louder. Factory name synaescope. */
#pragma once

#include "plugins-teskor/pmf/audiovisualizers/pmfbaseaudiovisualizer.h"

G_BEGIN_DECLS

typedef struct _PmfSynaeScope PmfSynaeScope;
typedef struct _PmfSynaeScopeClass PmfSynaeScopeClass;

#define PMF_TYPE_SYNAE_SCOPE (pmf_synae_scope_get_type())
#define PMF_SYNAE_SCOPE(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_SYNAE_SCOPE, PmfSynaeScope))

struct _PmfSynaeScope {
  PmfBaseAudioVisualizer parent;

  /*< private >*/
  gpointer columns; /* the FFT for the height; under the base class's config_lock */
};

struct _PmfSynaeScopeClass {
  PmfBaseAudioVisualizerClass parent_class;
};

GType pmf_synae_scope_get_type(void);

/* Registers "synaescope" with |plugin|. */
gboolean pmf_synae_scope_plugin_init(PmfPlugin *plugin);

G_END_DECLS
