// The wrapper camera source: one video source, three pads, capture gates and zoom.

#include "plugins-teskor/pmf/camerabin/pmfwrappercamerabinsrc.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <utility>

#include "plugins-teskor/pmf/camerabin/camerabinutils.h"

// Splits the frames of one video source into viewfinder, image and recording streams and decides
// buffer by buffer, in pad probes, which frames the two capture pads get. Instance init builds the
// chain from the zoom crop onwards, and the source joins it on the way from NULL to READY. Start
// and stop merely change a counter and a flag under the object lock; the gates read them in the
// streaming thread. The frame size learnt ahead of the crop sets the crop, and crop and requested
// caps together set the capture filters. Fields are copied out under the lock, which is released
// before elements are configured or properties notified.
PMF_DEBUG_CATEGORY_STATIC(wrapper_camera_src_debug);
#define PMF_CAT_DEFAULT wrapper_camera_src_debug

namespace {

// PROP_PHOTO_FIRST has to stay last: the photography properties take the ids from it upwards, and
// both property handlers treat an id at or above it as one of theirs. Here it is 6, so id 8 is
// photography property 2. A new property of this element goes before it.
enum {
  PROP_0,
  PROP_VIDEO_SOURCE,
  PROP_MODE,
  PROP_IMAGE_CAPTURE_CAPS,
  PROP_VIDEO_CAPTURE_CAPS,
  PROP_READY_FOR_CAPTURE,
  PROP_PHOTO_FIRST  // the photography interface's nine properties, zoom last
};

constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
constexpr const char *kDefaultSource = "videotestsrc";

PmfStaticPadTemplate vf_template = PMF_STATIC_PAD_TEMPLATE(
    "vfsrc", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-raw-yuv; video/x-raw-rgb"));
PmfStaticPadTemplate img_template = PMF_STATIC_PAD_TEMPLATE(
    "imgsrc", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-raw-yuv; video/x-raw-rgb"));
PmfStaticPadTemplate vid_template = PMF_STATIC_PAD_TEMPLATE(
    "vidsrc", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-raw-yuv; video/x-raw-rgb"));

// Declared ahead of its definition because the type macro below refers to it, while the definition
// needs helpers that themselves need the type.
void photography_init(gpointer g_iface, gpointer) noexcept;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfWrapperCameraBinSrc, pmf_wrapper_camera_bin_src, PMF_TYPE_BIN,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_PHOTOGRAPHY, photography_init))

namespace {

using Self = PmfWrapperCameraBinSrc;

// |wanted| (NULL: any raw video) of |width| x |height| where it names no size.
PmfCaps *with_size(const PmfCaps *wanted, gint width, gint height) {
  // The caps are edited below, so a request is copied first; the original is shared with the
  // property. ANY caps hold no structure that could take a size, so they are replaced by the two
  // raw video formats like a missing request. The caller owns the result.
  PmfCaps *caps = wanted && !pmf_caps_is_any(wanted)
                      ? pmf_caps_copy(wanted)
                      : pmf_caps_new_full(pmf_structure_new_empty("video/x-raw-yuv"),
                                          pmf_structure_new_empty("video/x-raw-rgb"), nullptr);
  for (guint i = 0; i < pmf_caps_get_size(caps); ++i) {
    PmfStructure *s = pmf_caps_get_structure(caps, i);
    // Each structure is judged by itself, and one that names even a single dimension is left as it
    // is: a request for width 320 alone gets no height added.
    if (!pmf_structure_has_field(s, "width") && !pmf_structure_has_field(s, "height"))
      pmf_structure_set(s, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
  }
  return caps;
}

// Sets the capture filters from the caps asked for. While the zoom crops, captures asked for at
// no size keep the source's: the crop is scaled back up rather than given out smaller.
void update_capture_filters(Self *self) {
  gint width, height;
  gfloat zoom;
  // These references keep the caps alive after the lock is released, when another thread may
  // replace the properties and drop the fields' own references.
  pmf::CapsRef wanted[2];
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    width = self->width, height = self->height, zoom = self->zoom;
    if (self->image_caps)
      wanted[0] = pmf::CapsRef(pmf::kNewRef, self->image_caps);
    if (self->video_caps)
      wanted[1] = pmf::CapsRef(pmf::kNewRef, self->video_caps);
  }
  PmfElement *filters[2] = {self->img_filter, self->vid_filter};
  for (int i = 0; i < 2; ++i) {
    // A branch that could not be built has no filter.
    if (!filters[i])
      continue;
    pmf::CapsRef caps;
    // With a 640x480 source at zoom 2 the crop gives 320x240, and a request without a size becomes
    // 640x480, so the branch's videoscale enlarges the frame again. At zoom 1, or before the frame
    // size is known, the request is used unchanged, and no request means ANY caps, which constrain
    // nothing.
    if (zoom > 1.0f && width > 0 && height > 0)
      caps = pmf::CapsRef(pmf::kAdopt, with_size(wanted[i].get(), width, height));
    else if (wanted[i])
      caps = std::move(wanted[i]);
    else
      caps = pmf::CapsRef(pmf::kAdopt, pmf_caps_new_any());
    g_object_set(filters[i], "caps", caps.get(), nullptr);
  }
}

// The crop of |zoom| on a frame of |width| x |height|, centred: the same amount from each
// side, even so that chroma planes stay aligned.
void apply_zoom(Self *self) {
  gint width, height;
  gfloat zoom;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    width = self->width, height = self->height, zoom = self->zoom;
  }
  // Before the first frame there is no size to crop. The zoom stays stored, and head_buffer_probe
  // calls this again once the size is known.
  if (width <= 0 || height <= 0)
    return;
  // The share 1 - 1/zoom of each dimension goes, half of it from each side, and clearing the
  // lowest bit rounds down to an even number. A width of 640 at zoom 2 loses 160 on each side and
  // leaves 320; at zoom 1.5 it is 106.67, cut to 106, which leaves 428.
  const gint cx = static_cast<gint>(width * (1.0 - 1.0 / zoom) / 2) & ~1;
  const gint cy = static_cast<gint>(height * (1.0 - 1.0 / zoom) / 2) & ~1;
  PMF_DEBUG_OBJECT(self, "zoom %f crops %d, %d from %dx%d", zoom, cx, cy, width, height);
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    // Stored before the crop element changes, so that image_gate already refuses frames of the
    // former size while the new crop is taking effect. In the opposite order a picture asked for
    // in between could still show the old zoom.
    self->zoomed_width = width - 2 * cx, self->zoomed_height = height - 2 * cy;
  }
  g_object_set(self->crop, "left", cx, "right", cx, "top", cy, "bottom", cy, nullptr);
  update_capture_filters(self);
}

// Learns the frame size from the caps the source's buffers carry, for the zoom.
gboolean head_buffer_probe(PmfPad *, PmfBuffer *buffer, gpointer data) noexcept {
  // This probe just observes: it returns TRUE on every path, so no frame is dropped here, not even
  // one whose caps lack a size.
  Self *self = static_cast<Self *>(data);
  PmfCaps *caps = PMF_BUFFER_CAPS(buffer);
  if (!caps || pmf_caps_get_size(caps) < 1)
    return TRUE;
  PmfStructure *s = pmf_caps_get_structure(caps, 0);
  gint width = 0, height = 0;
  if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height))
    return TRUE;
  // The comparison and the update share one lock, and apply_zoom runs after it is released because
  // it takes the lock itself. The stored size starts at 0, so the first sized frame counts as a
  // change.
  bool changed;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    changed = width != self->width || height != self->height;
    self->width = width, self->height = height;
  }
  if (changed)
    apply_zoom(self);
  return TRUE;
}

