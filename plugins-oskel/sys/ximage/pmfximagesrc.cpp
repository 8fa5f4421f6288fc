// "ximagesrc": the root window of an X display captured as live raw RGB video.
#include "plugins-oskel/sys/ximage/pmfximagesrc.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <glib/gi18n-lib.h>

#include <algorithm>
#include <vector>

#include <pmf/ximage/ximageutil.h>

PMF_DEBUG_CATEGORY(pmf_ximage_src_debug);
#define PMF_CAT_DEFAULT pmf_ximage_src_debug

namespace {

// These wide caps are what get_caps offers until a display is open; from then on display_caps
// gives the real size and pixel layout.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("video/x-raw-rgb, framerate = (fraction) [ 1, MAX ], "
                                            "width = (int) [ 1, MAX ], height = (int) [ 1, MAX ]"));

enum { PROP_0, PROP_DISPLAY_NAME };

// Both the starting rate and the one fixate aims for when the peer leaves a choice.
constexpr gint kDefaultFpsN = 25;

}  // namespace

// Lock order: the X lock, then the pool lock, then the object lock.
struct PmfXImageSrcPrivate {
  // Guards every use of the display and the context.
  pmf::Mutex x_lock;
  // Set from a successful start until stop. Other methods test it for null under the lock.
  PmfXContext *xcontext PMF_GUARDED_BY(x_lock) = nullptr;
  // Owned copy; null stands for the default display. It is read in start, so a change during
  // capture counts from the next start.
  gchar *display_name PMF_GUARDED_BY(x_lock) = nullptr;

  // Guards the images kept for reuse and what decides whether a returned image is kept.
  pmf::Mutex pool_lock;
  // Each entry holds one reference. Images are added and taken at the back, so the one returned
  // last is reused first.
  std::vector<PmfXImageSrcBuffer *> pool PMF_GUARDED_BY(pool_lock);
  // A copy of the context's size under the pool lock, so that return_image can decide without the
  // X lock.
  gint width PMF_GUARDED_BY(pool_lock) = 0;  // of the screen, 0 while stopped
  gint height PMF_GUARDED_BY(pool_lock) = 0;

  // Streaming thread: the frame rate and the next frame's number.
  gint fps_n = kDefaultFpsN, fps_d = 1;
  guint64 frame = 0;
  // The wait for the next frame's slot, under the object lock, for unlock to cancel.
  PmfClockID clock_id = nullptr;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfXImageSrc, pmf_ximage_src, PMF_TYPE_PUSH_SRC)
PMF_DEFINE_CXX_PRIVATE(PmfXImageSrc, pmf_ximage_src, PmfXImageSrcPrivate)

