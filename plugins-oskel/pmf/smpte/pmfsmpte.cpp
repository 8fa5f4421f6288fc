// "smpte": two I420 streams mixed through an SMPTE transition mask.

#include "plugins-oskel/pmf/smpte/pmfsmpte.h"

#include <pmf/cxx/ref.h>
#include <pmf/video/video.h>

#include <cstring>
#include <vector>

#include "plugins-oskel/pmf/smpte/wipeblend.h"

// Mixes two video inputs into one output, one frame of each per output frame. setcaps takes size
// and rate from whichever input negotiates first; collected then pops a pair, copies the
// properties, keeps the mask current and has blend_i420 write a new frame for the current
// position. Format, mask and position belong to the collect pads' stream lock, the properties to
// the object lock, which collected takes briefly inside the stream lock. change_state resets the
// stream state on the way up and again on the way down, so a run starts unnegotiated at position
// 0.
PMF_DEBUG_CATEGORY(pmf_smpte_debug);
#define PMF_CAT_DEFAULT pmf_smpte_debug

namespace {

PmfStaticPadTemplate sink1_template = PMF_STATIC_PAD_TEMPLATE(
    "sink1", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEO_CAPS_YUV("I420")));
PmfStaticPadTemplate sink2_template = PMF_STATIC_PAD_TEMPLATE(
    "sink2", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEO_CAPS_YUV("I420")));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE(
    "src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS(PMF_VIDEO_CAPS_YUV("I420")));

// GObject property ids start at 1, so PROP_0 only holds the unused zero.
enum { PROP_0, PROP_TYPE, PROP_BORDER, PROP_DEPTH, PROP_DURATION, PROP_INVERT };

// Has to be the type of a registered mask, since it is the default of an enum property built from
// the registry; 1 is the left-to-right bar.
constexpr gint kDefaultType = 1;
constexpr gint kDefaultBorder = 0;
constexpr gint kDefaultDepth = 16;
constexpr guint64 kDefaultDuration = PMF_SECOND;
constexpr gboolean kDefaultInvert = FALSE;

// "type": one value per registered mask definition, named after it. The registry is filled
// when the module loads, before the element's class is set up.
GType transition_type_get_type() {
  // Zero means not registered yet; g_once_init_enter lets one thread build the type while others
  // wait for the result.
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    // Static because g_enum_register_static keeps the pointer to the array instead of copying it.
    // For the same reason the vector must not grow once data() has been handed over.
    static std::vector<GEnumValue> values;
    for (const GList *l = pmf_mask_get_definitions(); l; l = l->next) {
      const auto *definition = static_cast<const PmfMaskDefinition *>(l->data);
      values.push_back({definition->type, definition->long_name, definition->short_name});
    }
    // GLib finds the end of an enum's values by this all-zero entry.
    values.push_back({0, nullptr, nullptr});
    g_once_init_leave(&type, g_enum_register_static("PmfSMPTETransitionType", values.data()));
  }
  return GType(type);
}

}  // namespace

// Stands outside the anonymous namespaces: the macro defines pmf_smpte_get_type, which the header
// declares for plugin.cpp, and declares the static class_init and init functions defined further
// down.
G_DEFINE_TYPE(PmfSMPTE, pmf_smpte, PMF_TYPE_ELEMENT)