// The image gate: one frame per capture, the first cropped to the zoom in force (frames cropped
// before a zoom change may still be on their way).
gboolean image_gate(PmfPad *, PmfBuffer *buffer, gpointer data) noexcept {
  // The probe's return value decides the frame's fate: TRUE passes it on, FALSE drops it.
  Self *self = static_cast<Self *>(data);
  gint width = 0, height = 0;
  if (PmfCaps *caps = PMF_BUFFER_CAPS(buffer); caps && pmf_caps_get_size(caps) > 0) {
    const PmfStructure *s = pmf_caps_get_structure(caps, 0);
    pmf_structure_get_int(s, "width", &width);
    pmf_structure_get_int(s, "height", &height);
  }
  bool pass, ready = false;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    // A frame is refused while no capture waits, or when its size is known and differs from the
    // cropped size. After a change to zoom 2 on 640x480, a late 640x480 frame does not match
    // 320x240; the counter stays as it is and the capture takes a later frame. If either size is
    // unknown the check is skipped, so the capture is not held up.
    pass =
        self->image_pending > 0 && (width <= 0 || self->zoomed_width <= 0 ||
                                    (width == self->zoomed_width && height == self->zoomed_height));
    // Captures add up: after two quick starts the counter is 2, two matching frames pass, and
    // readiness is announced with the second.
    if (pass)
      ready = --self->image_pending == 0;
  }
  // Notified after the lock is released, since a handler that reads the property comes back to
  // get_property, which takes the same lock.
  if (ready)
    g_object_notify(G_OBJECT(self), "ready-for-capture");
  return pass;
}

