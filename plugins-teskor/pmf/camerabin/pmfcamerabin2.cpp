// camerabin2: viewfinder, still-image capture into JPEG files, previews and the idle state.

#include "plugins-teskor/pmf/camerabin/pmfcamerabin2.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>
#include <pmf/pmftagsetter.h>

#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "plugins-teskor/pmf/camerabin/camerabinutils.h"
#include "plugins-teskor/pmf/camerabin/pmfwrappercamerabinsrc.h"

// Runs the camera as one pipeline with three branches: a viewfinder, an image branch that ends in
// files, and a recording branch made anew for each recording. build makes the first two before the
// bin reaches READY; start_capture queues a file name or starts a recording, then opens the camera
// source. Images pass image_probe and end in image_handoff; recordings are opened and ended by
// video_probe and taken down in a thread of their own. The |processing| count behind "idle" spans
// both kinds, and the object lock guards what application, streaming and finishing threads share.
PMF_DEBUG_CATEGORY_STATIC(camera_bin2_debug);
#define PMF_CAT_DEFAULT camera_bin2_debug

namespace {

enum {
  PROP_0,
  PROP_MODE,
  PROP_LOCATION,
  PROP_CAMERA_SRC,
  PROP_IMAGE_CAPTURE_CAPS,
  PROP_VIDEO_CAPTURE_CAPS,
  PROP_VIEWFINDER_CAPS,
  PROP_AUDIO_CAPTURE_CAPS,
  PROP_PREVIEW_CAPS,
  PROP_POST_PREVIEWS,
  PROP_VIEWFINDER_SINK,
  PROP_VIEWFINDER_FILTER,
  PROP_IMAGE_FILTER,
  PROP_AUDIO_SRC,
  PROP_ZOOM,
  PROP_FLAGS,
  PROP_IDLE
};

enum { SIGNAL_START_CAPTURE, SIGNAL_STOP_CAPTURE, LAST_SIGNAL };
guint signals[LAST_SIGNAL];

constexpr auto kRw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
// capture_index starts at 0 in the zero-filled instance, so the default gives cap_0, cap_1 and so
// on, with images and recordings drawing on the same count.
constexpr const char *kDefaultLocation = "cap_%d";
constexpr const char *kDefaultPreviewCaps =
    "video/x-raw-rgb, bpp=(int)24, depth=(int)24, endianness=(int)4321, red_mask=(int)16711680, "
    "green_mask=(int)65280, blue_mask=(int)255, width=(int)320, height=(int)240";

using Self = PmfCameraBin2;
using ElementRef = pmf::ObjectRef<PmfElement>;
using PadRef = pmf::ObjectRef<PmfPad>;

}  // namespace

G_DEFINE_TYPE_WITH_CODE(PmfCameraBin2, pmf_camera_bin2, PMF_TYPE_PIPELINE,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_TAG_SETTER, nullptr))

GType pmf_cam_flags_get_type(void) {
  // The values are single bits, so they combine: 5 means 1 and 4 together. The row of zeros ends
  // the table for GObject.
  static const GFlagsValue values[] = {
      {1, "Do not use audio conversion elements", "no-audio-conversion"},
      {2, "Do not use video conversion elements", "no-video-conversion"},
      {4, "Do not use viewfinder conversion elements", "no-viewfinder-conversion"},
      {8, "Do not use image conversion elements", "no-image-conversion"},
      {0, nullptr, nullptr}};
  static gsize type = 0;
  if (g_once_init_enter(&type))
    g_once_init_leave(&type, g_flags_register_static("PmfCamFlags", values));
  return type;
}

namespace {

// The file of capture |index|: |location| with the number put in when it is a pattern.
std::string file_name(const char *location, gint index) {
  // "cap_%d" with index 3 gives "cap_3". A location without "%" is returned as it stands, so
  // successive captures go into the same file unless the location is changed in between.
  if (!strchr(location, '%'))
    return location;
  gchar *name = g_strdup_printf(location, index);
  std::string result(name);
  g_free(name);
  return result;
}

// |processing| counts the captures under way, and "idle" is notified only when the count leaves or
// reaches 0: going 0, 1, 2, 1, 0 notifies at the first and last step. A late -1 after a stop has
// zeroed the count is clamped and notifies nothing. The notification is sent without the lock,
// since reading "idle" takes it.
void set_idle_change(Self *self, gint delta) {
  bool changed;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    const bool was_idle = self->processing == 0;
    self->processing += delta;
    if (self->processing < 0)
      self->processing = 0;
    changed = was_idle != (self->processing == 0);
  }
  if (changed)
    g_object_notify(G_OBJECT(self), "idle");
}

// Sets |name| on the camera source when it has the property.
void set_on_source(Self *self, const char *name, const GValue *value) {
  // |src| is null until build has run. The check for the property matters because the camera
  // source can be the application's own element, with fewer properties.
  if (self->src && pmf_camerabin_has_property(self->src, name))
    g_object_set_property(G_OBJECT(self->src), name, value);
}

void apply_source_settings(Self *self) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, PMF_TYPE_CAPS);
  {
    // The caps are copied into |value| under the lock and set on the source after it is released,
    // so the source's setter does not run with the bin's lock held. Null caps are passed on too,
    // which lifts an earlier restriction.
    pmf::MutexGuard guard(pmf::object_lock(self));
    g_value_set_boxed(&value, self->image_capture_caps);
  }
  set_on_source(self, "image-capture-caps", &value);
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    g_value_set_boxed(&value, self->video_capture_caps);
  }
  set_on_source(self, "video-capture-caps", &value);
  g_value_unset(&value);
  gint mode;
  gfloat zoom;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    mode = self->mode, zoom = self->zoom;
  }
  if (self->src && pmf_camerabin_has_property(self->src, "mode"))
    g_object_set(self->src, "mode", mode, nullptr);
  if (self->src && pmf_camerabin_has_property(self->src, "zoom"))
    g_object_set(self->src, "zoom", static_cast<gdouble>(zoom), nullptr);
}

