// "dc1394src": video capture from IEEE 1394 IIDC cameras.
#include "plugins-teskor/ext/dc1394/pmfdc1394.h"

#include <cstring>
#include <iterator>

// Captures frames from a FireWire camera through libdc1394 and pushes copies of them downstream as
// time-stamped buffers. On the way to paused, a short-lived camera handle is opened to turn the
// camera's modes and rates into src->caps; src_set_caps then stores the negotiated size, mode and
// rate in the instance. On the way to playing, those fields and the properties configure a second
// handle, kept in src->camera, from which src_create takes its frames. When probing fails or the
// element goes back to null, src->caps returns to the template caps, so that caps queries still
// have an answer.
PMF_DEBUG_CATEGORY_EXTERN(pmf_dc1394_debug);
#define PMF_CAT_DEFAULT pmf_dc1394_debug

namespace {

// GObject reserves property id 0, so PROP_0 only holds that place and the real ids start at 1.
enum { PROP_0, PROP_TIMESTAMP_OFFSET, PROP_CAMNUM, PROP_BUFSIZE, PROP_ISO_SPEED };

constexpr gint kDefaultBufsize = 10, kDefaultIsoSpeed = 400;

// The cast is unchecked: the pointer has to be an instance of this element, as it is in the
// callbacks that class_init and init install.
PmfDc1394 *as_src(gpointer object) {
  return reinterpret_cast<PmfDc1394 *>(object);
}

// Set once in class_init; the query, state change and finalize callbacks chain up through it.
gpointer parent_class_ptr = nullptr;

// Caps of a colour coding, without size and rate; nullptr for codings without any.
PmfStructure *coding_structure(gint coding) {
  // Each call builds a new structure that the caller owns until it is appended to caps. Callers
  // that take the coding from the camera or from a loop over the enum have to check for nullptr;
  // the fixed mode table needs no check, because it names only codings that have a case here.
  switch (coding) {
    case DC1394_COLOR_CODING_MONO8:
      return pmf_structure_new("video/x-raw-gray", "bpp", G_TYPE_INT, 8, "depth", G_TYPE_INT, 8,
                               NULL);
    case DC1394_COLOR_CODING_YUV411:
      return pmf_structure_new("video/x-raw-yuv", "format", PMF_TYPE_FOURCC,
                               PMF_MAKE_FOURCC('I', 'Y', 'U', '1'), "bpp", G_TYPE_INT, 12, NULL);
    case DC1394_COLOR_CODING_YUV422:
      return pmf_structure_new("video/x-raw-yuv", "format", PMF_TYPE_FOURCC,
                               PMF_MAKE_FOURCC('U', 'Y', 'V', 'Y'), "bpp", G_TYPE_INT, 16, NULL);
    case DC1394_COLOR_CODING_YUV444:
      return pmf_structure_new("video/x-raw-yuv", "format", PMF_TYPE_FOURCC,
                               PMF_MAKE_FOURCC('I', 'Y', 'U', '2'), "bpp", G_TYPE_INT, 16, NULL);
    case DC1394_COLOR_CODING_RGB8:
      // Read as a 24-bit big-endian number, the masks put red in the first byte in memory, then
      // green, then blue.
      return pmf_structure_new("video/x-raw-rgb", "bpp", G_TYPE_INT, 24, "depth", G_TYPE_INT, 24,
                               "endianness", G_TYPE_INT, G_BIG_ENDIAN, "red_mask", G_TYPE_INT,
                               0xff0000, "green_mask", G_TYPE_INT, 0x00ff00, "blue_mask",
                               G_TYPE_INT, 0x0000ff, NULL);
    case DC1394_COLOR_CODING_MONO16:
      return pmf_structure_new("video/x-raw-gray", "bpp", G_TYPE_INT, 16, "depth", G_TYPE_INT, 16,
                               NULL);
    default:
      PMF_INFO("Ignoring unsupported color format %d", coding);
      return nullptr;
  }
}

// One row of the table below. The mode number is not stored, since it follows from the row's
// position.
struct FixedMode {
  gint width, height, coding;
};

// Video modes 64 to 86.
constexpr FixedMode kFixedModes[] = {
    {160, 120, DC1394_COLOR_CODING_YUV444},   {320, 240, DC1394_COLOR_CODING_YUV422},
    {640, 480, DC1394_COLOR_CODING_YUV411},   {640, 480, DC1394_COLOR_CODING_YUV422},
    {640, 480, DC1394_COLOR_CODING_RGB8},     {640, 480, DC1394_COLOR_CODING_MONO8},
    {640, 480, DC1394_COLOR_CODING_MONO16},   {800, 600, DC1394_COLOR_CODING_YUV422},
    {800, 600, DC1394_COLOR_CODING_RGB8},     {800, 600, DC1394_COLOR_CODING_MONO8},
    {1024, 768, DC1394_COLOR_CODING_YUV422},  {1024, 768, DC1394_COLOR_CODING_RGB8},
    {1024, 768, DC1394_COLOR_CODING_MONO8},   {800, 600, DC1394_COLOR_CODING_MONO16},
    {1024, 768, DC1394_COLOR_CODING_MONO16},  {1280, 960, DC1394_COLOR_CODING_YUV422},
    {1280, 960, DC1394_COLOR_CODING_RGB8},    {1280, 960, DC1394_COLOR_CODING_MONO8},
    {1600, 1200, DC1394_COLOR_CODING_YUV422}, {1600, 1200, DC1394_COLOR_CODING_RGB8},
    {1600, 1200, DC1394_COLOR_CODING_MONO8},  {1280, 960, DC1394_COLOR_CODING_MONO16},
    {1600, 1200, DC1394_COLOR_CODING_MONO16},
};
// Mode m is found in row m - 64: mode 69 is row 5, which is 640x480 in MONO8.
constexpr gint kFirstFixedMode = 64, kLastFixedMode = 86;
// This checks the number of rows, 23, but not their order. Two swapped rows would still compile
// and give both modes the wrong size or coding.
static_assert(std::size(kFixedModes) == kLastFixedMode - kFirstFixedMode + 1);

// The caps of fixed mode |mode| with its size, or nullptr outside the table.
PmfStructure *fixed_mode_structure(gint mode) {
  // Keeps the index below inside the table. camera_caps sends modes above 86 down another path, so
  // there a nullptr means a mode number below 64.
  if (mode < kFirstFixedMode || mode > kLastFixedMode)
    return nullptr;
  const FixedMode &m = kFixedModes[mode - kFirstFixedMode];
  PmfStructure *s = coding_structure(m.coding);
  pmf_structure_set(s, "width", G_TYPE_INT, m.width, "height", G_TYPE_INT, m.height, NULL);
  return s;
}

// Frame-rate codes 32 to 39.
struct Rate {
  // The libdc1394 constant and the same rate as the fraction n/d; 7.5 frames per second is 15/2.
  gint code, n, d;
};
constexpr Rate kRates[] = {{DC1394_FRAMERATE_1_875, 15, 8}, {DC1394_FRAMERATE_3_75, 15, 4},
                           {DC1394_FRAMERATE_7_5, 15, 2},   {DC1394_FRAMERATE_15, 15, 1},
                           {DC1394_FRAMERATE_30, 30, 1},    {DC1394_FRAMERATE_60, 60, 1},
                           {DC1394_FRAMERATE_120, 120, 1},  {DC1394_FRAMERATE_240, 240, 1}};

// Compares numerator and denominator exactly, without reducing: 15/2 finds the code for 7.5, while
// 30/4 would give -1, as does 25/1, which has no row. camera_caps walks the same table the other
// way, from code to fraction.
gint framerate_code(gint n, gint d) {
  for (const Rate &r : kRates)
    if (r.n == n && r.d == d)
      return r.code;
  return -1;
}

// Describes what the element can offer without asking a camera: one structure for each of the 23
// fixed modes, then one for each coding that has caps, with mode, size and rate left open. The
// caller owns the result. Besides the pad template, it fills src->caps at creation and whenever
// the probed caps are given up.
PmfCaps *template_caps() {
  PmfCaps *caps = pmf_caps_new_empty();
  for (gint mode = kFirstFixedMode; mode <= kLastFixedMode; mode++) {
    PmfStructure *s = fixed_mode_structure(mode);
    // The rate stays a range here, because the rates a mode really has are known only after
    // camera_caps has asked the camera.
    pmf_structure_set(s, "framerate", PMF_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, "vmode",
                      G_TYPE_INT, mode, NULL);
    pmf_caps_append_structure(caps, s);
  }
  for (gint coding = DC1394_COLOR_CODING_MIN; coding <= DC1394_COLOR_CODING_MAX; coding++) {
    PmfStructure *s = coding_structure(coding);
    // The loop covers the whole enum, so codings without caps turn up and are passed over.
    if (!s)
      continue;
    pmf_structure_set(s, "vmode", PMF_TYPE_INT_RANGE, 1, G_MAXINT, "framerate",
                      PMF_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, "width", PMF_TYPE_INT_RANGE, 1,
                      G_MAXINT, "height", PMF_TYPE_INT_RANGE, 1, G_MAXINT, NULL);
    pmf_caps_append_structure(caps, s);
  }
  return caps;
}

// Lists the multiples of |unit| up to |max| under |field|. With unit 160 and max 650 the list is
// 160, 320, 480, 640; with max below unit it is empty. |unit| must not be 0, or v would stay at 0
// and the loop would not end; camera_caps drops such modes before calling.
void set_list_of_ints(PmfStructure *s, const char *field, guint32 unit, guint32 max) {
  GValue list = G_VALUE_INIT;
  g_value_init(&list, PMF_TYPE_LIST);
  for (guint32 v = unit; v <= max; v += unit) {
    GValue item = G_VALUE_INIT;
    g_value_init(&item, G_TYPE_INT);
    g_value_set_int(&item, gint(v));
    pmf_value_list_append_value(&list, &item);
    g_value_unset(&item);
  }
  pmf_structure_set_value(s, field, &list);
  g_value_unset(&list);
}

// Opens camera number |camnum| of the bus, or posts why not; the list is freed either way.
dc1394camera_t *open_camera(PmfDc1394 *src, bool log) {
  dc1394camera_list_t *cameras = nullptr;
  const dc1394error_t err = dc1394_camera_enumerate(src->dc1394, &cameras);
  if (err != DC1394_SUCCESS || !cameras) {
    PMF_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("Can't find cameras error : %d", err),
                      ("Can't find cameras error : %d", err));
    return nullptr;
  }
  if (log)
    PMF_DEBUG_OBJECT(src, "Found  %d  cameras", cameras->num);
  if (cameras->num == 0) {
    PMF_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("There were no cameras"),
                      ("There were no cameras"));
    dc1394_camera_free_list(cameras);
    return nullptr;
  }
  // camnum is an index into the list just enumerated: with two cameras, 0 and 1 are accepted and 2
  // is refused. The lower bound comes from the property's minimum of 0.
  if (src->camnum > gint(cameras->num) - 1) {
    PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Invalid camera number"),
                      ("Invalid camera number %d", src->camnum));
    dc1394_camera_free_list(cameras);
    return nullptr;
  }
  if (log)
    PMF_DEBUG_OBJECT(src, "Opening camera : %d", src->camnum);
  // The camera is identified by GUID and unit, which are read from the list, so the list can be
  // freed only after this call.
  dc1394camera_t *camera = dc1394_camera_new_unit(src->dc1394, cameras->ids[src->camnum].guid,
                                                  cameras->ids[src->camnum].unit);
  dc1394_camera_free_list(cameras);
  return camera;
}

