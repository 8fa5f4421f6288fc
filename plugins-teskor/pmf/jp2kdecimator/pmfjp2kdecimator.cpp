// "jp2kdecimator": removes quality layers and resolution levels from JPEG 2000 code streams
// without recompression.
#include "plugins-teskor/pmf/jp2kdecimator/pmfjp2kdecimator.h"

#include <pmf/base/pmfbytereader.h>
#include <pmf/base/pmfbytewriter.h>

#include "plugins-teskor/pmf/jp2kdecimator/jp2kcodestream.h"

// Moves JPEG 2000 buffers from the sink pad to the source pad, cutting each down to the limits
// held in two properties. With both limits at their defaults the chain function forwards the
// buffer as it is; otherwise the buffer is parsed into a header model, reduced there and written
// to a new buffer. Caps requests, events and queries are relayed through the opposite pad, so the
// neighbours negotiate through the element. The limits are shared by the application and streaming
// threads and, once the instance is set up, are accessed atomically.
#define PMF_CAT_DEFAULT pmf_jp2k_decimator_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("image/x-jpc"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("image/x-jpc"));

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_MAX_LAYERS, PROP_MAX_DECOMPOSITION_LEVELS };

// The two defaults together mean pass-through. The chain function tests for the same values as
// literals, so a change here needs one there.
constexpr gint kDefaultMaxLayers = 0;
constexpr gint kDefaultMaxDecompositionLevels = -1;

}  // namespace

G_DEFINE_TYPE(PmfJP2kDecimator, pmf_jp2k_decimator, PMF_TYPE_ELEMENT)

namespace {

// Callers do not unref the result: it is borrowed from the pad's parent link.
PmfJP2kDecimator *decimator_of(PmfPad *pad) {
  return PMF_JP2K_DECIMATOR(PMF_PAD_PARENT(pad));
}

// The pad across the element from |pad|.
PmfPad *other_pad(PmfJP2kDecimator *self, PmfPad *pad) {
  return pad == self->sinkpad ? self->srcpad : self->sinkpad;
}

// Any thread.
PmfCaps *pmf_jp2k_decimator_getcaps(PmfPad *pad) noexcept {
  PmfJP2kDecimator *self = decimator_of(pad);
  const PmfCaps *templ = pmf_pad_get_pad_template_caps(pad);
  PmfCaps *result;
  // What one pad can carry depends on the neighbour at the opposite side: the sink pad asks
  // downstream, the source pad upstream. Intersecting keeps the answer within the pad's own
  // template.
  if (PmfCaps *peer = pmf_pad_peer_get_caps_reffed(other_pad(self, pad))) {
    result = pmf_caps_intersect(peer, templ);
    pmf_caps_unref(peer);
  } else {
    // Without peer caps the template alone decides. The copy gives the caller caps to own, as the
    // intersection does in the other branch.
    result = pmf_caps_copy(templ);
  }
  PMF_LOG_OBJECT(self, "Returning caps: %" PMF_PTR_FORMAT, result);
  return result;
}

// Streaming thread.
gboolean pmf_jp2k_decimator_sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfJP2kDecimator *self = decimator_of(pad);
  PMF_DEBUG_OBJECT(self, "Setting caps: %" PMF_PTR_FORMAT, caps);
  // Decimation changes the bytes but not the format, so the input caps serve for the output; if
  // the source pad refuses them, so does the sink pad.
  return pmf_pad_set_caps(self->srcpad, caps);
}

// Any thread.
gboolean pmf_jp2k_decimator_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfJP2kDecimator *self = decimator_of(pad);
  PMF_LOG_OBJECT(self, "Got %s event", PMF_EVENT_TYPE_NAME(event));
  // Serves both pads: events from the sink pad go on downstream, those from the source pad
  // upstream. The push takes over the event.
  return pmf_pad_push_event(other_pad(self, pad), event);
}

// Any thread.
gboolean pmf_jp2k_decimator_query(PmfPad *pad, PmfQuery *query) noexcept {
  PmfJP2kDecimator *self = decimator_of(pad);
  PMF_LOG_OBJECT(self, "Handling query of type '%s'", PMF_QUERY_TYPE_NAME(query));
  return pmf_pad_peer_query(other_pad(self, pad), query);
}

