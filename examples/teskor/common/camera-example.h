/* What the camera test programs share: their X viewfinder window, the capture metadata, the
 * photography options and the raw preview dump. */
#pragma once

#include <X11/Xlib.h>
#include <pmf/pmf.h>

/* The photography options; each field starts at its "not given" value. */
struct CameraPhotoOptions {
  static constexpr gint kIntUnset = -2147483647;
  static constexpr gint64 kInt64Unset = -G_GINT64_CONSTANT(9223372036854775807);

  gfloat ev_compensation;
  gint aperture = kIntUnset;
  gint flash_mode = kIntUnset;
  gint scene_mode = kIntUnset;
  gint64 exposure = kInt64Unset;
  gint iso_speed = kIntUnset;
  gint wb_mode = kIntUnset;
  gint color_mode = kIntUnset;

  CameraPhotoOptions();
  /* Whether the EV compensation was given. */
  bool has_ev() const;
};

/* What making the viewfinder window came to. */
enum class HostWindow { kMade, kNoDisplay, kNoWindow };

/* Opens the default display and maps a borderless, override-redirect window of |width| x
 * |height| at 0,0 on it; |display| and |window| are left as far as they got. */
HostWindow camera_example_create_host_window(gint width, gint height, Display **display,
                                             Window *window);
/* Destroys the window and closes the display, when there are any. */
void camera_example_destroy_host_window(Display *display, Window window);

/* Replaces |camera|'s tags with today's date, "captured by" the user, the title
 * "pmf-camerabin-test capture", a test location and the test device. */
void camera_example_set_metadata(PmfElement *camera);

/* Sets the photography options given on |source| when it implements PmfPhotography, in the
 * order scene mode, EV compensation, aperture, flash, exposure, ISO, white balance, colour
 * tone. */
void camera_example_set_photography(PmfElement *source, const CameraPhotoOptions &options);

/* Writes |buffer|'s bytes in one piece to |path| (truncated), printing "error opening file for
 * raw image writing\n" or |write_error| on failure. */
void camera_example_write_buffer(const gchar *path, PmfBuffer *buffer, const gchar *write_error);