// The caps of the camera's modes and rates, or nullptr after posting why.
PmfCaps *camera_caps(PmfDc1394 *src) {
  // This handle serves only for probing and is freed on both ways out. src->camera is left alone;
  // capture opens the camera again on the way to playing.
  dc1394camera_t *camera = open_camera(src, false);
  if (!camera)
    return nullptr;
  PmfCaps *caps = pmf_caps_new_empty();
  dc1394video_modes_t modes;
  if (dc1394_video_get_supported_modes(camera, &modes) != DC1394_SUCCESS) {
    PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Error getting supported modes"),
                      ("Error getting supported modes"));
    goto error;
  }
  // Runs backwards, so the modes the camera reports last come first in the caps. The rates of a
  // fixed mode are listed in the same reversed order.
  for (gint i = gint(modes.num) - 1; i >= 0; i--) {
    const gint m = modes.modes[i];
    // Fixed modes take size and coding from the table and need only their rates from the camera.
    // The modes above them have to be asked for sizes and codings as well.
    if (m <= kLastFixedMode) {
      PmfStructure *s = fixed_mode_structure(m);
      if (!s) {
        PMF_ELEMENT_ERROR(src, STREAM, FAILED, ("attempt to set mode to %d failed", m),
                          ("attempt to set mode to %d failed", m));
        goto error;
      }
      pmf_structure_set(s, "vmode", G_TYPE_INT, m, NULL);
      // The result of the query below is not looked at. Starting from zero means that num is 0 and
      // the list stays empty if nothing is filled in.
      dc1394framerates_t rates = {};
      dc1394_video_get_supported_framerates(camera, dc1394video_mode_t(m), &rates);
      GValue list = G_VALUE_INIT;
      g_value_init(&list, PMF_TYPE_LIST);
      for (gint j = gint(rates.num) - 1; j >= 0; j--) {
        // Translates the camera's code into a fraction. A code that has no row in kRates adds
        // nothing to the list.
        for (const Rate &r : kRates) {
          if (r.code != gint(rates.framerates[j]))
            continue;
          GValue rate = G_VALUE_INIT;
          g_value_init(&rate, PMF_TYPE_FRACTION);
          pmf_value_set_fraction(&rate, r.n, r.d);
          pmf_value_list_append_value(&list, &rate);
          g_value_unset(&rate);
        }
      }
      pmf_structure_set_value(s, "framerate", &list);
      g_value_unset(&list);
      pmf_caps_append_structure(caps, s);
    } else {
      // These modes have no size of their own: the camera gives a maximum and a step for each
      // direction, and every multiple of the step up to the maximum is offered as a width or
      // height.
      guint32 maxx = 0, maxy = 0, unitx = 0, unity = 0;
      if (dc1394_format7_get_max_image_size(camera, dc1394video_mode_t(m), &maxx, &maxy) !=
          DC1394_SUCCESS) {
        PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Error getting format 7 max image size"),
                          ("Error getting format 7 max image size"));
        goto error;
      }
      PMF_LOG_OBJECT(src, "Format 7 maxx=%d maxy=%d", maxx, maxy);
      if (dc1394_format7_get_unit_size(camera, dc1394video_mode_t(m), &unitx, &unity) !=
          DC1394_SUCCESS) {
        PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Error getting format 7 image unit size"),
                          ("Error getting format 7 image unit size"));
        goto error;
      }
      PMF_LOG_OBJECT(src, "Format 7 unitx=%d unity=%d", unitx, unity);
      if (unitx == 0 || unity == 0) {
        // No sizes can be listed in units of nothing: the mode is left out.
        PMF_WARNING_OBJECT(src, "Format 7 mode %d has a unit size of %ux%u, leaving it out", m,
                           unitx, unity);
        continue;
      }
      // Collects the fields that all codings of this mode share. It is only copied from and never
      // appended to the caps, so it has to be freed here, both after the loop and when the codings
      // can't be read.
      PmfStructure *s = pmf_structure_new_empty("video");
      pmf_structure_set(s, "vmode", G_TYPE_INT, m, NULL);
      set_list_of_ints(s, "width", unitx, maxx);
      set_list_of_ints(s, "height", unity, maxy);
      // No rates are asked for in this branch, so any rate can be negotiated, including ones that
      // have no code in kRates.
      pmf_structure_set(s, "framerate", PMF_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1, NULL);
      dc1394color_codings_t codings;
      if (dc1394_format7_get_color_codings(camera, dc1394video_mode_t(m), &codings) !=
          DC1394_SUCCESS) {
        PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Error getting format 7 color modes"),
                          ("Error getting format 7 color modes"));
        pmf_structure_free(s);
        goto error;
      }
      for (guint j = 0; j < codings.num; j++) {
        // The coding supplies the media type and pixel fields, and the loop below adds vmode,
        // width, height and framerate from s. A mode with three supported codings thus gives three
        // structures, each owned by caps once appended.
        PmfStructure *coding = coding_structure(codings.codings[j]);
        if (!coding)
          continue;
        PMF_LOG_OBJECT(src, "Format 7 colormode set : %d", codings.codings[j]);
        // The coding's caps with the mode's fields.
        for (gint f = 0; f < pmf_structure_n_fields(s); f++) {
          const gchar *name = pmf_structure_nth_field_name(s, f);
          pmf_structure_set_value(coding, name, pmf_structure_get_value(s, name));
        }
        pmf_caps_append_structure(caps, coding);
      }
      pmf_structure_free(s);
    }
  }
  dc1394_camera_free(camera);
  return caps;

