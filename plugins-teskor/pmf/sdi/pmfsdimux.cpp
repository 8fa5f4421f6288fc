// "sdimux": raw video into SDI, declared but producing nothing: buffers are taken and
// dropped, queries fail, state changes succeed at once.
#include "plugins-teskor/pmf/sdi/pmfsdimux.h"

// Registers an element type with one fixed sink pad and one fixed source pad, linked only by
// events: whatever arrives on one pad is pushed out of the other. Data stops in the chain
// function, so downstream sees events but no buffers. The class init installs the element-wide
// handlers and the instance init the per-pad ones, which find the element again through the pad's
// parent. Beyond its two pads an instance holds no state, so nothing is carried from one buffer to
// the next.
PMF_DEBUG_CATEGORY(pmf_sdi_mux_debug);
#define PMF_CAT_DEFAULT pmf_sdi_mux_debug

namespace {

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("application/x-raw-sdi,rate=270,format=(fourcc){"
                                            "UYVY,v210}"));
// Each structure ties a height to its own frame rate and pixel aspect ratio: 720x480 at 25/1
// matches neither of them.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE(
    "sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
    PMF_STATIC_CAPS("video/x-raw-yuv,format=(fourcc){UYVY,v210},width=720,height=480,framerate="
                    "30000/1001,interlaced=TRUE,pixel-aspect-ratio=10/11,chroma-site=mpeg2,color-"
                    "matrix=sdtv;video/x-raw-yuv,format=(fourcc){UYVY,v210},width=720,height=576,"
                    "framerate=25/1,interlaced=TRUE,pixel-aspect-ratio=12/11,chroma-site=mpeg2,"
                    "color-matrix=sdtv"));

}  // namespace

// Declares the static init functions at global scope, so their definitions below stay outside the
// unnamed namespace; also defines the parent class pointer that dispose and finalize chain up
// through.
G_DEFINE_TYPE(PmfSdiMux, pmf_sdi_mux, PMF_TYPE_ELEMENT)

namespace {

// Streaming thread: the buffer is dropped; nothing is produced.
PmfFlowReturn chain(PmfPad *, PmfBuffer *buffer) noexcept {
  // The chain function owns the reference it is handed; without this unref every dropped buffer
  // would leak.
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// The result is that of the push, so a refusal downstream is reported to the sender.
gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  return pmf_pad_push_event(PMF_SDI_MUX(PMF_PAD_PARENT(pad))->srcpad, event);
}

// Pushing from the sink pad sends the event upstream, to the peer that feeds this element.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  return pmf_pad_push_event(PMF_SDI_MUX(PMF_PAD_PARENT(pad))->sinkpad, event);
}

// PMF_QUERY_NONE ends the list, so this one is empty. It has static storage because callers
// receive a pointer to it.
constexpr PmfQueryType kNoQueryTypes[] = {PMF_QUERY_NONE};

const PmfQueryType *query_types(PmfElement *) noexcept {
  return kNoQueryTypes;
}

const PmfQueryType *pad_query_types(PmfPad *) noexcept {
  return kNoQueryTypes;
}

gboolean query(PmfElement *, PmfQuery *) noexcept {
  return FALSE;
}

gboolean pad_query(PmfPad *, PmfQuery *) noexcept {
  return FALSE;
}

// Both templates are PMF_PAD_ALWAYS, so there is no pad to create on request and none for
// release_pad to give back.
PmfPad *request_new_pad(PmfElement *, PmfPadTemplate *, const gchar *) noexcept {
  return nullptr;
}

void release_pad(PmfElement *, PmfPad *) noexcept {}

// Succeeds at once. The pads are activated (and deactivated) here so that buffers reach the
// chain function.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfSdiMux *self = PMF_SDI_MUX(element);
  if (transition == PMF_STATE_CHANGE_READY_TO_PAUSED ||
      transition == PMF_STATE_CHANGE_PAUSED_TO_READY) {
    // TRUE on the way up to PAUSED, FALSE on the way back to READY; other transitions leave the
    // pads as they are.
    const gboolean active = transition == PMF_STATE_CHANGE_READY_TO_PAUSED;
    pmf_pad_set_active(self->sinkpad, active);
    pmf_pad_set_active(self->srcpad, active);
  }
  return PMF_STATE_CHANGE_SUCCESS;
}

// The class installs no properties, so any id that gets here is invalid.
void set_property(GObject *object, guint prop_id, const GValue *, GParamSpec *pspec) noexcept {
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void get_property(GObject *object, guint prop_id, GValue *, GParamSpec *pspec) noexcept {
  G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
}

void dispose(GObject *object) noexcept {
  g_return_if_fail(PMF_IS_SDI_MUX(object));
  G_OBJECT_CLASS(pmf_sdi_mux_parent_class)->dispose(object);
}

// Nothing in the instance needs freeing here, but the parent's finalize must still run to release
// its own part.
void finalize(GObject *object) noexcept {
  g_return_if_fail(PMF_IS_SDI_MUX(object));
  G_OBJECT_CLASS(pmf_sdi_mux_parent_class)->finalize(object);
}

}  // namespace

static void pmf_sdi_mux_class_init(PmfSdiMuxClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->get_query_types = query_types;
  element_class->query = query;
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "SDI Muxer", "Muxer",
                                       "Multiplex raw audio and video into SDI",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_sdi_mux_init(PmfSdiMux *self) {
  self->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(self->sinkpad, chain);
  pmf_pad_set_event_function(self->sinkpad, sink_event);
  pmf_pad_set_query_function(self->sinkpad, pad_query);
  pmf_pad_set_query_type_function(self->sinkpad, pad_query_types);
  // Adding the pad makes the element its parent, which the event functions rely on to reach the
  // opposite pad.
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);
  self->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_event_function(self->srcpad, src_event);
  pmf_pad_set_query_function(self->srcpad, pad_query);
  pmf_pad_set_query_type_function(self->srcpad, pad_query_types);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);
}