// The preview of each captured frame, posted before it is encoded.
gboolean image_probe(PmfPad *, PmfBuffer *buffer, gpointer data) noexcept {
  Self *self = static_cast<Self *>(data);
  // A subclass may leave this hook empty. It runs before the preview test, so it hears of frames
  // for which no preview is made.
  if (auto hook = PMF_CAMERA_BIN2_GET_CLASS(self)->image_captured)
    hook(self);
  pmf::CapsRef caps;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    if (!self->post_previews)
      return TRUE;
    caps = pmf::CapsRef(pmf::kNewRef, self->preview_caps);
  }
  if (!caps)
    caps = pmf::CapsRef(pmf::kAdopt, pmf_caps_from_string(kDefaultPreviewCaps));
  PmfBuffer *preview = nullptr;
  {
    // The preview pipeline is made at the first preview and afterwards just given the current
    // caps. It has a lock of its own, which dispose takes as well, so that the object lock stays
    // free for other threads during the conversion.
    pmf::MutexGuard guard(&self->preview_lock);
    if (!self->preview)
      self->preview = pmf_camerabin_preview_create_pipeline(PMF_ELEMENT(self), caps.get(), nullptr);
    else
      pmf_camerabin_preview_set_caps(self->preview, caps.get());
    if (self->preview)
      preview = pmf_camerabin_preview_convert(self->preview, buffer);
  }
  // A failed preview does not cost the picture: TRUE lets the frame go on to the encoder.
  if (!preview)
    return TRUE;
  PmfStructure *s = pmf_structure_new("preview-image", "buffer", PMF_TYPE_BUFFER, preview, nullptr);
  pmf_buffer_unref(preview);
  pmf_element_post_message(PMF_ELEMENT(self), pmf_message_new_element(PMF_OBJECT(self), s));
  return TRUE;
}

// Writes each encoded image into the file of its capture, then says so.
void image_handoff(PmfElement *, PmfBuffer *buffer, PmfPad *, gpointer data) noexcept {
  Self *self = static_cast<Self *>(data);
  gchar *name;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    // Names come out in the order start_capture queued them, so the oldest capture gets the first
    // image. The queue is empty when, for instance, a stop has cleared it, and the image is then
    // dropped.
    name = static_cast<gchar *>(g_queue_pop_head(self->pending_files));
  }
  if (!name) {
    PMF_WARNING_OBJECT(self, "an image arrived without a capture");
    return;
  }
  GError *error = nullptr;
  // g_file_set_contents writes a temporary file and renames it over |name|, so a reader sees the
  // old contents or the complete new image, not half of one.
  const gboolean written =
      g_file_set_contents(name, reinterpret_cast<const gchar *>(PMF_BUFFER_DATA(buffer)),
                          PMF_BUFFER_SIZE(buffer), &error);
  // Idle again before anyone hears of the file.
  set_idle_change(self, -1);
  if (!written) {
    PMF_ELEMENT_ERROR(self, RESOURCE, OPEN_WRITE, ("Could not open file \"%s\" for writing.", name),
                      ("%s", error->message));
    g_error_free(error);
  } else {
    PMF_DEBUG_OBJECT(self, "image saved to %s", name);
    PMF_CAMERA_BIN2_GET_CLASS(self)->image_saved(self, name);
  }
  g_free(name);
}

// The default for the image_saved hook. A subclass that puts its own function into the slot
// replaces this message.
void post_image_done(Self *self, const gchar *name) noexcept {
  PmfStructure *s = pmf_structure_new("image-done", "filename", G_TYPE_STRING, name, nullptr);
  pmf_element_post_message(PMF_ELEMENT(self), pmf_message_new_element(PMF_OBJECT(self), s));
}

PmfElement *make_or_post(Self *self, const char *factory, const char *name) {
  PmfElement *element = pmf_camerabin_make(factory, name);
  if (!element)
    pmf_camerabin_post_missing(PMF_ELEMENT(self), factory);
  return element;
}

// A member pointer lets one helper serve all the element fields. The reference is taken under the
// lock, so a property set from another thread cannot release the element while a branch is being
// built.
ElementRef take_user(Self *self, PmfElement *Self::*field) {
  pmf::MutexGuard guard(pmf::object_lock(self));
  return ElementRef(pmf::kNewRef, self->*field);
}

gboolean build_viewfinder(Self *self) {
  PmfBin *vf_bin = PMF_BIN(pmf_bin_new("vf-bin"));
  ElementRef sink = take_user(self, &Self::user_vf_sink);
  if (!sink) {
    const char *factory = pmf_element_factory_find("autovideosink") ? "autovideosink" : "fakesink";
    sink = ElementRef(pmf::kAdopt, make_or_post(self, factory, "vfbin-sink"));
    if (!sink)
      return FALSE;
    pmf_object_ref_sink(sink.get());
  }
  ElementRef filter = take_user(self, &Self::user_vf_filter);
  // Each step is tried only if the one before succeeded, so just the first missing element is
  // reported. |caps| being null therefore covers all three cases, and what was made so far, not
  // yet in a bin, is released by hand.
  PmfElement *scale = make_or_post(self, "videoscale", "vfbin-scale");
  PmfElement *csp = scale ? make_or_post(self, "ffmpegcolorspace", "vfbin-csp") : nullptr;
  PmfElement *caps = csp ? make_or_post(self, "capsfilter", "vfbin-capsfilter") : nullptr;
  if (!caps) {
    for (PmfElement *e : {scale, csp})
      if (e)
        pmf_object_unref(e);
    pmf_object_unref(vf_bin);
    return FALSE;
  }
  self->vf_caps_filter = caps;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    g_object_set(caps, "caps", self->viewfinder_caps, nullptr);
  }
  // |first| is the element whose sink pad the bin exposes: the user's filter when there is one,
  // else the colour converter.
  PmfElement *first = csp;
  if (filter) {
    first = filter.get();
    pmf_camerabin_add_and_link(vf_bin, filter.get(), csp, nullptr);
  }
  const gboolean linked = pmf_camerabin_add_and_link(vf_bin, csp, scale, caps, sink.get(), nullptr);
  PadRef target(pmf::kAdopt, pmf_element_get_static_pad(first, "sink"));
  pmf_element_add_pad(PMF_ELEMENT(vf_bin), pmf_ghost_pad_new("sink", target.get()));
  // The bin has to be inside the pipeline before the link below, because pads link only between
  // elements with the same parent.
  pmf_bin_add(PMF_BIN(self), PMF_ELEMENT(vf_bin));
  return linked && pmf_camerabin_link_pads(self->src, "vfsrc", PMF_ELEMENT(vf_bin), "sink");
}

