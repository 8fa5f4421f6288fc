/* PmfSpaceScope: the audio scope that draws each frame of the block as a dot, the left sample
 * across and the right one up. Factory name "spacescope". */
#pragma once

#include "plugins-teskor/pmf/audiovisualizers/pmfbaseaudiovisualizer.h"

G_BEGIN_DECLS

typedef struct _PmfSpaceScope PmfSpaceScope;
typedef struct _PmfSpaceScopeClass PmfSpaceScopeClass;

#define PMF_TYPE_SPACE_SCOPE (pmf_space_scope_get_type())

struct _PmfSpaceScope {
  PmfBaseAudioVisualizer parent;
};

struct _PmfSpaceScopeClass {
  PmfBaseAudioVisualizerClass parent_class;
};

GType pmf_space_scope_get_type(void);

/* Registers "spacescope" with |plugin|. */
gboolean pmf_space_scope_plugin_init(PmfPlugin *plugin);

G_END_DECLS
