// "dfbvideosink": raw video stretched onto a DirectFB surface.

#include "plugins-teskor/ext/directfb/pmfdfbvideosink.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include "plugins-teskor/ext/directfb/dfbformats.h"
#include "plugins-teskor/ext/directfb/dfbsystem.h"

#include <string>
#include <vector>

// Frames go through two surfaces. Going from NULL to READY opens DirectFB and picks the target
// surface, whose pixel format then becomes the one format offered in caps. Negotiation makes a
// frame surface of the video's size in that format, and preroll and render copy a buffer into it,
// stretch it over the target and flip. The opened interfaces and the negotiated size sit in the
// private struct under its own lock, while the application's surface pointer is under the object
// lock. Opening has to come before negotiation, and negotiation before the first frame; going back
// to NULL releases everything.
PMF_DEBUG_CATEGORY(pmf_dfb_video_sink_debug);
#define PMF_CAT_DEFAULT pmf_dfb_video_sink_debug

namespace {

enum { PROP_0, PROP_SURFACE };

// Releases a DirectFB interface.
template <typename Interface>
void release(Interface *&object) {
  // A null pointer is skipped and a released one is cleared, so cleanup can run on a half-opened
  // sink and can run again without releasing twice.
  if (object)
    object->Release(object);
  object = nullptr;
}

PmfCaps *caps_of(PmfVideoFormat format) {
  return pmf_video_format_new_template_caps(&format, 1);
}

}  // namespace

// The two locks are taken one after the other, not nested: opening copies the application's
// pointer under the object lock, lets go, and only then takes the private lock.
struct _PmfDfbVideoSinkPrivate {
  // The object lock guards the application's surface.
  IDirectFBSurface *app_surface = nullptr;

  // |lock| guards what the sink opened and the frames it shows: set by start and stop, used
  // by the streaming thread and caps queries.
  pmf::Mutex lock;
  IDirectFB *dfb PMF_GUARDED_BY(lock) = nullptr;
  // Stays null when the application gave a surface, as the layer is needed only to reach the
  // primary surface.
  IDirectFBDisplayLayer *layer PMF_GUARDED_BY(lock) = nullptr;
  // The sink owns one reference here in both cases: its own added one on the application's
  // surface, or the one the layer handed out.
  IDirectFBSurface *surface PMF_GUARDED_BY(lock) = nullptr;               // the one frames go onto
  // UNKNOWN stands for "not opened", which is how a caps query tells whether to offer one format
  // or the whole list.
  PmfVideoFormat format PMF_GUARDED_BY(lock) = PMF_VIDEO_FORMAT_UNKNOWN;  // the surface's
  // The negotiated frames and the surface of their size that each frame is copied into
  // before it is stretched.
  int width PMF_GUARDED_BY(lock) = 0, height PMF_GUARDED_BY(lock) = 0;
  // Null until caps are accepted, and null again if making it fails. Showing a frame tests this
  // pointer, not the width and height, to learn whether there is a negotiated format.
  IDirectFBSurface *frame_surface PMF_GUARDED_BY(lock) = nullptr;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfDfbVideoSink, pmf_dfb_video_sink, PMF_TYPE_VIDEO_SINK)
PMF_DEFINE_CXX_PRIVATE(PmfDfbVideoSink, pmf_dfb_video_sink, PmfDfbVideoSinkPrivate)