// A new element of |factory| held by the caller (NULL, posted, when it cannot be made).
ElementRef make_owned(Self *self, const char *factory, const char *name) {
  // A new element comes with a floating reference. Sinking it makes |element| its real owner, so
  // it outlives the moment the bin takes its own reference and is freed by itself if the branch is
  // given up half way.
  ElementRef element(pmf::kAdopt, make_or_post(self, factory, name));
  if (element)
    pmf_object_ref_sink(element.get());
  return element;
}

// The user's element in |field|, else a new one of |factory|; transfer full.
ElementRef user_or_make(Self *self, PmfElement *Self::*field, const char *factory,
                        const char *name) {
  ElementRef element = take_user(self, field);
  return element ? std::move(element) : make_owned(self, factory, name);
}

//   imgsrc ! queue ! [image-filter] ! ffmpegcolorspace ! encoder ! [formatter] ! fakesink
gboolean build_image_branch(Self *self) {
  ElementRef queue = make_owned(self, "queue", "imagebin-queue");
  ElementRef csp = queue ? make_owned(self, "ffmpegcolorspace", "imagebin-csp") : ElementRef();
  ElementRef enc =
      csp ? user_or_make(self, &Self::user_image_encoder, "jpegenc", "imagebin-encoder")
          : ElementRef();
  ElementRef sink = enc ? make_owned(self, "fakesink", "imagebin-sink") : ElementRef();
  if (!sink)
    return FALSE;
  // The handoff signal is off by default in fakesink. Without "sync" an image is written when it
  // arrives instead of waiting for its time on the clock. Without "async" the sink does not hold
  // up the bin's start waiting for a first buffer, which comes only with a capture.
  g_object_set(sink.get(), "signal-handoffs", TRUE, "sync", FALSE, "async", FALSE, nullptr);
  g_signal_connect(sink.get(), "handoff", G_CALLBACK(image_handoff), self);
  ElementRef filter = take_user(self, &Self::user_image_filter);
  ElementRef formatter = take_user(self, &Self::user_image_formatter);
  PmfElement *chain[] = {queue.get(), filter.get(),    csp.get(),
                         enc.get(),   formatter.get(), sink.get()};
  const gboolean linked =
      pmf_camerabin_add_and_link_array(PMF_BIN(self), chain, G_N_ELEMENTS(chain));
  // A borrowed pointer, kept so that the subclass can report the encoder in use when the
  // application has given none.
  self->image_encoder = enc.get();
  PadRef queue_sink(pmf::kAdopt, pmf_element_get_static_pad(queue.get(), "sink"));
  // Placed on the queue's input, so the hook and the preview see the raw frame before the image
  // filter and the encoder do.
  pmf_pad_add_buffer_probe(queue_sink.get(), G_CALLBACK(image_probe), self);
  return linked && pmf_camerabin_link_pads(self->src, "imgsrc", queue.get(), "sink");
}

// A recording's first frame opens its segment at the recording's start (or at the frame, when
// it is older), so that the file starts at time 0 and lasts from "start-capture" to the frame
// after "stop-capture", which ends it.
gboolean video_probe(PmfPad *pad, PmfBuffer *buffer, gpointer data) noexcept {
  Self *self = static_cast<Self *>(data);
  bool send_segment, stop;
  gint64 record_start;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    // Normally the first frame has only segment_pending set and opens the file, and the first
    // frame after stop_capture has only |stop|. If both are set, this frame is let through,
    // stop_pending stays TRUE, and the next frame takes the stop path.
    send_segment = self->segment_pending;
    record_start = self->record_start;
    stop = self->stop_pending;
    // A recording stopped before its first frame still gets that frame, so that its file is
    // one: it ends at the next.
    if (send_segment && stop)
      stop = FALSE;
    else
      self->stop_pending = FALSE;
    self->segment_pending = FALSE;
  }
  if (stop) {
    // The source is closed first so that it sends no more frames into a finished branch. Both of
    // the muxer's inputs then need their end of stream, since it completes the file only when the
    // last of them has ended. Returning FALSE drops the frame that triggered this.
    if (self->src && PMF_IS_WRAPPER_CAMERA_BIN_SRC(self->src))
      pmf_wrapper_camera_bin_src_stop_capture(PMF_WRAPPER_CAMERA_BIN_SRC(self->src));
    pmf_pad_send_event(pad, pmf_event_new_eos());
    if (self->audio_src)
      pmf_element_send_event(self->audio_src, pmf_event_new_eos());
    return FALSE;
  }
  if (send_segment) {
    // With record_start at 2.00 s, a frame stamped 2.03 s leaves the start at 2.00 and lands 0.03
    // s into the file; a frame stamped 1.96 s pulls the start back to 1.96. Without a clock
    // record_start is -1 and the frame's own time is used, or 0 if it has none.
    gint64 start = record_start;
    if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer) &&
        (start < 0 || static_cast<gint64>(PMF_BUFFER_TIMESTAMP(buffer)) < start))
      start = static_cast<gint64>(PMF_BUFFER_TIMESTAMP(buffer));
    start = MAX(start, 0);
    PMF_DEBUG_OBJECT(self, "recording opens at %" PMF_TIME_FORMAT, PMF_TIME_ARGS(start));
    pmf_pad_send_event(pad, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, start, -1, 0));
  }
  return TRUE;
}

