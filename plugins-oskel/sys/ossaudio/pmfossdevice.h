// What osssink and osssrc share: their device (the "device" property, the open descriptor,
// the caps probed while it is open), opened with the element's errors and configured for a
// negotiated format.
//
// Threads: open, close and prepare run in the state-changing thread; the path and the probed
// caps are under the element's object lock, for the property and the caps queries.
#pragma once

#include <pmf/audio/pmfringbuffer.h>
#include <pmf/cxx/lock.h>
#include <pmf/pmf.h>

// What the element's object lock guards.
struct PmfOssDeviceShared {
  gchar *path;     /* "/dev/dsp" at first */
  PmfCaps *probed; /* the device's caps while open */
};

typedef struct _PmfOssDevice {
  pmf::ObjectLocked<PmfOssDeviceShared> shared; /* reached through the element */
  gint fd;                                      /* -1 while closed */
  gint bytes_per_sample;                        /* of the prepared format */
} PmfOssDevice;

namespace pmf::ossaudio {

// For instance init.
void device_init(PmfOssDevice *device);
// Frees what finalize leaves (the path and any probed caps).
void device_clear(PmfOssDevice *device);

// Installs the "device" property as |prop_id|; the property handlers of an element whose
// device is |device|.
void install_device_property(GObjectClass *klass, guint prop_id);
void set_device_path(PmfElement *element, PmfOssDevice *device, const GValue *value);
void get_device_path(PmfElement *element, PmfOssDevice *device, GValue *value);

// Opens the device with |flags| (O_WRONLY for playback, O_RDONLY for recording) and probes
// its caps; false after posting the resource error of the failure on |element|.
bool device_open(PmfElement *element, PmfOssDevice *device, int flags);
void device_close(PmfElement *element, PmfOssDevice *device);
// The probed caps (transfer full) while the device is open, else NULL.
PmfCaps *device_caps(PmfElement *element, PmfOssDevice *device);

// Sets the device's format, channels and rate to |spec|'s (an answer other than the one
// asked for is an error, but for a rate off by one) and takes the segment layout from the
// fragments |space_request| (SNDCTL_DSP_GETOSPACE or SNDCTL_DSP_GETISPACE) reports; whether
// the device took all of it. Errors are posted on |element|.
bool device_prepare(PmfElement *element, PmfOssDevice *device, PmfRingBufferSpec *spec,
                    unsigned long space_request);
// Drops what the device holds and lets it take a new format.
void device_reset(PmfElement *element, PmfOssDevice *device);

}  // namespace pmf::ossaudio
