// "rndbuffersize": pulls upstream in pieces of random size.

#include "plugins-oskel/pmf/debug/pmfrndbuffersize.h"

#include <pmf/base/pmfbaseclass_private.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_rnd_buffer_size_debug);
#define PMF_CAT_DEFAULT pmf_rnd_buffer_size_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// PROP_0 is a placeholder, as zero is not a valid GObject property id.
enum { PROP_0, PROP_SEED, PROP_MIN, PROP_MAX };

constexpr guint kDefaultSeed = 0;
constexpr gint kDefaultMin = 1;
constexpr gint kDefaultMax = 8192;

}  // namespace

G_DEFINE_TYPE(PmfRndBufferSize, pmf_rnd_buffer_size, PMF_TYPE_ELEMENT)

namespace {

// Both pads are added to the element at set-up, so the pad's parent is the element itself. The
// parent is read without taking a reference.
PmfRndBufferSize *rnd_of(PmfPad *pad) {
  return PMF_RND_BUFFER_SIZE(PMF_PAD_PARENT(pad));
}

// The size of the next pull, between "min" and "max" (their order does not matter). Task.
guint next_size(PmfRndBufferSize *rnd) {
  // "min" and "max" are read under one lock, so a change of either takes effect at the next pull.
  // With min 100 and max 50 the range is simply 50 to 100.
  PMF_OBJECT_LOCK(rnd);
  const gint low = MIN(rnd->min, rnd->max);
  const gint high = MAX(rnd->min, rnd->max);
  PMF_OBJECT_UNLOCK(rnd);
  // A fixed size needs no draw, so the generator does not advance while both limits are equal.
  if (low == high)
    return static_cast<guint>(low);
  // The upper end of g_rand_int_range is exclusive, hence the 1 added: the defaults 1 and 8192
  // give sizes from 1 to 8192 inclusive.
  return static_cast<guint>(g_rand_int_range(rnd->rand, low, high + 1));
}

// Stops the task on |ret|: the end of the stream goes downstream, after an error where the
// result is one. Task.
void pause(PmfRndBufferSize *rnd, PmfFlowReturn ret) {
  PMF_DEBUG_OBJECT(rnd, "pausing task, %s", pmf_flow_get_name(ret));
  // Pausing comes first, so the loop is not called again once this call of it returns.
  pmf_pad_pause_task(rnd->sinkpad);
  // The error is posted before the end of the stream is sent, so the application learns of the
  // failure ahead of any sign of a normal end. Results that are neither fatal nor
  // PMF_FLOW_UNEXPECTED pause the task without sending anything.
  if (pmf::detail::flow_is_fatal(ret))
    pmf::detail::post_flow_error(PMF_ELEMENT(rnd), ret);
  if (ret == PMF_FLOW_UNEXPECTED || pmf::detail::flow_is_fatal(ret))
    pmf_pad_push_event(rnd->srcpad, pmf_event_new_eos());
}

// One piece. Task thread of the sink pad.
void loop(gpointer data) noexcept {
  PmfRndBufferSize *rnd = PMF_RND_BUFFER_SIZE(data);
  // The segment must precede the first buffer. It is in bytes, from 0 with an open end (-1), and
  // goes out once per activation, from the task itself.
  if (!rnd->started) {
    pmf_pad_push_event(rnd->srcpad,
                       pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
    rnd->started = TRUE;
  }
  const guint size = next_size(rnd);
  PmfBuffer *buffer = nullptr;
  // On PMF_FLOW_OK the buffer belongs to this function, which must push it or drop its reference
  // on every path below.
  PmfFlowReturn ret = pmf_pad_pull_range(rnd->sinkpad, rnd->offset, size, &buffer);
  if (ret != PMF_FLOW_OK)
    return pause(rnd, ret);
  // The size is noted now because the push gives the buffer away, and it must not be touched after
  // that.
  const guint got = PMF_BUFFER_SIZE(buffer);
  PMF_LOG_OBJECT(rnd, "pulled %u of %u bytes at %" G_GUINT64_FORMAT, got, size, rnd->offset);
  // The buffer may be shared with upstream, so its offsets may be written only after this call. It
  // can return a different buffer, so the result has to replace the old pointer.
  buffer = pmf_buffer_make_metadata_writable(buffer);
  PMF_BUFFER_OFFSET(buffer) = rnd->offset;
  PMF_BUFFER_OFFSET_END(buffer) = rnd->offset + got;
  // With 10000 bytes upstream and sizes 6000 and 8000, the first piece covers 0 to 6000 and the
  // second returns 4000 bytes, covering 6000 to 10000. Being short, the second is pushed and then
  // ends the stream.
  rnd->offset += got;
  // An empty buffer is released instead of pushed. Sizes are at least 1, so an empty result also
  // counts as a short read below and ends the stream.
  ret = got > 0 ? pmf_pad_push(rnd->srcpad, buffer) : (pmf_buffer_unref(buffer), PMF_FLOW_OK);
  if (ret != PMF_FLOW_OK)
    return pause(rnd, ret);
  if (got < size) {
    PMF_DEBUG_OBJECT(rnd, "short read: end of stream");
    pause(rnd, PMF_FLOW_UNEXPECTED);
  }
}

// Upstream must be pulled from. State change (application thread).
gboolean sink_activate(PmfPad *pad) noexcept {
  // There is no fallback to push mode, as the sink pad has no chain function: the element either
  // drives the stream from its own task or fails to activate with an error.
  if (pmf_pad_check_pull_range(pad))
    return pmf_pad_activate_pull(pad, TRUE);
  PMF_ELEMENT_ERROR(rnd_of(pad), CORE, NEGOTIATION, (nullptr),
                    ("upstream cannot be pulled from, which rndbuffersize needs"));
  return FALSE;
}

// Starts or stops the task that runs loop. Everything the task uses without a lock is reset here
// before it starts, so each activation begins again at offset 0 with a new segment.
gboolean sink_activate_pull(PmfPad *pad, gboolean active) noexcept {
  PmfRndBufferSize *rnd = rnd_of(pad);
  if (!active)
    return pmf_pad_stop_task(pad);
  PMF_OBJECT_LOCK(rnd);
  // The seed is read only here; setting it while the task runs has no effect until the next
  // activation.
  const guint seed = rnd->seed;
  PMF_OBJECT_UNLOCK(rnd);
  if (rnd->rand != nullptr)
    g_rand_free(rnd->rand);
  // A new generator for each activation makes runs repeatable: the same seed with the same limits
  // cuts the same input into the same pieces.
  rnd->rand = g_rand_new_with_seed(seed);
  rnd->offset = 0;
  rnd->started = FALSE;
  return pmf_pad_start_task(pad, loop, rnd);
}

// Seeking is not supported: the pieces always start at the beginning. Any thread.
gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  if (PMF_EVENT_TYPE(event) == PMF_EVENT_SEEK) {
    // The handler owns the event it is given, so a refused seek must be released here. Other
    // events pass their ownership to the default handler.
    pmf_event_unref(event);
    return FALSE;
  }
  return pmf_pad_event_default(pad, event);
}

// The limits are stored as given, without comparing them, so they can be set in either order;
// next_size sorts them out.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfRndBufferSize *rnd = PMF_RND_BUFFER_SIZE(object);
  PMF_OBJECT_LOCK(rnd);
  switch (prop_id) {
    case PROP_SEED:
      rnd->seed = g_value_get_uint(value);
      break;
    case PROP_MIN:
      rnd->min = g_value_get_int(value);
      break;
    case PROP_MAX:
      rnd->max = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(rnd);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRndBufferSize *rnd = PMF_RND_BUFFER_SIZE(object);
  PMF_OBJECT_LOCK(rnd);
  switch (prop_id) {
    case PROP_SEED:
      g_value_set_uint(value, rnd->seed);
      break;
    case PROP_MIN:
      g_value_set_int(value, rnd->min);
      break;
    case PROP_MAX:
      g_value_set_int(value, rnd->max);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(rnd);
}

void finalize(GObject *object) noexcept {
  PmfRndBufferSize *rnd = PMF_RND_BUFFER_SIZE(object);
  // The generator exists only if the sink pad was activated at least once. It is kept after
  // deactivation and replaced by the next activation.
  if (rnd->rand != nullptr)
    g_rand_free(rnd->rand);
  G_OBJECT_CLASS(pmf_rnd_buffer_size_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rnd_buffer_size_class_init(PmfRndBufferSizeClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  constexpr auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_SEED,
      g_param_spec_uint("seed", "random number seed",
                        "seed for randomness (initialized when going from READY to PAUSED)", 0,
                        G_MAXUINT32, kDefaultSeed, flags));
  // The lower bound of 1 on both limits is a rule that loop relies on: a pull of 0 bytes could
  // never come back short.
  g_object_class_install_property(
      object_class, PROP_MIN,
      g_param_spec_int("min", "mininum", "mininum buffer size", 1, G_MAXINT32, kDefaultMin, flags));
  g_object_class_install_property(
      object_class, PROP_MAX,
      g_param_spec_int("max", "maximum", "maximum buffer size", 1, G_MAXINT32, kDefaultMax, flags));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Random buffer size", "Testing",
                                       "pull random sized buffers", "Plumora developers");
}

static void pmf_rnd_buffer_size_init(PmfRndBufferSize *rnd) {
  rnd->rand = nullptr;
  rnd->offset = 0;
  rnd->started = FALSE;
  // GObject does not apply the defaults of these properties to a new instance by itself, so they
  // are set here from the same constants as in class_init.
  rnd->seed = kDefaultSeed;
  rnd->min = kDefaultMin;
  rnd->max = kDefaultMax;

  rnd->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  // The first function chooses the mode and the second carries it out: sink_activate asks for pull
  // mode, which leads to sink_activate_pull and the task.
  pmf_pad_set_activate_function(rnd->sinkpad, sink_activate);
  pmf_pad_set_activatepull_function(rnd->sinkpad, sink_activate_pull);
  pmf_element_add_pad(PMF_ELEMENT(rnd), rnd->sinkpad);

  rnd->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_event_function(rnd->srcpad, src_event);
  pmf_element_add_pad(PMF_ELEMENT(rnd), rnd->srcpad);
}