namespace {

PmfDfbVideoSinkPrivate *priv_of(gpointer object) {
  return PMF_DFB_VIDEO_SINK(object)->priv;
}

// |start_lock| guards |start_failure|: how DirectFB's core failed to start in this process,
// DFB_OK while it has not. A core that failed once is left half made (its dispatch thread
// runs on) and crashes the process when started again, so it is never started twice.
pmf::StaticMutex start_lock;
DFBResult start_failure PMF_GUARDED_BY(start_lock) = DFB_OK;

// The DirectFB interface: the application's if it made one (DirectFB keeps one per process),
// else a new one. Without a system to start DirectFB on, DFB_UNSUPPORTED with |*missing|
// naming the framebuffer device that is not there.
DFBResult open_dfb(IDirectFB **dfb, std::string *missing) {
  // Held for the whole start, so two sinks opening at once cannot both start the core, and the
  // second one sees the first one's failure.
  pmf::MutexGuard guard(&start_lock);
  if (start_failure != DFB_OK)
    return start_failure;
  // Creating is tried before initialising: it succeeds at once if the application has already set
  // DirectFB up, and only the two "not initialised" results lead on to a start from here.
  DFBResult result = DirectFBCreate(dfb);
  if (result == DFB_INIT || result == DFB_NOCONTEXT) {
    // This result is not recorded as a start failure, because the core was not touched. A later
    // attempt checks again and can succeed once the device or a configuration exists.
    if (!pmf::directfb::system_available(missing))
      return DFB_UNSUPPORTED;
    result = DirectFBInit(nullptr, nullptr);
    if (result == DFB_OK)
      result = DirectFBCreate(dfb);
  }
  // From here on, each later open in this process gets the same error back without calling
  // DirectFB.
  if (result != DFB_OK)
    start_failure = result;
  return result;
}

// Everything the sink opened, released. |lock| held.
void close_all(PmfDfbVideoSinkPrivate *priv) PMF_REQUIRES(priv->lock) {
  // Surfaces go first, then the layer, then the interface they were all obtained from.
  release(priv->frame_surface);
  release(priv->surface);
  release(priv->layer);
  release(priv->dfb);
  // With the format unknown again, caps queries go back to the full list.
  priv->format = PMF_VIDEO_FORMAT_UNKNOWN;
  priv->width = priv->height = 0;
}

// Opens DirectFB and takes the application's surface or the primary layer's: at NULL to
// READY, so that a sink without DirectFB fails there (and an automatic sink passes it over).
// State-change thread.
gboolean open_output(PmfBaseSink *sink) noexcept {
  // Any failure after the interface was requested ends in one error message, in which |step| names
  // the call that failed. On success the target surface, its format and its size are known, and
  // the frame surface is still to be made by set_caps.
  PmfDfbVideoSinkPrivate *priv = priv_of(sink);
  IDirectFBSurface *app_surface;
  {
    // The pointer is copied so that the object lock is not held while DirectFB starts; property
    // reads and writes need not wait for that.
    pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(sink));
    app_surface = priv->app_surface;
  }
  pmf::MutexGuard guard(&priv->lock);
  const char *step = "create the DirectFB interface";
  std::string missing;
  DFBResult result = open_dfb(&priv->dfb, &missing);
  // Only the path without a system fills |missing|, so a non-empty string picks the message naming
  // the device. Other failures pass through to the check on |result| below.
  if (!missing.empty()) {
    PMF_ELEMENT_ERROR(
        sink, RESOURCE, OPEN_WRITE, ("Could not open DirectFB for video output."),
        ("no system for DirectFB: no framebuffer device %s and none configured", missing.c_str()));
    return FALSE;
  }
  if (result == DFB_OK && app_surface) {
    // This reference is the one close_all gives back, which leaves the application's own reference
    // untouched.
    app_surface->AddRef(app_surface);
    priv->surface = app_surface;
  } else if (result == DFB_OK) {
    step = "take the primary layer";
    // The exclusive level is requested before the layer's surface. Each call runs only if the one
    // before it succeeded, so |result| keeps the first error.
    result = priv->dfb->GetDisplayLayer(priv->dfb, DLID_PRIMARY, &priv->layer);
    if (result == DFB_OK)
      result = priv->layer->SetCooperativeLevel(priv->layer, DLSCL_EXCLUSIVE);
    if (result == DFB_OK)
      result = priv->layer->GetSurface(priv->layer, &priv->surface);
  }
  DFBSurfacePixelFormat pixel_format = DSPF_UNKNOWN;
  if (result == DFB_OK) {
    step = "read the surface's pixel format";
    result = priv->surface->GetPixelFormat(priv->surface, &pixel_format);
  }
  if (result != DFB_OK) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, OPEN_WRITE, ("Could not open DirectFB for video output."),
                      ("could not %s: %s", step, DirectFBErrorString(result)));
    close_all(priv);
    return FALSE;
  }
  priv->format = pmf::directfb::video_format_of(pixel_format);
  // Checked here rather than at negotiation, so an unusable surface fails the state change before
  // any caps are offered.
  if (priv->format == PMF_VIDEO_FORMAT_UNKNOWN) {
    PMF_ELEMENT_ERROR(
        sink, RESOURCE, SETTINGS, ("Could not open DirectFB for video output."),
        ("the surface's pixel format 0x%x is not one this sink fills", unsigned(pixel_format)));
    close_all(priv);
    return FALSE;
  }
  int width = 0, height = 0;
  // This is the size of the target, not of the video; the video's size arrives with the caps and
  // may differ, since frames are stretched.
  priv->surface->GetSize(priv->surface, &width, &height);
  PMF_VIDEO_SINK_WIDTH(sink) = width;
  PMF_VIDEO_SINK_HEIGHT(sink) = height;
  PMF_DEBUG_OBJECT(sink, "surface of %d x %d, %s", width, height,
                   app_surface ? "the application's" : "the primary layer's");
  return TRUE;
}

