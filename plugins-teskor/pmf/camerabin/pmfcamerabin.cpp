// PmfCameraBin: the first-generation camera bin over camerabin2, and its colour balance.

#include "plugins-teskor/pmf/camerabin/pmfcamerabin.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/interfaces/colorbalance.h>

#include <string>

#include "plugins-teskor/pmf/camerabin/camerabincolorbalance.h"
#include "plugins-teskor/pmf/camerabin/camerabinutils.h"
#include "plugins-teskor/pmf/camerabin/pmfwrappercamerabinsrc.h"

// Runs one camera for applications written to the older interface, on top of the PmfCameraBin2
// pipeline. On the way up from NULL, change_state has build_source wrap the video source and hand
// it to the base class, which then builds its branches around it. The actions enter through
// capture_start, capture_stop and capture_pause, which look at this class's mode and held state
// before calling the base class's own start and stop. Results come back through the image_captured
// and image_saved hooks, called from streaming threads. Many settings live in fields of the base
// instance, and both classes guard them with the one object lock.
PMF_DEBUG_CATEGORY(pmf_camerabin_debug);
#define PMF_CAT_DEFAULT pmf_camerabin_debug

namespace {

// GObject reserves property id 0, so the real ids start at 1. The base class numbers its own from
// 1 too; the two do not clash, because GObject calls the set_property of the class that installed
// the property.
enum {
  PROP_0,
  PROP_VIDEO_SOURCE,
  PROP_MODE,
  PROP_FILENAME,
  PROP_MUTE,
  PROP_FLAGS,
  PROP_FILTER_CAPS,
  PROP_PREVIEW_CAPS,
  PROP_VIDEO_SOURCE_FILTER,
  PROP_IMAGE_POST,
  PROP_VIDEO_POST,
  PROP_VIDEO_ENCODER,
  PROP_AUDIO_ENCODER,
  PROP_IMAGE_ENCODER,
  PROP_IMAGE_FORMATTER,
  PROP_VIDEO_MUXER,
  PROP_VIDEO_SOURCE_CAPS
};

enum {
  SIGNAL_CAPTURE_START,
  SIGNAL_CAPTURE_STOP,
  SIGNAL_CAPTURE_PAUSE,
  SIGNAL_SET_VIDEO_RESOLUTION_FPS,
  SIGNAL_SET_IMAGE_RESOLUTION,
  SIGNAL_IMAGE_DONE,
  LAST_SIGNAL
};
guint signals[LAST_SIGNAL];

constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
// Used twice: as the default announced by the "flags" property and as the value pmf_camerabin_init
// stores. GObject does not apply the announced default by itself, so the two uses have to stay
// equal.
constexpr guint kDefaultFlags =
    PMF_CAMERABIN_FLAG_SOURCE_RESIZE | PMF_CAMERABIN_FLAG_SOURCE_COLOR_CONVERSION |
    PMF_CAMERABIN_FLAG_VIEWFINDER_COLOR_CONVERSION | PMF_CAMERABIN_FLAG_VIEWFINDER_SCALE |
    PMF_CAMERABIN_FLAG_IMAGE_COLOR_CONVERSION;
constexpr const char *kDefaultVideoSource = "videotestsrc";
constexpr const char *kDefaultVideoMuxer = "qtmux";

using Self = PmfCameraBin;
using ElementRef = pmf::ObjectRef<PmfElement>;
using PadRef = pmf::ObjectRef<PmfPad>;

GType camerabin_mode_get_type() {
  static const GEnumValue values[] = {{PMF_CAMERABIN_MODE_IMAGE, "Still image capture", "image"},
                                      {PMF_CAMERABIN_MODE_VIDEO, "Video recording", "video"},
                                      {0, nullptr, nullptr}};
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfCameraBinMode", values);
}

// The colour balance is usable whenever asked: without a source it lists nothing.
gboolean supported(PmfImplementsInterface *, GType type) noexcept {
  return type == PMF_TYPE_COLOR_BALANCE;
}

void implements_init(gpointer g_iface, gpointer) noexcept {
  static_cast<PmfImplementsInterfaceClass *>(g_iface)->supported = supported;
}

void color_balance_init(gpointer g_iface, gpointer) noexcept {
  pmf_camerabin_color_balance_init(static_cast<PmfColorBalanceClass *>(g_iface));
}

}  // namespace

