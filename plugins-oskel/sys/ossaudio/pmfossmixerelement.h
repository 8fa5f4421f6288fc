/* "ossmixer": the classic OSS mixer device ("device", "/dev/mixer" by default) offered
 * through the mixer interface from READY on; "device-name" is the card's name while open.
 *
 * Threads: the state-changing thread opens and frees the mixer; the mixer interface is
 * used by the application while the element is READY or above. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-oskel/sys/ossaudio/pmfossmixer.h"

G_BEGIN_DECLS

#define PMF_TYPE_OSS_MIXER_ELEMENT (pmf_oss_mixer_element_get_type())

typedef struct _PmfOssMixerElement {
  PmfElement parent;
  gchar *device PMF_GUARDED_BY(pmf::object_lock(this));
  PmfOssMixer *mixer; /* from NULL to READY until READY to NULL */
} PmfOssMixerElement;

typedef struct _PmfOssMixerElementClass {
  PmfElementClass parent_class;
} PmfOssMixerElementClass;

GType pmf_oss_mixer_element_get_type(void);

G_END_DECLS