// Stops the recording branch and takes it out of the bin.
void teardown_video_branch(Self *self) {
  // Also called when no branch exists, as on each stop of the bin: the queue is then null and
  // video_elements empty, so the steps below do nothing. Unlinking comes first to cut the source
  // off before the elements stop.
  if (self->video_queue) {
    PadRef vidsrc(pmf::kAdopt, pmf_element_get_static_pad(self->src, "vidsrc"));
    PadRef queue_sink(pmf::kAdopt, pmf_element_get_static_pad(self->video_queue, "sink"));
    if (vidsrc && queue_sink)
      pmf_pad_unlink(vidsrc.get(), queue_sink.get());
  }
  // Sink first, as a bin stops its children: the muxer lets go of a thread waiting in it
  // before that thread's queue is stopped.
  for (guint i = 0; i < self->video_elements->len; ++i)
    pmf_element_set_state(PMF_ELEMENT(g_ptr_array_index(self->video_elements, i)), PMF_STATE_NULL);
  // A muxer given to the bin serves the next recording too: it gives back the pads this one
  // asked for.
  ElementRef mux;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    mux = ElementRef(pmf::kNewRef, self->video_muxer);
  }
  if (mux) {
    // The pads are collected under the muxer's lock and released after it is dropped, because a
    // release changes the very list being walked. Pads from templates other than request ones
    // belong to the muxer for good and are left alone.
    std::vector<PadRef> requested;
    {
      pmf::MutexGuard guard(pmf::object_lock(mux.get()));
      for (GList *l = mux->sinkpads; l; l = l->next) {
        PmfPadTemplate *templ = PMF_PAD_PAD_TEMPLATE(l->data);
        if (templ && PMF_PAD_TEMPLATE_PRESENCE(templ) == PMF_PAD_REQUEST)
          requested.emplace_back(pmf::kNewRef, PMF_PAD(l->data));
      }
    }
    for (const PadRef &pad : requested)
      pmf_element_release_request_pad(mux.get(), pad.get());
  }
  for (guint i = 0; i < self->video_elements->len; ++i)
    pmf_bin_remove(PMF_BIN(self), PMF_ELEMENT(g_ptr_array_index(self->video_elements, i)));
  // The array holds borrowed pointers and has no free function, so this merely empties it. It has
  // to be empty before the next build_video_branch appends its elements.
  g_ptr_array_set_size(self->video_elements, 0);
  self->video_queue = self->video_sink = self->audio_src = nullptr;
  pmf::MutexGuard guard(pmf::object_lock(self));
  self->video_muxer = self->volume = nullptr;
}

// Ends the recording once its file is complete; runs in a thread of its own.
gpointer finish_recording(gpointer data) {
  Self *self = static_cast<Self *>(data);
  teardown_video_branch(self);
  {
    // Cleared only after the teardown, when the file sink has been set to NULL and has closed its
    // file. The stop in the subclass polls this flag to know that the file is complete, and
    // start_capture accepts a new recording from here on.
    pmf::MutexGuard guard(pmf::object_lock(self));
    self->recording = FALSE;
  }
  PMF_DEBUG_OBJECT(self, "recording finished");
  set_idle_change(self, -1);
  pmf_object_unref(self);
  return nullptr;
}

gboolean video_sink_event(PmfPad *, PmfEvent *event, gpointer data) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_EOS) {
    Self *self = static_cast<Self *>(data);
    // This probe runs in the streaming thread that delivers the event. Setting the branch to NULL
    // waits for that thread to finish, so doing it here would wait for itself; another thread does
    // it instead. The extra reference keeps the bin alive until finish_recording drops it.
    GThread *thread = g_thread_new("camerabin2-record-end", finish_recording, pmf_object_ref(self));
    GThread *old;
    {
      pmf::MutexGuard guard(pmf::object_lock(self));
      old = self->finisher;
      self->finisher = thread;
    }
    if (old)
      g_thread_join(old);
  }
  return TRUE;
}