error:
  // What has been gathered so far is dropped, so a failed query gives the caller nullptr and not a
  // shortened list.
  pmf_caps_unref(caps);
  dc1394_camera_free(camera);
  return nullptr;
}

gboolean close_camera(PmfDc1394 *src) {
  // Clearing the pointer makes a second call do nothing. That matters because the camera may be
  // closed on a state change and src_finalize calls this again.
  if (src->camera) {
    dc1394_camera_free(src->camera);
    src->camera = nullptr;
  }
  return TRUE;
}

// Transmission on, polled until the camera reports it.
gboolean transmission_on(PmfDc1394 *src) {
  if (dc1394_video_set_transmission(src->camera, DC1394_ON) != DC1394_SUCCESS) {
    // Refused outright: the camera is not transmitting.
    PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Camera doesn't seem to want to turn on!"),
                      ("Camera doesn't seem to want to turn on!"));
    return FALSE;
  }
  dc1394switch_t status = DC1394_OFF;
  // Each poll follows a wait of 50 ms, so the camera gets about a quarter of a second to report ON
  // before the error is posted.
  for (int i = 0; i < 5; i++) {
    g_usleep(50000);
    if (dc1394_video_get_transmission(src->camera, &status) != DC1394_SUCCESS &&
        status == DC1394_OFF)
      PMF_LOG_OBJECT(src, "camera is still off , retrying");
    if (status == DC1394_ON) {
      PMF_LOG_OBJECT(src, "got transmision status ON");
      return TRUE;
    }
  }
  PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Camera doesn't seem to want to turn on!"),
                    ("Camera doesn't seem to want to turn on!"));
  return FALSE;
}