void close_output(PmfBaseSink *sink) noexcept {
  PmfDfbVideoSinkPrivate *priv = priv_of(sink);
  pmf::MutexGuard guard(&priv->lock);
  close_all(priv);
}

// Opening runs before the parent class handles the step up, so a failure stops the transition
// there. Closing runs after the parent has handled the step down, whatever it returned, and waits
// on the private lock for a frame still being drawn.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !open_output(PMF_BASE_SINK(element)))
    return PMF_STATE_CHANGE_FAILURE;
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_dfb_video_sink_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL)
    close_output(PMF_BASE_SINK(element));
  return ret;
}

// The surface's format once opened; every format the sink fills before. Any thread.
PmfCaps *get_caps(PmfBaseSink *sink) noexcept {
  // The format is copied under the lock and the caps are built after it is released. The narrowing
  // to one format is what makes upstream deliver frames that can be copied without conversion.
  PmfDfbVideoSinkPrivate *priv = priv_of(sink);
  PmfVideoFormat format;
  {
    pmf::MutexGuard guard(&priv->lock);
    format = priv->format;
  }
  if (format != PMF_VIDEO_FORMAT_UNKNOWN)
    return caps_of(format);
  std::vector<PmfVideoFormat> formats;
  for (const auto &pair : pmf::directfb::format_pairs())
    formats.push_back(pair.video);
  return pmf_video_format_new_template_caps(formats.data(), guint(formats.size()));
}

// Streaming thread.
gboolean set_caps(PmfBaseSink *sink, PmfCaps *caps) noexcept {
  PmfDfbVideoSinkPrivate *priv = priv_of(sink);
  PmfVideoFormat format;
  int width = 0, height = 0;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height))
    return FALSE;
  pmf::MutexGuard guard(&priv->lock);
  // Refuses caps before the output is open, and caps in a format other than the target's, since
  // the copy in show_frame does no conversion.
  if (!priv->surface || format != priv->format)
    return FALSE;
  // Caps that repeat the size keep the existing surface. The pointer is tested too, because after
  // a failed creation the old width and height are still stored.
  if (width == priv->width && height == priv->height && priv->frame_surface)
    return TRUE;
  release(priv->frame_surface);
  DFBSurfaceDescription description{};
  // DirectFB reads only the description fields flagged here, so a field added below needs its flag
  // as well.
  description.flags = DFBSurfaceDescriptionFlags(DSDESC_WIDTH | DSDESC_HEIGHT | DSDESC_PIXELFORMAT);
  description.width = width;
  description.height = height;
  priv->surface->GetPixelFormat(priv->surface, &description.pixelformat);
  const DFBResult result = priv->dfb->CreateSurface(priv->dfb, &description, &priv->frame_surface);
  if (result != DFB_OK) {
    PMF_ELEMENT_ERROR(
        sink, RESOURCE, NO_SPACE_LEFT, (NULL),
        ("could not make a %d x %d surface: %s", width, height, DirectFBErrorString(result)));
    return FALSE;
  }
  // Stored only after the surface exists, so that while there is a frame surface these are its
  // dimensions.
  priv->width = width;
  priv->height = height;
  return TRUE;
}