// The recording branch, made for each recording (its elements locked: the bin's own state
// changes leave them alone; the defaults in brackets stand where no element was given):
//   vidsrc ! queue ! ffmpegcolorspace ! [filter] ! encoder [jpegenc] ! muxer [qtmux] ! filesink
//   audio source [live audiotestsrc] ! audioconvert ! capsfilter (16-bit) ! volume
//     ! [audio encoder] ! queue ! muxer
// Without sound the audio part is left out.
gboolean build_video_branch(Self *self) {
  bool no_audio, mute;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    no_audio = self->no_audio;
    mute = self->mute;
  }
  // Sink first, the audio source last: the order their states go up in.
  std::vector<ElementRef> parts;
  // The order of these calls matters: it becomes the order of |parts| and then of video_elements,
  // which start_recording walks to start the elements and teardown_video_branch walks to stop
  // them. A new element belongs between its neighbours in the stream, downstream ones first.
  auto made = [&](const char *factory, const char *name) {
    parts.push_back(make_owned(self, factory, name));
    return parts.back().get();
  };
  // A null |factory| marks an optional element: without one from the user an empty entry is added,
  // and the loop that fills video_elements skips it.
  auto given = [&](PmfElement *Self::*field, const char *factory, const char *name) {
    parts.push_back(factory ? user_or_make(self, field, factory, name) : take_user(self, field));
    return parts.back().get();
  };
  PmfElement *sink = made("filesink", "videobin-filesink");
  PmfElement *mux = given(&Self::user_video_muxer, "qtmux", "videobin-muxer");
  PmfElement *enc = given(&Self::user_video_encoder, "jpegenc", "videobin-encoder");
  PmfElement *vfilter = given(&Self::user_video_filter, nullptr, nullptr);
  PmfElement *csp = made("ffmpegcolorspace", "videobin-csp");
  PmfElement *vqueue = made("queue", "videobin-queue");
  PmfElement *aqueue = nullptr, *aenc = nullptr, *volume = nullptr, *acaps = nullptr;
  PmfElement *aconv = nullptr, *audio = nullptr;
  if (!no_audio) {
    aqueue = made("queue", "audiobin-queue");
    aenc = given(&Self::user_audio_encoder, nullptr, nullptr);
    volume = made("volume", "audiobin-volume");
    acaps = made("capsfilter", "audiobin-capsfilter");
    aconv = made("audioconvert", "audiobin-convert");
    audio = given(&Self::user_audio_src, "audiotestsrc", "audiobin-src");
  }
  // |vfilter| and |aenc| are missing from this test because they may be null. Nothing has been
  // added to the bin yet, so |parts| alone releases what was made.
  if (!sink || !mux || !enc || !csp || !vqueue ||
      (!no_audio && (!aqueue || !volume || !acaps || !aconv || !audio)))
    return FALSE;
  // Only the default test source is switched to live, as it would otherwise produce sound as fast
  // as it is taken. A source given by the application keeps its own setting.
  if (!no_audio && !take_user(self, &Self::user_audio_src) &&
      pmf_camerabin_has_property(audio, "is-live"))
    g_object_set(audio, "is-live", TRUE, nullptr);
  g_object_set(sink, "async", FALSE, nullptr);
  if (!no_audio) {
    g_object_set(volume, "mute", mute, nullptr);
    pmf::MutexGuard guard(pmf::object_lock(self));
    if (self->audio_capture_caps) {
      g_object_set(acaps, "caps", self->audio_capture_caps, nullptr);
    } else {
      pmf::CapsRef caps(pmf::kAdopt,
                        pmf_caps_from_string("audio/x-raw-int, width=(int)16, depth=(int)16"));
      g_object_set(acaps, "caps", caps.get(), nullptr);
    }
  }
  for (const ElementRef &e : parts) {
    if (!e)
      continue;
    pmf_element_set_locked_state(e.get(), TRUE);
    // Borrowed pointers: |parts| holds the elements until this function returns, by which time the
    // bin owns them.
    g_ptr_array_add(self->video_elements, e.get());
  }
  PmfElement *video_chain[] = {vqueue, csp, vfilter, enc};
  gboolean linked =
      pmf_camerabin_add_and_link_array(PMF_BIN(self), video_chain, G_N_ELEMENTS(video_chain));
  // The muxer joins the bin (announced to whoever watches for it) once the encoder is in.
  pmf_camerabin_add_and_link(PMF_BIN(self), mux, sink, nullptr);
  // The link call stands before "&& linked", here and below, so that it is made even after an
  // earlier failure. For the audio chain this matters: its elements are already in video_elements,
  // and the teardown takes each of those out of the bin.
  linked = pmf_camerabin_link_pads(enc, "src", mux, "video_%d") && linked;
  if (!no_audio) {
    PmfElement *audio_chain[] = {audio, aconv, acaps, volume, aenc, aqueue};
    linked =
        pmf_camerabin_add_and_link_array(PMF_BIN(self), audio_chain, G_N_ELEMENTS(audio_chain)) &&
        linked;
    linked = pmf_camerabin_link_pads(aqueue, "src", mux, "audio_%d") && linked;
  }
  self->video_queue = vqueue;
  self->video_sink = sink;
  self->audio_src = audio;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    self->video_muxer = mux;
    self->volume = volume;
  }
  PadRef queue_sink(pmf::kAdopt, pmf_element_get_static_pad(vqueue, "sink"));
  pmf_pad_add_buffer_probe(queue_sink.get(), G_CALLBACK(video_probe), self);
  PadRef sink_pad(pmf::kAdopt, pmf_element_get_static_pad(sink, "sink"));
  pmf_pad_add_event_probe(sink_pad.get(), G_CALLBACK(video_sink_event), self);
  // Linked to the camera source last, with both probes in place, so that the first frame cannot
  // slip past video_probe and leave the file without its opening segment.
  return linked && pmf_camerabin_link_pads(self->src, "vidsrc", vqueue, "sink");
}

// Starts the recording branch into |name|: sink first, the audio source last, with a base
// time of now so that its sound starts at time 0 as the frames do.
gboolean start_recording(Self *self, const char *name) {
  if (!build_video_branch(self)) {
    teardown_video_branch(self);
    return FALSE;
  }
  // The file sink opens its file on the way up, so the name has to be set before the loop starts
  // it.
  g_object_set(self->video_sink, "location", name, nullptr);
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_element_get_clock(PMF_ELEMENT(self)));
  for (guint i = 0; i < self->video_elements->len; ++i) {
    auto *e = PMF_ELEMENT(g_ptr_array_index(self->video_elements, i));
    if (clock) {
      pmf_element_set_clock(e, clock.get());
      // Running time is clock time less base time. With the clock at 105 s and the camera's base
      // time at 100 s, the sound would start at 5 s; a base time of 105 s makes it start at 0,
      // next to the video segment opened at 5 s.
      pmf_element_set_base_time(e, pmf_clock_get_time(clock.get()));
    }
    if (pmf_element_set_state(e, PMF_STATE_PLAYING) == PMF_STATE_CHANGE_FAILURE) {
      teardown_video_branch(self);
      return FALSE;
    }
  }
  return TRUE;
}

// Waits for the thread that ended the last recording.
void join_finisher(Self *self) {
  // A thread may be joined just once. Taking the pointer out under the lock leaves null for a
  // second caller, which then has nothing to wait for.
  GThread *thread;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    thread = self->finisher;
    self->finisher = nullptr;
  }
  if (thread)
    g_thread_join(thread);
}

gboolean build(Self *self) {
  // The viewfinder and image branches outlive a stop, so a restart finds them here and adds
  // nothing twice.
  if (self->built)
    return TRUE;
  ElementRef src = take_user(self, &Self::user_src);
  if (!src) {
    src = ElementRef(pmf::kAdopt, make_or_post(self, "wrappercamerabinsrc", "camerasrc"));
    if (!src)
      return FALSE;
    pmf_object_ref_sink(src.get());
  }
  self->src = PMF_ELEMENT(pmf_object_ref(src.get()));
  pmf_bin_add(PMF_BIN(self), src.get());
  // Settings made before this point were only stored, as there was no source to receive them; now
  // they are passed on together.
  apply_source_settings(self);
  if (!build_viewfinder(self) || !build_image_branch(self)) {
    PMF_ELEMENT_ERROR(
        self, CORE, NEGOTIATION, (nullptr),
        ("the camera source's pads do not link to the viewfinder and image branches"));
    return FALSE;
  }
  self->built = TRUE;
  return TRUE;
}