// Configures the camera from the fields stored by src_set_caps and the properties, so caps must
// have been set before. The order is bus speed, mode, rate, image size, capture buffers and
// finally transmission. A failure in the steps between opening and transmission ends at the error
// label, which closes the camera again.
gboolean open_cam_with_best_caps(PmfDc1394 *src) {
  PMF_LOG_OBJECT(src, "Opening the camera!!!");
  src->camera = open_camera(src, true);
  if (!src->camera)
    return FALSE;
  dc1394camera_t *camera = src->camera;
  // This is -1 when the negotiated rate has no code.
  const gint rate = framerate_code(src->rate_numerator, src->rate_denominator);
  PMF_LOG_OBJECT(src, "The dma buffer queue size is %d  buffers", src->bufsize);
  switch (src->iso_speed) {
    case 100:
    case 200:
    case 400: {
      const dc1394speed_t speed = src->iso_speed == 100   ? DC1394_ISO_SPEED_100
                                  : src->iso_speed == 200 ? DC1394_ISO_SPEED_200
                                                          : DC1394_ISO_SPEED_400;
      if (dc1394_video_set_iso_speed(camera, speed) != DC1394_SUCCESS) {
        PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Could not set ISO speed"),
                          ("Could not set ISO speed"));
        goto error;
      }
      break;
    }
    case 800:
    case 1600:
    case 3200:
      // Speeds from 800 up exist only in 1394b operation, so the camera is switched to that mode
      // before the speed is set.
      if (camera->bmode_capable == DC1394_TRUE) {
        (void)dc1394_video_set_operation_mode(camera, DC1394_OPERATION_MODE_1394B);
        const dc1394speed_t speed = src->iso_speed == 800    ? DC1394_ISO_SPEED_800
                                    : src->iso_speed == 1600 ? DC1394_ISO_SPEED_1600
                                                             : DC1394_ISO_SPEED_3200;
        if (dc1394_video_set_iso_speed(camera, speed) != DC1394_SUCCESS) {
          PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Could not set ISO speed"),
                            ("Could not set ISO speed"));
          goto error;
        }
      }
      break;
    default:
      PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Invalid ISO speed"), ("Invalid ISO speed"));
      goto error;
  }
  PMF_LOG_OBJECT(src, "Setting mode :  %d", src->vmode);
  if (dc1394_video_set_mode(camera, dc1394video_mode_t(src->vmode)) != DC1394_SUCCESS) {
    PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Could not set video mode %d", src->vmode),
                      ("Could not set video mode %d", src->vmode));
    goto error;
  }
  // The result of the next call is ignored on purpose of the cast, so a rate without a code does
  // not keep the camera from opening. The Format 7 caps allow such rates, for example 25/1.
  PMF_LOG_OBJECT(src, "Setting framerate :  %d", rate);
  (void)dc1394_video_set_framerate(camera, dc1394framerate_t(rate));
  // Only Format 7 modes take an image size; a fixed mode already implies its own. Outside this
  // range the && chain stops before the call, so no size is sent.
  if (src->vmode >= DC1394_VIDEO_MODE_FORMAT7_0 && src->vmode <= DC1394_VIDEO_MODE_FORMAT7_7 &&
      dc1394_format7_set_image_size(camera, dc1394video_mode_t(src->vmode), guint32(src->width),
                                    guint32(src->height)) != DC1394_SUCCESS) {
    PMF_ELEMENT_ERROR(src, RESOURCE, FAILED,
                      ("Could not set format 7 image size to %d x %d", src->width, src->height),
                      ("Could not set format 7 image size to %d x %d", src->width, src->height));
    goto error;
  }
  {
    // err lives in a block of its own because C++ does not let the earlier jumps to error pass
    // over its initialisation.
    dc1394error_t err =
        dc1394_capture_setup(camera, guint32(src->bufsize), DC1394_CAPTURE_FLAGS_DEFAULT);
    if (err != DC1394_SUCCESS) {
      PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Error setting capture mode"),
                        ("Error setting capture mode"));
      // Channels or bandwidth may still be held on the bus from an earlier capture. They are
      // released and the setup is tried once more; any other error, and a second failure, is
      // caught by the check below.
      if (err == DC1394_NO_BANDWIDTH) {
        PMF_LOG_OBJECT(src,
                       "Capture setup_dma failed.Trying to cleanup the "
                       "iso_channels_and_bandwidth and retrying");
        if (dc1394_iso_release_all(camera) != DC1394_SUCCESS) {
          PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Could not cleanup bandwidth"),
                            ("Could not cleanup bandwidth"));
          goto error;
        }
        err = dc1394_capture_setup(camera, guint32(src->bufsize), DC1394_CAPTURE_FLAGS_DEFAULT);
      }
      if (err != DC1394_SUCCESS) {
        PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("unable to setup camera error %d", err),
                          ("unable to setup camera error %d", err));
        goto error;
      }
    }
  }
  // Transmission starts last, when the capture buffers are ready to take frames.
  return transmission_on(src);

