// The controller library over a small object with controllable properties of several types:
// which properties a controller takes, values between set points in both modes, syncing
// (changes only, disabled properties) and who keeps whom alive.
#include <pmf/controller/pmfcontroller.h>
#include <pmf/controller/pmflfocontrolsource.h>
#include <pmf/cxx/ref.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

namespace {

// The object under control: every property is stored as it is set.
struct Knobs {
  // GObject casts between the instance pointer and its parent type, so the parent struct must stay
  // the first member.
  GObject parent;
  double level;
  int count;
  gboolean on;
  // Installed without the controllable flag, which gives the tests a property that exists but that
  // a controller must refuse.
  double fixed;
  // Owned by the object: the setter frees the old string before storing a copy, and knobs_finalize
  // frees the last one. It starts null, because GObject zero-fills new instances.
  char *label;
};
struct KnobsClass {
  GObjectClass parent_class;
};

// GObject reserves property id 0, so PROP_0 takes it and the real ids start at 1.
enum { PROP_0, PROP_LEVEL, PROP_COUNT, PROP_ON, PROP_FIXED, PROP_LABEL };

// Declared by hand because G_DEFINE_TYPE only defines this function. The macro also declares
// knobs_init and knobs_class_init, which are defined further down, and the knobs_parent_class
// pointer that knobs_finalize uses.
GType knobs_get_type();
G_DEFINE_TYPE(Knobs, knobs, G_TYPE_OBJECT)

Knobs *knobs_of(GObject *object) {
  return G_TYPE_CHECK_INSTANCE_CAST(object, knobs_get_type(), Knobs);
}

// GObject has already converted the value to the property's type and brought it into its range, so
// each case reads it with the matching getter. Only installed ids arrive here, which leaves
// PROP_LABEL for the default branch.
void knobs_set_property(GObject *object, guint id, const GValue *value, GParamSpec *) noexcept {
  Knobs *self = knobs_of(object);
  switch (id) {
    case PROP_LEVEL:
      self->level = g_value_get_double(value);
      break;
    case PROP_COUNT:
      self->count = g_value_get_int(value);
      break;
    case PROP_ON:
      self->on = g_value_get_boolean(value);
      break;
    case PROP_FIXED:
      self->fixed = g_value_get_double(value);
      break;
    default:
      g_free(self->label);
      self->label = g_value_dup_string(value);
      break;
  }
}

// The properties are declared readable, and GObject refuses to install a readable property on a
// class without a getter, so one has to exist. The tests read the struct's fields through
// knobs_of() instead of asking for properties.
void knobs_get_property(GObject *, guint, GValue *, GParamSpec *) noexcept {}

// Frees what this type owns, then chains up so that GObject can release its own state.
void knobs_finalize(GObject *object) noexcept {
  g_free(knobs_of(object)->label);
  G_OBJECT_CLASS(knobs_parent_class)->finalize(object);
}

// The accessors are assigned before any property is installed, because GObject checks for them at
// installation. The properties are chosen to cover the cases a controller tells apart: a double,
// an integer and a boolean it can drive, one without the controllable flag, and a string.
void knobs_class_init(KnobsClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = knobs_set_property;
  object_class->get_property = knobs_get_property;
  object_class->finalize = knobs_finalize;
  // Combining flags with | gives an integer in C++, hence the cast. The static-strings flag spares
  // GObject from copying the literal names.
  const auto controllable =
      static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE);
  // The tests depend on these numbers: the default 1.0 is the value expected before the first set
  // point, and 0 to 10 is the range that values are brought into.
  g_object_class_install_property(
      object_class, PROP_LEVEL,
      g_param_spec_double("level", "level", "level", 0.0, 10.0, 1.0, controllable));
  // The bounds of ±100 are what the wide saw wave in TimeshiftRangeAndTypes is cut to.
  g_object_class_install_property(
      object_class, PROP_COUNT,
      g_param_spec_int("count", "count", "count", -100, 100, 5, controllable));
  g_object_class_install_property(object_class, PROP_ON,
                                  g_param_spec_boolean("on", "on", "on", FALSE, controllable));
  g_object_class_install_property(
      object_class, PROP_FIXED,
      g_param_spec_double("fixed", "fixed", "fixed", 0.0, 1.0, 0.0,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  // Carries the controllable flag, so a controller that refuses it does so because of its string
  // type.
  g_object_class_install_property(
      object_class, PROP_LABEL,
      g_param_spec_string("label", "label", "label", nullptr, controllable));
}

// GObject does not apply param spec defaults to ordinary properties, so the fields are given the
// same values here. The other fields default to zero, false or null, which zero-filled memory
// already provides.
void knobs_init(Knobs *self) {
  self->level = 1.0;
  self->count = 5;
}

using pmf::kAdopt;
using pmf::ObjectRef;

// A plain GObject is created with one reference, which the returned ObjectRef adopts; taking a
// further one would leak the object.
ObjectRef<GObject> new_knobs() {
  return ObjectRef<GObject>(kAdopt, G_OBJECT(g_object_new(knobs_get_type(), nullptr)));
}

// A source in |mode| bound to |property| of |controller|.
ObjectRef<PmfInterpolationControlSource> bound_source(PmfController *controller,
                                                      const char *property,
                                                      PmfInterpolateMode mode) {
  // The checks in this helper are EXPECT_ rather than ASSERT_, because GoogleTest's fatal
  // assertions return without a value and so need a void function.
  ObjectRef<PmfInterpolationControlSource> source(kAdopt, pmf_interpolation_control_source_new());
  EXPECT_TRUE(pmf_interpolation_control_source_set_interpolation_mode(source.get(), mode));
  // Binding comes before any set point: a source learns its value type from the property and
  // refuses points until then. Callers therefore add their points to the returned source.
  EXPECT_TRUE(
      pmf_controller_set_control_source(controller, property, PMF_CONTROL_SOURCE(source.get())));
  return source;
}

// Passes a double whatever the type of the bound property; for "count" the source converts it to
// an integer. Not usable for "on", since GLib has no transform from double to boolean.
void set_double(PmfInterpolationControlSource *source, PmfClockTime at, double number) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_DOUBLE);
  g_value_set_double(&value, number);
  EXPECT_TRUE(pmf_interpolation_control_source_set(source, at, &value));
  g_value_unset(&value);
}

