// X display contexts and X image buffers of the X screen-capture source and the X image sink.
// Log lines go to the framework's default category.
#include <pmf/ximage/ximageutil.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

PmfMiniObjectClass *buffer_parent_class = nullptr;

// Shared-memory segments of images are private to this user.
constexpr int kSegmentMode = 0600;

// An address that is no segment (what shmat answers on failure).
char *const kNoSegment = reinterpret_cast<char *>(-1);

// Set by the error handler of the shared-memory check, cleared before it starts. The handler
// runs in the thread of the check, inside XSync; checks do not overlap.
std::atomic<bool> xshm_error_caught{false};

int handle_xshm_error(Display *display, XErrorEvent *event) noexcept {
  char error_msg[1024];
  XGetErrorText(display, event->error_code, error_msg, sizeof(error_msg));
  PMF_DEBUG("ximageutil failed to use XShm calls. error: %s", error_msg);
  xshm_error_caught = true;
  return 0;
}

// A private segment of |size| bytes, attached here and marked for removal (it goes when the
// last process detaches); its id and address go to |info|. FALSE with what went wrong logged.
gboolean attach_private_segment(PmfElement *parent, XShmSegmentInfo *info, size_t size) {
  info->shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | kSegmentMode);
  if (info->shmid == -1) {
    PMF_WARNING_OBJECT(parent, "could not get shared memory of %lu bytes", gulong(size));
    return FALSE;
  }
  info->shmaddr = static_cast<char *>(shmat(info->shmid, nullptr, 0));
  if (info->shmaddr == kNoSegment) {
    const int error = errno;
    PMF_WARNING_OBJECT(parent, "Failed to shmat: %s", g_strerror(error));
    return FALSE;
  }
  shmctl(info->shmid, IPC_RMID, nullptr);
  return TRUE;
}

// Last reference gone: the owner gets the buffer back; a buffer the owner kept (it took a new
// reference) stays whole.
void buffer_finalize(PmfMiniObject *obj) noexcept {
  auto *ximage = reinterpret_cast<PmfXImageSrcBuffer *>(obj);
  if (ximage->parent == nullptr) {
    PMF_WARNING("XImageSrcBuffer->ximagesrc == NULL");
  } else if (ximage->return_func) {
    ximage->return_func(ximage->parent, ximage);
    if (g_atomic_int_get(&obj->refcount) > 1)
      return;
  }
  buffer_parent_class->finalize(obj);
}

void buffer_init(GTypeInstance *instance, gpointer) noexcept {
  auto *ximage = reinterpret_cast<PmfXImageSrcBuffer *>(instance);
  ximage->SHMInfo.shmid = -1;
  ximage->SHMInfo.shmaddr = kNoSegment;
}

// The X side of an image that never reached its owner: the segment detached, the image gone.
void release_unfinished(PmfXImageSrcBuffer *ximage) {
  if (ximage->SHMInfo.shmaddr != kNoSegment) {
    shmdt(ximage->SHMInfo.shmaddr);
    ximage->SHMInfo.shmaddr = kNoSegment;
  }
  if (ximage->ximage) {
    XDestroyImage(ximage->ximage);
    ximage->ximage = nullptr;
  }
  pmf_ximage_buffer_free(ximage);
}

}  // namespace

GType pmf_ximagesrc_buffer_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    // Each X module links these utilities: the one loaded first registers the type, the
    // others find it by its name.
    GType found = g_type_from_name("PmfXImageSrcBuffer");
    if (!found) {
      const GTypeInfo info = {
          sizeof(PmfXImageSrcBufferClass),
          nullptr,
          nullptr,
          [](gpointer g_class, gpointer) {
            buffer_parent_class =
                static_cast<PmfMiniObjectClass *>(g_type_class_peek_parent(g_class));
            static_cast<PmfMiniObjectClass *>(g_class)->finalize = buffer_finalize;
          },
          nullptr,
          nullptr,
          sizeof(PmfXImageSrcBuffer),
          0,
          buffer_init,
          nullptr};
      found = g_type_register_static(PMF_TYPE_BUFFER, "PmfXImageSrcBuffer", &info, GTypeFlags(0));
    }
    g_once_init_leave(&type, found);
  }
  return GType(type);
}

