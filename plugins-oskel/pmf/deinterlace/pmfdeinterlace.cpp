// "deinterlace": progressive frames from interlaced raw video, one for each field, built by
// the line-based method that "method" names.

#include "plugins-oskel/pmf/deinterlace/pmfdeinterlace.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include "plugins-oskel/pmf/deinterlace/pmfdeinterlacelinemethods.h"

#include <array>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_deinterlace_debug);
#define PMF_CAT_DEFAULT pmf_deinterlace_debug

namespace {

// Both pad templates are built from this list. Each format in it has a case in frame_function
// (pmfdeinterlacemethod.cpp); one added only here would be offered by the templates but refused by
// sink_setcaps for interlaced video.
constexpr PmfVideoFormat kFormats[] = {
    PMF_VIDEO_FORMAT_YUY2, PMF_VIDEO_FORMAT_YVYU, PMF_VIDEO_FORMAT_UYVY, PMF_VIDEO_FORMAT_I420,
    PMF_VIDEO_FORMAT_YV12, PMF_VIDEO_FORMAT_Y444, PMF_VIDEO_FORMAT_Y42B, PMF_VIDEO_FORMAT_Y41B,
    PMF_VIDEO_FORMAT_AYUV, PMF_VIDEO_FORMAT_NV12, PMF_VIDEO_FORMAT_NV21, PMF_VIDEO_FORMAT_ARGB,
    PMF_VIDEO_FORMAT_ABGR, PMF_VIDEO_FORMAT_RGBA, PMF_VIDEO_FORMAT_BGRA, PMF_VIDEO_FORMAT_RGB,
    PMF_VIDEO_FORMAT_BGR,
};

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_METHOD };

constexpr PmfDeinterlaceMethods kDefaultMethod = PMF_DEINTERLACE_LINEAR;

// The method types, by PmfDeinterlaceMethods value.
GType method_type(PmfDeinterlaceMethods method) {
  // There is no default case, so the compiler can warn when an enum value is added without its
  // type. Linear, and a value outside the enum, leave the switch and get the linear type.
  switch (method) {
    case PMF_DEINTERLACE_VFIR:
      return pmf_deinterlace_method_vfir_get_type();
    case PMF_DEINTERLACE_SCALER_BOB:
      return pmf_deinterlace_method_scaler_bob_get_type();
    case PMF_DEINTERLACE_WEAVE:
      return pmf_deinterlace_method_weave_get_type();
    case PMF_DEINTERLACE_WEAVE_BFF:
      return pmf_deinterlace_method_weave_bff_get_type();
    case PMF_DEINTERLACE_LINEAR:
      break;
  }
  return pmf_deinterlace_method_linear_get_type();
}

using MethodRef = pmf::ObjectRef<PmfDeinterlaceMethod>;
using BufferRef = pmf::MiniObjectRef<PmfBuffer>;

MethodRef new_method(PmfDeinterlaceMethods method) {
  // The reference from pmf_object_ref_sink is adopted rather than taken again, so the MethodRef is
  // its one holder and releases it.
  return MethodRef(
      pmf::kAdopt,
      PMF_DEINTERLACE_METHOD(pmf_object_ref_sink(g_object_new(method_type(method), nullptr))));
}

// The last fields seen, oldest first, each holding a reference to its frame.
class FieldHistory {
 public:
  FieldHistory() = default;
  // A copied vector would hold the same buffer pointers without references of its own, and both
  // destructors would then release them.
  FieldHistory(const FieldHistory &) = delete;
  FieldHistory &operator=(const FieldHistory &) = delete;
  ~FieldHistory() { clear(); }

  void push(PmfBuffer *frame, bool bottom, std::size_t keep) {
    // The history takes its own reference and the caller keeps its one. chain pushes the same
    // frame twice, once for each field, so one buffer can stand here in two entries with two
    // references.
    fields_.push_back({pmf_buffer_ref(frame), bottom});
    trim(keep);
  }
  void trim(std::size_t keep) {
    // At least the newest field stays, because chain passes size() - 1 as the index of the current
    // field.
    keep = std::max<std::size_t>(keep, 1);
    while (fields_.size() > keep) {
      pmf_buffer_unref(fields_.front().buf);
      fields_.erase(fields_.begin());
    }
  }
  void clear() {
    for (PmfDeinterlaceField &field : fields_)
      pmf_buffer_unref(field.buf);
    fields_.clear();
  }
  const PmfDeinterlaceField *data() const { return fields_.data(); }
  guint size() const { return guint(fields_.size()); }