// The video gate: every frame while recording.
gboolean video_gate(PmfPad *, PmfBuffer *, gpointer data) noexcept {
  Self *self = static_cast<Self *>(data);
  // The flag is read for every buffer, so a start or stop takes effect at the next frame to reach
  // the gate; frames already past it carry on downstream.
  pmf::MutexGuard guard(pmf::object_lock(self));
  return self->recording;
}

// Makes |factory| named |name| (NULL: a default name) for the bin; the first factory that
// cannot be made is remembered for the state change to name.
PmfElement *make_part(Self *self, const char *factory, const char *name) {
  // Only the first failure is kept, and as a bare pointer, so |factory| has to outlive the
  // element. The callers here pass string literals.
  PmfElement *element = pmf_camerabin_make(factory, name);
  if (!element && !self->missing)
    self->missing = factory;
  return element;
}

// A branch from the tee: a gate, then scale and caps to |ghost|. Formats are left to the camera
// bin's own converters. With |rate|, a videorate before the gate gives the frame rate the caps
// ask for (it passes a stream of that rate on as it is); before the gate, so that it sees the
// source's frames without the gaps between recordings. NULL when an element is missing.
PmfElement *add_capture_branch(Self *self, PmfElement *tee, PmfPad *ghost, GCallback gate,
                               bool rate) {
  PmfElement *rater = rate ? make_part(self, "videorate", nullptr) : nullptr;
  PmfElement *scale = make_part(self, "videoscale", nullptr);
  PmfElement *filter = make_part(self, "capsfilter", nullptr);
  // Nothing has been added to the bin yet, so whichever parts were made are still this function's
  // to release.
  if (!scale || !filter || (rate && !rater)) {
    for (PmfElement *e : {rater, scale, filter})
      if (e)
        pmf_object_unref(e);
    return nullptr;
  }
  pmf_camerabin_add_and_link(PMF_BIN(self), scale, filter, nullptr);
  // Every branch asks the tee for a pad of its own. The reference held here ends with the
  // function; the pad itself stays with the tee.
  pmf::ObjectRef<PmfPad> tee_pad(pmf::kAdopt, pmf_element_get_request_pad(tee, "src%d"));
  pmf::ObjectRef<PmfPad> scale_sink(pmf::kAdopt, pmf_element_get_static_pad(scale, "sink"));
  if (rater) {
    pmf_bin_add(PMF_BIN(self), rater);
    pmf::ObjectRef<PmfPad> rate_sink(pmf::kAdopt, pmf_element_get_static_pad(rater, "sink"));
    pmf::ObjectRef<PmfPad> rate_src(pmf::kAdopt, pmf_element_get_static_pad(rater, "src"));
    pmf_pad_link_full(tee_pad.get(), rate_sink.get(), PMF_PAD_LINK_CHECK_NOTHING);
    pmf_pad_link_full(rate_src.get(), scale_sink.get(), PMF_PAD_LINK_CHECK_NOTHING);
    // The gate sits behind videorate, which therefore keeps receiving frames between recordings
    // and does not take the pause for a gap to fill with repeated frames.
    pmf_pad_add_buffer_probe(rate_src.get(), gate, self);
  } else {
    pmf_pad_link_full(tee_pad.get(), scale_sink.get(), PMF_PAD_LINK_CHECK_NOTHING);
    // Gating at the tee's own pad means that refused frames are not scaled at all.
    pmf_pad_add_buffer_probe(tee_pad.get(), gate, self);
  }
  pmf::ObjectRef<PmfPad> filter_src(pmf::kAdopt, pmf_element_get_static_pad(filter, "src"));
  // The ghost pad was created without a target in instance init; from here on the branch's output
  // appears on it.
  pmf_ghost_pad_set_target(PMF_GHOST_PAD(ghost), filter_src.get());
  return filter;
}

