/* "alsamixer": the controls of an ALSA mixer device ("device", "default" by default) through
 * the mixer interface, from READY on.
 *
 * Threads: the device name is guarded by the object lock; the mixer is made and
 * freed by the state-changing thread, and used by the application's thread while READY or
 * above. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

#include "plugins-vellam/ext/alsa/pmfalsamixer.h"

G_BEGIN_DECLS

#define PMF_TYPE_ALSA_MIXER_ELEMENT (pmf_alsa_mixer_element_get_type())

typedef struct _PmfAlsaMixerElement PmfAlsaMixerElement;
typedef struct _PmfAlsaMixerElementClass PmfAlsaMixerElementClass;

struct _PmfAlsaMixerElement {
  PmfElement parent;

  /*< private >*/
  gchar *device PMF_GUARDED_BY(pmf::object_lock(this));
  pmf::alsa::Mixer *mixer;
};

struct _PmfAlsaMixerElementClass {
  PmfElementClass parent_class;
};

GType pmf_alsa_mixer_element_get_type(void);

G_END_DECLS