 private:
  std::vector<PmfDeinterlaceField> fields_;
};

}  // namespace

// The negotiated stream and the method; the lock guards all of it (taken by the streaming
// thread for each frame, by the application thread for "method", by setcaps and state
// changes). Nothing is pushed or posted while it is held.
struct _PmfDeinterlacePrivate {
  pmf::Mutex lock;
  // Changed together with the method object, so that get_property can answer and set_property can
  // recognise a value that is already set.
  PmfDeinterlaceMethods method_id PMF_GUARDED_BY(lock) = kDefaultMethod;
  // Holds an object from construction on; set_property swaps in another one, so the users of this
  // field need no null test.
  MethodRef method PMF_GUARDED_BY(lock) = new_method(kDefaultMethod);
  FieldHistory history PMF_GUARDED_BY(lock);
  // Set by sink_setcaps and cleared on the way from PAUSED to READY; until it is set, chain
  // refuses buffers.
  bool negotiated PMF_GUARDED_BY(lock) = false;
  bool passthrough PMF_GUARDED_BY(lock) = false;
  PmfVideoFormat format PMF_GUARDED_BY(lock) = PMF_VIDEO_FORMAT_UNKNOWN;
  int width PMF_GUARDED_BY(lock) = 0;
  int height PMF_GUARDED_BY(lock) = 0;
  // Both the least size an interlaced input frame must have and the size allocated for each output
  // frame.
  int frame_size PMF_GUARDED_BY(lock) = 0;
  int fps_n PMF_GUARDED_BY(lock) = 0;
  int fps_d PMF_GUARDED_BY(lock) = 1;
  // The caps accepted by the source pad, kept to be set on each output frame that chain makes.
  pmf::CapsRef src_caps PMF_GUARDED_BY(lock);
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfDeinterlace, pmf_deinterlace, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfDeinterlace, pmf_deinterlace, PmfDeinterlacePrivate)

GType pmf_deinterlace_methods_get_type(void) {
  static gsize type = 0;
  // The names and nicks are the same strings as in the MethodInfo tables of
  // pmfdeinterlacelinemethods.cpp and must be changed in both places. GLib finds the end of the
  // array by the zero entry.
  static const GEnumValue kValues[] = {
      {PMF_DEINTERLACE_LINEAR, "Television: Full resolution", "linear"},
      {PMF_DEINTERLACE_VFIR, "Blur Vertical", "vfir"},
      {PMF_DEINTERLACE_SCALER_BOB, "Double lines", "scalerbob"},
      {PMF_DEINTERLACE_WEAVE, "Weave", "weave"},
      {PMF_DEINTERLACE_WEAVE_BFF, "Progressive: Bottom Field First", "weavebff"},
      {0, nullptr, nullptr},
  };
  return pmf::register_enum_once(&type, "PmfDeinterlaceMethods", kValues);
}

