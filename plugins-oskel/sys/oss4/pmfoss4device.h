/* What oss4sink and oss4src share: the device they play on or record from ("device", the
 * path opened, its name, the descriptor, the probed caps), opened, closed and probed alike.
 *
 * Threads: open and close run in the state-changing thread (and in "device-name" reads of a
 * closed element); the object lock guards |device|, |device_name| and |probed_caps|. */
#pragma once

#include <pmf/audio/pmfringbuffer.h>
#include <pmf/pmf.h>

#include "plugins-oskel/sys/oss4/pmfoss4audio.h"

G_BEGIN_DECLS

typedef struct _PmfOss4Device {
  gchar *device;              /* the "device" property, from AUDIODEV at first; object lock */
  gchar *open_device;         /* the path opened */
  gchar *device_name;         /* human-readable name of the open device; object lock */
  gint fd;                    /* -1 while closed */
  gint bytes_per_sample;      /* of the prepared format, 0 when not prepared */
  PmfCaps *probed_caps;       /* caps probed from the open device; object lock */
  GList *property_probe_list; /* the device probe's properties */
} PmfOss4Device;

G_END_DECLS

namespace pmf::oss4 {

// The device of an oss4sink or oss4src, NULL for any other object.
PmfOss4Device *device_of(gpointer object);

void device_init(PmfOss4Device *device);
// Installs "device" (described by |blurb|) as |device_id| and "device-name" as |name_id|.
void install_device_properties(GObjectClass *klass, guint device_id, guint name_id,
                               const char *blurb);
// Drops the probed caps (dispose).
void device_drop_caps(PmfElement *element, PmfOss4Device *device);
// Frees what finalize leaves.
void device_finalize(PmfOss4Device *device);

// Opens the device for playback or recording in blocking mode (the "device" path, the first
// device probed, or /dev/dsp0); with |silent| no error is posted.
bool device_open(PmfElement *element, PmfOss4Device *device, bool playback, bool silent);
void device_close(PmfElement *element, PmfOss4Device *device);

// Configures the open device for |spec| (false after posting the error) and keeps its bytes
// per sample.
bool device_prepare(PmfElement *element, PmfOss4Device *device, PmfRingBufferSpec *spec);

// Closes and opens again with the element's own close and open slots, leaving the device
// unconfigured, ready for another format.
template <typename Base>
bool device_reopen(Base *base, gboolean (*close_slot)(Base *), gboolean (*open_slot)(Base *)) {
  if (!close_slot(base)) {
    PMF_CAT_ERROR_OBJECT(pmf_oss4_debug, base, "Couldn't close the audio device");
    return false;
  }
  if (!open_slot(base)) {
    PMF_CAT_DEBUG_OBJECT(pmf_oss4_debug, base, "Couldn't reopen the audio device");
    return false;
  }
  return true;
}

// The caps of the pad: the template's while closed, else the device's (probed once).
PmfCaps *device_get_caps(PmfElement *element, PmfOss4Device *device);

// "device" set, refused with a warning naming |kind| ("sink", "source") while open.
void device_set_path(PmfElement *element, PmfOss4Device *device, const GValue *value,
                     const char *kind);
// "device-name": the open device's, or that of the "device" path while closed.
gchar *device_get_name(PmfElement *element, PmfOss4Device *device, bool playback);

// The template caps of the module (not a new reference; valid for the process).
PmfCaps *template_caps();

}  // namespace pmf::oss4
