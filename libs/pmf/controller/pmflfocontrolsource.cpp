// PmfLFOControlSource: a periodic wave as a control source.
#include <pmf/controller/pmflfocontrolsource.h>

#include <pmf/controller/controlledvalue.h>
#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>

#include <cmath>

namespace {

// Computes a property's value from a periodic wave whose shape, frequency, timeshift, amplitude
// and offset are GObject properties. A request turns the time into a number of cycles, keeps the
// fraction as the phase, takes the wave's height there and scales it to offset plus amplitude
// times height. No position is carried between requests, so times may be asked for in any order
// and a changed setting shows at the next request. Binding supplies the property description that
// the last step, storing the number in the property's type, depends on.
constexpr GEnumValue kWaveforms[] = {
    {PMF_LFO_WAVEFORM_SINE, "Sine waveform (default)", "sine"},
    {PMF_LFO_WAVEFORM_SQUARE, "Square waveform", "square"},
    {PMF_LFO_WAVEFORM_SAW, "Saw waveform", "saw"},
    {PMF_LFO_WAVEFORM_REVERSE_SAW, "Reverse saw waveform", "reverse-saw"},
    {PMF_LFO_WAVEFORM_TRIANGLE, "Triangle waveform", "triangle"},
    {0, nullptr, nullptr},
};

// GObject reserves property number 0, so PROP_0 takes it up and the real ones start at 1.
enum { PROP_0, PROP_WAVEFORM, PROP_FREQUENCY, PROP_TIMESHIFT, PROP_AMPLITUDE, PROP_OFFSET };

// The wave at |phase| (0 to 1), between -1 and 1.
double wave(PmfLFOWaveform waveform, double phase) {
  // The caller passes a phase of at least 0 and below 1, so each formula describes one cycle and
  // the jump back to phase 0 starts the next.
  switch (waveform) {
    case PMF_LFO_WAVEFORM_SQUARE:
      return phase < 0.5 ? 1.0 : -1.0;
    case PMF_LFO_WAVEFORM_SAW:
      // Falls steadily from 1 towards -1 and then jumps back up; a phase of 0.25 gives 0.5. The
      // reverse saw is the same line with its sign turned.
      return 1.0 - 2.0 * phase;
    case PMF_LFO_WAVEFORM_REVERSE_SAW:
      return 2.0 * phase - 1.0;
    case PMF_LFO_WAVEFORM_TRIANGLE:
      // Three pieces that meet at their ends: at 0.25 both neighbours give 1, at 0.75 both give
      // -1. It starts at 0 and rises, in step with the sine.
      if (phase < 0.25)
        return 4.0 * phase;
      if (phase < 0.75)
        return 2.0 - 4.0 * phase;
      return 4.0 * phase - 4.0;
    case PMF_LFO_WAVEFORM_SINE:
    default:
      return std::sin(2.0 * G_PI * phase);
  }
}

}  // namespace

GType pmf_lfo_waveform_get_type(void) {
  // Remembers the registered type between calls, with 0 standing for not yet registered.
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfLFOWaveform", kWaveforms);
}

struct _PmfLFOControlSourcePrivate {
  // Guards everything below but |pspec|, which is set once when the source is bound.
  pmf::Mutex lock;
  // These starting values must match the defaults given in class_init. The properties are not
  // construct properties, so GObject does not apply those defaults to a new object.
  PmfLFOWaveform waveform PMF_GUARDED_BY(lock) = PMF_LFO_WAVEFORM_SINE;
  double frequency PMF_GUARDED_BY(lock) = 1.0;
  PmfClockTime timeshift PMF_GUARDED_BY(lock) = 0;
  double amplitude PMF_GUARDED_BY(lock) = 1.0;
  double offset PMF_GUARDED_BY(lock) = 0.0;
  GParamSpec *pspec = nullptr;
};

G_DEFINE_TYPE_WITH_CODE(PmfLFOControlSource, pmf_lfo_control_source, PMF_TYPE_CONTROL_SOURCE,
                        G_ADD_PRIVATE(PmfLFOControlSource))
PMF_DEFINE_CXX_PRIVATE(PmfLFOControlSource, pmf_lfo_control_source, PmfLFOControlSourcePrivate)