void set_boolean(PmfInterpolationControlSource *source, PmfClockTime at, bool on) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_BOOLEAN);
  g_value_set_boolean(&value, on);
  EXPECT_TRUE(pmf_interpolation_control_source_set(source, at, &value));
  g_value_unset(&value);
}

// The value |controller| gives |property| at |at|, as a double (booleans 0 or 1); NaN for none.
double value_at(PmfController *controller, const char *property, PmfClockTime at) {
  // A returned value belongs to the caller, both its contents and the GValue itself, hence
  // g_value_unset() followed by g_free() below.
  GValue *value = pmf_controller_get(controller, property, at);
  if (!value)
    return std::nan("");
  GValue number = G_VALUE_INIT;
  g_value_init(&number, G_TYPE_DOUBLE);
  // GLib registers no transform from boolean to double, so booleans are converted by hand.
  if (G_VALUE_HOLDS_BOOLEAN(value))
    g_value_set_double(&number, g_value_get_boolean(value) ? 1.0 : 0.0);
  else
    g_value_transform(value, &number);
  const double result = g_value_get_double(&number);
  g_value_unset(value);
  g_free(value);
  return result;
}

// Follows one object through refused lists, a shared controller, the binding rules for sources and
// the removal of properties until the controller detaches.
TEST(Controller, TakesOnlyPropertiesItCanDrive) {
  ObjectRef<GObject> knobs = new_knobs();
  // Missing, not controllable, of a type no source drives: none of the list is taken.
  for (const char *name : {"missing", "fixed", "label"}) {
    // "level" alone would be accepted, so a null result shows that one bad name rejects the whole
    // list. The next check shows that no half-made controller stays attached to the object.
    EXPECT_EQ(pmf_controller_new(knobs.get(), "level", name, nullptr), nullptr) << name;
    EXPECT_EQ(pmf_object_get_controller(knobs.get()), nullptr) << name;
  }
  // The property names are variadic arguments, so each list must end with nullptr.
  ObjectRef<PmfController> first(kAdopt, pmf_controller_new(knobs.get(), "level", nullptr));
  ASSERT_TRUE(first);
  // A second call finds the same controller and adds to it.
  ObjectRef<PmfController> second(kAdopt,
                                  pmf_controller_new(knobs.get(), "count", "level", nullptr));
  EXPECT_EQ(second.get(), first.get());
  // The lookup also hands out a reference, which has to be adopted or it would leak.
  ObjectRef<PmfController> found(kAdopt, pmf_object_get_controller(knobs.get()));
  EXPECT_EQ(found.get(), first.get());
  ObjectRef<PmfInterpolationControlSource> source =
      bound_source(first.get(), "count", PMF_INTERPOLATE_NONE);
  // A source drives one property only; a property not controlled takes none.
  EXPECT_FALSE(
      pmf_controller_set_control_source(first.get(), "level", PMF_CONTROL_SOURCE(source.get())));
  // A fresh, unbound source, so the refusal can only come from "on" not being under control.
  ObjectRef<PmfInterpolationControlSource> other(kAdopt, pmf_interpolation_control_source_new());
  EXPECT_FALSE(
      pmf_controller_set_control_source(first.get(), "on", PMF_CONTROL_SOURCE(other.get())));

  // The call reports failure because "on" is not controlled, yet it still removes "count", as the
  // missing control source shows next.
  EXPECT_FALSE(pmf_controller_remove_properties(first.get(), "count", "on", nullptr));
  ObjectRef<PmfControlSource> gone(kAdopt, pmf_controller_get_control_source(first.get(), "count"));
  EXPECT_FALSE(gone);
  // "level" is the last property left. The controller itself lives on through the references held
  // here, but the object no longer knows it.
  EXPECT_TRUE(pmf_controller_remove_properties(first.get(), "level", nullptr));
  // Without properties the controller lets go of the object.
  EXPECT_EQ(pmf_object_get_controller(knobs.get()), nullptr);
}