gboolean ximageutil_check_xshm_calls(PmfXContext *xcontext) {
  g_return_val_if_fail(xcontext != nullptr, FALSE);

  XSync(xcontext->disp, False);
  xshm_error_caught = false;
  XErrorHandler handler = XSetErrorHandler(handle_xshm_error);

  XShmSegmentInfo info = {};
  info.shmid = -1;
  info.shmaddr = kNoSegment;
  PMF_DEBUG("XShmCreateImage of 1x1");
  XImage *image = XShmCreateImage(xcontext->disp, xcontext->visual, guint(xcontext->depth), ZPixmap,
                                  nullptr, &info, 1, 1);
  XSync(xcontext->disp, False);
  gboolean ok = FALSE;
  if (!image || xshm_error_caught) {
    PMF_WARNING("could not XShmCreateImage a 1x1 image");
  } else if (attach_private_segment(nullptr, &info,
                                    size_t(image->bytes_per_line) * size_t(image->height))) {
    image->data = info.shmaddr;
    info.readOnly = False;
    if (XShmAttach(xcontext->disp, &info) == 0) {
      PMF_WARNING("Failed to XShmAttach");
    } else {
      XSync(xcontext->disp, False);
      ok = !xshm_error_caught;
    }
  }

  if (ok) {
    XSetErrorHandler(handler);
    XShmDetach(xcontext->disp, &info);
    XSync(xcontext->disp, False);
    shmdt(info.shmaddr);
    XDestroyImage(image);
    return TRUE;
  }
  XSync(xcontext->disp, False);
  xshm_error_caught = false;
  XSetErrorHandler(handler);
  if (info.shmaddr != kNoSegment)
    shmdt(info.shmaddr);
  if (image)
    XDestroyImage(image);
  return FALSE;
}

void ximageutil_calculate_pixel_aspect_ratio(PmfXContext *xcontext) {
  g_return_if_fail(xcontext != nullptr);

  // Ratios that screens in use have, nearest first on a tie.
  static constexpr gint kPar[][2] = {{1, 1}, {16, 15}, {11, 10}, {54, 59}};
  double ratio =
      double(xcontext->height * xcontext->widthmm) / double(xcontext->width * xcontext->heightmm);
  // PAL television: 4:3 pictures on 720x576 pixels, whatever the millimetres say.
  if (xcontext->width == 720 && xcontext->height == 576)
    ratio = 4.0 * 576 / (3.0 * 720);
  PMF_DEBUG("calculated pixel aspect ratio: %f", ratio);

  gsize index = 0;
  double delta = std::fabs(ratio - double(kPar[0][0]) / kPar[0][1]);
  for (gsize i = 1; i < G_N_ELEMENTS(kPar); ++i) {
    const double this_delta = std::fabs(ratio - double(kPar[i][0]) / kPar[i][1]);
    if (this_delta < delta) {
      index = i;
      delta = this_delta;
    }
  }
  PMF_DEBUG("Decided on index %d (%d/%d)", gint(index), kPar[index][0], kPar[index][1]);

  if (xcontext->par) {
    g_value_unset(xcontext->par);
    g_free(xcontext->par);
  }
  xcontext->par = g_new0(GValue, 1);
  g_value_init(xcontext->par, PMF_TYPE_FRACTION);
  pmf_value_set_fraction(xcontext->par, kPar[index][0], kPar[index][1]);
  PMF_DEBUG("set xcontext PAR to %d/%d\n", pmf_value_get_fraction_numerator(xcontext->par),
            pmf_value_get_fraction_denominator(xcontext->par));
}