namespace {

// Frames from the start of the transition to its end, at least 1. Collect stream lock held.
gint end_position(PmfSMPTE *smpte, guint64 duration) {
  // Without a usable frame rate the transition lasts one frame: position 0 shows the first input
  // and position 1 already the second.
  if (smpte->fps_n <= 0 || smpte->fps_d <= 0)
    return 1;
  // Duration times rate over one second: 1 s at 25/1 gives 25 frames.
  const guint64 frames =
      pmf_util_uint64_scale(duration, guint64(smpte->fps_n), guint64(smpte->fps_d) * PMF_SECOND);
  // A duration shorter than a frame gives 0 here. Raising it to 1 matters because
  // first_frame_share divides by this number; the upper limit keeps the cast to gint in range.
  return gint(CLAMP(frames, 1, guint64(G_MAXINT)));
}

// Draws the mask again when the wipe, depth or size changed. Collect stream lock held.
bool update_mask(PmfSMPTE *smpte, gint type, gint depth, gboolean invert) {
  // The size is compared with the mask's own fields, the rest with what was noted at the last
  // drawing. After a failed drawing the mask is null, so the next frame tries again even with
  // unchanged settings.
  if (smpte->mask && smpte->mask_type == type && smpte->mask_depth == depth &&
      smpte->mask_invert == invert && smpte->mask->width == smpte->width &&
      smpte->mask->height == smpte->height)
    return true;
  if (smpte->mask)
    pmf_mask_destroy(smpte->mask);
  // Overwrites the pointer just freed, with null if no definition has this type; reset and
  // finalize rely on it being null or a live mask.
  smpte->mask = pmf_mask_factory_new(type, invert, depth, smpte->width, smpte->height);
  smpte->mask_type = type;
  smpte->mask_depth = depth;
  smpte->mask_invert = invert;
  return smpte->mask != nullptr;
}

// Called with a buffer on every pad not at its end. Streaming thread, stream lock held.
PmfFlowReturn collected(PmfCollectPads *pads, gpointer data) noexcept {
  PmfSMPTE *smpte = PMF_SMPTE(data);
  // The two references own the popped buffers, so every return below releases both.
  pmf::MiniObjectRef<PmfBuffer> first(pmf::kAdopt, pmf_collect_pads_pop(pads, smpte->data1));
  pmf::MiniObjectRef<PmfBuffer> second(pmf::kAdopt, pmf_collect_pads_pop(pads, smpte->data2));
  // A pad at its end yields no buffer. One ended input is enough to end the output, even if the
  // other still has frames.
  if (!first || !second) {
    PMF_DEBUG_OBJECT(smpte, "an input ended: end of stream");
    pmf_pad_push_event(smpte->srcpad, pmf_event_new_eos());
    return PMF_FLOW_UNEXPECTED;
  }
  // Width 0 is the mark of an element on which setcaps has not accepted a format since the last
  // reset.
  if (smpte->width == 0) {
    PMF_ELEMENT_ERROR(smpte, CORE, NEGOTIATION, (NULL), ("no format set on the inputs"));
    return PMF_FLOW_NOT_NEGOTIATED;
  }
  const guint size =
      guint(pmf_video_format_get_size(PMF_VIDEO_FORMAT_I420, smpte->width, smpte->height));
  // blend_i420 reads both frames by offsets computed from the negotiated size alone, so a shorter
  // buffer would be read past its end. Larger buffers pass, and the excess is ignored.
  if (PMF_BUFFER_SIZE(first.get()) < size || PMF_BUFFER_SIZE(second.get()) < size) {
    PMF_ELEMENT_ERROR(
        smpte, STREAM, FORMAT, (NULL),
        ("frames of %u and %u bytes where %dx%d I420 needs %u", PMF_BUFFER_SIZE(first.get()),
         PMF_BUFFER_SIZE(second.get()), smpte->width, smpte->height, size));
    return PMF_FLOW_ERROR;
  }
  // Copies the settings in one go, so that a frame is mixed with one consistent set, and drops the
  // lock before the slow drawing and mixing.
  pmf::object_lock(smpte)->lock();
  const gint type = smpte->type, depth = smpte->depth, border = smpte->border;
  const gboolean invert = smpte->invert;
  const guint64 duration = smpte->duration;
  pmf::object_lock(smpte)->unlock();
  if (!update_mask(smpte, type, depth, invert)) {
    PMF_ELEMENT_ERROR(smpte, LIBRARY, SETTINGS, (NULL), ("no transition of type %d", type));
    return PMF_FLOW_ERROR;
  }
  // The segment has to go out before the first frame. It runs from 0 with an open end, and reset
  // arms the flag again for the next run.
  if (smpte->send_segment) {
    smpte->send_segment = FALSE;
    pmf_pad_push_event(smpte->srcpad,
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_TIME, 0, -1, 0));
  }
  PmfBuffer *out = pmf_buffer_new_and_alloc(size);
  memset(PMF_BUFFER_DATA(out), 0, size);  // the padding of rows the mixing leaves alone
  // The output is timed by the first input; the second's timestamps are not used.
  pmf_buffer_copy_metadata(out, first.get(), PMF_BUFFER_COPY_TIMESTAMPS);
  // The end is computed anew for each frame, so a changed duration takes effect at once while the
  // position stays: at position 10, going from 25 frames to 20 moves the wipe from 40% to 50%.
  pmf::smpte::blend_i420(PMF_BUFFER_DATA(first.get()), PMF_BUFFER_DATA(second.get()),
                         PMF_BUFFER_DATA(out), smpte->mask, smpte->position,
                         end_position(smpte, duration), border);
  // Counting goes on after the transition, where first_frame_share clamps the position and the
  // second input stays whole. Stopping at G_MAXINT avoids signed overflow.
  if (smpte->position < G_MAXINT)
    ++smpte->position;
  pmf_buffer_set_caps(out, PMF_PAD_CAPS(smpte->srcpad));
  return pmf_pad_push(smpte->srcpad, out);
}