// The macro needs the interface initialisers declared before it and itself declares
// pmf_camerabin_parent_class. Hence the two anonymous namespaces: what the macro names stands
// above it, what chains up to the parent class below.
G_DEFINE_TYPE_WITH_CODE(PmfCameraBin, pmf_camerabin, PMF_TYPE_CAMERA_BIN2,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_IMPLEMENTS_INTERFACE, implements_init)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_COLOR_BALANCE, color_balance_init))

namespace {

PmfCameraBin2 *base(Self *self) {
  return PMF_CAMERA_BIN2(self);
}

PmfCameraBin2Class *base_class() {
  return PMF_CAMERA_BIN2_CLASS(pmf_camerabin_parent_class);
}

// camerabin2 reads its location as a pattern: the file name goes in with each "%" doubled.
void set_base_location(Self *self) {
  pmf::MutexGuard guard(pmf::object_lock(self));
  // "50%.jpg" becomes "50%%.jpg", which file_name in the base class formats back to "50%.jpg". A
  // name containing "%d" likewise reaches the disk as written instead of receiving the capture
  // number. A null name gives an empty location.
  std::string location;
  for (const char *p = self->filename ? self->filename : ""; *p; ++p) {
    location += *p;
    if (*p == '%')
      location += '%';
  }
  g_free(base(self)->location);
  base(self)->location = g_strdup(location.c_str());
}

void set_base_mode(Self *self, PmfCameraBinMode mode) {
  // Looked up in the parent class, because g_object_set with "mode" would find this class's
  // property and come back into set_property here. The base setter must receive its own id: its
  // PROP_MODE is 1 while the one in this file is 2, hence spec->param_id further down.
  GParamSpec *spec =
      g_object_class_find_property(G_OBJECT_CLASS(pmf_camerabin_parent_class), "mode");
  GValue value = G_VALUE_INIT;
  g_value_init(&value, PMF_TYPE_CAMERABIN_MODE);
  g_value_set_enum(&value, mode == PMF_CAMERABIN_MODE_VIDEO ? MODE_VIDEO : MODE_IMAGE);
  // The base class's own "mode", which this class's property of the same name hides.
  G_OBJECT_CLASS(pmf_camerabin_parent_class)
      ->set_property(G_OBJECT(self), spec->param_id, &value, spec);
  g_value_unset(&value);
}

// The source as camerabin2 sees it, made once before the bin first starts:
//   video-source ! capsfilter (filter-caps) ! [video-source-filter]  in a bin "src-bin",
// the video source of a "wrappercamerabinsrc" named "camerasrc".
gboolean build_source(Self *self) {
  if (self->source_built)
    return TRUE;
  ElementRef source(pmf::kAdopt, pmf_camerabin_get_video_source(self));
  if (!source) {
    source = ElementRef(pmf::kAdopt, pmf_camerabin_make(kDefaultVideoSource, nullptr));
    if (!source) {
      pmf_camerabin_post_missing(PMF_ELEMENT(self), kDefaultVideoSource);
      return FALSE;
    }
    // Sinking first makes |source| the owner of one reference; the property set below then adds
    // the field's own. That set has to come before source_built turns TRUE, since set_property
    // refuses a new source afterwards, and it lets pmf_camerabin_get_video_source return the
    // default too.
    pmf_object_ref_sink(source.get());
    g_object_set(self, "video-source", source.get(), nullptr);
  }
  ElementRef filter(pmf::kAdopt, pmf_camerabin_make("capsfilter", "src-filter"));
  ElementRef camera_src(pmf::kAdopt, pmf_camerabin_make("wrappercamerabinsrc", "camerasrc"));
  if (!filter || !camera_src) {
    pmf_camerabin_post_missing(PMF_ELEMENT(self), filter ? "wrappercamerabinsrc" : "capsfilter");
    return FALSE;
  }
  pmf_object_ref_sink(filter.get());
  pmf_object_ref_sink(camera_src.get());
  ElementRef user_filter;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    g_object_set(filter.get(), "caps", self->filter_caps, nullptr);
    user_filter = ElementRef(pmf::kNewRef, self->user_src_filter);
  }
  PmfBin *src_bin = PMF_BIN(pmf_bin_new("src-bin"));
  // The last entry is null when no filter was given; the pad exposed as "src" is then the
  // capsfilter's, otherwise the user filter's.
  PmfElement *chain[] = {source.get(), filter.get(), user_filter.get()};
  const gboolean linked = pmf_camerabin_add_and_link_array(src_bin, chain, G_N_ELEMENTS(chain));
  PadRef target(pmf::kAdopt,
                pmf_element_get_static_pad(user_filter ? user_filter.get() : filter.get(), "src"));
  pmf_element_add_pad(PMF_ELEMENT(src_bin), pmf_ghost_pad_new("src", target.get()));
  g_object_set(camera_src.get(), "video-source", src_bin, nullptr);
  // Fills the slot from which the base class's build takes its camera source. With the slot still
  // empty, build would make a plain "wrappercamerabinsrc" without these filters, so change_state
  // calls this function before it chains up.
  pmf_camera_bin2_set_element(base(self), &base(self)->user_src, camera_src.get());
  // The default muxer is there from the start, for whoever wants to watch it.
  ElementRef muxer(pmf::kAdopt,
                   pmf_camera_bin2_get_element(base(self), &base(self)->user_video_muxer));
  // A default muxer goes into the user's slot, so successive recordings share this one element
  // rather than making new ones. teardown_video_branch hands its request pads back after a
  // recording.
  if (!muxer) {
    muxer = ElementRef(pmf::kAdopt, pmf_camerabin_make(kDefaultVideoMuxer, "videobin-muxer"));
    if (!muxer) {
      pmf_camerabin_post_missing(PMF_ELEMENT(self), kDefaultVideoMuxer);
      return FALSE;
    }
    pmf_object_ref_sink(muxer.get());
    pmf_camera_bin2_set_element(base(self), &base(self)->user_video_muxer, muxer.get());
  }
  // A borrowed pointer: the element lives in "src-bin". From here on set_filter_caps passes new
  // caps straight to this filter; until then it merely stores them for this function to read.
  self->src_caps_filter = filter.get();
  self->source_built = TRUE;
  if (!linked) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr),
                      ("the video source does not link to its filters"));
    return FALSE;
  }
  return TRUE;
}