// Adds and links the video source (made from the default factory when none is set).
gboolean add_source(Self *self) {
  PmfElement *source;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    // The source stays in the bin when the element goes back to NULL, so a later start finds it in
    // place. Setting "video-source" clears the flag and makes this function add the new one.
    if (self->source_in_bin)
      return TRUE;
    source = self->video_source ? PMF_ELEMENT(pmf_object_ref(self->video_source)) : nullptr;
  }
  // The head is missing when instance init could not make every part. The failure is reported here
  // because a message can name the factory that was remembered then.
  if (!self->head) {
    pmf_camerabin_post_missing(PMF_ELEMENT(self), self->missing);
    return FALSE;
  }
  if (!source) {
    source = pmf_camerabin_make(kDefaultSource, "video-source");
    if (!source) {
      pmf_camerabin_post_missing(PMF_ELEMENT(self), kDefaultSource);
      return FALSE;
    }
    // Turns the floating reference into one owned by this function, as on the path where the
    // source was already set. The field gets a second reference below, and the local one is
    // dropped after linking.
    pmf_object_ref_sink(source);
    pmf::MutexGuard guard(pmf::object_lock(self));
    self->video_source = PMF_ELEMENT(pmf_object_ref(source));
  }
  pmf_bin_add(PMF_BIN(self), source);
  const gboolean linked = pmf_element_link(source, self->head);
  pmf_object_unref(source);
  if (!linked) {
    PMF_ELEMENT_ERROR(self, CORE, NEGOTIATION, (nullptr),
                      ("the video source does not link to the camera source"));
    return FALSE;
  }
  pmf::MutexGuard guard(pmf::object_lock(self));
  // Set after a successful link, so the early return above applies to a source that is really
  // connected.
  self->source_in_bin = TRUE;
  return TRUE;
}

// Passes photography property |prop_id| (relative) on to the source when it has it.
void forward_photo(Self *self, guint prop_id, const GValue *value) {
  // The reference keeps the source alive while its property is set without the lock, so the
  // source's own code does not run under it.
  pmf::ObjectRef<PmfElement> source;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    if (self->video_source)
      source = pmf::ObjectRef<PmfElement>(pmf::kNewRef, self->video_source);
  }
  const gchar *name = pmf_photography_property_name(prop_id);
  // A source without the interface or without this property is passed over quietly; the value is
  // still kept in the element's settings and can be read back.
  if (source && PMF_IS_PHOTOGRAPHY(source.get()) && pmf_camerabin_has_property(source.get(), name))
    g_object_set_property(G_OBJECT(source.get()), name, value);
}

// Hands the request over entirely when the source implements photography, in which case nothing is
// posted here. Otherwise switching autofocus on is answered with the "done" message, so an
// application waiting for it can go on, and switching it off does nothing.
void set_autofocus(PmfPhotography *photo, gboolean on) noexcept {
  Self *self = PMF_WRAPPER_CAMERA_BIN_SRC(photo);
  pmf::ObjectRef<PmfElement> source;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    if (self->video_source)
      source = pmf::ObjectRef<PmfElement>(pmf::kNewRef, self->video_source);
  }
  if (source && PMF_IS_PHOTOGRAPHY(source.get())) {
    pmf_photography_set_autofocus(PMF_PHOTOGRAPHY(source.get()), on);
    return;
  }
  // A source without optics is in focus at once.
  if (on)
    pmf_element_post_message(
        PMF_ELEMENT(self),
        pmf_message_new_element(PMF_OBJECT(self),
                                pmf_structure_new_empty(PMF_PHOTOGRAPHY_AUTOFOCUS_DONE)));
}