error:
  close_camera(src);
  return FALSE;
}

// Stops the camera sending before the capture is taken down, and does nothing if no camera is
// open. Only a refused transmission switch gives FALSE; an error from stopping the capture is
// posted, but the result is still TRUE. The handle stays open, and closing it is left to the
// caller.
gboolean transmission_off(PmfDc1394 *src) {
  if (!src->camera)
    return TRUE;
  if (dc1394_video_set_transmission(src->camera, DC1394_OFF) != DC1394_SUCCESS) {
    PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Unable to stop transmision"),
                      ("Unable to stop transmision"));
    return FALSE;
  }
  PMF_LOG_OBJECT(src, "Stopping capture");
  const dc1394error_t err = dc1394_capture_stop(src->camera);
  if (err != DC1394_SUCCESS) {
    PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("Capture stop error : %d ", err),
                      ("Capture stop error : %d ", err));
  } else {
    PMF_LOG_OBJECT(src, "Capture stoped successfully");
  }
  return TRUE;
}

PmfCaps *src_get_caps(PmfBaseSrc *base) noexcept {
  PmfDc1394 *src = as_src(base);
  // src->caps is filled at creation and afterwards replaced rather than cleared, so this holds for
  // the whole life of the element. The caller gets a copy of its own.
  g_return_val_if_fail(src->caps, nullptr);
  return pmf_caps_copy(src->caps);
}