void start_capture(Self *self) noexcept {
  PmfCameraBin2Mode mode;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    mode = self->mode;
    if (mode == MODE_VIDEO && self->recording) {
      PMF_DEBUG_OBJECT(self, "a recording runs already");
      return;
    }
    // The number is taken and the name queued under one lock, so the queue follows the order of
    // the captures. A second recording has already been turned away above and uses up no number.
    const std::string name = file_name(self->location, self->capture_index++);
    g_queue_push_tail(self->pending_files, g_strdup(name.c_str()));
  }
  if (!self->built) {
    PMF_ELEMENT_WARNING(self, CORE, STATE_CHANGE, (nullptr),
                        ("a capture can start only while the camera runs"));
    pmf::MutexGuard guard(pmf::object_lock(self));
    // Takes back the name just queued, from the tail, so that a later image is not written under
    // it.
    g_free(g_queue_pop_tail(self->pending_files));
    return;
  }
  // A capture asked for while the camera is still starting waits until it runs (at most
  // 10 s), so that it gets the frames from then on rather than the start-up's first.
  if (PMF_STATE(self) != PMF_STATE_PLAYING)
    pmf_element_get_state(PMF_ELEMENT(self), nullptr, nullptr, 10 * PMF_SECOND);
  if (mode == MODE_VIDEO) {
    gchar *name;
    gint64 now = -1;
    pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_element_get_clock(PMF_ELEMENT(self)));
    // The recording's start in running time: a clock at 105 s with a base time of 100 s gives 5 s.
    // It stays -1 without a clock, which video_probe understands.
    if (clock)
      now = static_cast<gint64>(pmf_clock_get_time(clock.get()) -
                                pmf_element_get_base_time(PMF_ELEMENT(self)));
    {
      pmf::MutexGuard guard(pmf::object_lock(self));
      self->record_start = now;
      // A recording writes its own file, so its name leaves the queue before image_handoff could
      // take it for an image. The flags are set now because video_probe reads them at the first
      // frame, which may come before this function returns.
      name = static_cast<gchar *>(g_queue_pop_tail(self->pending_files));
      self->recording = TRUE;
      self->segment_pending = TRUE;
      self->stop_pending = FALSE;
    }
    // The previous recording's thread may still be on its way out. Waiting for it before building
    // makes sure its elements are gone from the bin and a shared muxer has its pads back.
    join_finisher(self);
    set_idle_change(self, 1);
    const gboolean started = start_recording(self, name);
    g_free(name);
    if (!started) {
      PMF_ELEMENT_ERROR(self, CORE, STATE_CHANGE, (nullptr), ("the recording could not start"));
      {
        pmf::MutexGuard guard(pmf::object_lock(self));
        self->recording = FALSE;
      }
      set_idle_change(self, -1);
      return;
    }
  } else {
    set_idle_change(self, 1);
  }
  // Opening the source comes last, when the queued name or the recording branch is ready for the
  // frame. A source of another type is asked through its "start-capture" signal, if it has one.
  if (PMF_IS_WRAPPER_CAMERA_BIN_SRC(self->src))
    pmf_wrapper_camera_bin_src_start_capture(PMF_WRAPPER_CAMERA_BIN_SRC(self->src));
  else if (g_signal_lookup("start-capture", G_OBJECT_TYPE(self->src)))
    g_signal_emit_by_name(self->src, "start-capture");
}

// Ends a recording at its next frame (video_probe), in the streaming thread.
void stop_capture(Self *self) noexcept {
  // Sets a flag and returns at once; without a running recording, as in image mode, it changes
  // nothing.
  pmf::MutexGuard guard(pmf::object_lock(self));
  if (self->recording)
    self->stop_pending = TRUE;
}

void replace_caps(Self *self, PmfCaps **slot, const GValue *value) {
  auto *caps = static_cast<PmfCaps *>(g_value_dup_boxed(value));
  PmfCaps *old;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    old = *slot;
    *slot = caps;
  }
  if (old)
    pmf_caps_unref(old);
}

