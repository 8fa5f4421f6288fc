// The conditional-access device over the Linux CA device.
#include "plugins-teskor/sys/dvb/camdevice.h"

#include <fcntl.h>
#include <linux/dvb/ca.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

// Owns the CA device's descriptor and everything stacked on it, from the transport layer up to the
// three host resources. cam_device_open builds the stack and moves the state to OPEN; close, poll,
// ready and set-PMT refuse to run in any other state. Module data is read through cam_tl_read_all,
// which open, poll and set-PMT call, so a caller waiting for readiness has to keep polling. Close,
// free and a failed open share one teardown.
#define PMF_CAT_DEFAULT pmf_cam_debug_cat

namespace pmf::dvb {

namespace {

// Copes with a half-built device: open can fail before the stack exists, so each pointer is
// checked, and each is cleared so that a later reset or open starts afresh.
void reset(CamDevice *device) {
  g_clear_pointer(&device->filename, g_free);
  // Zero is a new device's initial value and -1 is what an earlier reset leaves, so neither is
  // closed.
  if (device->fd != 0 && device->fd != -1)
    ::close(device->fd);
  device->fd = -1;
  if (device->cas != nullptr)
    cam_conditional_access_destroy(device->cas);
  if (device->mgr != nullptr)
    cam_resource_manager_destroy(device->mgr);
  if (device->info != nullptr)
    cam_application_info_destroy(device->info);
  device->cas = nullptr;
  device->mgr = nullptr;
  device->info = nullptr;
  if (device->al != nullptr)
    cam_al_destroy(device->al);
  if (device->sl != nullptr)
    cam_sl_destroy(device->sl);
  if (device->tl != nullptr)
    cam_tl_destroy(device->tl);
  device->al = nullptr;
  device->sl = nullptr;
  device->tl = nullptr;
  device->state = CAM_DEVICE_STATE_CLOSED;
}

}  // namespace

CamDevice *cam_device_new() {
  return new CamDevice;
}

void cam_device_free(CamDevice *device) {
  if (device->state != CAM_DEVICE_STATE_CLOSED)
    PMF_WARNING("device not in CLOSED state when free'd");
  reset(device);
  delete device;
}

gboolean cam_device_open(CamDevice *device, const gchar *filename) {
  g_return_val_if_fail(device != NULL, FALSE);
  g_return_val_if_fail(device->state == CAM_DEVICE_STATE_CLOSED, FALSE);
  g_return_val_if_fail(filename != NULL, FALSE);

  PMF_INFO("opening ca device %s", filename);
  const int fd = ::open(filename, O_RDWR);
  if (fd == -1) {
    PMF_ERROR("can't open ca device: %s", g_strerror(errno));
    return FALSE;
  }
  // Stored before the first step that can fail, so that reset closes it on the error paths below.
  device->fd = fd;
  ioctl(fd, CA_RESET);
  // The calling thread blocks here for one second, between the reset and the capability query.
  g_usleep(G_USEC_PER_SEC);

  ca_caps_t caps = {};
  if (ioctl(fd, CA_GET_CAP, &caps) == -1) {
    PMF_ERROR("CA_GET_CAP ioctl failed: %s", g_strerror(errno));
    reset(device);
    return FALSE;
  }

  device->tl = cam_tl_new(fd);
  device->sl = cam_sl_new(device->tl);
  device->al = cam_al_new(device->sl);
  device->mgr = cam_resource_manager_new();
  device->info = cam_application_info_new();
  device->cas = cam_conditional_access_new();
  cam_al_install(device->al, device->mgr);
  cam_al_install(device->al, device->info);
  cam_al_install(device->al, device->cas);

  guint connections = 0;
  for (guint slot = 0; slot < caps.slot_num; slot++) {
    const CamReturn ret = cam_tl_create_connection(device->tl, guint8(slot), nullptr);
    if (ret < 0) {
      PMF_WARNING("connection to slot %d failed, error: %d", slot, ret);
      continue;
    }
    connections++;
  }
  // With two slots of which only slot 1 connects, the count is 1 and the open succeeds; it fails
  // when each slot fails or the device reports none.
  if (connections == 0) {
    PMF_ERROR("couldn't connect to any slot");
    reset(device);
    return FALSE;
  }
  device->state = CAM_DEVICE_STATE_OPEN;
  device->filename = g_strdup(filename);
  cam_tl_read_all(device->tl, TRUE);
  return TRUE;
}

void cam_device_close(CamDevice *device) {
  g_return_if_fail(device != NULL);
  g_return_if_fail(device->state == CAM_DEVICE_STATE_OPEN);
  PMF_INFO("closing ca device %s", device->filename);
  reset(device);
}

void cam_device_poll(CamDevice *device) {
  g_return_if_fail(device != NULL);
  g_return_if_fail(device->state == CAM_DEVICE_STATE_OPEN);
  cam_tl_read_all(device->tl, TRUE);
}

gboolean cam_device_ready(CamDevice *device) {
  g_return_val_if_fail(device != NULL, FALSE);
  g_return_val_if_fail(device->state == CAM_DEVICE_STATE_OPEN, FALSE);
  return device->cas->ready;
}

void cam_device_set_pmt(CamDevice *device, const PmfStructure *pmt, guint8 list_management) {
  g_return_if_fail(device != NULL);
  g_return_if_fail(device->state == CAM_DEVICE_STATE_OPEN);
  g_return_if_fail(pmt != NULL);
  cam_conditional_access_set_pmt(device->cas, pmt, list_management);
  cam_tl_read_all(device->tl, FALSE);
}

}  // namespace pmf::dvb