gboolean src_set_caps(PmfBaseSrc *base, PmfCaps *caps) noexcept {
  PmfDc1394 *src = as_src(base);
  // From here on src_get_caps answers with the negotiated caps instead of all that the camera
  // offers, until the next change from ready to paused probes the camera again.
  if (src->caps)
    pmf_caps_unref(src->caps);
  src->caps = pmf_caps_copy(caps);
  if (pmf_caps_is_empty(caps))
    return FALSE;
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  const GValue *framerate = pmf_structure_get_value(s, "framerate");
  // vmode travels through negotiation as an ordinary caps field, which is how the mode number gets
  // from camera_caps to open_cam_with_best_caps. Each field has to be a single value by now: a
  // range or list makes the integer getter fail, and the caps are refused.
  if (!pmf_structure_get_int(s, "width", &src->width) ||
      !pmf_structure_get_int(s, "height", &src->height) ||
      !pmf_structure_get_int(s, "vmode", &src->vmode) ||
      !pmf_structure_get_int(s, "bpp", &src->bpp) || !framerate ||
      !PMF_VALUE_HOLDS_FRACTION(framerate))
    return FALSE;
  src->rate_numerator = pmf_value_get_fraction_numerator(framerate);
  src->rate_denominator = pmf_value_get_fraction_denominator(framerate);
  return TRUE;
}

void src_get_times(PmfBaseSrc *base, PmfBuffer *buffer, PmfClockTime *start,
                   PmfClockTime *end) noexcept {
  *start = *end = PMF_CLOCK_TIME_NONE;
  // Both times stay NONE when the source isn't live or the buffer has no time stamp. Otherwise
  // start is the stamp, and end is set only if the duration is known too.
  if (!pmf_base_src_is_live(base))
    return;
  const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  if (!PMF_CLOCK_TIME_IS_VALID(timestamp))
    return;
  *start = timestamp;
  if (PMF_BUFFER_DURATION_IS_VALID(buffer))
    *end = timestamp + PMF_BUFFER_DURATION(buffer);
}

gboolean src_query(PmfBaseSrc *base, PmfQuery *query) noexcept {
  PmfDc1394 *src = as_src(base);
  // Only latency is answered here; other queries go to the parent class.
  if (PMF_QUERY_TYPE(query) != PMF_QUERY_LATENCY)
    return PMF_BASE_SRC_CLASS(parent_class_ptr)->query(base, query);
  if (!src->camera) {
    PMF_WARNING_OBJECT(src, "Can't give latency since device isn't open !");
    return FALSE;
  }
  // GObject zeroes new instances, so both fields are 0 until caps have been set. The test also
  // keeps the division below from dividing by zero.
  if (src->rate_numerator <= 0 || src->rate_denominator <= 0) {
    PMF_WARNING_OBJECT(src, "Can't give latency since framerate isn't fixated !");
    return FALSE;
  }
  // The minimum is the time of one frame and the maximum that of a full ring of bufsize frames. At
  // 15/2 with 10 buffers that is about 133 ms and 1.33 s.
  const PmfClockTime min =
      pmf_util_uint64_scale_int(PMF_SECOND, src->rate_denominator, src->rate_numerator);
  const PmfClockTime max = min * PmfClockTime(src->bufsize);
  PMF_LOG_OBJECT(src, "report latency min %" PMF_TIME_FORMAT " max %" PMF_TIME_FORMAT,
                 PMF_TIME_ARGS(min), PMF_TIME_ARGS(max));
  pmf_query_set_latency(query, TRUE, min, max);
  return TRUE;
}

PmfFlowReturn src_create(PmfPushSrc *push, PmfBuffer **buffer) noexcept {
  PmfDc1394 *src = as_src(push);
  dc1394video_frame_t *frame = nullptr;
  // With the WAIT policy the call blocks until the camera delivers a frame. From then on the frame
  // belongs to this method, until it is enqueued again.
  if (dc1394_capture_dequeue(src->camera, DC1394_CAPTURE_POLICY_WAIT, &frame) != DC1394_SUCCESS ||
      !frame) {
    PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("failed to dequeue frame"),
                      ("failed to dequeue frame"));
    return PMF_FLOW_ERROR;
  }
  // The image is copied because the frame lies in the capture ring, which the camera fills again
  // once the frame has been given back.
  PmfBuffer *out = pmf_buffer_new_and_alloc(frame->image_bytes);
  memcpy(PMF_BUFFER_DATA(out), frame->image, frame->image_bytes);
  // The negotiated caps; what the pad reports when it has none yet.
  PmfCaps *caps = pmf_pad_get_negotiated_caps(PMF_BASE_SRC_PAD(src));
  if (!caps)
    caps = pmf_pad_get_caps(PMF_BASE_SRC_PAD(src));
  pmf_buffer_set_caps(out, caps);
  pmf_caps_unref(caps);
  // Stamped before the counters move on, so the first frame of a stream carries just the offset.
  PMF_BUFFER_TIMESTAMP(out) = PmfClockTime(src->timestamp_offset) + src->running_time;
  // At a rate of 0 there is no frame time to compute: the duration is left unset and running_time
  // stands still, while the frames are still counted.
  if (src->rate_numerator != 0) {
    PMF_BUFFER_DURATION(out) =
        pmf_util_uint64_scale_int(PMF_SECOND, src->rate_denominator, src->rate_numerator);
    src->n_frames++;
    // Computed from the total count rather than by adding up durations, so rounding errors don't
    // pile up. At 30/1 a frame lasts 33333333 ns; three of them add up to 99999999, but the fourth
    // frame is stamped 100000000.
    src->running_time = pmf_util_uint64_scale_int(guint64(src->n_frames) * PMF_SECOND,
                                                  src->rate_denominator, src->rate_numerator);
  } else {
    src->n_frames++;
  }
  // Gives the slot back to the ring; without this the ring would run out of free slots after
  // bufsize frames. On failure the new buffer has not been handed out yet, so it is released here.
  if (dc1394_capture_enqueue(src->camera, frame) != DC1394_SUCCESS) {
    PMF_ELEMENT_ERROR(src, RESOURCE, FAILED, ("failed to enqueue frame"),
                      ("failed to enqueue frame"));
    pmf_buffer_unref(out);
    return PMF_FLOW_ERROR;
  }
  *buffer = out;
  return PMF_FLOW_OK;
}