// Both inputs carry frames of one size; the first caps set give the output's. Streaming
// thread of either input.
gboolean setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfSMPTE *smpte = PMF_SMPTE(PMF_PAD_PARENT(pad));
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  // A missing frame rate leaves 0/1, which end_position treats as unknown; a missing width or
  // height refuses the caps.
  gint width = 0, height = 0, fps_n = 0, fps_d = 1;
  if (!pmf_structure_get_int(s, "width", &width) || !pmf_structure_get_int(s, "height", &height))
    return FALSE;
  pmf_structure_get_fraction(s, "framerate", &fps_n, &fps_d);
  // Makes the check for width 0 and the filling of the fields one step, so two inputs negotiating
  // together cannot both count as first.
  PMF_COLLECT_PADS_STREAM_LOCK(smpte->collect);
  gboolean ok = TRUE;
  // Only the input that sets the size sets the output's caps: the other input may be
  // negotiating in its own thread at the same moment.
  const bool first = smpte->width == 0;
  if (first) {
    smpte->width = width;
    smpte->height = height;
    smpte->fps_n = fps_n;
    smpte->fps_d = fps_d;
  } else if (smpte->width != width || smpte->height != height) {
    // Only the size has to agree. The rate of the later input is not compared, and the first one's
    // stays in use.
    PMF_WARNING_OBJECT(smpte, "%s offers %dx%d, the other input %dx%d", PMF_PAD_NAME(pad), width,
                       height, smpte->width, smpte->height);
    ok = FALSE;
  }
  PMF_COLLECT_PADS_STREAM_UNLOCK(smpte->collect);
  // Done after the stream lock is released, so the lock is not held while the source pad handles
  // the caps.
  if (ok && first)
    ok = pmf_pad_set_caps(smpte->srcpad, caps);
  return ok;
}

// Puts the stream state back to unnegotiated: width 0 lets the next caps count as first, and
// position 0 starts the transition over. The properties are left as they are.
void reset(PmfSMPTE *smpte) {
  PMF_COLLECT_PADS_STREAM_LOCK(smpte->collect);
  smpte->width = smpte->height = 0;
  smpte->fps_n = 0;
  smpte->fps_d = 1;
  smpte->position = 0;
  smpte->send_segment = TRUE;
  if (smpte->mask)
    pmf_mask_destroy(smpte->mask);
  // Cleared so that update_mask draws a new mask and finalize does not free this one twice.
  smpte->mask = nullptr;
  PMF_COLLECT_PADS_STREAM_UNLOCK(smpte->collect);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfSMPTE *smpte = PMF_SMPTE(element);
  // State is cleared before collecting starts, so the first pair already meets a fresh position
  // and a pending segment.
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED) {
    reset(smpte);
    pmf_collect_pads_start(smpte->collect);
  } else if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    // Collecting stops before the parent class handles the change, while the reset waits until
    // after it, so that the stream state is cleared last.
    pmf_collect_pads_stop(smpte->collect);
  }
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_smpte_parent_class)->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_READY)
    reset(smpte);
  return ret;
}

// Only stores the value; collected reads it with the next pair, and a changed type, depth or
// inversion makes update_mask draw again there.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfSMPTE *smpte = PMF_SMPTE(object);
  pmf::object_lock(smpte)->lock();
  switch (prop_id) {
    case PROP_TYPE:
      smpte->type = g_value_get_enum(value);
      break;
    case PROP_BORDER:
      smpte->border = g_value_get_int(value);
      break;
    case PROP_DEPTH:
      smpte->depth = g_value_get_int(value);
      break;
    case PROP_DURATION:
      smpte->duration = g_value_get_uint64(value);
      break;
    case PROP_INVERT:
      smpte->invert = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(smpte)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfSMPTE *smpte = PMF_SMPTE(object);
  pmf::object_lock(smpte)->lock();
  switch (prop_id) {
    case PROP_TYPE:
      g_value_set_enum(value, smpte->type);
      break;
    case PROP_BORDER:
      g_value_set_int(value, smpte->border);
      break;
    case PROP_DEPTH:
      g_value_set_int(value, smpte->depth);
      break;
    case PROP_DURATION:
      g_value_set_uint64(value, smpte->duration);
      break;
    case PROP_INVERT:
      g_value_set_boolean(value, smpte->invert);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(smpte)->unlock();
}

// Frees a mask that no reset has freed, then drops the reference to the collect pads taken in
// pmf_smpte_init.
void finalize(GObject *object) noexcept {
  PmfSMPTE *smpte = PMF_SMPTE(object);
  if (smpte->mask)
    pmf_mask_destroy(smpte->mask);
  pmf_object_unref(smpte->collect);
  G_OBJECT_CLASS(pmf_smpte_parent_class)->finalize(object);
}

}  // namespace