void photography_init(gpointer g_iface, gpointer) noexcept {
  static_cast<PmfPhotographyInterface *>(g_iface)->set_autofocus = set_autofocus;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  Self *self = PMF_WRAPPER_CAMERA_BIN_SRC(object);
  switch (prop_id) {
    case PROP_VIDEO_SOURCE: {
      auto *source = static_cast<PmfElement *>(g_value_get_object(value));
      PmfElement *old;
      gboolean was_in_bin;
      {
        pmf::MutexGuard guard(pmf::object_lock(self));
        // Outside NULL the request is refused with a warning and the current source stays. The
        // state is checked under the same lock as the swap.
        if (PMF_STATE(self) != PMF_STATE_NULL) {
          PMF_WARNING_OBJECT(self, "the video source can be changed only in NULL");
          return;
        }
        // Takes over a floating reference or adds one to an owned source. NULL clears the field,
        // and the next NULL to READY change then makes the default source.
        if (source)
          pmf_object_ref_sink(source);
        old = self->video_source;
        was_in_bin = self->source_in_bin;
        self->video_source = source;
        self->source_in_bin = FALSE;
      }
      // The reference taken out of the field is dropped last, so the old source is still alive
      // while the bin lets it go. Both steps run without the object lock.
      if (old) {
        if (was_in_bin)
          pmf_bin_remove(PMF_BIN(self), old);
        pmf_object_unref(old);
      }
      break;
    }
    // The mode is looked at when a capture starts. Changing it does not end a running recording or
    // discard waiting pictures.
    case PROP_MODE: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      self->mode = static_cast<PmfCameraBin2Mode>(g_value_get_enum(value));
      break;
    }
    case PROP_IMAGE_CAPTURE_CAPS:
    case PROP_VIDEO_CAPTURE_CAPS: {
      // Holds a reference of its own, or NULL to withdraw the request. The fields are swapped
      // under the lock, the old caps released outside it, and the filters then updated from the
      // new state.
      auto *caps = static_cast<PmfCaps *>(g_value_dup_boxed(value));
      PmfCaps *old;
      {
        pmf::MutexGuard guard(pmf::object_lock(self));
        PmfCaps **wanted =
            prop_id == PROP_IMAGE_CAPTURE_CAPS ? &self->image_caps : &self->video_caps;
        old = std::exchange(*wanted, caps);
      }
      if (old)
        pmf_caps_unref(old);
      update_capture_filters(self);
      break;
    }
    default:
      if (prop_id >= PROP_PHOTO_FIRST) {
        const guint id = prop_id - PROP_PHOTO_FIRST;
        {
          pmf::MutexGuard guard(pmf::object_lock(self));
          pmf_photography_settings_set(&self->photo, id, value);
          // A copy of the zoom in the settings, which the crop code reads. It is refreshed for
          // every photography property; for any but zoom it keeps its value.
          self->zoom = self->photo.zoom;
        }
        // Zoom is carried out by this element's crop and not passed on, since a source able to
        // zoom would otherwise magnify the picture a second time.
        if (g_str_equal(pmf_photography_property_name(id), PMF_PHOTOGRAPHY_PROP_ZOOM))
          apply_zoom(self);
        else
          forward_photo(self, id, value);
        break;
      }
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  Self *self = PMF_WRAPPER_CAMERA_BIN_SRC(object);
  switch (prop_id) {
    case PROP_VIDEO_SOURCE: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_value_set_object(value, self->video_source);
      break;
    }
    case PROP_MODE: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_value_set_enum(value, self->mode);
      break;
    }
    case PROP_IMAGE_CAPTURE_CAPS:
    case PROP_VIDEO_CAPTURE_CAPS: {
      // The caps asked for; the filter's own before any was.
      const bool image = prop_id == PROP_IMAGE_CAPTURE_CAPS;
      {
        pmf::MutexGuard guard(pmf::object_lock(self));
        // Leaving the switch from inside the block also releases the lock. Without a request the
        // filter is asked after the lock is gone; with no filter either, the value is left
        // untouched.
        if (PmfCaps *wanted = image ? self->image_caps : self->video_caps) {
          g_value_set_boxed(value, wanted);
          break;
        }
      }
      if (PmfElement *filter = image ? self->img_filter : self->vid_filter)
        g_object_get_property(G_OBJECT(filter), "caps", value);
      break;
    }
    case PROP_READY_FOR_CAPTURE: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      // Worked out on each read rather than stored: it turns FALSE with the first capture asked
      // for, and is TRUE again once the waiting pictures have passed the gate and no recording
      // runs.
      g_value_set_boolean(value, self->image_pending == 0 && !self->recording);
      break;
    }
    default:
      if (prop_id >= PROP_PHOTO_FIRST) {
        pmf::MutexGuard guard(pmf::object_lock(self));
        pmf_photography_settings_get(&self->photo, prop_id - PROP_PHOTO_FIRST, value);
        break;
      }
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  Self *self = PMF_WRAPPER_CAMERA_BIN_SRC(element);
  // The source has to be in the bin before the parent class handles the change, so that it moves
  // to READY together with the other children. If that fails, the children are not started.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !add_source(self))
    return PMF_STATE_CHANGE_FAILURE;
  // Captures still open are dropped so that they do not carry over into the next run. Zeroing the
  // size lets the next run's first frame count as a change, which sets crop and filters anew.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pmf::MutexGuard guard(pmf::object_lock(self));
    self->image_pending = 0;
    self->recording = FALSE;
    self->width = self->height = 0;
  }
  return PMF_ELEMENT_CLASS(pmf_wrapper_camera_bin_src_parent_class)
      ->change_state(element, transition);
}