namespace {

PmfXImageSrcPrivate *priv_of(gpointer src) {
  return static_cast<PmfXImageSrcPrivate *>(
      pmf_ximage_src_get_instance_private(PMF_XIMAGE_SRC(src)));
}

// A frame's last reference gone, in any thread: kept for the next frames while the source
// runs at that size, destroyed otherwise.
void return_image(PmfElement *parent, PmfXImageSrcBuffer *image) {
  // The pool lock is released before the X lock is taken further down. Taking the X lock inside it
  // would reverse the lock order and could deadlock with create, which holds the X lock while it
  // looks into the pool.
  PmfXImageSrcPrivate *priv = priv_of(parent);
  {
    pmf::MutexGuard guard(&priv->pool_lock);
    if (image->width == priv->width && image->height == priv->height) {
      // The last reference has just been dropped, so this new one revives the buffer and belongs
      // to the pool.
      pmf_buffer_ref(PMF_BUFFER(image));
      // A reused frame starts without the caps and times of its last use.
      pmf_buffer_set_caps(PMF_BUFFER(image), nullptr);
      priv->pool.push_back(image);
      return;
    }
  }
  pmf::MutexGuard guard(&priv->x_lock);
  pmf_ximageutil_ximage_destroy(priv->xcontext, image);
}

// The display's pixels as caps (transfer full).
PmfCaps *display_caps(PmfXContext *xc) {
  PmfCaps *caps = pmf_caps_new_simple(
      "video/x-raw-rgb", "bpp", G_TYPE_INT, xc->bpp, "depth", G_TYPE_INT, xc->depth, "endianness",
      G_TYPE_INT, xc->endianness, "red_mask", G_TYPE_INT, gint(xc->r_mask_output), "green_mask",
      G_TYPE_INT, gint(xc->g_mask_output), "blue_mask", G_TYPE_INT, gint(xc->b_mask_output),
      "width", G_TYPE_INT, xc->width, "height", G_TYPE_INT, xc->height, "framerate",
      PMF_TYPE_FRACTION_RANGE, 1, 1, G_MAXINT, 1, nullptr);
  if (xc->par)
    pmf_structure_set_value(pmf_caps_get_structure(caps, 0), "pixel-aspect-ratio", xc->par);
  return caps;
}

// Any thread.
PmfCaps *get_caps(PmfBaseSrc *base) noexcept {
  PmfXImageSrcPrivate *priv = priv_of(base);
  pmf::MutexGuard guard(&priv->x_lock);
  // Before start no display is known, so the template's caps are given, copied because the caller
  // owns the result. While running, the size is fixed to the screen's and only the frame rate is
  // open.
  if (!priv->xcontext)
    return pmf_caps_copy(pmf_pad_get_pad_template_caps(PMF_BASE_SRC_PAD(base)));
  return display_caps(priv->xcontext);
}

// Picks the allowed rate nearest to 25/1: a range from 1 to 15 settles on 15/1, and one that
// includes 25 on 25/1.
void fixate(PmfBaseSrc *, PmfCaps *caps) noexcept {
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i)
    pmf_structure_fixate_field_nearest_fraction(pmf_caps_get_structure(caps, i), "framerate",
                                                kDefaultFpsN, 1);
}

// Streaming thread.
gboolean set_caps(PmfBaseSrc *base, PmfCaps *caps) noexcept {
  PmfXImageSrcPrivate *priv = priv_of(base);
  const GValue *rate = pmf_structure_get_value(pmf_caps_get_structure(caps, 0), "framerate");
  // The numerator is a divisor in wait_for_slot and create, so a missing, zero or negative rate is
  // refused here.
  if (!rate || !PMF_VALUE_HOLDS_FRACTION(rate) || pmf_value_get_fraction_numerator(rate) <= 0)
    return FALSE;
  priv->fps_n = pmf_value_get_fraction_numerator(rate);
  priv->fps_d = pmf_value_get_fraction_denominator(rate);
  return TRUE;
}

// Application thread.
gboolean start(PmfBaseSrc *base) noexcept {
  auto *self = PMF_XIMAGE_SRC(base);
  PmfXImageSrcPrivate *priv = priv_of(self);
  pmf::MutexGuard guard(&priv->x_lock);
  priv->xcontext = ximageutil_xcontext_get(PMF_ELEMENT(self), priv->display_name);
  if (!priv->xcontext) {
    PMF_ELEMENT_ERROR(
        self, RESOURCE, FAILED, (_("Could not open X display for reading")),
        ("Could not open display %s", priv->display_name ? priv->display_name : "(default)"));
    return FALSE;
  }
  // Taken while the X lock is held, in the stated order. From the moment the size is set, returned
  // images of that size are kept.
  pmf::MutexGuard pool_guard(&priv->pool_lock);
  priv->width = priv->xcontext->width;
  priv->height = priv->xcontext->height;
  priv->frame = 0;
  return TRUE;
}

// Application thread.
gboolean stop(PmfBaseSrc *base) noexcept {
  PmfXImageSrcPrivate *priv = priv_of(base);
  std::vector<PmfXImageSrcBuffer *> kept;
  {
    // The size is zeroed in the same locked step that empties the pool. Otherwise return_image
    // would put the images straight back.
    pmf::MutexGuard guard(&priv->pool_lock);
    kept.swap(priv->pool);
    priv->width = priv->height = 0;
  }
  // Each goes back through return_image, now to be destroyed.
  for (PmfXImageSrcBuffer *image : kept)
    pmf_ximage_buffer_free(image);
  pmf::MutexGuard guard(&priv->x_lock);
  if (priv->xcontext) {
    ximageutil_xcontext_clear(priv->xcontext);
    priv->xcontext = nullptr;
  }
  return TRUE;
}