// The base class's image_probe calls this before it looks at the preview settings, so the message
// is posted even when no preview follows the frame.
void image_captured(PmfCameraBin2 *camera) noexcept {
  pmf_element_post_message(
      PMF_ELEMENT(camera),
      pmf_message_new_element(PMF_OBJECT(camera), pmf_structure_new_empty("image-captured")));
}

// Whether a file name is set; a warning on the bus when none is.
bool has_filename(Self *self) {
  bool set;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    set = self->filename && *self->filename;
  }
  if (!set)
    PMF_ELEMENT_WARNING(self, RESOURCE, NOT_FOUND, ("No file name given for the capture."),
                        (nullptr));
  return set;
}

// Starts an image capture unless one runs; FALSE when it did not start.
gboolean start_image(Self *self) {
  if (!has_filename(self))
    return FALSE;
  {
    // Test and set share one lock, so of two threads asking at the same moment one gets the
    // capture and the other gets FALSE.
    pmf::MutexGuard guard(pmf::object_lock(self));
    if (self->capturing) {
      PMF_WARNING_OBJECT(self, "a capture runs already");
      return FALSE;
    }
    self->capturing = TRUE;
  }
  set_base_location(self);
  // Before the bin is built the base call starts nothing: it posts a warning and drops the name it
  // queued. No image_saved follows, so the flag has to be taken back here or later captures would
  // be turned away.
  if (!base(self)->built) {
    base_class()->start_capture(base(self));
    pmf::MutexGuard guard(pmf::object_lock(self));
    self->capturing = FALSE;
    return FALSE;
  }
  base_class()->start_capture(base(self));
  return TRUE;
}