void src_fixate(PmfPad *, PmfCaps *caps) noexcept {
  PMF_LOG(" fixating caps to closest to 320x240 , 30 fps");
  for (guint i = 0; i < pmf_caps_get_size(caps); i++) {
    PmfStructure *s = pmf_caps_get_structure(caps, i);
    // Works in place on each structure. Where the width is a list of multiples of 160, for
    // example, 320 itself is picked; a mode that comes in one size keeps it.
    pmf_structure_fixate_field_nearest_int(s, "width", 320);
    pmf_structure_fixate_field_nearest_int(s, "height", 240);
    pmf_structure_fixate_field_nearest_fraction(s, "framerate", 30, 1);
  }
}

PmfStateChangeReturn src_change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfDc1394 *src = as_src(element);
  switch (transition) {
    case PMF_STATE_CHANGE_NULL_TO_READY:
      PMF_LOG_OBJECT(src, "State change null to ready");
      src->dc1394 = dc1394_new();
      break;
    case PMF_STATE_CHANGE_READY_TO_PAUSED: {
      // Time stamps start again with each stream.
      src->n_frames = 0;
      src->running_time = 0;
      // The camera must be probed before the parent class sees this transition, so that the real
      // modes are in place when caps are asked for.
      PmfCaps *caps = camera_caps(src);
      if (!caps) {
        PMF_LOG_OBJECT(src,
                       "Error : Set property  could not get cam caps ! , reverting to default");
        // src_get_caps needs caps at all times, so the template caps stand in for those that could
        // not be read. The parent class is not called for this failed transition.
        if (src->caps)
          pmf_caps_unref(src->caps);
        src->caps = template_caps();
        return PMF_STATE_CHANGE_FAILURE;
      }
      if (src->caps)
        pmf_caps_unref(src->caps);
      src->caps = caps;
      break;
    }
    case PMF_STATE_CHANGE_PAUSED_TO_PLAYING:
      // src_create dequeues from src->camera, so the camera has to be open and sending before the
      // parent class moves on to playing.
      if (!open_cam_with_best_caps(src))
        return PMF_STATE_CHANGE_FAILURE;
      break;
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      PMF_LOG_OBJECT(src, "State change playing to paused");
      break;
    default:
      break;
  }
  // Steps up are prepared before this call and steps down are cleaned up after it. If the parent
  // class fails, the cleanup below is skipped.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(parent_class_ptr)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;
  switch (transition) {
    case PMF_STATE_CHANGE_PAUSED_TO_READY:
      // If the camera won't stop sending, its handle is closed here and the probed caps are given
      // up for the template ones.
      if (!transmission_off(src)) {
        close_camera(src);
        if (src->caps)
          pmf_caps_unref(src->caps);
        src->caps = template_caps();
        return PMF_STATE_CHANGE_FAILURE;
      }
      break;
    case PMF_STATE_CHANGE_READY_TO_NULL:
      PMF_LOG_OBJECT(src, "State change ready to null");
      // The camera handle was made from the dc1394 context, so it goes before the context is
      // freed.
      close_camera(src);
      if (src->dc1394) {
        dc1394_free(src->dc1394);
        src->dc1394 = nullptr;
      }
      // Back to the template caps, as at creation, so that the element answers caps
      // queries when it is used again.
      if (src->caps)
        pmf_caps_unref(src->caps);
      src->caps = template_caps();
      break;
    default:
      break;
  }
  return ret;
}