namespace {

PmfDeinterlace *deinterlace_of(PmfPad *pad) {
  return PMF_DEINTERLACE(PMF_PAD_PARENT(pad));
}

void setup_method(PmfDeinterlacePrivate *priv) PMF_REQUIRES(priv->lock) {
  // Called after a change of caps or of method. Without negotiated interlaced caps there is no
  // geometry to set up yet; the next sink_setcaps does it. The trim drops fields that the method
  // does not use: going from weave (2 fields) to linear (1) releases the older one.
  if (priv->negotiated && !priv->passthrough)
    pmf_deinterlace_method_setup(priv->method.get(), priv->format, priv->width, priv->height);
  priv->history.trim(pmf_deinterlace_method_get_fields_required(priv->method.get()));
}

// The caps downstream gets for interlaced |caps|: progressive, one frame per field. NULL when
// the doubled rate does not fit.
PmfCaps *progressive_caps(PmfCaps *caps, int fps_n, int fps_d) {
  PmfCaps *out = pmf_caps_copy(caps);
  pmf_caps_set_simple(out, "interlaced", G_TYPE_BOOLEAN, FALSE, nullptr);
  // A rate of 30000/1001 becomes 60000/1001. When the numerator is too large to double, an even
  // denominator is halved instead, so 2147483647/2 becomes 2147483647/1; with an odd one the copy
  // is released and the caller gets NULL. A numerator of 0 means no known rate, and the copied
  // caps keep what they had.
  if (fps_n > 0) {
    if (fps_n <= G_MAXINT / 2)
      fps_n *= 2;
    else if (fps_d % 2 == 0)
      fps_d /= 2;
    else {
      pmf_caps_unref(out);
      return nullptr;
    }
    pmf_caps_set_simple(out, "framerate", PMF_TYPE_FRACTION, fps_n, fps_d, nullptr);
  }
  return out;
}

// Application or streaming thread; takes the lock.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfDeinterlace *self = deinterlace_of(pad);
  PmfDeinterlacePrivate *priv = self->priv;
  PmfVideoFormat format;
  int width, height;
  gboolean interlaced;
  if (!pmf_video_format_parse_caps(caps, &format, &width, &height) ||
      !pmf_video_format_parse_caps_interlaced(caps, &interlaced))
    return FALSE;
  int fps_n = 0, fps_d = 1;
  // Caps without a frame rate are still accepted. The 0 tells progressive_caps to leave the rate
  // alone and frame_duration that there is no period to derive a duration from.
  if (!pmf_video_parse_caps_framerate(caps, &fps_n, &fps_d))
    fps_n = 0;

  pmf::CapsRef out;
  if (!interlaced) {
    out = pmf::CapsRef(pmf::kNewRef, caps);
  } else {
    GType type;
    {
      // The lock is held just long enough to read the type. The support check works on the class
      // and needs no instance, so it can run after the lock is released.
      pmf::MutexGuard guard(&priv->lock);
      type = G_OBJECT_TYPE(priv->method.get());
    }
    if (!pmf_deinterlace_method_supported(type, format, width, height)) {
      PMF_DEBUG_OBJECT(self, "method cannot deinterlace %" PMF_PTR_FORMAT, caps);
      return FALSE;
    }
    out = pmf::CapsRef(pmf::kAdopt, progressive_caps(caps, fps_n, fps_d));
    if (!out)
      return FALSE;
  }
  // Downstream has to accept the caps before any state here changes. If it refuses, the settings
  // of the previous stream stay as they were. The call is made without the lock, as downstream
  // code may run in it.
  if (!pmf_pad_set_caps(self->srcpad, out.get()))
    return FALSE;

  pmf::MutexGuard guard(&priv->lock);
  priv->negotiated = true;
  priv->passthrough = !interlaced;
  priv->format = format;
  priv->width = width;
  priv->height = height;
  priv->frame_size = pmf_video_format_get_size(format, width, height);
  priv->fps_n = fps_n;
  priv->fps_d = fps_d;
  priv->src_caps = std::move(out);
  // The stored fields have the layout of the old caps; read with the new offsets and strides they
  // would give wrong lines or reach past the end of their buffers.
  priv->history.clear();
  // Comes last because it reads the format, the size and both flags set above.
  setup_method(priv);
  return TRUE;
}

// The duration of one input frame: its own, or one frame period, or none.
PmfClockTime frame_duration(PmfBuffer *frame, int fps_n, int fps_d) {
  // The buffer's own duration wins over the negotiated rate. At 25/1 the fallback is PMF_SECOND *
  // 1 / 25, and chain then gives each of the two output frames half of it, 1/50 of a second.
  if (PMF_BUFFER_DURATION_IS_VALID(frame))
    return PMF_BUFFER_DURATION(frame);
  if (fps_n > 0)
    return pmf_util_uint64_scale_int(PMF_SECOND, fps_d, fps_n);
  return PMF_CLOCK_TIME_NONE;
}