static void pmf_smpte_class_init(PmfSMPTEClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // No construct flag is set, so GObject does not write the defaults; pmf_smpte_init has to store
  // the same constants.
  constexpr auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // Creates the enum type from the registry, so every mask has to be registered before this class
  // is first used.
  g_object_class_install_property(
      object_class, PROP_TYPE,
      g_param_spec_enum("type", "Type", "The type of transition to use", transition_type_get_type(),
                        kDefaultType, flags));
  g_object_class_install_property(
      object_class, PROP_BORDER,
      g_param_spec_int("border", "Border", "The border width of the transition", 0, G_MAXINT,
                       kDefaultBorder, flags));
  // At most 24 bits keeps 2^depth well inside the guint32 mask values.
  g_object_class_install_property(
      object_class, PROP_DEPTH,
      g_param_spec_int("depth", "Depth", "Depth of the mask in bits", 1, 24, kDefaultDepth, flags));
  g_object_class_install_property(
      object_class, PROP_DURATION,
      g_param_spec_uint64("duration", "Duration",
                          "Duration of the transition effect in nanoseconds", 0, G_MAXUINT64,
                          kDefaultDuration, flags));
  g_object_class_install_property(
      object_class, PROP_INVERT,
      g_param_spec_boolean("invert", "Invert", "Invert transition mask", kDefaultInvert, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink1_template);
  pmf_element_class_add_static_pad_template(element_class, &sink2_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "SMPTE transitions", "Filter/Editor/Video",
                                       "Apply the standard SMPTE transitions on video images",
                                       "Plumora developers <dev@plumora.invalid>");
}

// Writes the guarded properties without the lock, as no other thread knows the instance yet, hence
// the switched-off analysis. Fields not set here start as zero, which for width and mask means no
// format and no mask.
static void pmf_smpte_init(PmfSMPTE *smpte) PMF_NO_THREAD_SAFETY_ANALYSIS {
  smpte->type = kDefaultType;
  smpte->border = kDefaultBorder;
  smpte->depth = kDefaultDepth;
  smpte->duration = kDefaultDuration;
  smpte->invert = kDefaultInvert;
  smpte->fps_d = 1;
  smpte->send_segment = TRUE;

  smpte->collect = pmf_collect_pads_new();
  pmf_collect_pads_set_function(smpte->collect, collected, smpte);
  smpte->sinkpad1 = pmf_pad_new_from_static_template(&sink1_template, "sink1");
  pmf_pad_set_setcaps_function(smpte->sinkpad1, setcaps);
  pmf_element_add_pad(PMF_ELEMENT(smpte), smpte->sinkpad1);
  // Kept because collected pops by these records; their order makes "sink1" the picture that is
  // wiped away.
  smpte->data1 = pmf_collect_pads_add_pad(smpte->collect, smpte->sinkpad1, sizeof(PmfCollectData));
  smpte->sinkpad2 = pmf_pad_new_from_static_template(&sink2_template, "sink2");
  pmf_pad_set_setcaps_function(smpte->sinkpad2, setcaps);
  pmf_element_add_pad(PMF_ELEMENT(smpte), smpte->sinkpad2);
  smpte->data2 = pmf_collect_pads_add_pad(smpte->collect, smpte->sinkpad2, sizeof(PmfCollectData));
  smpte->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  // The output's caps are not negotiated separately: they are what setcaps puts on the pad.
  pmf_pad_use_fixed_caps(smpte->srcpad);
  pmf_element_add_pad(PMF_ELEMENT(smpte), smpte->srcpad);
}