// Any thread.
const PmfQueryType *pmf_jp2k_decimator_query_type(PmfPad *pad) noexcept {
  PmfJP2kDecimator *self = decimator_of(pad);
  PmfPad *peer = pmf_pad_get_peer(other_pad(self, pad));
  // An unlinked opposite pad leaves nobody to ask, so there is no list to report.
  if (!peer)
    return nullptr;
  const PmfQueryType *types = pmf_pad_get_query_types(peer);
  pmf_object_unref(peer);
  return types;
}

// Parses, decimates and writes |inbuf|; on success |*outbuf| holds the new stream (transfer
// full). Streaming thread.
PmfFlowReturn pmf_jp2k_decimator_decimate_jpc(PmfJP2kDecimator *self, PmfBuffer *inbuf,
                                              PmfBuffer **outbuf) {
  using namespace pmf::jp2kdecimator;
  PmfElement *element = PMF_ELEMENT(self);
  // Read once here, so all steps for this buffer use the same limits. The two reads are separate:
  // if the application sets both properties meanwhile, one buffer may get the new value of just
  // one.
  const pmf::jp2kdecimator::DecimationLimits limits{
      g_atomic_int_get(&self->max_layers), g_atomic_int_get(&self->max_decomposition_levels)};
  PmfByteReader reader = PMF_BYTE_READER_INIT(PMF_BUFFER_DATA(inbuf), PMF_BUFFER_SIZE(inbuf));
  PmfByteWriter writer;
  // The input size is only the starting allocation; FALSE lets the writer grow beyond it.
  pmf_byte_writer_init_with_size(&writer, PMF_BUFFER_SIZE(inbuf), FALSE);
  MainHeader header;

  // Each step runs only if the one before succeeded, so the first failure's code is what gets
  // returned.
  PmfFlowReturn ret = parse_main_header(element, &reader, &header);
  if (ret == PMF_FLOW_OK)
    ret = decimate_main_header(element, &header, limits);
  if (ret == PMF_FLOW_OK)
    ret = write_main_header(element, &writer, header);
  // Runs on success and failure alike, to release what even a partial parse stored, and only after
  // the write, which still reads the model.
  reset_main_header(element, &header);
  if (ret != PMF_FLOW_OK) {
    // The writer still owns its partial output here; resetting frees it, and the caller's pointer
    // stays unset.
    pmf_byte_writer_reset(&writer);
    return ret;
  }
  *outbuf = pmf_byte_writer_reset_and_get_buffer(&writer);
  // The writer's buffer holds bytes only; timestamps, flags and caps have to come from the input.
  pmf_buffer_copy_metadata(*outbuf, inbuf, PMF_BUFFER_COPY_ALL);
  // The percentage is the share kept, not removed: 200000 bytes cut to 50000 log as 25.00%. An
  // empty input logs 0 instead of dividing by zero.
  PMF_DEBUG_OBJECT(
      self, "Decimated buffer from %u bytes to %u bytes (%.2lf%%)", PMF_BUFFER_SIZE(inbuf),
      PMF_BUFFER_SIZE(*outbuf),
      PMF_BUFFER_SIZE(inbuf) ? 100.0 * PMF_BUFFER_SIZE(*outbuf) / PMF_BUFFER_SIZE(inbuf) : 0.0);
  return PMF_FLOW_OK;
}

// Streaming thread.
PmfFlowReturn pmf_jp2k_decimator_sink_chain(PmfPad *pad, PmfBuffer *inbuf) noexcept {
  PmfJP2kDecimator *self = decimator_of(pad);
  PMF_LOG_OBJECT(
      self, "Handling inbuf with timestamp %" PMF_TIME_FORMAT " and duration %" PMF_TIME_FORMAT,
      PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(inbuf)), PMF_TIME_ARGS(PMF_BUFFER_DURATION(inbuf)));

  // Nothing is parsed on this path, so even a malformed stream passes. Keeping all is 0 for layers
  // but -1 for levels, because level 0 is a limit of its own.
  if (g_atomic_int_get(&self->max_layers) == 0 &&
      g_atomic_int_get(&self->max_decomposition_levels) == -1)
    return pmf_pad_push(self->srcpad, inbuf);

  PmfBuffer *outbuf = nullptr;
  const PmfFlowReturn ret = pmf_jp2k_decimator_decimate_jpc(self, inbuf, &outbuf);
  // The model pointed into the input: it goes only now that the output is written.
  pmf_buffer_unref(inbuf);
  // Nothing is pushed for a failed buffer; the input is already released and the error goes back
  // upstream.
  if (ret != PMF_FLOW_OK)
    return ret;
  return pmf_pad_push(self->srcpad, outbuf);
}

