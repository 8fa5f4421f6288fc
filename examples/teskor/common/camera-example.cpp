// What the camera test programs share.

#include "examples/teskor/common/camera-example.h"

#include <pmf/photography/photography.h>
#include <pmf/pmftagsetter.h>

#include <cfloat>
#include <cstdio>
#include <ctime>

// Gives the camera programs a bare X window to show the viewfinder in, sets tags and photography
// properties on their elements, and dumps raw buffers to a file. The options struct marks what was
// not given with extreme values, and camera_example_set_photography passes on just the fields that
// differ from them. The window functions work as a pair: what creation managed to open,
// destruction closes.
CameraPhotoOptions::CameraPhotoOptions() : ev_compensation(-FLT_MAX) {}

bool CameraPhotoOptions::has_ev() const {
  return ev_compensation != -FLT_MAX;
}

HostWindow camera_example_create_host_window(gint width, gint height, Display **display,
                                             Window *window) {
  *display = XOpenDisplay(nullptr);
  if (!*display)
    return HostWindow::kNoDisplay;
  const int screen = DefaultScreen(*display);
  *window =
      XCreateSimpleWindow(*display, RootWindow(*display, screen), 0, 0, width, height, 0, 0, 0);
  // The display stays open on this path; passing both results to
  // camera_example_destroy_host_window closes it.
  if (!*window)
    return HostWindow::kNoWindow;
  XSetWindowAttributes attributes;
  // Has to be set before the window is mapped, since that is when a window manager would step in
  // to place and frame it.
  attributes.override_redirect = True;
  XChangeWindowAttributes(*display, *window, CWOverrideRedirect, &attributes);
  // With no background the server does not clear the window on exposure, which would flash between
  // video frames.
  XSetWindowBackgroundPixmap(*display, *window, None);
  XMapRaised(*display, *window);
  // Waits until the server has handled the requests, so the window exists for other X connections
  // once this returns.
  XSync(*display, False);
  return HostWindow::kMade;
}

void camera_example_destroy_host_window(Display *display, Window window) {
  // The window goes first, as destroying it needs the open display.
  if (window)
    XDestroyWindow(display, window);
  if (display)
    XCloseDisplay(display);
}

void camera_example_set_metadata(PmfElement *camera) {
  PmfTagSetter *setter = PMF_TAG_SETTER(camera);
  GDate *date = g_date_new();
  g_date_set_time_t(date, time(nullptr));
  gchar *desc = g_strdup_printf("captured by %s", g_get_real_name());
  pmf_tag_setter_add_tags(setter, PMF_TAG_MERGE_REPLACE, PMF_TAG_DATE, date, PMF_TAG_DESCRIPTION,
                          desc, PMF_TAG_TITLE, "pmf-camerabin-test capture",
                          PMF_TAG_GEO_LOCATION_LONGITUDE, 1.0, PMF_TAG_GEO_LOCATION_LATITUDE, 2.0,
                          PMF_TAG_GEO_LOCATION_ELEVATION, 3.0, PMF_TAG_DEVICE_MANUFACTURER,
                          "pmf-camerabin-test manufacturer", PMF_TAG_DEVICE_MODEL,
                          "pmf-camerabin-test model", nullptr);
  g_free(desc);
  g_date_free(date);
}

void camera_example_set_photography(PmfElement *source, const CameraPhotoOptions &o) {
  if (!source || !PMF_IS_ELEMENT(source) || !PMF_IS_PHOTOGRAPHY(source))
    return;
  constexpr gint kUnset = CameraPhotoOptions::kIntUnset;
  // Zero is an ordinary value here and is passed on; the sentinel alone means "leave the property
  // as it is".
  if (o.scene_mode != kUnset)
    g_object_set(source, "scene-mode", o.scene_mode, nullptr);
  if (o.has_ev())
    g_object_set(source, "ev-compensation", static_cast<gdouble>(o.ev_compensation), nullptr);
  if (o.aperture != kUnset)
    g_object_set(source, "aperture", o.aperture, nullptr);
  if (o.flash_mode != kUnset)
    g_object_set(source, "flash-mode", o.flash_mode, nullptr);
  if (o.exposure != CameraPhotoOptions::kInt64Unset)
    g_object_set(source, "exposure", o.exposure, nullptr);
  if (o.iso_speed != kUnset)
    g_object_set(source, "iso-speed", o.iso_speed, nullptr);
  if (o.wb_mode != kUnset)
    g_object_set(source, "white-balance-mode", o.wb_mode, nullptr);
  if (o.color_mode != kUnset)
    g_object_set(source, "colour-tone-mode", o.color_mode, nullptr);
}

void camera_example_write_buffer(const gchar *path, PmfBuffer *buffer, const gchar *write_error) {
  FILE *f = fopen(path, "w");
  if (!f) {
    g_print("error opening file for raw image writing\n");
    return;
  }
  // The buffer is written as a single item, so success is exactly 1. An empty buffer would make
  // fwrite return 0 and look like a failure, so it is skipped and leaves an empty file.
  if (PMF_BUFFER_SIZE(buffer) &&
      fwrite(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), 1, f) != 1)
    g_print("%s", write_error);
  fclose(f);
}