PmfXContext *ximageutil_xcontext_get(PmfElement *parent, const gchar *display_name) {
  auto *xcontext = g_new0(PmfXContext, 1);
  xcontext->disp = XOpenDisplay(display_name);
  PMF_DEBUG_OBJECT(parent, "opened display %p", static_cast<void *>(xcontext->disp));
  if (!xcontext->disp) {
    g_free(xcontext);
    return nullptr;
  }
  Display *disp = xcontext->disp;
  xcontext->screen = DefaultScreenOfDisplay(disp);
  xcontext->screen_num = DefaultScreen(disp);
  xcontext->visual = DefaultVisual(disp, xcontext->screen_num);
  xcontext->root = DefaultRootWindow(disp);
  xcontext->white = XWhitePixel(disp, xcontext->screen_num);
  xcontext->black = XBlackPixel(disp, xcontext->screen_num);
  xcontext->depth = DefaultDepthOfScreen(xcontext->screen);
  xcontext->width = DisplayWidth(disp, xcontext->screen_num);
  xcontext->height = DisplayHeight(disp, xcontext->screen_num);
  xcontext->widthmm = DisplayWidthMM(disp, xcontext->screen_num);
  xcontext->heightmm = DisplayHeightMM(disp, xcontext->screen_num);
  PMF_DEBUG_OBJECT(parent, "X reports %dx%d pixels and %d mm x %d mm", xcontext->width,
                   xcontext->height, xcontext->widthmm, xcontext->heightmm);

  ximageutil_calculate_pixel_aspect_ratio(xcontext);

  int nb_formats = 0;
  XPixmapFormatValues *px_formats = XListPixmapFormats(disp, &nb_formats);
  if (!px_formats) {
    XCloseDisplay(disp);
    g_value_unset(xcontext->par);
    g_free(xcontext->par);
    g_free(xcontext);
    return nullptr;
  }
  for (int i = 0; i < nb_formats; ++i) {
    if (px_formats[i].depth == xcontext->depth)
      xcontext->bpp = px_formats[i].bits_per_pixel;
  }
  XFree(px_formats);

  xcontext->endianness = ImageByteOrder(disp) == MSBFirst ? G_BIG_ENDIAN : G_LITTLE_ENDIAN;

  int major_opcode = 0, first_event = 0, first_error = 0;
  if (XQueryExtension(disp, "MIT-SHM", &major_opcode, &first_event, &first_error) &&
      ximageutil_check_xshm_calls(xcontext)) {
    xcontext->use_xshm = TRUE;
    PMF_DEBUG("ximageutil is using XShm extension");
  } else {
    xcontext->use_xshm = FALSE;
    PMF_DEBUG("ximageutil is not using XShm extension");
  }

  // Caps name the masks of big-endian words: little-endian 24- and 32-bit pixels are offered
  // with their masks byte-swapped (24-bit ones shifted down to the three bytes used).
  if ((xcontext->bpp == 24 || xcontext->bpp == 32) && xcontext->endianness == G_LITTLE_ENDIAN) {
    xcontext->endianness = G_BIG_ENDIAN;
    xcontext->r_mask_output = GUINT32_SWAP_LE_BE(guint32(xcontext->visual->red_mask));
    xcontext->g_mask_output = GUINT32_SWAP_LE_BE(guint32(xcontext->visual->green_mask));
    xcontext->b_mask_output = GUINT32_SWAP_LE_BE(guint32(xcontext->visual->blue_mask));
    if (xcontext->bpp == 24) {
      xcontext->r_mask_output >>= 8;
      xcontext->g_mask_output >>= 8;
      xcontext->b_mask_output >>= 8;
    }
  } else {
    xcontext->r_mask_output = guint32(xcontext->visual->red_mask);
    xcontext->g_mask_output = guint32(xcontext->visual->green_mask);
    xcontext->b_mask_output = guint32(xcontext->visual->blue_mask);
  }
  return xcontext;
}

void ximageutil_xcontext_clear(PmfXContext *xcontext) {
  g_return_if_fail(xcontext != nullptr);

  if (xcontext->caps)
    pmf_caps_unref(xcontext->caps);
  if (xcontext->par) {
    g_value_unset(xcontext->par);
    g_free(xcontext->par);
  }
  XCloseDisplay(xcontext->disp);
  g_free(xcontext);
}