// Each saved image goes to the "image-done" handlers; TRUE from them takes the next picture.
void image_saved(PmfCameraBin2 *camera, const gchar *filename) noexcept {
  Self *self = PMF_CAMERABIN(camera);
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    // Cleared before the signal goes out. Otherwise start_image below, or a handler that starts a
    // capture itself, would find one running and give up.
    self->capturing = FALSE;
  }
  gboolean more = FALSE;
  // Emitted without the object lock, because a handler that sets the next "filename" takes that
  // lock. With no handler connected |more| stays FALSE and the series ends.
  g_signal_emit(self, signals[SIGNAL_IMAGE_DONE], 0, filename, &more);
  PMF_DEBUG_OBJECT(self, "image %s done, %s", filename, more ? "another follows" : "done");
  if (more)
    start_image(self);
}

void capture_start(Self *self) noexcept {
  // There are three ways on: image mode goes to start_image, a held recording has its frames let
  // through again, and otherwise a new recording starts. The held state is read and cleared in one
  // locked block, so two calls cannot both act as the resume.
  PmfCameraBinMode mode;
  bool resume = false;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    mode = self->mode;
    if (mode == PMF_CAMERABIN_MODE_VIDEO && self->paused) {
      self->paused = FALSE;
      resume = true;
    }
  }
  if (mode == PMF_CAMERABIN_MODE_IMAGE) {
    start_image(self);
    return;
  }
  if (resume) {
    // A resume skips the file name and the base class's start: the recording branch is still in
    // place and goes on into the same file.
    if (PMF_IS_WRAPPER_CAMERA_BIN_SRC(base(self)->src))
      pmf_wrapper_camera_bin_src_start_capture(PMF_WRAPPER_CAMERA_BIN_SRC(base(self)->src));
    return;
  }
  if (!has_filename(self))
    return;
  set_base_location(self);
  base_class()->start_capture(base(self));
}

void capture_stop(Self *self) noexcept {
  bool paused;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    paused = self->paused;
    self->paused = FALSE;
  }
  // A held recording ends at its next frame: let the frames through again.
  if (paused && PMF_IS_WRAPPER_CAMERA_BIN_SRC(base(self)->src))
    pmf_wrapper_camera_bin_src_start_capture(PMF_WRAPPER_CAMERA_BIN_SRC(base(self)->src));
  // This merely asks for the end: video_probe acts on it at the next frame. With no recording
  // running it sets nothing, and the loop below leaves at its first check.
  base_class()->stop_capture(base(self));
  // The recording's file is complete when the stop returns (at most 10 s later), so that the
  // caller may stop the camera at once.
  const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  // finish_recording clears |recording| after it has set the branch to NULL. That thread needs the
  // object lock to do so, which is why the lock is dropped between checks. With a sleep of 5 ms,
  // the 10 s allow about 2000 rounds.
  for (;;) {
    {
      pmf::MutexGuard guard(pmf::object_lock(self));
      if (!base(self)->recording)
        break;
    }
    if (g_get_monotonic_time() >= end) {
      PMF_WARNING_OBJECT(self, "the recording did not end in time");
      break;
    }
    g_usleep(5000);
  }
}

void capture_pause(Self *self) noexcept {
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    // A pause counts only for a running recording in video mode, and a second one changes nothing.
    // |recording| stays TRUE while held, since just the source's frames stop, so the bin does not
    // report itself idle.
    if (self->mode != PMF_CAMERABIN_MODE_VIDEO || !base(self)->recording || self->paused)
      return;
    self->paused = TRUE;
  }
  if (PMF_IS_WRAPPER_CAMERA_BIN_SRC(base(self)->src))
    pmf_wrapper_camera_bin_src_stop_capture(PMF_WRAPPER_CAMERA_BIN_SRC(base(self)->src));
}

// Raw video of |width| x |height| in either colour family.
PmfCaps *size_caps(gint width, gint height) {
  return pmf_caps_new_full(pmf_structure_new("video/x-raw-yuv", "width", G_TYPE_INT, width,
                                             "height", G_TYPE_INT, height, nullptr),
                           pmf_structure_new("video/x-raw-rgb", "width", G_TYPE_INT, width,
                                             "height", G_TYPE_INT, height, nullptr),
                           nullptr);
}