void dispose(GObject *object) noexcept {
  Self *self = PMF_WRAPPER_CAMERA_BIN_SRC(object);
  PmfElement *old;
  PmfCaps *caps[2];
  {
    // GObject may run dispose more than once. The fields are emptied as they are taken out, so a
    // second run finds nothing to release. The parent class comes last and deals with the bin's
    // children.
    pmf::MutexGuard guard(pmf::object_lock(self));
    old = self->video_source;
    self->video_source = nullptr;
    caps[0] = std::exchange(self->image_caps, nullptr);
    caps[1] = std::exchange(self->video_caps, nullptr);
  }
  if (old)
    pmf_object_unref(old);
  for (PmfCaps *c : caps)
    if (c)
      pmf_caps_unref(c);
  G_OBJECT_CLASS(pmf_wrapper_camera_bin_src_parent_class)->dispose(object);
}

}  // namespace

void pmf_wrapper_camera_bin_src_start_capture(PmfWrapperCameraBinSrc *self) {
  g_return_if_fail(PMF_IS_WRAPPER_CAMERA_BIN_SRC(self));
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    // In video mode a second start changes nothing, as the flag is already set; in image mode each
    // start asks for one more frame. The call returns without waiting for a frame, which the gates
    // let through later in the streaming thread.
    if (self->mode == MODE_VIDEO)
      self->recording = TRUE;
    else
      self->image_pending++;
  }
  g_object_notify(G_OBJECT(self), "ready-for-capture");
}

void pmf_wrapper_camera_bin_src_stop_capture(PmfWrapperCameraBinSrc *self) {
  g_return_if_fail(PMF_IS_WRAPPER_CAMERA_BIN_SRC(self));
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    // Only the recording ends here. Pictures still waiting keep their count and are delivered, so
    // "ready-for-capture" can remain FALSE after this call.
    self->recording = FALSE;
  }
  g_object_notify(G_OBJECT(self), "ready-for-capture");
}

