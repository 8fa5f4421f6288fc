/* "oss4mixer": the controls of an OSS version 4 mixer device ("device"; unset: the first mixer
 * the device probe lists, else /dev/mixer) as mixer tracks: sliders, switches and
 * enumerations, built from the driver's control tree, and kept in step with changes other
 * programs make by a watch thread that runs from READY until NULL.
 *
 * Threads: the state-changing thread opens and closes the device and starts and joins the
 * watch thread; the application thread reads and sets properties and runs the mixer
 * operations; the watch thread reads the controls and notifies. One lock, the object lock,
 * guards every field below but |fd| (written only by open and close, in the state-changing
 * thread or a closed element's "device-name" read) and the watch thread's handle. Mixer
 * notifications are posted with no lock held. */
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/interfaces/mixer.h>
#include <pmf/pmf.h>

#include <memory>
#include <vector>

#include "plugins-oskel/sys/oss4/oss4-soundcard.h"

G_BEGIN_DECLS

#define PMF_TYPE_OSS4_MIXER (pmf_oss4_mixer_get_type())
#define PMF_OSS4_MIXER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_OSS4_MIXER, PmfOss4Mixer))
#define PMF_IS_OSS4_MIXER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_OSS4_MIXER))

typedef struct _PmfOss4Mixer PmfOss4Mixer;
typedef struct _PmfOss4MixerClass PmfOss4MixerClass;
typedef struct _PmfOss4MixerPrivate PmfOss4MixerPrivate;

struct _PmfOss4Mixer {
  PmfElement element;

  /*< private >*/
  gchar *device;              /* the "device" property */
  gint fd;                    /* the mixer descriptor, -1 when closed */
  gchar *device_name;         /* the mixer's name while open */
  gchar *open_device;         /* the path opened */
  GList *tracks;              /* the current tracks, one reference each */
  gboolean need_update;       /* the track list must be built again */
  gboolean changed_pending;   /* a mixer-changed notification waits for the lock's release */
  gint modify_counter;        /* the driver's modify counter as last seen */
  GList *property_probe_list; /* the device probe's properties */
  PmfOss4MixerPrivate *priv;  /* the control tree and the watch thread */
};

struct _PmfOss4MixerClass {
  PmfElementClass element_class;
};

GType pmf_oss4_mixer_get_type(void);

G_END_DECLS

/* One control of the mixer, as the driver describes it, with its place in the tree and what
 * the track list made of it. Owned by the mixer's tree; the pointers borrow other controls of
 * the same tree. */
struct PmfOss4MixerControl {
  oss_mixext mixext{};                           /* as SNDCTL_MIX_EXTINFO read it */
  PmfOss4MixerControl *parent = nullptr;         /* the control numbered mixext.parent */
  PmfOss4MixerControl *mute = nullptr;           /* a slider's mute partner */
  std::vector<PmfOss4MixerControl *> mute_group; /* a slider's grouped mute controls */
  std::vector<PmfOss4MixerControl *> children;   /* in reading order */
  std::vector<GQuark> enum_vals;                 /* an enumeration's value names; empty: none */
  int enum_version = 0;                          /* of the list read; 0: static or none read */
  int last_val = 0;                              /* the value last read or written */
  bool is_virtual = false, is_master = false, is_slider = false, is_switch = false, is_enum = false,
       used = false;
  bool changed = false, list_changed = false; /* the watch thread's marks of one cycle */
};

namespace pmf::oss4 {

using MixerControls = std::vector<std::unique_ptr<PmfOss4MixerControl>>;

/* Reads control |mc|'s value into *|value| and |mc|->last_val (both 0 on failure). A driver
 * saying the mixer interface changed (EIDRM) marks the track list for rebuilding and
 * notifies once, when the lock is released. */
bool get_control_val(PmfOss4Mixer *mixer, PmfOss4MixerControl *mc, int *value)
    PMF_REQUIRES(pmf::object_lock(mixer));
/* Writes |value| to control |mc|; on success it becomes |mc|->last_val. */
bool set_control_val(PmfOss4Mixer *mixer, PmfOss4MixerControl *mc, int value)
    PMF_REQUIRES(pmf::object_lock(mixer));

}  // namespace pmf::oss4