// Waits for the slot of the next frame on the pipeline's clock; its running time, or
// PMF_CLOCK_TIME_NONE without a clock. FALSE when unlocked. Streaming thread.
bool wait_for_slot(PmfXImageSrc *self, PmfXImageSrcPrivate *priv, PmfClockTime *timestamp) {
  PmfClock *clock = pmf_element_get_clock(PMF_ELEMENT(self));
  if (!clock) {
    *timestamp = PMF_CLOCK_TIME_NONE;
    return true;
  }
  const PmfClockTime base_time = pmf_element_get_base_time(PMF_ELEMENT(self));
  const PmfClockTime clock_time = pmf_clock_get_time(clock);
  // The times are unsigned, so a clock still short of the base time counts as 0 and does not wrap
  // to a huge value.
  const PmfClockTime now = clock_time > base_time ? clock_time - base_time : 0;
  // Slot n starts at n * duration_n / fps_n. At 25/1 and a running time of 50 ms the quotient is
  // 1.25, rounded up to slot 2, which starts at 80 ms.
  const guint64 duration_n = guint64(priv->fps_d) * PMF_SECOND;
  // The first slot not yet past.
  guint64 frame = pmf_util_uint64_scale_ceil(now, guint64(priv->fps_n), duration_n);
  // Never goes back to a slot already used, even if the clock still stands at it. Slow captures
  // skip slots instead: after slot 2, a running time of 130 ms leads to slot 4 at 160 ms.
  frame = std::max(frame, priv->frame);
  *timestamp = pmf_util_uint64_scale(frame, duration_n, guint64(priv->fps_n));
  // The id is published under the object lock for unlock to find. The wait itself runs on a local
  // copy without the lock, or unlock could not get in to cancel it.
  PMF_OBJECT_LOCK(self);
  priv->clock_id = pmf_clock_new_single_shot_id(clock, base_time + *timestamp);
  PmfClockID id = priv->clock_id;
  PMF_OBJECT_UNLOCK(self);
  const PmfClockReturn ret = pmf_clock_id_wait(id, nullptr);
  // Released and cleared in one locked step, so unlock cannot unschedule an id that is already
  // gone.
  PMF_OBJECT_LOCK(self);
  pmf_clock_id_unref(priv->clock_id);
  priv->clock_id = nullptr;
  PMF_OBJECT_UNLOCK(self);
  pmf_object_unref(clock);
  priv->frame = frame + 1;
  // Only a cancelled wait stops the capture; a slot that was reached late still gets its frame.
  return ret != PMF_CLOCK_UNSCHEDULED;
}