// Recordings at |width| x |height| and |fps_n|/|fps_d| frames a second (the source's rate
// when |fps_n| is 0 or the fraction is not one).
void set_video_resolution_fps(Self *self, gint width, gint height, gint fps_n,
                              gint fps_d) noexcept {
  PMF_DEBUG_OBJECT(self, "video resolution %dx%d at %d/%d", width, height, fps_n, fps_d);
  pmf::CapsRef caps(pmf::kAdopt, size_caps(width, height));
  // For 640, 480, 30, 1 both the YUV and the RGB structure gain a framerate of 30/1. With 0/1 the
  // field is left out and the rate stays open; a denominator of 0 never reaches the fraction.
  if (fps_n > 0 && fps_d > 0)
    for (guint i = 0; i < pmf_caps_get_size(caps.get()); ++i)
      pmf_structure_set(pmf_caps_get_structure(caps.get(), i), "framerate", PMF_TYPE_FRACTION,
                        fps_n, fps_d, nullptr);
  g_object_set(self, "video-capture-caps", caps.get(), nullptr);
}

void set_image_resolution(Self *self, gint width, gint height) noexcept {
  PMF_DEBUG_OBJECT(self, "image resolution %dx%d", width, height);
  pmf::CapsRef caps(pmf::kAdopt, size_caps(width, height));
  g_object_set(self, "image-capture-caps", caps.get(), nullptr);
}

void set_preview_caps(Self *self, const GValue *value) {
  auto *caps = static_cast<PmfCaps *>(g_value_dup_boxed(value));
  PmfCaps *old;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    old = base(self)->preview_caps;
    base(self)->preview_caps = caps;
    // Previews are posted only while preview caps are set.
    base(self)->post_previews = caps != nullptr;
  }
  if (old)
    pmf_caps_unref(old);
}

void set_filter_caps(Self *self, const GValue *value) {
  auto *caps = static_cast<PmfCaps *>(g_value_dup_boxed(value));
  PmfCaps *old;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    old = self->filter_caps;
    self->filter_caps = caps;
  }
  if (old)
    pmf_caps_unref(old);
  if (self->src_caps_filter)
    g_object_set(self->src_caps_filter, "caps", caps, nullptr);
}