// A set point; for "on" any value other than 0.0 means true.
struct Point {
  PmfClockTime at;
  double value;
};
// The value wanted at one time in each mode, with booleans written as 0 or 1 to match value_at().
struct Expectation {
  PmfClockTime at;
  double held;    // in PMF_INTERPOLATE_NONE
  double linear;  // in PMF_INTERPOLATE_LINEAR
};
struct InterpolationCase {
  const char *property;
  std::vector<Point> points;
  std::vector<Expectation> expected;
};

// The linear column can be worked out by hand. "level" at 2 s lies halfway from 2 to 6, so 4.
// "count" at 1 s is 10/3, rounded to 3, and at 2 s 20/3, rounded to 7. Points are brought into
// range before interpolating: -5 and 20 become 0 and 10, giving 5 at the middle, where the raw
// points would give 7.5.
TEST(InterpolationControlSource, ValuesBetweenAndAroundPoints) {
  constexpr PmfClockTime s = PMF_SECOND;
  const InterpolationCase cases[] = {
      // Before the first point: the default; after the last: the last value.
      {"level",
       {{1 * s, 2.0}, {3 * s, 6.0}},
       {{0, 1.0, 1.0},
        {1 * s, 2.0, 2.0},
        {2 * s, 2.0, 4.0},
        {5 * s / 2, 2.0, 5.0},
        {3 * s, 6.0, 6.0},
        {10 * s, 6.0, 6.0}}},
      // Integers round to the nearest whole number.
      {"count",
       {{0, 0.0}, {3 * s, 10.0}},
       {{1 * s, 0.0, 3.0}, {2 * s, 0.0, 7.0}, {3 * s, 10.0, 10.0}}},
      // Points outside the range are brought into it.
      {"level",
       {{0, -5.0}, {2 * s, 20.0}},
       {{0, 0.0, 0.0}, {1 * s, 0.0, 5.0}, {2 * s, 10.0, 10.0}}},
      // Booleans hold in either mode.
      {"on", {{0, 1.0}, {2 * s, 0.0}}, {{1 * s, 1.0, 1.0}, {2 * s, 0.0, 0.0}}},
  };
  for (const InterpolationCase &test : cases) {
    for (const PmfInterpolateMode mode : {PMF_INTERPOLATE_NONE, PMF_INTERPOLATE_LINEAR}) {
      // Each mode gets its own object and controller, so no points or bindings carry over from the
      // previous run.
      ObjectRef<GObject> knobs = new_knobs();
      ObjectRef<PmfController> controller(kAdopt,
                                          pmf_controller_new(knobs.get(), test.property, nullptr));
      ASSERT_TRUE(controller);
      // A controlled property without a source has no value at all, not its default.
      EXPECT_TRUE(std::isnan(value_at(controller.get(), test.property, 0)));
      ObjectRef<PmfInterpolationControlSource> source =
          bound_source(controller.get(), test.property, mode);
      // No points, no value.
      EXPECT_TRUE(std::isnan(value_at(controller.get(), test.property, 0)));
      for (const Point &point : test.points) {
        // Booleans need a value of their own type, as a double cannot be transformed into one.
        if (std::string_view(test.property) == "on")
          set_boolean(source.get(), point.at, point.value != 0.0);
        else
          set_double(source.get(), point.at, point.value);
      }
      for (const Expectation &want : test.expected) {
        const double value = value_at(controller.get(), test.property, want.at);
        EXPECT_DOUBLE_EQ(value, mode == PMF_INTERPOLATE_NONE ? want.held : want.linear)
            << test.property << " mode " << mode << " at " << want.at;
      }
    }
  }
}