namespace {

gboolean bind(PmfControlSource *source, GParamSpec *pspec) noexcept {
  // The fundamental type is tested, so a type derived from a numeric one is accepted too.
  if (!pmf::controller::is_numeric_type(G_TYPE_FUNDAMENTAL(G_PARAM_SPEC_VALUE_TYPE(pspec))))
    return FALSE;
  // The source holds its own reference, since each later value request uses the description;
  // finalize releases it.
  PMF_LFO_CONTROL_SOURCE(source)->priv->pspec = g_param_spec_ref(pspec);
  return TRUE;
}

// Gives TRUE for every time, because a wave has a value everywhere, unlike a source made of set
// points.
gboolean get_value(PmfControlSource *source, PmfClockTime timestamp, GValue *value) noexcept {
  PmfLFOControlSourcePrivate *priv = PMF_LFO_CONTROL_SOURCE(source)->priv;
  double number;
  {
    // The block reads the settings as one set and ends the lock before the conversion, which needs
    // only the description.
    pmf::MutexGuard guard(&priv->lock);
    const double seconds =
        static_cast<double>(timestamp + priv->timeshift) / static_cast<double>(PMF_SECOND);
    const double cycles = seconds * priv->frequency;
    // Subtracting the floor leaves the phase. At 1.3 s with frequency 2 and no timeshift there are
    // 2.6 cycles, so the phase is 0.6; a square wave is then -1, and with amplitude 0.5 and offset
    // 0.5 the number is 0.
    number = priv->offset + priv->amplitude * wave(priv->waveform, cycles - std::floor(cycles));
  }
  // Amplitude and offset are not tied to the driven property's range, so the number may lie
  // outside it; the description is passed along to fit it in.
  pmf::controller::set_from_double(priv->pspec, number, value);
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfLFOControlSourcePrivate *priv = PMF_LFO_CONTROL_SOURCE(object)->priv;
  // The lock is taken once per property. Setting two in one g_object_set call therefore lets a
  // streaming thread compute a value with the first changed and the second still old.
  pmf::MutexGuard guard(&priv->lock);
  switch (prop_id) {
    case PROP_WAVEFORM:
      // No range check is needed here, as GObject validates the value against the installed
      // description before calling this.
      priv->waveform = static_cast<PmfLFOWaveform>(g_value_get_enum(value));
      break;
    case PROP_FREQUENCY:
      priv->frequency = g_value_get_double(value);
      break;
    case PROP_TIMESHIFT:
      priv->timeshift = g_value_get_uint64(value);
      break;
    case PROP_AMPLITUDE:
      priv->amplitude = g_value_get_double(value);
      break;
    case PROP_OFFSET:
      priv->offset = g_value_get_double(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfLFOControlSourcePrivate *priv = PMF_LFO_CONTROL_SOURCE(object)->priv;
  // Values are copied out under the same lock that the setter holds, so a read never overlaps a
  // write.
  pmf::MutexGuard guard(&priv->lock);
  switch (prop_id) {
    case PROP_WAVEFORM:
      g_value_set_enum(value, priv->waveform);
      break;
    case PROP_FREQUENCY:
      g_value_set_double(value, priv->frequency);
      break;
    case PROP_TIMESHIFT:
      g_value_set_uint64(value, priv->timeshift);
      break;
    case PROP_AMPLITUDE:
      g_value_set_double(value, priv->amplitude);
      break;
    case PROP_OFFSET:
      g_value_set_double(value, priv->offset);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  PmfLFOControlSource *self = PMF_LFO_CONTROL_SOURCE(object);
  // A source that was never bound has no description to release. This has to precede the deletion
  // of the private data that holds the pointer.
  if (self->priv->pspec)
    g_param_spec_unref(self->priv->pspec);
  pmf_lfo_control_source_private_delete(self);
  // The parent's finalize comes last because it ends with the instance itself being freed.
  G_OBJECT_CLASS(pmf_lfo_control_source_parent_class)->finalize(object);
}

}  // namespace

static void pmf_lfo_control_source_class_init(PmfLFOControlSourceClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;
  // The static flag lets GLib keep pointers to the names and texts instead of copying them, which
  // holds because they are literals.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_WAVEFORM,
      g_param_spec_enum("waveform", "Waveform", "Waveform", PMF_TYPE_LFO_WAVEFORM,
                        PMF_LFO_WAVEFORM_SINE, flags));
  // The minimum is the smallest normal positive double, so zero and negative frequencies are kept
  // out and the wave always has a period.
  g_object_class_install_property(
      gobject_class, PROP_FREQUENCY,
      g_param_spec_double("frequency", "Frequency", "Frequency of the waveform", DBL_MIN,
                          G_MAXDOUBLE, 1.0, flags));
  g_object_class_install_property(
      gobject_class, PROP_TIMESHIFT,
      g_param_spec_uint64("timeshift", "Timeshift", "Timeshift of the waveform to the right", 0,
                          G_MAXUINT64, 0, flags));
  // Amplitude cannot be negative, so a wave is not turned upside down by its sign; a falling saw
  // becomes a rising one through the waveform instead.
  g_object_class_install_property(
      gobject_class, PROP_AMPLITUDE,
      g_param_spec_double("amplitude", "Amplitude", "Amplitude of the waveform", 0.0, G_MAXDOUBLE,
                          1.0, flags));
  g_object_class_install_property(gobject_class, PROP_OFFSET,
                                  g_param_spec_double("offset", "Offset", "Offset of the waveform",
                                                      -G_MAXDOUBLE, G_MAXDOUBLE, 0.0, flags));
  // These two hooks are what the base class calls after its own checks; without bind, a source
  // could never be bound.
  PmfControlSourceClass *source_class = PMF_CONTROL_SOURCE_CLASS(klass);
  source_class->bind = bind;
  source_class->get_value = get_value;
}

static void pmf_lfo_control_source_init(PmfLFOControlSource *self) {
  // Instance init runs before any property is set, so the setters can rely on priv.
  self->priv = pmf_lfo_control_source_private_new(self);
}

PmfLFOControlSource *pmf_lfo_control_source_new(void) {
  return PMF_LFO_CONTROL_SOURCE(g_object_new(PMF_TYPE_LFO_CONTROL_SOURCE, nullptr));
}