// Application thread.
void pmf_jp2k_decimator_set_property(GObject *object, guint prop_id, const GValue *value,
                                     GParamSpec *pspec) noexcept {
  PmfJP2kDecimator *self = PMF_JP2K_DECIMATOR(object);
  switch (prop_id) {
    case PROP_MAX_LAYERS:
      // GObject has already fitted the value to the range in the param spec, so it is stored
      // unchecked.
      g_atomic_int_set(&self->max_layers, g_value_get_int(value));
      break;
    case PROP_MAX_DECOMPOSITION_LEVELS:
      g_atomic_int_set(&self->max_decomposition_levels, g_value_get_int(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Application thread.
void pmf_jp2k_decimator_get_property(GObject *object, guint prop_id, GValue *value,
                                     GParamSpec *pspec) noexcept {
  PmfJP2kDecimator *self = PMF_JP2K_DECIMATOR(object);
  switch (prop_id) {
    case PROP_MAX_LAYERS:
      g_value_set_int(value, g_atomic_int_get(&self->max_layers));
      break;
    case PROP_MAX_DECOMPOSITION_LEVELS:
      g_value_set_int(value, g_atomic_int_get(&self->max_decomposition_levels));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Only chains up: the limits are plain integers and the pads belong to the element, which releases
// them.
void pmf_jp2k_decimator_finalize(GObject *object) noexcept {
  G_OBJECT_CLASS(pmf_jp2k_decimator_parent_class)->finalize(object);
}

}  // namespace

static void pmf_jp2k_decimator_class_init(PmfJP2kDecimatorClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  gobject_class->set_property = pmf_jp2k_decimator_set_property;
  gobject_class->get_property = pmf_jp2k_decimator_get_property;
  gobject_class->finalize = pmf_jp2k_decimator_finalize;

  g_object_class_install_property(
      gobject_class, PROP_MAX_LAYERS,
      g_param_spec_int("max-layers", "Maximum Number of Layers",
                       "Maximum number of layers to keep (0 == all)", 0, G_MAXUINT16,
                       kDefaultMaxLayers, GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  // A value of 0 keeps just the lowest resolution level, which is why "all" needs the separate
  // value -1.
  g_object_class_install_property(
      gobject_class, PROP_MAX_DECOMPOSITION_LEVELS,
      g_param_spec_int("max-decomposition-levels", "Maximum Number of Decomposition Levels",
                       "Maximum number of decomposition levels to keep (-1 == all)", -1, 32,
                       kDefaultMaxDecompositionLevels,
                       GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(
      element_class, "JPEG2000 decimator", "Filter/Image",
      "Removes information from JPEG2000 streams without recompression",
      "Plumora developers <dev@plumora.invalid>");
}

static void pmf_jp2k_decimator_init(PmfJP2kDecimator *self) {
  // Plain writes are enough, since no other thread can see the instance yet.
  self->max_layers = kDefaultMaxLayers;
  self->max_decomposition_levels = kDefaultMaxDecompositionLevels;

  // The pad gets its functions before it is added, so the element never exposes it half set up.
  self->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_chain_function(self->sinkpad, pmf_jp2k_decimator_sink_chain);
  pmf_pad_set_event_function(self->sinkpad, pmf_jp2k_decimator_event);
  pmf_pad_set_setcaps_function(self->sinkpad, pmf_jp2k_decimator_sink_setcaps);
  pmf_pad_set_getcaps_function(self->sinkpad, pmf_jp2k_decimator_getcaps);
  pmf_pad_set_query_function(self->sinkpad, pmf_jp2k_decimator_query);
  pmf_pad_set_query_type_function(self->sinkpad, pmf_jp2k_decimator_query_type);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);

  // This pad has no chain or setcaps function: buffers only leave through it, and its caps are set
  // from the sink pad's handler.
  self->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_event_function(self->srcpad, pmf_jp2k_decimator_event);
  pmf_pad_set_getcaps_function(self->srcpad, pmf_jp2k_decimator_getcaps);
  pmf_pad_set_query_function(self->srcpad, pmf_jp2k_decimator_query);
  pmf_pad_set_query_type_function(self->srcpad, pmf_jp2k_decimator_query_type);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);
}