// Streaming thread; takes the lock.
PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfDeinterlace *self = deinterlace_of(pad);
  PmfDeinterlacePrivate *priv = self->priv;
  // Owns the incoming buffer, so every early return below releases it.
  BufferRef frame(pmf::kAdopt, buffer);
  // Filled under the lock and pushed after it is released. Empty entries after the locked block
  // mean that the frame is to be passed on as it is.
  std::array<BufferRef, 2> outs;
  int short_frame_needs = 0;  // a frame too small for the format: the size it needed
  {
    pmf::MutexGuard guard(&priv->lock);
    if (!priv->negotiated)
      return PMF_FLOW_NOT_NEGOTIATED;
    if (priv->passthrough) {
      // Progressive frames go on as they are.
    } else if (PMF_BUFFER_SIZE(buffer) < guint(priv->frame_size)) {
      // Only noted here, since the error message is posted after the lock is released. The value
      // is above 0 in this branch, so 0 can stand for "no error". A frame larger than needed is
      // accepted.
      short_frame_needs = priv->frame_size;
    } else {
      PmfDeinterlaceMethod *method = priv->method.get();
      const guint keep = pmf_deinterlace_method_get_fields_required(method);
      const bool top_first = PMF_BUFFER_FLAG_IS_SET(buffer, PMF_VIDEO_BUFFER_TFF);
      const PmfClockTime duration = frame_duration(buffer, priv->fps_n, priv->fps_d);
      const PmfClockTime field_duration =
          duration == PMF_CLOCK_TIME_NONE ? PMF_CLOCK_TIME_NONE : duration / 2;
      for (int field = 0; field < 2; ++field) {
        // The field shown first comes first: with the top-field-first flag the order is top,
        // bottom; without it, bottom, top.
        const bool bottom = (field == 0) != top_first;
        // Each field is pushed just before it is processed, so on the second pass the first field
        // of the same frame is the previous field. With weave and a history of 2, the first output
        // joins this field to the last one of the previous frame, and the second output joins the
        // two fields of this frame.
        priv->history.push(buffer, bottom, keep);
        PmfBuffer *out = pmf_buffer_new_and_alloc(guint(priv->frame_size));
        // The current field is the newest entry, so the method finds no next field and works from
        // the current and earlier ones. The frame routine was chosen by setup_method, which has
        // run whenever an interlaced stream is negotiated.
        method->deinterlace_frame(method, priv->history.data(), priv->history.size(), out,
                                  int(priv->history.size()) - 1);
        pmf_buffer_set_caps(out, priv->src_caps.get());
        // The first output takes over the input's timestamp. The second one starts half a frame
        // later and stays without a timestamp if the duration is unknown. For a frame at 80 ms
        // lasting 40 ms, the outputs start at 80 and 100 ms.
        if (PMF_BUFFER_TIMESTAMP_IS_VALID(buffer) &&
            (field == 0 || PMF_CLOCK_TIME_IS_VALID(field_duration)))
          PMF_BUFFER_TIMESTAMP(out) =
              PMF_BUFFER_TIMESTAMP(buffer) + (field == 0 ? 0 : field_duration);
        PMF_BUFFER_DURATION(out) = field_duration;
        // The discontinuity lies before the input frame, so the second output, which follows the
        // first directly, does not carry the flag.
        if (field == 0 && PMF_BUFFER_FLAG_IS_SET(buffer, PMF_BUFFER_FLAG_DISCONT))
          PMF_BUFFER_FLAG_SET(out, PMF_BUFFER_FLAG_DISCONT);
        outs[field] = BufferRef(pmf::kAdopt, out);
      }
    }
  }
  if (short_frame_needs) {
    PMF_ELEMENT_ERROR(
        self, STREAM, FORMAT, (nullptr),
        ("frame of %u bytes, the format needs %d", PMF_BUFFER_SIZE(buffer), short_frame_needs));
    return PMF_FLOW_ERROR;
  }
  if (!outs[0])
    return pmf_pad_push(self->srcpad, frame.release());
  PmfFlowReturn ret = PMF_FLOW_OK;
  // release() hands each frame over to the push. If the first push fails, the second frame is not
  // sent and is freed with the array.
  for (BufferRef &out : outs) {
    ret = pmf_pad_push(self->srcpad, out.release());
    if (ret != PMF_FLOW_OK)
      break;
  }
  return ret;
}