TEST(InterpolationControlSource, PointsAndModes) {
  ObjectRef<PmfInterpolationControlSource> source(kAdopt, pmf_interpolation_control_source_new());
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_DOUBLE);
  g_value_set_double(&value, 0.5);
  // Points need a bound property (its type); mode 1 is not one this source has.
  EXPECT_FALSE(pmf_interpolation_control_source_set(source.get(), 0, &value));
  EXPECT_FALSE(pmf_interpolation_control_source_set_interpolation_mode(
      source.get(), static_cast<PmfInterpolateMode>(1)));
  ObjectRef<GObject> knobs = new_knobs();
  ObjectRef<PmfController> controller(kAdopt, pmf_controller_new(knobs.get(), "count", nullptr));
  ASSERT_TRUE(pmf_controller_set_control_source(controller.get(), "count",
                                                PMF_CONTROL_SOURCE(source.get())));
  // A double transforms into the int property; a string does not.
  EXPECT_TRUE(pmf_interpolation_control_source_set(source.get(), 0, &value));
  // Setting a point at an occupied time succeeds and replaces it, which is why the three
  // successful calls leave a count of 2.
  EXPECT_TRUE(pmf_interpolation_control_source_set(source.get(), 0, &value));
  EXPECT_TRUE(pmf_interpolation_control_source_set(source.get(), PMF_SECOND, &value));
  GValue text = G_VALUE_INIT;
  g_value_init(&text, G_TYPE_STRING);
  g_value_set_static_string(&text, "3");
  // GLib has no transform from string to int, so the call fails and adds no point.
  EXPECT_FALSE(pmf_interpolation_control_source_set(source.get(), 2 * PMF_SECOND, &text));
  g_value_unset(&text);
  EXPECT_EQ(pmf_interpolation_control_source_get_count(source.get()), 2u);
  EXPECT_TRUE(pmf_interpolation_control_source_unset(source.get(), PMF_SECOND));
  // The first call already removed the point at this time, so there is nothing left to unset.
  EXPECT_FALSE(pmf_interpolation_control_source_unset(source.get(), PMF_SECOND));
  EXPECT_EQ(pmf_interpolation_control_source_get_count(source.get()), 1u);
  pmf_interpolation_control_source_unset_all(source.get());
  EXPECT_EQ(pmf_interpolation_control_source_get_count(source.get()), 0u);
  g_value_unset(&value);
}

// Handler for "notify" signals; the user data points to the int that counts them.
void count_notify(GObject *, GParamSpec *, gpointer count) noexcept {
  ++*static_cast<int *>(count);
}