static void pmf_wrapper_camera_bin_src_class_init(PmfWrapperCameraBinSrcClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(wrapper_camera_src_debug, "wrappercamerabinsrc", 0, "wrapper camera src");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  element_class->change_state = change_state;
  g_object_class_install_property(
      gobject_class, PROP_VIDEO_SOURCE,
      g_param_spec_object("video-source", "Video source", "The video source element to be used",
                          PMF_TYPE_ELEMENT, kRw));
  g_object_class_install_property(
      gobject_class, PROP_MODE,
      g_param_spec_enum("mode", "Mode", "The capture mode (still image capture or video recording)",
                        PMF_TYPE_CAMERABIN_MODE, MODE_IMAGE, kRw));
  g_object_class_install_property(
      gobject_class, PROP_IMAGE_CAPTURE_CAPS,
      g_param_spec_boxed("image-capture-caps", "Image capture caps",
                         "Caps of the images given to the image pad", PMF_TYPE_CAPS, kRw));
  g_object_class_install_property(
      gobject_class, PROP_VIDEO_CAPTURE_CAPS,
      g_param_spec_boxed("video-capture-caps", "Video capture caps",
                         "Caps of the frames given to the video pad", PMF_TYPE_CAPS, kRw));
  // Read-only: get_property computes the value, and the start and stop calls and the image gate
  // announce its changes.
  g_object_class_install_property(
      gobject_class, PROP_READY_FOR_CAPTURE,
      g_param_spec_boolean("ready-for-capture", "Ready for capture",
                           "Informs if this element is ready for starting another capture", TRUE,
                           static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  // The base id given here must be the one the property handlers subtract to get the relative id.
  pmf_photography_install_properties(gobject_class, PROP_PHOTO_FIRST);
  pmf_element_class_add_static_pad_template(element_class, &vf_template);
  pmf_element_class_add_static_pad_template(element_class, &img_template);
  pmf_element_class_add_static_pad_template(element_class, &vid_template);
  pmf_element_class_set_details_simple(element_class, "V4l2 camera src element for camerabin",
                                       "Source/Video", "V4l2 camera src element for camerabin",
                                       "Plumora developers");
}

static void pmf_wrapper_camera_bin_src_init(PmfWrapperCameraBinSrc *self) {
  self->mode = MODE_IMAGE;
  // GObject zero-fills the instance, so fields not set here begin as 0, FALSE or NULL. Zoom needs
  // a real value because apply_zoom divides by it.
  self->zoom = 1.0f;
  pmf_photography_settings_init(&self->photo);
  // The pads are made before anything that can fail, so the element has all three even when a part
  // is missing. Their targets are set as the branches are built.
  self->vfsrc = pmf_ghost_pad_new_no_target("vfsrc", PMF_PAD_SRC);
  self->imgsrc = pmf_ghost_pad_new_no_target("imgsrc", PMF_PAD_SRC);
  self->vidsrc = pmf_ghost_pad_new_no_target("vidsrc", PMF_PAD_SRC);
  for (PmfPad *pad : {self->vfsrc, self->imgsrc, self->vidsrc})
    pmf_element_add_pad(PMF_ELEMENT(self), pad);

  self->crop = make_part(self, "videocrop", "zoom-crop");
  PmfElement *tee = make_part(self, "tee", "src-tee");
  PmfElement *queue = make_part(self, "queue", "vf-queue");
  if (!self->crop || !tee || !queue) {
    // The state change fails later with the missing element named.
    for (PmfElement *e : {self->crop, tee, queue})
      if (e)
        pmf_object_unref(e);
    // The crop has just been released, so its pointer must not remain. The head is still NULL,
    // which is what add_source checks.
    self->crop = nullptr;
    return;
  }
  // A short viewfinder queue keeps a source that is not live close to the clock, as a camera
  // is, so that captures and recordings start when asked.
  g_object_set(queue, "max-size-buffers", 2, "max-size-bytes", 0, "max-size-time",
               G_GUINT64_CONSTANT(0), nullptr);
  pmf_camerabin_add_and_link(PMF_BIN(self), self->crop, tee, nullptr);
  pmf_bin_add(PMF_BIN(self), queue);
  pmf::ObjectRef<PmfPad> tee_pad(pmf::kAdopt, pmf_element_get_request_pad(tee, "src%d"));
  pmf::ObjectRef<PmfPad> queue_sink(pmf::kAdopt, pmf_element_get_static_pad(queue, "sink"));
  pmf_pad_link_full(tee_pad.get(), queue_sink.get(), PMF_PAD_LINK_CHECK_NOTHING);
  pmf::ObjectRef<PmfPad> queue_src(pmf::kAdopt, pmf_element_get_static_pad(queue, "src"));
  pmf_ghost_pad_set_target(PMF_GHOST_PAD(self->vfsrc), queue_src.get());
  pmf::ObjectRef<PmfPad> crop_sink(pmf::kAdopt, pmf_element_get_static_pad(self->crop, "sink"));
  // The probe has to sit ahead of the crop to learn the uncropped size. Behind it, 640x480 at zoom
  // 2 would be learnt as 320x240 and the next crop worked out from that smaller frame.
  pmf_pad_add_buffer_probe(crop_sink.get(), G_CALLBACK(head_buffer_probe), self);
  self->img_filter = add_capture_branch(self, tee, self->imgsrc, G_CALLBACK(image_gate), false);
  self->vid_filter = add_capture_branch(self, tee, self->vidsrc, G_CALLBACK(video_gate), true);
  // Without both capture branches a recording or a picture would wait for frames for ever.
  if (self->img_filter && self->vid_filter)
    self->head = self->crop;
}