// The base class's element slot that property |prop_id| stands for, or NULL.
PmfElement **element_slot(Self *self, guint prop_id) {
  // Hands out the slot's address so that getter and setter share one table. user_src_filter is
  // released by dispose in this class, the other slots by the base class's dispose.
  PmfCameraBin2 *b = base(self);
  switch (prop_id) {
    case PROP_VIDEO_SOURCE_FILTER:
      return &self->user_src_filter;
    case PROP_IMAGE_POST:
      return &b->user_image_filter;
    case PROP_VIDEO_POST:
      return &b->user_video_filter;
    case PROP_VIDEO_ENCODER:
      return &b->user_video_encoder;
    case PROP_AUDIO_ENCODER:
      return &b->user_audio_encoder;
    case PROP_IMAGE_ENCODER:
      return &b->user_image_encoder;
    case PROP_IMAGE_FORMATTER:
      return &b->user_image_formatter;
    case PROP_VIDEO_MUXER:
      return &b->user_video_muxer;
    default:
      return nullptr;
  }
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  Self *self = PMF_CAMERABIN(object);
  // A new element takes effect when its branch is next built: encoder, muxer and video filter with
  // the next recording, whereas the image branch and the source chain are built once.
  if (PmfElement **slot = element_slot(self, prop_id)) {
    pmf_camera_bin2_set_element(base(self), slot,
                                static_cast<PmfElement *>(g_value_get_object(value)));
    return;
  }
  switch (prop_id) {
    case PROP_VIDEO_SOURCE: {
      auto *source = static_cast<PmfElement *>(g_value_get_object(value));
      if (self->source_built) {
        PMF_WARNING_OBJECT(self, "the video source can be changed only before the bin starts");
        return;
      }
      // The field's own reference is taken before the old one is dropped, so setting the same
      // element again does not destroy it.
      if (source)
        pmf_object_ref_sink(source);
      PmfElement *old;
      {
        pmf::MutexGuard guard(pmf::object_lock(self));
        old = self->src_vid_src;
        self->src_vid_src = source;
      }
      if (old)
        pmf_object_unref(old);
      break;
    }
    case PROP_MODE: {
      const auto mode = static_cast<PmfCameraBinMode>(g_value_get_enum(value));
      {
        pmf::MutexGuard guard(pmf::object_lock(self));
        self->mode = mode;
      }
      // The mode is kept twice: here for the choice in capture_start, in the base class for its
      // start_capture and the camera source. The call stands after the guard's scope because the
      // base setter takes the same lock.
      set_base_mode(self, mode);
      break;
    }
    case PROP_FILENAME: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_free(self->filename);
      self->filename = g_value_dup_string(value);
      break;
    }
    case PROP_MUTE:
      pmf_camera_bin2_set_mute(base(self), g_value_get_boolean(value));
      break;
    case PROP_FLAGS: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      self->flags = g_value_get_flags(value);
      // The base class reads no_audio while it builds a recording branch, so a change made during
      // a recording counts from the next one.
      base(self)->no_audio = (self->flags & PMF_CAMERABIN_FLAG_DISABLE_AUDIO) != 0;
      break;
    }
    case PROP_FILTER_CAPS:
      set_filter_caps(self, value);
      break;
    case PROP_PREVIEW_CAPS:
      set_preview_caps(self, value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// The caps the video source offers, or NULL before it exists.
PmfCaps *video_source_caps(Self *self) {
  ElementRef source(pmf::kAdopt, pmf_camerabin_get_video_source(self));
  if (!source)
    return nullptr;
  PadRef pad(pmf::kAdopt, pmf_element_get_static_pad(source.get(), "src"));
  return pad ? pmf_pad_get_caps(pad.get()) : nullptr;
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  Self *self = PMF_CAMERABIN(object);
  if (PmfElement **slot = element_slot(self, prop_id)) {
    // Whichever path supplies |element|, it carries a reference that g_value_take_object takes
    // over; null is a valid result.
    PmfElement *element = pmf_camera_bin2_get_element(base(self), slot);
    // Without an element of their own the bin tells the ones it made.
    if (!element && prop_id == PROP_IMAGE_ENCODER && base(self)->image_encoder)
      element = PMF_ELEMENT(pmf_object_ref(base(self)->image_encoder));
    if (!element && prop_id == PROP_VIDEO_MUXER)
      element = pmf_camera_bin2_get_element(base(self), &base(self)->video_muxer);
    g_value_take_object(value, element);
    return;
  }
  // The first two cases stand outside the lock taken further down, because
  // pmf_camerabin_get_video_source takes it itself.
  switch (prop_id) {
    case PROP_VIDEO_SOURCE:
      g_value_take_object(value, pmf_camerabin_get_video_source(self));
      break;
    case PROP_VIDEO_SOURCE_CAPS:
      g_value_take_boxed(value, video_source_caps(self));
      break;
    default: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      switch (prop_id) {
        case PROP_MODE:
          g_value_set_enum(value, self->mode);
          break;
        case PROP_FILENAME:
          g_value_set_string(value, self->filename);
          break;
        case PROP_MUTE:
          g_value_set_boolean(value, base(self)->mute);
          break;
        case PROP_FLAGS:
          g_value_set_flags(value, self->flags);
          break;
        case PROP_FILTER_CAPS:
          g_value_set_boxed(value, self->filter_caps);
          break;
        case PROP_PREVIEW_CAPS:
          g_value_set_boxed(value, base(self)->preview_caps);
          break;
        default:
          G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
          break;
      }
    }
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  Self *self = PMF_CAMERABIN(element);
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !build_source(self))
    return PMF_STATE_CHANGE_FAILURE;
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_camerabin_parent_class)->change_state(element, transition);
  // A capture cut short by the stop gets no image_saved, so the flags are reset here; a leftover
  // |capturing| would make start_image refuse in the next run.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pmf::MutexGuard guard(pmf::object_lock(self));
    self->capturing = self->paused = FALSE;
  }
  return ret;
}