// The "level" line rises from 0 to 8 over 4 s, so it passes 2, 4 and 6 at 1, 2 and 3 s. "count"
// has a single point and stays at -3 throughout.
TEST(Controller, SyncSetsChangedValuesOfEnabledProperties) {
  // An object without a controller syncs to nothing, successfully.
  ObjectRef<GObject> knobs = new_knobs();
  EXPECT_TRUE(pmf_object_sync_values(knobs.get(), 0));

  ObjectRef<PmfController> controller(kAdopt,
                                      pmf_controller_new(knobs.get(), "level", "count", nullptr));
  ObjectRef<PmfInterpolationControlSource> level =
      bound_source(controller.get(), "level", PMF_INTERPOLATE_LINEAR);
  ObjectRef<PmfInterpolationControlSource> count =
      bound_source(controller.get(), "count", PMF_INTERPOLATE_NONE);
  set_double(level.get(), 0, 0.0);
  set_double(level.get(), 4 * PMF_SECOND, 8.0);
  set_double(count.get(), 0, -3.0);
  int notifications = 0;
  // The "::count" detail limits the handler to that property, so changes of "level" are not
  // counted.
  g_signal_connect(knobs.get(), "notify::count", G_CALLBACK(count_notify), &notifications);

  // A borrowed view of the object's fields. Writing 42 through it below bypasses GObject, so
  // neither the controller nor the notify handler learns of it.
  Knobs *state = knobs_of(knobs.get());
  EXPECT_TRUE(pmf_object_sync_values(knobs.get(), PMF_SECOND));
  EXPECT_DOUBLE_EQ(state->level, 2.0);
  EXPECT_EQ(state->count, -3);
  // An unchanged value is not set again.
  state->count = 42;
  // The source still gives -3, the value set last time, so the controller skips "count" and the 42
  // survives. Had it been set again, the field would be back at -3.
  EXPECT_TRUE(pmf_object_sync_values(knobs.get(), 2 * PMF_SECOND));
  EXPECT_DOUBLE_EQ(state->level, 4.0);
  EXPECT_EQ(state->count, 42);
  EXPECT_EQ(notifications, 1);
  // A disabled property is left alone until enabled again.
  pmf_controller_set_property_disabled(controller.get(), "level", TRUE);
  // Skipping a disabled property still counts as success. The source would give 6 here, but the
  // field keeps the 4 from the previous sync.
  EXPECT_TRUE(pmf_controller_sync_values(controller.get(), 3 * PMF_SECOND));
  EXPECT_DOUBLE_EQ(state->level, 4.0);
  pmf_controller_set_property_disabled(controller.get(), "level", FALSE);
  EXPECT_TRUE(pmf_controller_sync_values(controller.get(), 3 * PMF_SECOND));
  EXPECT_DOUBLE_EQ(state->level, 6.0);
}

// Counts references by hand: the object holds one on its controller, while the controller holds
// none that would keep the object alive.
TEST(Controller, ObjectKeepsItsControllerButNotTheOtherWayRound) {
  ObjectRef<GObject> knobs = new_knobs();
  PmfController *controller = pmf_controller_new(knobs.get(), "level", nullptr);
  ObjectRef<PmfInterpolationControlSource> level =
      bound_source(controller, "level", PMF_INTERPOLATE_NONE);
  set_double(level.get(), 0, 7.0);
  // The weak pointer takes no reference; GObject sets the variable to null when the controller is
  // finalized, which lets the checks below tell whether it is still alive.
  g_object_add_weak_pointer(G_OBJECT(controller), reinterpret_cast<gpointer *>(&controller));
  // Holds a reference of the test's own, so the controller can outlive the object further down.
  ObjectRef<PmfController> kept(pmf::kNewRef, controller);
  g_object_unref(controller);
  // The caller's reference is gone; the object's still drives the property.
  EXPECT_TRUE(pmf_object_sync_values(knobs.get(), 0));
  EXPECT_DOUBLE_EQ(knobs_of(knobs.get())->level, 7.0);
  // The object goes first: the controller stays usable and syncs fail.
  knobs.reset();
  ASSERT_NE(controller, nullptr);
  EXPECT_FALSE(pmf_controller_sync_values(kept.get(), 0));
  // This was the last reference, so the controller is finalized and the weak pointer cleared.
  kept.reset();
  EXPECT_EQ(controller, nullptr);
}