PmfXImageSrcBuffer *pmf_ximageutil_ximage_new(PmfXContext *xcontext, PmfElement *parent, int width,
                                              int height, BufferReturnFunc return_func) {
  g_return_val_if_fail(xcontext != nullptr, nullptr);

  auto *ximage =
      reinterpret_cast<PmfXImageSrcBuffer *>(pmf_mini_object_new(PMF_TYPE_XIMAGESRC_BUFFER));
  ximage->width = width;
  ximage->height = height;

  if (xcontext->use_xshm) {
    ximage->ximage =
        XShmCreateImage(xcontext->disp, xcontext->visual, guint(xcontext->depth), ZPixmap, nullptr,
                        &ximage->SHMInfo, guint(width), guint(height));
    if (!ximage->ximage) {
      PMF_WARNING_OBJECT(parent, "could not XShmCreateImage a %dx%d image", width, height);
      // Plain images from now on.
      xcontext->use_xshm = FALSE;
    } else {
      ximage->size = size_t(ximage->ximage->bytes_per_line) * size_t(ximage->ximage->height);
      if (!attach_private_segment(parent, &ximage->SHMInfo, ximage->size)) {
        release_unfinished(ximage);
        return nullptr;
      }
      ximage->ximage->data = ximage->SHMInfo.shmaddr;
      ximage->SHMInfo.readOnly = False;
      if (XShmAttach(xcontext->disp, &ximage->SHMInfo) == 0) {
        PMF_WARNING_OBJECT(parent, "Failed to XShmAttach");
        release_unfinished(ximage);
        return nullptr;
      }
    }
  }
  if (!xcontext->use_xshm) {
    ximage->ximage = XCreateImage(xcontext->disp, xcontext->visual, guint(xcontext->depth), ZPixmap,
                                  0, nullptr, guint(width), guint(height), xcontext->bpp, 0);
    if (!ximage->ximage) {
      release_unfinished(ximage);
      return nullptr;
    }
    ximage->size = size_t(ximage->ximage->bytes_per_line) * size_t(ximage->ximage->height);
    // XDestroyImage frees the data with free().
    ximage->ximage->data = static_cast<char *>(malloc(ximage->size));
    if (!ximage->ximage->data) {
      release_unfinished(ximage);
      return nullptr;
    }
  }

  XSync(xcontext->disp, False);
  PMF_BUFFER_DATA(ximage) = reinterpret_cast<guint8 *>(ximage->ximage->data);
  PMF_BUFFER_SIZE(ximage) = guint(ximage->size);
  ximage->parent = PMF_ELEMENT(pmf_object_ref(parent));
  ximage->return_func = return_func;
  return ximage;
}

void pmf_ximageutil_ximage_destroy(PmfXContext *xcontext, PmfXImageSrcBuffer *ximage) {
  g_return_if_fail(ximage != nullptr);

  if (xcontext) {
    // Also after the context fell back to plain images: this one may still hold a segment.
    if (ximage->SHMInfo.shmaddr != kNoSegment) {
      XShmDetach(xcontext->disp, &ximage->SHMInfo);
      XSync(xcontext->disp, False);
      shmdt(ximage->SHMInfo.shmaddr);
      ximage->SHMInfo.shmaddr = kNoSegment;
    }
    if (ximage->ximage) {
      XDestroyImage(ximage->ximage);
      ximage->ximage = nullptr;
    }
    XSync(xcontext->disp, False);
  }
  if (ximage->parent) {
    pmf_object_unref(ximage->parent);
    ximage->parent = nullptr;
  }
}

void pmf_ximage_buffer_free(PmfXImageSrcBuffer *ximage) {
  g_return_if_fail(ximage != nullptr);

  ximage->width = -1;
  ximage->height = -1;
  pmf_buffer_unref(PMF_BUFFER(ximage));
}