void dispose(GObject *object) noexcept {
  PmfCameraBin *camera = PMF_CAMERABIN(object);
  // dispose may run more than once. The pointers are moved out and nulled under the lock, so a
  // second pass finds nothing to release.
  PmfElement *old[2];
  {
    pmf::MutexGuard guard(pmf::object_lock(camera));
    old[0] = camera->src_vid_src;
    old[1] = camera->user_src_filter;
    camera->src_vid_src = camera->user_src_filter = nullptr;
  }
  for (PmfElement *e : old)
    if (e)
      pmf_object_unref(e);
  G_OBJECT_CLASS(pmf_camerabin_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  PmfCameraBin *camera = PMF_CAMERABIN(object);
  g_free(camera->filename);
  if (camera->filter_caps)
    pmf_caps_unref(camera->filter_caps);
  G_OBJECT_CLASS(pmf_camerabin_parent_class)->finalize(object);
}

GParamSpec *element_spec(const char *name, const char *nick, const char *blurb) {
  return g_param_spec_object(name, nick, blurb, PMF_TYPE_ELEMENT, kRw);
}

GParamSpec *caps_spec(const char *name, const char *nick, const char *blurb) {
  return g_param_spec_boxed(name, nick, blurb, PMF_TYPE_CAPS, kRw);
}

// |offset| names a slot in PmfCameraBinClass: emitting the signal calls the function stored there,
// which a subclass can replace. The variable arguments are GTypes, and there have to be exactly
// |n_params| of them, matching the slot's parameters after the instance.
guint action(const char *name, GType type, glong offset, guint n_params, ...) {
  va_list args;
  va_start(args, n_params);
  const guint id = g_signal_new_valist(
      name, type, static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
      g_signal_type_cclosure_new(type, offset), nullptr, nullptr, nullptr, G_TYPE_NONE, n_params,
      args);
  va_end(args);
  return id;
}

}  // namespace

PmfElement *pmf_camerabin_get_video_source(PmfCameraBin *camera) {
  g_return_val_if_fail(PMF_IS_CAMERABIN(camera), nullptr);
  pmf::MutexGuard guard(pmf::object_lock(camera));
  return camera->src_vid_src ? PMF_ELEMENT(pmf_object_ref(camera->src_vid_src)) : nullptr;
}