// A 1 Hz LFO of |waveform| bound to |property| of |controller|.
ObjectRef<PmfLFOControlSource> bound_lfo(PmfController *controller, const char *property,
                                         PmfLFOWaveform waveform, double amplitude, double offset,
                                         PmfClockTime timeshift = 0) {
  ObjectRef<PmfLFOControlSource> lfo(kAdopt, pmf_lfo_control_source_new());
  // These are variadic arguments, so each must have exactly the type its property collects. The
  // parameters ensure that: a caller's plain 2 or 5 has become a double by the time it is passed
  // on.
  g_object_set(lfo.get(), "waveform", waveform, "frequency", 1.0, "amplitude", amplitude, "offset",
               offset, "timeshift", timeshift, nullptr);
  EXPECT_TRUE(
      pmf_controller_set_control_source(controller, property, PMF_CONTROL_SOURCE(lfo.get())));
  return lfo;
}

// The saw falls evenly from +1 to -1 over a period, so an eighth of the way in it is at 0.75 and
// gives 5 + 2 × 0.75 = 6.5. All results lie between 3 and 7, inside the range of "level", so
// clamping never hides a wrong wave.
TEST(LFOControlSource, EachWaveformOverAPeriod) {
  constexpr PmfClockTime s = PMF_SECOND;
  // Expected values at fractions of the period, which is one second for bound_lfo().
  struct Case {
    PmfLFOWaveform waveform;
    double at_0, at_eighth, at_quarter, at_half, at_three_quarters;
  };
  // offset 5 + amplitude 2 × the wave, over one period of a second.
  const Case cases[] = {
      {PMF_LFO_WAVEFORM_SINE, 5.0, 5.0 + 2.0 * std::sqrt(0.5), 7.0, 5.0, 3.0},
      {PMF_LFO_WAVEFORM_SQUARE, 7.0, 7.0, 7.0, 3.0, 3.0},
      {PMF_LFO_WAVEFORM_SAW, 7.0, 6.5, 6.0, 5.0, 4.0},
      {PMF_LFO_WAVEFORM_REVERSE_SAW, 3.0, 3.5, 4.0, 5.0, 6.0},
      {PMF_LFO_WAVEFORM_TRIANGLE, 5.0, 6.0, 7.0, 5.0, 3.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.waveform);
    ObjectRef<GObject> knobs = new_knobs();
    ObjectRef<PmfController> controller(kAdopt, pmf_controller_new(knobs.get(), "level", nullptr));
    ObjectRef<PmfLFOControlSource> lfo = bound_lfo(controller.get(), "level", c.waveform, 2, 5);
    EXPECT_NEAR(value_at(controller.get(), "level", 0), c.at_0, 1e-9);
    EXPECT_NEAR(value_at(controller.get(), "level", s / 8), c.at_eighth, 1e-9);
    EXPECT_NEAR(value_at(controller.get(), "level", s / 4), c.at_quarter, 1e-9);
    EXPECT_NEAR(value_at(controller.get(), "level", s / 2), c.at_half, 1e-9);
    EXPECT_NEAR(value_at(controller.get(), "level", 3 * s / 4), c.at_three_quarters, 1e-9);
    // The next period repeats it.
    EXPECT_NEAR(value_at(controller.get(), "level", s + s / 4), c.at_quarter, 1e-9);
  }
}