void src_set_property(GObject *object, guint prop_id, const GValue *value,
                      GParamSpec *pspec) noexcept {
  PmfDc1394 *src = as_src(object);
  // Values are only stored here and take effect where they are read: camnum whenever the camera is
  // opened, iso_speed when capture is set up, bufsize there and in latency answers, and
  // timestamp_offset on each frame.
  switch (prop_id) {
    case PROP_TIMESTAMP_OFFSET:
      src->timestamp_offset = g_value_get_int64(value);
      break;
    case PROP_CAMNUM:
      src->camnum = g_value_get_int(value);
      break;
    case PROP_BUFSIZE:
      src->bufsize = g_value_get_int(value);
      break;
    case PROP_ISO_SPEED: {
      const gint speed = g_value_get_int(value);
      // The property's range of 100 to 3200 can't express a set of separate speeds. A value such
      // as 500 passes the range but matches no case, so it is warned about and the earlier speed
      // stays.
      switch (speed) {
        case 100:
        case 200:
        case 300:
        case 400:
        case 800:
        case 1600:
        case 3200:
          src->iso_speed = speed;
          break;
        default:
          g_warning("%s: Invalid iso speed %d, ignoring", PMF_OBJECT_NAME(src), speed);
          break;
      }
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void src_get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfDc1394 *src = as_src(object);
  switch (prop_id) {
    case PROP_TIMESTAMP_OFFSET:
      g_value_set_int64(value, src->timestamp_offset);
      break;
    case PROP_CAMNUM:
      g_value_set_int(value, src->camnum);
      break;
    case PROP_BUFSIZE:
      g_value_set_int(value, src->bufsize);
      break;
    case PROP_ISO_SPEED:
      g_value_set_int(value, src->iso_speed);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void src_finalize(GObject *object) noexcept {
  PmfDc1394 *src = as_src(object);
  // The same order as on the way to null: camera first, then context. Both may be gone already,
  // hence the checks. The parent's finalize comes last, because it ends the life of the instance.
  close_camera(src);
  if (src->dc1394)
    dc1394_free(src->dc1394);
  if (src->caps)
    pmf_caps_unref(src->caps);
  G_OBJECT_CLASS(parent_class_ptr)->finalize(object);
}

}  // namespace

G_DEFINE_TYPE(PmfDc1394, pmf_dc1394, PMF_TYPE_PUSH_SRC)

static void pmf_dc1394_class_init(PmfDc1394Class *klass) {
  // The parent class variable made by G_DEFINE_TYPE is declared only after the callbacks above, so
  // they reach it through this copy.
  parent_class_ptr = pmf_dc1394_parent_class;
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = src_set_property;
  gobject_class->get_property = src_get_property;
  gobject_class->finalize = src_finalize;
  const auto rw = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_TIMESTAMP_OFFSET,
      g_param_spec_int64("timestamp-offset", "Timestamp offset",
                         "An offset added to timestamps set on buffers (in ns)", G_MININT64,
                         G_MAXINT64, 0, rw));
  g_object_class_install_property(
      gobject_class, PROP_CAMNUM,
      g_param_spec_int("camera-number", "The number of the camera on the firewire bus",
                       "The number of the camera on the firewire bus", 0, G_MAXINT, 0, rw));
  g_object_class_install_property(
      gobject_class, PROP_BUFSIZE,
      g_param_spec_int("buffer-size", "The number of frames in the dma ringbuffer",
                       "The number of frames in the dma ringbuffer", 1, G_MAXINT, kDefaultBufsize,
                       rw));
  g_object_class_install_property(
      gobject_class, PROP_ISO_SPEED,
      g_param_spec_int("iso-speed", "The iso bandwidth in Mbps (100, 200, 400, 800, 1600, 3200)",
                       "The iso bandwidth in Mbps (100, 200, 400, 800, 1600, 3200)", 100, 3200,
                       kDefaultIsoSpeed, rw));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = src_change_state;
  // The pad template carries the same caps that a new instance starts with.
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, template_caps()));
  pmf_element_class_set_details_simple(element_class, "1394 IIDC Video Source", "Source/Video",
                                       "libdc1394 based source, supports 1394 IIDC cameras",
                                       "Plumora developers");

  PmfBaseSrcClass *basesrc_class = PMF_BASE_SRC_CLASS(klass);
  basesrc_class->get_caps = src_get_caps;
  basesrc_class->set_caps = src_set_caps;
  basesrc_class->get_times = src_get_times;
  basesrc_class->query = src_query;
  PMF_PUSH_SRC_CLASS(klass)->create = src_create;
}

static void pmf_dc1394_init(PmfDc1394 *src) {
  src->segment_start_frame = -1;
  src->segment_end_frame = -1;
  src->timestamp_offset = 0;
  // Lets src_get_caps answer before any camera has been probed.
  src->caps = template_caps();
  src->bufsize = kDefaultBufsize;
  src->iso_speed = kDefaultIsoSpeed;
  src->camnum = 0;
  src->n_frames = 0;
  pmf_pad_set_fixatecaps_function(PMF_BASE_SRC_PAD(src), src_fixate);
  // src_get_times hands out times only for a live source, so it depends on this setting.
  pmf_base_src_set_live(PMF_BASE_SRC(src), TRUE);
  // src_create stamps its buffers with times, which is the format announced here.
  pmf_base_src_set_format(PMF_BASE_SRC(src), PMF_FORMAT_TIME);
}