// Streaming or application thread; a flush forgets the fields seen before it.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfDeinterlace *self = deinterlace_of(pad);
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_FLUSH_STOP) {
    // The guard's scope ends before the event is forwarded, so downstream handles it without the
    // lock being held.
    pmf::MutexGuard guard(&self->priv->lock);
    self->priv->history.clear();
  }
  return pmf_pad_push_event(self->srcpad, event);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfDeinterlace *self = PMF_DEINTERLACE(element);
  // The parent runs first, so that fields stored by a frame still in chain during its transition
  // are dropped below as well. Its result is returned unchanged.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_deinterlace_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    pmf::MutexGuard guard(&self->priv->lock);
    self->priv->history.clear();
    // After this, chain returns "not negotiated" until sink_setcaps has run again, and a method
    // set meanwhile is not set up before then.
    self->priv->negotiated = false;
    self->priv->src_caps.reset();
  }
  return ret;
}

// Application thread; takes the lock. A new method keeps the fields it can use.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfDeinterlacePrivate *priv = PMF_DEINTERLACE(object)->priv;
  switch (prop_id) {
    case PROP_METHOD: {
      const auto id = PmfDeinterlaceMethods(g_value_get_enum(value));
      // Created before the lock is taken and declared before the guard. After the swap this
      // variable holds the old method, and as locals are destroyed in reverse order, that method
      // is released only once the lock is free.
      MethodRef method = new_method(id);
      pmf::MutexGuard guard(&priv->lock);
      if (id == priv->method_id)
        break;
      priv->method_id = id;
      std::swap(priv->method, method);
      // The new object knows no format yet; without this step chain would call a frame routine
      // that was not set.
      setup_method(priv);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfDeinterlacePrivate *priv = PMF_DEINTERLACE(object)->priv;
  switch (prop_id) {
    case PROP_METHOD: {
      pmf::MutexGuard guard(&priv->lock);
      g_value_set_enum(value, priv->method_id);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // GObject does not run C++ destructors, so the private part is deleted explicitly, which
  // releases the method, the stored fields and the caps. It has to happen before the parent's
  // finalize, while the instance is still there.
  pmf_deinterlace_private_delete(PMF_DEINTERLACE(object));
  G_OBJECT_CLASS(pmf_deinterlace_parent_class)->finalize(object);
}

}  // namespace

static void pmf_deinterlace_class_init(PmfDeinterlaceClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // Not a construct property: the default given here only describes the value. The starting value
  // comes from the initialisers of method_id and method, which use the same constant.
  g_object_class_install_property(
      object_class, PROP_METHOD,
      g_param_spec_enum("method", "Method", "Deinterlace method", PMF_TYPE_DEINTERLACE_METHODS,
                        kDefaultMethod,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                           pmf_video_format_new_template_caps(kFormats, G_N_ELEMENTS(kFormats))));
  pmf_element_class_add_pad_template(
      element_class,
      pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                           pmf_video_format_new_template_caps(kFormats, G_N_ELEMENTS(kFormats))));
  pmf_element_class_set_details_simple(
      element_class, "Deinterlacer", "Filter/Effect/Video/Deinterlace",
      "Makes progressive frames of interlaced video", "Plumora developers <dev@plumora.invalid>");
}

static void pmf_deinterlace_init(PmfDeinterlace *self) {
  // Comes first because the pad functions installed below all go through priv.
  self->priv = pmf_deinterlace_private_new(self);
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(self);

  // The template names have to match those registered in class_init.
  self->sinkpad =
      pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, "sink"), "sink");
  pmf_pad_set_chain_function(self->sinkpad, chain);
  pmf_pad_set_event_function(self->sinkpad, sink_event);
  pmf_pad_set_setcaps_function(self->sinkpad, sink_setcaps);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);

  self->srcpad = pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, "src"), "src");
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);
}
