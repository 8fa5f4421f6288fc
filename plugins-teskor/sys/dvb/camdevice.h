/* The conditional-access device: opens the adapter's CA device, builds the EN 50221 stack on
 * it with the three host resources, and gives the DVB bin open, poll, ready and set-PMT.
 * Single-threaded: the bin calls it from its streaming thread and its state changes. */
#pragma once

#include "plugins-teskor/sys/dvb/camhostresources.h"

namespace pmf::dvb {

enum CamDeviceState { CAM_DEVICE_STATE_CLOSED = 0, CAM_DEVICE_STATE_OPEN = 1 };

struct CamDevice {
  CamDeviceState state = CAM_DEVICE_STATE_CLOSED;
  gchar *filename = nullptr;
  int fd = 0;
  CamTL *tl = nullptr;
  CamSL *sl = nullptr;
  CamAL *al = nullptr;
  CamResourceManager *mgr = nullptr;
  CamApplicationInfo *info = nullptr;
  CamConditionalAccess *cas = nullptr;
};

CamDevice *cam_device_new();
void cam_device_free(CamDevice *device);
gboolean cam_device_open(CamDevice *device, const gchar *filename);
void cam_device_close(CamDevice *device);
void cam_device_poll(CamDevice *device);
gboolean cam_device_ready(CamDevice *device);
void cam_device_set_pmt(CamDevice *device, const PmfStructure *pmt, guint8 list_management);

}  // namespace pmf::dvb
