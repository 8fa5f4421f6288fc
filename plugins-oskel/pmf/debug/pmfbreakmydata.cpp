// "breakmydata": changes bytes of the stream at random.

#include "plugins-oskel/pmf/debug/pmfbreakmydata.h"

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_break_my_data_debug);
#define PMF_CAT_DEFAULT pmf_break_my_data_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// GObject reserves property id 0, so PROP_0 only holds its place and the real ids begin at 1.
enum { PROP_0, PROP_SEED, PROP_SET_TO, PROP_SKIP, PROP_PROBABILITY };

constexpr guint kDefaultSeed = 0;
// Lies outside the byte range 0 to 255, so it can stand for a random value without hiding a byte
// one may want to set.
constexpr gint kDefaultSetTo = -1;
constexpr guint kDefaultSkip = 0;
// At 0.0 no byte is changed: the data passes unaltered until the property is raised.
constexpr gdouble kDefaultProbability = 0.0;

}  // namespace

G_DEFINE_TYPE(PmfBreakMyData, pmf_break_my_data, PMF_TYPE_BASE_TRANSFORM)

namespace {

// A copy of the four properties for the length of one buffer, so that a property set meanwhile
// cannot change the rules halfway through it.
struct Settings {
  guint seed;
  gint set_to;
  guint skip;
  gdouble probability;
};

// Any thread, takes the object lock.
Settings settings_of(PmfBreakMyData *bmd) {
  // Held for the copy alone; the loop over the bytes in transform_ip runs without it, and property
  // access does not wait for a whole buffer.
  pmf::object_lock(bmd)->lock();
  const Settings settings{bmd->seed, bmd->set_to, bmd->skip, bmd->probability};
  pmf::object_lock(bmd)->unlock();
  return settings;
}

// Forgets the generator and the bytes counted. State change, or finalize.
void reset(PmfBreakMyData *bmd) {
  // g_rand_free does not accept NULL, and there is no generator if no buffer came since the last
  // reset.
  if (bmd->rand != nullptr)
    g_rand_free(bmd->rand);
  // NULL makes the next buffer seed a new generator, so a run with the same seed, settings and
  // buffers repeats the same changes.
  bmd->rand = nullptr;
  bmd->skipped = 0;
}

// State change (application thread).
gboolean start(PmfBaseTransform *trans) noexcept {
  reset(PMF_BREAK_MY_DATA(trans));
  return TRUE;
}

// Frees the generator when the run ends instead of keeping it until the next start or finalize.
gboolean stop(PmfBaseTransform *trans) noexcept {
  reset(PMF_BREAK_MY_DATA(trans));
  return TRUE;
}

// Streaming thread.
PmfFlowReturn transform_ip(PmfBaseTransform *trans, PmfBuffer *buf) noexcept {
  PmfBreakMyData *bmd = PMF_BREAK_MY_DATA(trans);
  const Settings settings = settings_of(bmd);
  // Seeding waits for the first buffer, so a seed set after start but before any data still
  // counts. A seed set later has no effect until the next reset.
  if (bmd->rand == nullptr)
    bmd->rand = g_rand_new_with_seed(settings.seed);

  guint8 *data = PMF_BUFFER_DATA(buf);
  const guint size = PMF_BUFFER_SIZE(buf);
  guint i = 0;
  // With a skip of 100 and buffers of 64 bytes, the first buffer is left alone whole (skipped
  // becomes 64). In the second, 36 bytes are left, so i starts at 36 and skipped reaches 100. The
  // test also keeps the unsigned subtraction from wrapping if "skip" is lowered during the run.
  if (bmd->skipped < settings.skip) {
    const guint64 left = settings.skip - bmd->skipped;
    i = left < size ? static_cast<guint>(left) : size;
    bmd->skipped += i;
  }
  for (; i < size; i++) {
    // g_rand_double yields values from 0 up to but not including 1, so a probability of 1.0
    // changes every byte after the skipped ones and 0.0 none.
    if (g_rand_double(bmd->rand) >= settings.probability)
      continue;
    // Zero is a valid value to set, hence the test for >= 0. The upper bound of g_rand_int_range
    // is exclusive, so 256 gives 0 to 255; a random value may equal the byte it replaces.
    const guint8 value = settings.set_to >= 0
                             ? static_cast<guint8>(settings.set_to)
                             : static_cast<guint8>(g_rand_int_range(bmd->rand, 0, 256));
    PMF_LOG_OBJECT(bmd, "changing byte %u from 0x%02X to 0x%02X", i, data[i], value);
    data[i] = value;
  }
  return PMF_FLOW_OK;
}

// Writes under the same lock that settings_of reads under; apart from the seed, a new value takes
// effect with the next buffer.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfBreakMyData *bmd = PMF_BREAK_MY_DATA(object);
  pmf::object_lock(bmd)->lock();
  switch (prop_id) {
    case PROP_SEED:
      bmd->seed = g_value_get_uint(value);
      break;
    case PROP_SET_TO:
      bmd->set_to = g_value_get_int(value);
      break;
    case PROP_SKIP:
      bmd->skip = g_value_get_uint(value);
      break;
    case PROP_PROBABILITY:
      bmd->probability = g_value_get_double(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(bmd)->unlock();
}

// Returns the stored properties; "seed" may therefore differ from the seed the running generator
// was started with.
void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfBreakMyData *bmd = PMF_BREAK_MY_DATA(object);
  pmf::object_lock(bmd)->lock();
  switch (prop_id) {
    case PROP_SEED:
      g_value_set_uint(value, bmd->seed);
      break;
    case PROP_SET_TO:
      g_value_set_int(value, bmd->set_to);
      break;
    case PROP_SKIP:
      g_value_set_uint(value, bmd->skip);
      break;
    case PROP_PROBABILITY:
      g_value_set_double(value, bmd->probability);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(bmd)->unlock();
}

// Covers an instance that goes away with its generator still allocated; reset runs before the
// parent's finalize, while the fields are still there.
void finalize(GObject *object) noexcept {
  reset(PMF_BREAK_MY_DATA(object));
  G_OBJECT_CLASS(pmf_break_my_data_parent_class)->finalize(object);
}

}  // namespace

static void pmf_break_my_data_class_init(PmfBreakMyDataClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // G_PARAM_STATIC_STRINGS makes GObject keep the string pointers without copying, which suits the
  // literals below; a string built at run time would not do.
  constexpr auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      object_class, PROP_SEED,
      g_param_spec_uint("seed", "seed", "seed for randomness (initialized when starting)", 0,
                        G_MAXUINT32, kDefaultSeed, flags));
  // The range limits values to -1 to 255 before set_property sees them, so the cast to a byte in
  // transform_ip loses nothing.
  g_object_class_install_property(
      object_class, PROP_SET_TO,
      g_param_spec_int("set-to", "set-to",
                       "set changed bytes to this value (-1 means random value)", -1, G_MAXUINT8,
                       kDefaultSetTo, flags));
  g_object_class_install_property(object_class, PROP_SKIP,
                                  g_param_spec_uint("skip", "skip", "amount of bytes skipped", 0,
                                                    G_MAXUINT, kDefaultSkip, flags));
  g_object_class_install_property(object_class, PROP_PROBABILITY,
                                  g_param_spec_double("probability", "probability",
                                                      "probability for each byte in the buffer "
                                                      "to be changed",
                                                      0.0, 1.0, kDefaultProbability, flags));

  PmfBaseTransformClass *trans_class = PMF_BASE_TRANSFORM_CLASS(klass);
  trans_class->start = start;
  trans_class->stop = stop;
  trans_class->transform_ip = transform_ip;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Break my data", "Testing",
                                       "randomly change data in the stream", "Plumora developers");
}

// No other thread sees the instance yet: the properties are set without the lock.
static void pmf_break_my_data_init(PmfBreakMyData *bmd) PMF_NO_THREAD_SAFETY_ANALYSIS {
  bmd->rand = nullptr;
  bmd->skipped = 0;
  // The param specs only announce their defaults, as they lack a construct flag; the fields must
  // be given the same constants here, or the reported and actual defaults would differ.
  bmd->seed = kDefaultSeed;
  bmd->set_to = kDefaultSetTo;
  bmd->skip = kDefaultSkip;
  bmd->probability = kDefaultProbability;
}