void replace_element(Self *self, PmfElement **slot, const GValue *value) {
  pmf_camera_bin2_set_element(self, slot, static_cast<PmfElement *>(g_value_get_object(value)));
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  Self *self = PMF_CAMERA_BIN2(object);
  switch (prop_id) {
    case PROP_MODE: {
      // The braces end the guard's scope before apply_source_settings is called, which takes the
      // same lock. "zoom" below is arranged in the same way.
      pmf::MutexGuard guard(pmf::object_lock(self));
      self->mode = static_cast<PmfCameraBin2Mode>(g_value_get_enum(value));
    }
      if (self->built)
        apply_source_settings(self);
      break;
    case PROP_LOCATION: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      g_free(self->location);
      self->location = g_value_dup_string(value);
      if (!self->location)
        self->location = g_strdup(kDefaultLocation);
      break;
    }
    case PROP_CAMERA_SRC:
      replace_element(self, &self->user_src, value);
      break;
    case PROP_IMAGE_CAPTURE_CAPS:
      replace_caps(self, &self->image_capture_caps, value);
      if (self->built)
        apply_source_settings(self);
      break;
    case PROP_VIDEO_CAPTURE_CAPS:
      replace_caps(self, &self->video_capture_caps, value);
      if (self->built)
        apply_source_settings(self);
      break;
    case PROP_VIEWFINDER_CAPS:
      replace_caps(self, &self->viewfinder_caps, value);
      // The viewfinder filter exists once build has made it, so new caps reach it directly. Audio
      // caps have no such step: build_video_branch reads them for the next recording.
      if (self->vf_caps_filter)
        g_object_set_property(G_OBJECT(self->vf_caps_filter), "caps", value);
      break;
    case PROP_AUDIO_CAPTURE_CAPS:
      replace_caps(self, &self->audio_capture_caps, value);
      break;
    case PROP_PREVIEW_CAPS:
      replace_caps(self, &self->preview_caps, value);
      break;
    case PROP_POST_PREVIEWS: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      self->post_previews = g_value_get_boolean(value);
      break;
    }
    case PROP_VIEWFINDER_SINK:
      replace_element(self, &self->user_vf_sink, value);
      break;
    case PROP_VIEWFINDER_FILTER:
      replace_element(self, &self->user_vf_filter, value);
      break;
    case PROP_IMAGE_FILTER:
      replace_element(self, &self->user_image_filter, value);
      break;
    case PROP_AUDIO_SRC:
      replace_element(self, &self->user_audio_src, value);
      break;
    case PROP_ZOOM: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      self->zoom = g_value_get_float(value);
    }
      if (self->built)
        apply_source_settings(self);
      break;
    case PROP_FLAGS: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      self->flags = g_value_get_flags(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  Self *self = PMF_CAMERA_BIN2(object);
  // One guard covers the whole switch, so the cases read fields directly and must not call helpers
  // that take the lock, such as pmf_camera_bin2_get_element.
  pmf::MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_MODE:
      g_value_set_enum(value, self->mode);
      break;
    case PROP_LOCATION:
      g_value_set_string(value, self->location);
      break;
    case PROP_CAMERA_SRC:
      g_value_set_object(value, self->src ? self->src : self->user_src);
      break;
    case PROP_IMAGE_CAPTURE_CAPS:
      g_value_set_boxed(value, self->image_capture_caps);
      break;
    case PROP_VIDEO_CAPTURE_CAPS:
      g_value_set_boxed(value, self->video_capture_caps);
      break;
    case PROP_VIEWFINDER_CAPS:
      g_value_set_boxed(value, self->viewfinder_caps);
      break;
    case PROP_AUDIO_CAPTURE_CAPS:
      g_value_set_boxed(value, self->audio_capture_caps);
      break;
    case PROP_PREVIEW_CAPS:
      g_value_set_boxed(value, self->preview_caps);
      break;
    case PROP_POST_PREVIEWS:
      g_value_set_boolean(value, self->post_previews);
      break;
    case PROP_VIEWFINDER_SINK:
      g_value_set_object(value, self->user_vf_sink);
      break;
    case PROP_VIEWFINDER_FILTER:
      g_value_set_object(value, self->user_vf_filter);
      break;
    case PROP_IMAGE_FILTER:
      g_value_set_object(value, self->user_image_filter);
      break;
    case PROP_AUDIO_SRC:
      g_value_set_object(value, self->user_audio_src);
      break;
    case PROP_ZOOM:
      g_value_set_float(value, self->zoom);
      break;
    case PROP_FLAGS:
      g_value_set_flags(value, self->flags);
      break;
    case PROP_IDLE:
      g_value_set_boolean(value, self->processing == 0);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  Self *self = PMF_CAMERA_BIN2(element);
  // Built before chaining up, so that the new children are in the bin when the parent class moves
  // its children to READY.
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY && !build(self))
    return PMF_STATE_CHANGE_FAILURE;
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_camera_bin2_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    // A recording cut short by the stop leaves its file as far as it got.
    join_finisher(self);
    // Joining first keeps two threads from taking the same branch down at once. After a recording
    // that ended normally the branch is already gone, and this call finds nothing to do.
    teardown_video_branch(self);
    bool was_busy;
    {
      pmf::MutexGuard guard(pmf::object_lock(self));
      was_busy = self->processing != 0;
      self->processing = 0;
      self->recording = self->stop_pending = self->segment_pending = FALSE;
      while (gpointer name = g_queue_pop_head(self->pending_files))
        g_free(name);
    }
    if (was_busy)
      g_object_notify(G_OBJECT(self), "idle");
  }
  return ret;
}

void dispose(GObject *object) noexcept {
  Self *self = PMF_CAMERA_BIN2(object);
  // The last reference may be the finishing thread's own.
  if (self->finisher == g_thread_self()) {
    // A thread cannot join itself, so here the handle is just released and the join below finds
    // null.
    g_thread_unref(self->finisher);
    self->finisher = nullptr;
  }
  join_finisher(self);
  // The list includes the slots that a subclass fills through pmf_camera_bin2_set_element. They
  // are nulled because dispose may run again, and a second pass must not release them twice.
  for (PmfElement **slot :
       {&self->src, &self->user_src, &self->user_vf_sink, &self->user_vf_filter,
        &self->user_image_filter, &self->user_audio_src, &self->user_image_encoder,
        &self->user_image_formatter, &self->user_video_filter, &self->user_video_encoder,
        &self->user_audio_encoder, &self->user_video_muxer}) {
    if (*slot)
      pmf_object_unref(*slot);
    *slot = nullptr;
  }
  PmfCameraBinPreviewPipelineData *preview;
  {
    // Taken out under the lock that image_probe holds while converting, so a conversion under way
    // finishes before the pipeline is destroyed.
    pmf::MutexGuard guard(&self->preview_lock);
    preview = std::exchange(self->preview, nullptr);
  }
  if (preview)
    pmf_camerabin_preview_destroy_pipeline(preview);
  G_OBJECT_CLASS(pmf_camera_bin2_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  Self *self = PMF_CAMERA_BIN2(object);
  g_free(self->location);
  g_queue_free_full(self->pending_files, g_free);
  g_ptr_array_unref(self->video_elements);
  for (PmfCaps *caps : {self->preview_caps, self->image_capture_caps, self->video_capture_caps,
                        self->viewfinder_caps, self->audio_capture_caps})
    if (caps)
      pmf_caps_unref(caps);
  // GObject frees the instance as raw memory and runs no C++ destructors, so the mutex built by
  // placement new in init is ended by hand, before the parent's finalize.
  self->preview_lock.~Mutex();
  G_OBJECT_CLASS(pmf_camera_bin2_parent_class)->finalize(object);
}

GParamSpec *caps_spec(const char *name, const char *nick, const char *blurb) {
  return g_param_spec_boxed(name, nick, blurb, PMF_TYPE_CAPS, kRw);
}

GParamSpec *element_spec(const char *name, const char *nick, const char *blurb) {
  return g_param_spec_object(name, nick, blurb, PMF_TYPE_ELEMENT, kRw);
}

}  // namespace

void pmf_camera_bin2_set_element(PmfCameraBin2 *camera, PmfElement **slot, PmfElement *element) {
  // The new reference is taken before the old one is dropped, so putting the same element into its
  // slot again does not destroy it. Null empties the slot, and the branch's default applies at the
  // next build.
  if (element)
    pmf_object_ref_sink(element);
  PmfElement *old;
  {
    pmf::MutexGuard guard(pmf::object_lock(camera));
    old = *slot;
    *slot = element;
  }
  if (old)
    pmf_object_unref(old);
}