TEST(LFOControlSource, TimeshiftRangeAndTypes) {
  constexpr PmfClockTime s = PMF_SECOND;
  ObjectRef<GObject> knobs = new_knobs();
  ObjectRef<PmfController> controller(
      kAdopt, pmf_controller_new(knobs.get(), "level", "count", "on", nullptr));
  // A quarter period's shift: the sine's top comes at 0.
  ObjectRef<PmfLFOControlSource> shifted =
      bound_lfo(controller.get(), "level", PMF_LFO_WAVEFORM_SINE, 2, 5, s / 4);
  // The shift moves the wave earlier: time 0 reads the sine a quarter period in, where it is 1, so
  // 5 + 2 × 1 = 7.
  EXPECT_NEAR(value_at(controller.get(), "level", 0), 7.0, 1e-9);
  // Values past the range are brought into it; integers are rounded.
  ObjectRef<PmfLFOControlSource> wide =
      bound_lfo(controller.get(), "count", PMF_LFO_WAVEFORM_SAW, 500, 0.4);
  // The saw starts at its top: 0.4 + 500 is cut to 100. At half a period the wave is 0 and the
  // offset 0.4 rounds to 0; at three quarters 0.4 - 250 is cut to -100.
  EXPECT_DOUBLE_EQ(value_at(controller.get(), "count", 0), 100.0);
  EXPECT_DOUBLE_EQ(value_at(controller.get(), "count", s / 2), 0.0);
  EXPECT_DOUBLE_EQ(value_at(controller.get(), "count", 3 * s / 4), -100.0);
  // A wave means nothing to a boolean.
  ObjectRef<PmfLFOControlSource> refused(kAdopt, pmf_lfo_control_source_new());
  // Unlike in the first controller test, "on" is under control here, so the refusal is due to its
  // type.
  EXPECT_FALSE(
      pmf_controller_set_control_source(controller.get(), "on", PMF_CONTROL_SOURCE(refused.get())));
  // Values given as single precision are taken, as programs set them.
  GValue half = G_VALUE_INIT;
  g_value_init(&half, G_TYPE_FLOAT);
  g_value_set_float(&half, 0.5f);
  // g_object_set_property() transforms the float into the property's double, and 0.5 is exact in
  // both. The bound source uses the new amplitude at once: 5 + 0.5 × 1 = 5.5.
  g_object_set_property(G_OBJECT(shifted.get()), "amplitude", &half);
  g_value_unset(&half);
  EXPECT_NEAR(value_at(controller.get(), "level", 0), 5.5, 1e-9);
}

// The array names the property, the number of samples, the step between them and the buffer; the
// start time is a separate argument.
TEST(ControlSource, ValueArrayHoldsTheBoundTypeAtEachInterval) {
  constexpr PmfClockTime s = PMF_SECOND;
  ObjectRef<GObject> knobs = new_knobs();
  ObjectRef<PmfController> controller(kAdopt,
                                      pmf_controller_new(knobs.get(), "level", "count", nullptr));
  ObjectRef<PmfInterpolationControlSource> level =
      bound_source(controller.get(), "level", PMF_INTERPOLATE_LINEAR);
  set_double(level.get(), 0, 0.0);
  set_double(level.get(), s, 10.0);
  // Despite the gpointer * cast below, the buffer receives plain values of the property's type
  // side by side. Its element type must match the property, and it needs room for every sample
  // asked for.
  gdouble doubles[5] = {};
  PmfValueArray array = {"level", 5, s / 4, reinterpret_cast<gpointer *>(doubles)};
  ASSERT_TRUE(pmf_control_source_get_value_array(PMF_CONTROL_SOURCE(level.get()), 0, &array));
  EXPECT_EQ(std::vector<double>(doubles, doubles + 5),
            (std::vector<double>{0.0, 2.5, 5.0, 7.5, 10.0}));

  ObjectRef<PmfInterpolationControlSource> count =
      bound_source(controller.get(), "count", PMF_INTERPOLATE_LINEAR);
  set_double(count.get(), 0, 0.0);
  set_double(count.get(), s, 10.0);
  gint ints[3] = {};
  array = {"count", 3, s / 2, reinterpret_cast<gpointer *>(ints)};
  // Starting at half a second, the samples fall at 0.5, 1 and 1.5 s. The first is 5, and the last
  // lies beyond the final point and so repeats its 10.
  ASSERT_TRUE(pmf_control_source_get_value_array(PMF_CONTROL_SOURCE(count.get()), s / 2, &array));
  EXPECT_EQ(std::vector<int>(ints, ints + 3), (std::vector<int>{5, 10, 10}));

  // An unbound source has nothing to give.
  ObjectRef<PmfInterpolationControlSource> unbound(kAdopt, pmf_interpolation_control_source_new());
  EXPECT_FALSE(pmf_control_source_get_value_array(PMF_CONTROL_SOURCE(unbound.get()), 0, &array));
}

}  // namespace