static void pmf_camerabin_class_init(PmfCameraBinClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_camerabin_debug, "camerabin", 0, "CameraBin");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfCameraBin2Class *base_klass = PMF_CAMERA_BIN2_CLASS(klass);
  const GType type = G_TYPE_FROM_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;
  PMF_ELEMENT_CLASS(klass)->change_state = change_state;
  // These fill the base class's hooks. image_saved takes the place of post_image_done, so a saved
  // image is announced by the signal rather than by the base class's bus message.
  base_klass->image_captured = image_captured;
  base_klass->image_saved = image_saved;
  klass->capture_start = capture_start;
  klass->capture_stop = capture_stop;
  klass->capture_pause = capture_pause;
  klass->set_video_resolution_fps = set_video_resolution_fps;
  klass->set_image_resolution = set_image_resolution;

  g_object_class_install_property(
      gobject_class, PROP_VIDEO_SOURCE,
      element_spec("video-source", "Video source element",
                   "If video source element is not set, the default is used"));
  // "mode" and "preview-caps" exist in the base class as well; on this type a lookup by name now
  // finds the ones installed here. set_base_mode and set_preview_caps carry their values down to
  // the base class.
  g_object_class_install_property(
      gobject_class, PROP_MODE,
      g_param_spec_enum("mode", "Mode", "The capture mode (still image capture or video recording)",
                        camerabin_mode_get_type(), PMF_CAMERABIN_MODE_IMAGE, kRw));
  g_object_class_install_property(
      gobject_class, PROP_FILENAME,
      g_param_spec_string("filename", "Filename", "Filename of the image or video to save", "",
                          kRw));
  g_object_class_install_property(
      gobject_class, PROP_MUTE,
      g_param_spec_boolean("mute", "Mute", "True to mute the recording. False to record with audio",
                           FALSE, kRw));
  g_object_class_install_property(gobject_class, PROP_FLAGS,
                                  g_param_spec_flags("flags", "Flags", "Flags to control behaviour",
                                                     PMF_TYPE_CAMERABIN_FLAGS, kDefaultFlags, kRw));
  g_object_class_install_property(
      gobject_class, PROP_FILTER_CAPS,
      caps_spec("filter-caps", "Filter caps", "Filter video data coming from videosrc element"));
  g_object_class_install_property(
      gobject_class, PROP_PREVIEW_CAPS,
      caps_spec("preview-caps", "Preview caps", "Caps defining the preview image format"));
  g_object_class_install_property(gobject_class, PROP_VIDEO_SOURCE_FILTER,
                                  element_spec("video-source-filter", "video source filter",
                                               "Optional video source filter element"));
  g_object_class_install_property(
      gobject_class, PROP_IMAGE_POST,
      element_spec("image-post-processing", "Image post processing element",
                   "Image post-processing element (default is NULL)"));
  g_object_class_install_property(
      gobject_class, PROP_VIDEO_POST,
      element_spec("video-post-processing", "Video post processing element",
                   "Video post processing element (default is NULL)"));
  g_object_class_install_property(gobject_class, PROP_VIDEO_ENCODER,
                                  element_spec("video-encoder", "Video encoder element",
                                               "Video encoder element (default is jpegenc)"));
  g_object_class_install_property(
      gobject_class, PROP_AUDIO_ENCODER,
      element_spec("audio-encoder", "Audio encoder element",
                   "Audio encoder element (default is none: 16-bit PCM)"));
  g_object_class_install_property(gobject_class, PROP_IMAGE_ENCODER,
                                  element_spec("image-encoder", "Image encoder element",
                                               "Image encoder element (default is jpegenc)"));
  g_object_class_install_property(
      gobject_class, PROP_IMAGE_FORMATTER,
      element_spec("image-formatter", "Image formatter element",
                   "Image metadata formatter element (default is none)"));
  g_object_class_install_property(
      gobject_class, PROP_VIDEO_MUXER,
      element_spec("video-muxer", "Video muxer element", "Video muxer element (default is qtmux)"));
  g_object_class_install_property(
      gobject_class, PROP_VIDEO_SOURCE_CAPS,
      g_param_spec_boxed("video-source-caps", "Video source caps",
                         "The caps that video source can produce", PMF_TYPE_CAPS,
                         static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  signals[SIGNAL_CAPTURE_START] =
      action("capture-start", type, G_STRUCT_OFFSET(PmfCameraBinClass, capture_start), 0);
  signals[SIGNAL_CAPTURE_STOP] =
      action("capture-stop", type, G_STRUCT_OFFSET(PmfCameraBinClass, capture_stop), 0);
  signals[SIGNAL_CAPTURE_PAUSE] =
      action("capture-pause", type, G_STRUCT_OFFSET(PmfCameraBinClass, capture_pause), 0);
  signals[SIGNAL_SET_VIDEO_RESOLUTION_FPS] =
      action("set-video-resolution-fps", type,
             G_STRUCT_OFFSET(PmfCameraBinClass, set_video_resolution_fps), 4, G_TYPE_INT,
             G_TYPE_INT, G_TYPE_INT, G_TYPE_INT);
  signals[SIGNAL_SET_IMAGE_RESOLUTION] =
      action("set-image-resolution", type, G_STRUCT_OFFSET(PmfCameraBinClass, set_image_resolution),
             2, G_TYPE_INT, G_TYPE_INT);
  // The accumulator stops at the first handler that returns TRUE and makes that the result, which
  // image_saved takes as the wish for another picture. class_init leaves img_done unset, so there
  // is no default answer.
  signals[SIGNAL_IMAGE_DONE] = g_signal_new(
      "image-done", type, G_SIGNAL_RUN_LAST, G_STRUCT_OFFSET(PmfCameraBinClass, img_done),
      g_signal_accumulator_true_handled, nullptr, nullptr, G_TYPE_BOOLEAN, 1, G_TYPE_STRING);

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Camera Bin", "Generic/Bin/Camera",
                                       "Handle lot of features present in DSC",
                                       "Plumora developers");
}

static void pmf_camerabin_init(PmfCameraBin *self) {
  // GObject hands over a zero-filled instance, so fields not named here start as null or FALSE.
  // The base class's init has already run and set post_previews to TRUE, which the last assignment
  // overrides.
  self->filename = g_strdup("");
  self->flags = kDefaultFlags;
  self->mode = PMF_CAMERABIN_MODE_IMAGE;
  // Previews only once preview caps are set.
  self->parent.post_previews = FALSE;
}