PmfElement *pmf_camera_bin2_get_element(PmfCameraBin2 *camera, PmfElement **slot) {
  pmf::MutexGuard guard(pmf::object_lock(camera));
  return *slot ? PMF_ELEMENT(pmf_object_ref(*slot)) : nullptr;
}

void pmf_camera_bin2_set_mute(PmfCameraBin2 *camera, gboolean mute) {
  ElementRef volume;
  {
    pmf::MutexGuard guard(pmf::object_lock(camera));
    camera->mute = mute;
    // |volume| is set only while a recording with sound exists. The stored |mute| is what the next
    // recording starts with, and the reference keeps the element alive if the branch is taken down
    // before the property is set.
    volume = ElementRef(pmf::kNewRef, camera->volume);
  }
  if (volume)
    g_object_set(volume.get(), "mute", mute, nullptr);
}

static void pmf_camera_bin2_class_init(PmfCameraBin2Class *klass) {
  PMF_DEBUG_CATEGORY_INIT(camera_bin2_debug, "camerabin2", 0, "CameraBin2");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;
  element_class->change_state = change_state;
  klass->start_capture = start_capture;
  klass->stop_capture = stop_capture;
  // image_saved is called without a check, so it gets a default here, whereas image_captured may
  // stay empty because image_probe tests it first.
  klass->image_saved = post_image_done;

  g_object_class_install_property(
      gobject_class, PROP_MODE,
      g_param_spec_enum("mode", "Mode", "The capture mode (still image capture or video recording)",
                        PMF_TYPE_CAMERABIN_MODE, MODE_IMAGE, kRw));
  g_object_class_install_property(
      gobject_class, PROP_LOCATION,
      g_param_spec_string("location", "Location",
                          "Location to save the captured files. A %d might be used on the "
                          "filename as a placeholder for a numeric index of the capture.",
                          kDefaultLocation, kRw));
  g_object_class_install_property(
      gobject_class, PROP_CAMERA_SRC,
      element_spec("camera-source", "Camera source", "The camera source element to be used"));
  g_object_class_install_property(
      gobject_class, PROP_IMAGE_CAPTURE_CAPS,
      caps_spec("image-capture-caps", "Image capture caps", "Caps for image capture"));
  g_object_class_install_property(
      gobject_class, PROP_VIDEO_CAPTURE_CAPS,
      caps_spec("video-capture-caps", "Video capture caps", "Caps for video capture"));
  g_object_class_install_property(
      gobject_class, PROP_VIEWFINDER_CAPS,
      caps_spec("viewfinder-caps", "Viewfinder caps",
                "Restricts the caps that can be used on the viewfinder"));
  g_object_class_install_property(
      gobject_class, PROP_AUDIO_CAPTURE_CAPS,
      caps_spec("audio-capture-caps", "Audio capture caps", "Format of audio to capture"));
  g_object_class_install_property(
      gobject_class, PROP_PREVIEW_CAPS,
      caps_spec("preview-caps", "Preview caps", "The caps of the preview image to be posted"));
  g_object_class_install_property(
      gobject_class, PROP_POST_PREVIEWS,
      g_param_spec_boolean("post-previews", "Post Previews",
                           "If capture preview images should be posted to the bus", TRUE, kRw));
  g_object_class_install_property(
      gobject_class, PROP_VIEWFINDER_SINK,
      element_spec("viewfinder-sink", "Viewfinder sink", "The video sink of the viewfinder"));
  g_object_class_install_property(
      gobject_class, PROP_VIEWFINDER_FILTER,
      element_spec("viewfinder-filter", "Viewfinder filter",
                   "The element that will process frames going to the viewfinder"));
  g_object_class_install_property(
      gobject_class, PROP_IMAGE_FILTER,
      element_spec("image-filter", "Image filter",
                   "The element that will process captured image frames"));
  g_object_class_install_property(
      gobject_class, PROP_AUDIO_SRC,
      element_spec("audio-source", "Audio source",
                   "The audio source element to be used on video recordings"));
  g_object_class_install_property(
      gobject_class, PROP_ZOOM,
      g_param_spec_float("zoom", "Zoom", "Digital zoom factor (e.g. 1.5 means 1.5x)", 1.0f, 10.0f,
                         1.0f, kRw));
  g_object_class_install_property(gobject_class, PROP_FLAGS,
                                  g_param_spec_flags("flags", "Flags", "Flags to control behaviour",
                                                     PMF_TYPE_CAM_FLAGS, 0, kRw));
  g_object_class_install_property(
      gobject_class, PROP_IDLE,
      g_param_spec_boolean("idle", "Idle",
                           "If camerabin2 is idle (not doing captures outside of viewfinder)", TRUE,
                           static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

  // The signal calls whatever the class slot holds, so applications emitting it and a subclass
  // calling the slot through its parent class reach the same start_capture.
  signals[SIGNAL_START_CAPTURE] =
      g_signal_new("start-capture", G_TYPE_FROM_CLASS(klass),
                   static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
                   G_STRUCT_OFFSET(PmfCameraBin2Class, start_capture), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 0);
  signals[SIGNAL_STOP_CAPTURE] = g_signal_new(
      "stop-capture", G_TYPE_FROM_CLASS(klass),
      static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
      G_STRUCT_OFFSET(PmfCameraBin2Class, stop_capture), nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  pmf_element_class_set_details_simple(element_class, "CameraBin2", "Generic/Bin/Camera",
                                       "CameraBin2", "Plumora developers");
}

static void pmf_camera_bin2_init(PmfCameraBin2 *self) {
  // The instance arrives as zeroed memory without C++ constructors having run, so the mutex is
  // constructed in place; finalize holds the matching destructor call. The values set below repeat
  // the defaults that class_init announces and have to change together with them.
  new (&self->preview_lock) pmf::Mutex();
  self->location = g_strdup(kDefaultLocation);
  self->pending_files = g_queue_new();
  self->video_elements = g_ptr_array_new();
  self->mode = MODE_IMAGE;
  self->zoom = 1.0f;
  self->post_previews = TRUE;
}