// A frame of the screen. Streaming thread.
PmfFlowReturn create(PmfPushSrc *push, PmfBuffer **buf) noexcept {
  auto *self = PMF_XIMAGE_SRC(push);
  PmfXImageSrcPrivate *priv = priv_of(self);
  PmfClockTime timestamp;
  if (!wait_for_slot(self, priv, &timestamp))
    return PMF_FLOW_WRONG_STATE;

  PmfXImageSrcBuffer *image = nullptr;
  // Taken after the wait, so that get_caps and the property calls are not held up for a whole
  // frame. The context is tested again because stop may have run meanwhile.
  pmf::MutexGuard guard(&priv->x_lock);
  if (!priv->xcontext)
    return PMF_FLOW_WRONG_STATE;
  PmfXContext *xc = priv->xcontext;
  {
    pmf::MutexGuard pool_guard(&priv->pool_lock);
    if (!priv->pool.empty()) {
      // Its size needs no check, as return_image keeps only images of the current screen size. The
      // pool's reference passes to this frame.
      image = priv->pool.back();
      priv->pool.pop_back();
    }
  }
  if (!image)
    image = pmf_ximageutil_ximage_new(xc, PMF_ELEMENT(self), xc->width, xc->height, return_image);
  if (!image) {
    PMF_ELEMENT_ERROR(self, RESOURCE, FAILED, (nullptr),
                      ("could not create an X image of %dx%d", xc->width, xc->height));
    return PMF_FLOW_ERROR;
  }
  // An shmid of -1 marks an image without shared memory. Its pixels are then sent over the X
  // connection into the same XImage.
  if (image->SHMInfo.shmid != -1)
    XShmGetImage(xc->disp, xc->root, image->ximage, 0, 0, AllPlanes);
  else
    XGetSubImage(xc->disp, xc->root, 0, 0, guint(xc->width), guint(xc->height), AllPlanes, ZPixmap,
                 image->ximage, 0, 0);
  XSync(xc->disp, False);

  // Returns a reference that is dropped again below, once the buffer has its caps; it may be null.
  PmfCaps *caps = pmf_pad_get_negotiated_caps(PMF_BASE_SRC_PAD(self));
  pmf_buffer_set_caps(PMF_BUFFER(image), caps);
  if (caps)
    pmf_caps_unref(caps);
  // Without a clock this is PMF_CLOCK_TIME_NONE. The duration is one slot, 40 ms at 25/1.
  PMF_BUFFER_TIMESTAMP(image) = timestamp;
  PMF_BUFFER_DURATION(image) = pmf_util_uint64_scale_int(PMF_SECOND, priv->fps_d, priv->fps_n);
  *buf = PMF_BUFFER(image);
  return PMF_FLOW_OK;
}

// Any thread: ends a wait for the next slot.
gboolean unlock(PmfBaseSrc *base) noexcept {
  PmfXImageSrcPrivate *priv = priv_of(base);
  // The object lock keeps the id alive during the call. With no wait under way there is nothing to
  // cancel.
  PMF_OBJECT_LOCK(base);
  if (priv->clock_id)
    pmf_clock_id_unschedule(priv->clock_id);
  PMF_OBJECT_UNLOCK(base);
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfXImageSrcPrivate *priv = priv_of(object);
  switch (prop_id) {
    case PROP_DISPLAY_NAME: {
      pmf::MutexGuard guard(&priv->x_lock);
      g_free(priv->display_name);
      priv->display_name = g_value_dup_string(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfXImageSrcPrivate *priv = priv_of(object);
  switch (prop_id) {
    case PROP_DISPLAY_NAME: {
      pmf::MutexGuard guard(&priv->x_lock);
      g_value_set_string(value, priv->display_name);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  auto *self = PMF_XIMAGE_SRC(object);
  {
    // The inner scope matters: the guard must let go of the mutex before the private data that
    // contains it is deleted.
    PmfXImageSrcPrivate *priv = priv_of(self);
    pmf::MutexGuard guard(&priv->x_lock);
    g_free(priv->display_name);
  }
  pmf_ximage_src_private_delete(self);
  G_OBJECT_CLASS(pmf_ximage_src_parent_class)->finalize(object);
}

}  // namespace

static void pmf_ximage_src_class_init(PmfXImageSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  g_object_class_install_property(
      gobject_class, PROP_DISPLAY_NAME,
      g_param_spec_string("display-name", "Display", "X Display Name", nullptr,
                          GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Ximage video source", "Source/Video",
                                       "Creates a screenshot video stream",
                                       "Plumora developers <dev@plumora.invalid>");

  // The base class drives these hooks: start opens the display before frames are made, unlock
  // breaks the wait inside create, and stop releases the images and the display.
  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->get_caps = get_caps;
  base_class->set_caps = set_caps;
  base_class->fixate = fixate;
  base_class->start = start;
  base_class->stop = stop;
  base_class->unlock = unlock;
  PMF_PUSH_SRC_CLASS(klass)->create = create;
}

static void pmf_ximage_src_init(PmfXImageSrc *self) {
  // The private data must exist before any hook or property call reaches priv_of. Buffers are
  // stamped in running time, hence the time format, and the source is live because the screen
  // cannot be captured ahead of the clock.
  pmf_ximage_src_private_new(self);
  pmf_base_src_set_format(PMF_BASE_SRC(self), PMF_FORMAT_TIME);
  pmf_base_src_set_live(PMF_BASE_SRC(self), TRUE);
}