// Copies the frame into the frame surface, stretches that over the target and flips it.
// Streaming thread.
PmfFlowReturn show_frame(PmfBaseSink *sink, PmfBuffer *buffer) noexcept {
  PmfDfbVideoSinkPrivate *priv = priv_of(sink);
  pmf::MutexGuard guard(&priv->lock);
  if (!priv->frame_surface)
    return PMF_FLOW_NOT_NEGOTIATED;
  // The copy reads a whole frame by the negotiated size without looking at the buffer's length, so
  // a short buffer has to be turned away first. A longer one is accepted and its tail ignored.
  if (PMF_BUFFER_SIZE(buffer) <
      guint(pmf_video_format_get_size(priv->format, priv->width, priv->height))) {
    PMF_ELEMENT_ERROR(sink, STREAM, FORMAT, (NULL),
                      ("a frame of %u bytes is too small", PMF_BUFFER_SIZE(buffer)));
    return PMF_FLOW_ERROR;
  }
  void *data = nullptr;
  int pitch = 0;
  const char *step = "lock the frame surface";
  DFBResult result = priv->frame_surface->Lock(priv->frame_surface, DSLF_WRITE, &data, &pitch);
  if (result == DFB_OK) {
    pmf::directfb::copy_frame(priv->format, PMF_BUFFER_DATA(buffer), priv->width, priv->height,
                              static_cast<std::uint8_t *>(data), pitch);
    // Unlocked before the blit, which needs the surface as its source.
    priv->frame_surface->Unlock(priv->frame_surface);
    IDirectFBSurface *target = priv->surface;
    // The target may be the application's surface with drawing state of its own, so the state the
    // stretch depends on is set for each frame.
    target->SetRenderOptions(target,
                             DFBSurfaceRenderOptions(DSRO_SMOOTH_UPSCALE | DSRO_SMOOTH_DOWNSCALE));
    target->SetBlittingFlags(target, DSBLIT_NOFX);
    step = "stretch the frame";
    // Null rectangles mean the whole source onto the whole target, so the aspect ratio is not
    // kept: a 320 x 240 frame on a 1280 x 720 surface is scaled by 4 across and by 3 down.
    result = target->StretchBlit(target, priv->frame_surface, nullptr, nullptr);
    if (result == DFB_OK) {
      step = "flip the surface";
      result = target->Flip(target, nullptr, DSFLIP_NONE);
    }
  }
  if (result != DFB_OK) {
    PMF_ELEMENT_ERROR(sink, RESOURCE, WRITE, (NULL),
                      ("could not %s: %s", step, DirectFBErrorString(result)));
    return PMF_FLOW_ERROR;
  }
  return PMF_FLOW_OK;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfDfbVideoSinkPrivate *priv = priv_of(object);
  switch (prop_id) {
    case PROP_SURFACE: {
      pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(object));
      // Only the pointer is stored, with no reference taken, so the application has to keep the
      // surface alive until the sink opens. A change while the sink is open has no effect before
      // the next NULL to READY.
      priv->app_surface = static_cast<IDirectFBSurface *>(g_value_get_pointer(value));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfDfbVideoSinkPrivate *priv = priv_of(object);
  switch (prop_id) {
    case PROP_SURFACE: {
      pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(object));
      // Gives back what the application set, so it is null while the sink draws on the primary
      // layer.
      g_value_set_pointer(value, priv->app_surface);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfDfbVideoSinkPrivate *priv = priv_of(object);
  {
    // The inner block ends the guard before the private struct is deleted, because the mutex being
    // unlocked lives inside that struct.
    pmf::MutexGuard guard(&priv->lock);
    close_all(priv);
  }
  pmf_dfb_video_sink_private_delete(PMF_DFB_VIDEO_SINK(object));
  // Chained up last, since the parent's finalize ends the instance that the lines above still use.
  G_OBJECT_CLASS(pmf_dfb_video_sink_parent_class)->finalize(object);
}

}  // namespace

static void pmf_dfb_video_sink_class_init(PmfDfbVideoSinkClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  g_object_class_install_property(
      object_class, PROP_SURFACE,
      g_param_spec_pointer("surface", "Surface",
                           "The target surface for video (an IDirectFBSurface)",
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  std::vector<PmfVideoFormat> formats;
  for (const auto &pair : pmf::directfb::format_pairs())
    formats.push_back(pair.video);
  pmf_element_class_add_pad_template(
      element_class, pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                          pmf_video_format_new_template_caps(
                                              formats.data(), guint(formats.size()))));
  pmf_element_class_set_details_simple(element_class, "DirectFB video sink", "Sink/Video",
                                       "A DirectFB based videosink",
                                       "Plumora developers <dev@plumora.invalid>");

  PmfBaseSinkClass *sink_class = PMF_BASE_SINK_CLASS(klass);
  sink_class->get_caps = get_caps;
  sink_class->set_caps = set_caps;
  // Preroll draws as well, so the first frame is visible while the sink is paused.
  sink_class->preroll = show_frame;
  sink_class->render = show_frame;
}

static void pmf_dfb_video_sink_init(PmfDfbVideoSink *sink) {
  sink->priv = pmf_dfb_video_sink_private_new(sink);
}
