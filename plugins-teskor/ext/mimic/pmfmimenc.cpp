// "mimenc": the Mimic video encoder element, without an encoder library in this build.
#include "plugins-teskor/ext/mimic/pmfmimenc.h"

// Provides the encoder element as a shell: its pads, caps and one property can be inspected and
// set, but the change from NULL to READY posts an error and fails, so no data flows and the pads
// get no chain function. The flag behind paused-mode may be used from several threads, so the
// property functions read and write it under the object lock.
PMF_DEBUG_CATEGORY(pmf_mimenc_debug);
#define PMF_CAT_DEFAULT pmf_mimenc_debug

namespace {

// Two fixed sizes, 320x240 and 160x120, in the same 24-bit RGB layout the decoder puts out, but at
// a definite rate of 1 to 30 frames a second.
PmfStaticPadTemplate sink_factory = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-rgb, bpp = (int) 24, depth = (int) 24, endianness = (int) 4321, "
                    "framerate = (fraction) [1/1, 30/1], red_mask = (int) 16711680, "
                    "green_mask = (int) 65280, blue_mask = (int) 255, width = (int) 320, "
                    "height = (int) 240;"
                    "video/x-raw-rgb, bpp = (int) 24, depth = (int) 24, endianness = (int) 4321, "
                    "framerate = (fraction) [1/1, 30/1], red_mask = (int) 16711680, "
                    "green_mask = (int) 65280, blue_mask = (int) 255, width = (int) 160, "
                    "height = (int) 120"));
PmfStaticPadTemplate src_factory =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("video/x-mimic"));

// GObject property ids start at 1, so PROP_0 only takes up the zero.
enum { PROP_0, PROP_PAUSED_MODE };
constexpr gboolean kDefaultPausedMode = FALSE;

}  // namespace

G_DEFINE_TYPE(PmfMimEnc, pmf_mim_enc, PMF_TYPE_ELEMENT)

namespace {

// Application thread.
PmfStateChangeReturn pmf_mim_enc_change_state(PmfElement *element,
                                              PmfStateChange transition) noexcept {
  if (transition == PMF_STATE_CHANGE_NULL_TO_READY) {
    // Refused before the parent class is called, so the pads are not activated. The message tells
    // the application why, since the return value says only that the change failed.
    PMF_ELEMENT_ERROR(element, LIBRARY, INIT, ("No Mimic encoder is available"),
                      ("this build has no Mimic encoder library"));
    return PMF_STATE_CHANGE_FAILURE;
  }
  return PMF_ELEMENT_CLASS(pmf_mim_enc_parent_class)->change_state(element, transition);
}

// Any thread; takes the object lock.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) {
  auto *mimenc = PMF_MIM_ENC(object);
  switch (prop_id) {
    case PROP_PAUSED_MODE:
      // One lock spans the write and the state test, so get_property in another thread cannot run
      // between them.
      pmf::object_lock(mimenc)->lock();
      mimenc->paused_mode = g_value_get_boolean(value);
      if (PMF_STATE(mimenc) == PMF_STATE_PLAYING)
        PMF_WARNING_OBJECT(mimenc,
                           "Tried to disable paused-mode in a playing encoder, it will not be "
                           "stopped until it is paused");
      pmf::object_lock(mimenc)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Any thread; takes the object lock.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) {
  auto *mimenc = PMF_MIM_ENC(object);
  switch (prop_id) {
    case PROP_PAUSED_MODE:
      pmf::object_lock(mimenc)->lock();
      g_value_set_boolean(value, mimenc->paused_mode);
      pmf::object_lock(mimenc)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_mim_enc_class_init(PmfMimEncClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_mimenc_debug, "mimenc", 0, "Mimic encoder plugin");
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  // Without a construct flag GObject does not apply this default itself, so the instance set-up
  // has to store the same constant. The strings are literals, which lets GObject keep pointers to
  // them instead of copies.
  g_object_class_install_property(
      object_class, PROP_PAUSED_MODE,
      g_param_spec_boolean("paused-mode", "Paused mode",
                           "If enabled, empty frames will be generated every 4 seconds when no "
                           "data is received",
                           kDefaultPausedMode,
                           GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf_mim_enc_change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_factory);
  pmf_element_class_add_static_pad_template(element_class, &sink_factory);
  pmf_element_class_set_details_simple(element_class, "Mimic Encoder", "Codec/Encoder/Video",
                                       "MSN Messenger compatible Mimic video encoder element",
                                       "Plumora developers <dev@plumora.invalid>");
}

// The analysis is off because paused_mode is written here without its lock, which works while no
// other thread can know the instance.
static void pmf_mim_enc_init(PmfMimEnc *mimenc) PMF_NO_THREAD_SAFETY_ANALYSIS {
  mimenc->sinkpad = pmf_pad_new_from_static_template(&sink_factory, "sink");
  pmf_element_add_pad(PMF_ELEMENT(mimenc), mimenc->sinkpad);
  mimenc->srcpad = pmf_pad_new_from_static_template(&src_factory, "src");
  pmf_element_add_pad(PMF_ELEMENT(mimenc), mimenc->srcpad);
  mimenc->enc = nullptr;
  mimenc->res = MIMIC_RES_HIGH;
  // Here -1, and below the undefined segment format and the NONE time, mark values not known yet,
  // so that zero keeps its ordinary meaning.
  mimenc->buffer_size = -1;
  mimenc->frames = 0;
  mimenc->width = 0;
  mimenc->height = 0;
  mimenc->paused_mode = kDefaultPausedMode;
  pmf_segment_init(&mimenc->segment, PMF_FORMAT_UNDEFINED);
  mimenc->need_newsegment = TRUE;
  mimenc->last_buffer = PMF_CLOCK_TIME_NONE;
  mimenc->clock_id = nullptr;
  mimenc->stop_paused_mode = FALSE;
}
