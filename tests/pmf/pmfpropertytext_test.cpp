// Properties set from text: each property type reads its text forms, and texts that do not fit
// (unknown property, bad number, out of range, read-only) are refused with the right code.

#include "tests/support/pmf_test_log.h"

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>
#include <pmf/pmfpropertytext_private.h>

#include <gtest/gtest.h>

namespace {

// Sets properties of a test object from text and compares what the object holds afterwards.
// TestSettings keeps a GValue per property, indexed by property id, so one copying setter and
// getter serve all the types. Two tables drive the main tests: one of texts that fit, with the
// value expected back, and one of texts that must be refused, with the error code and sometimes
// the message. Each case gets a new object from make_settings, and text_of turns the stored value
// back into text for the comparison.
enum TestPattern { PATTERN_SMPTE, PATTERN_SNOW, PATTERN_BLUE = 6 };
// One bit for each flag, so names can be combined: audio+text is 2 | 4 = 6.
enum TestFlags { FLAG_VIDEO = 1, FLAG_AUDIO = 2, FLAG_TEXT = 4 };

GType test_pattern_get_type() {
  // Static because GLib keeps a pointer to the table instead of copying it; the zeroed entry marks
  // its end.
  static const GEnumValue values[] = {{PATTERN_SMPTE, "PATTERN_SMPTE", "smpte"},
                                      {PATTERN_SNOW, "PATTERN_SNOW", "snow"},
                                      {PATTERN_BLUE, "PATTERN_BLUE", "blue"},
                                      {0, nullptr, nullptr}};
  // The static local registers the type once, on the first call; a type name cannot be registered
  // twice.
  static const GType type = g_enum_register_static("TestPattern", values);
  return type;
}

GType test_flags_get_type() {
  static const GFlagsValue values[] = {{FLAG_VIDEO, "FLAG_VIDEO", "video"},
                                       {FLAG_AUDIO, "FLAG_AUDIO", "audio"},
                                       {FLAG_TEXT, "FLAG_TEXT", "text"},
                                       {0, nullptr, nullptr}};
  static const GType type = g_flags_register_static("TestFlags", values);
  return type;
}

// An object with one property of each kind, each kept as a GValue.
enum {
  PROP_0,
  PROP_PERCENT,
  PROP_OFFSET,
  PROP_RATIO,
  PROP_LIVE,
  PROP_TEXT,
  PROP_PATTERN,
  PROP_FLAGS,
  PROP_CAPS,
  PROP_FRAMERATE,
  PROP_COUNT,
  PROP_STATS,
  PROP_ID,
  // Comes out as 13, the twelve properties plus the unused zero, and sizes both the value array
  // and the list of specs.
  N_PROPS
};

struct TestSettings {
  GObject parent;
  // Slot 0 belongs to no property and stays zeroed, so code that walks the array has to skip it.
  GValue values[N_PROPS];
};
struct TestSettingsClass {
  GObjectClass parent_class;
};

G_DEFINE_TYPE(TestSettings, test_settings, G_TYPE_OBJECT)

void test_settings_set_property(GObject *object, guint id, const GValue *value, GParamSpec *) {
  // The slot must already be initialised with the property's type, which test_settings_init does;
  // the copy also releases the old contents. GObject has checked the value against the spec before
  // this call.
  g_value_copy(value, &reinterpret_cast<TestSettings *>(object)->values[id]);
}

void test_settings_get_property(GObject *object, guint id, GValue *value, GParamSpec *) {
  g_value_copy(&reinterpret_cast<TestSettings *>(object)->values[id], value);
}

void test_settings_finalize(GObject *object) {
  for (GValue &value : reinterpret_cast<TestSettings *>(object)->values) {
    // Skips slot 0, which was not initialised and so may not be unset.
    if (G_IS_VALUE(&value))
      g_value_unset(&value);
  }
  G_OBJECT_CLASS(test_settings_parent_class)->finalize(object);
}

void test_settings_class_init(TestSettingsClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = test_settings_set_property;
  object_class->get_property = test_settings_get_property;
  object_class->finalize = test_settings_finalize;
  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // A spec's position becomes its property id, so the order must match the enum, with null in slot
  // 0.
  GParamSpec *specs[N_PROPS] = {
      nullptr,
      g_param_spec_int("percent", "", "", 0, 100, 50, rw),
      g_param_spec_int64("offset", "", "", G_MININT64, G_MAXINT64, 0, rw),
      g_param_spec_double("ratio", "", "", -1.0, 1.0, 0.0, rw),
      g_param_spec_boolean("live", "", "", FALSE, rw),
      g_param_spec_string("text", "", "", nullptr, rw),
      g_param_spec_enum("pattern", "", "", test_pattern_get_type(), PATTERN_SMPTE, rw),
      g_param_spec_flags("flags", "", "", test_flags_get_type(), FLAG_VIDEO, rw),
      g_param_spec_boxed("caps", "", "", PMF_TYPE_CAPS, rw),
      pmf_param_spec_fraction("framerate", "", "", 0, 1, 100, 1, 25, 1, rw),
      g_param_spec_uint64("count", "", "", 0, G_MAXUINT64, 0, rw),
      g_param_spec_int("stats", "", "", 0, 10, 0,
                       static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)),
      g_param_spec_int("id", "", "", 0, 10, 0,
                       static_cast<GParamFlags>(rw | G_PARAM_CONSTRUCT_ONLY)),
  };
  g_object_class_install_properties(object_class, N_PROPS, specs);
}

// Runs before construction properties are set, so the slot for id is ready when its value is
// copied in.
void test_settings_init(TestSettings *self) {
  guint n = 0;
  GParamSpec **specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(self), &n);
  for (guint i = 0; i < n; i++) {
    // Indexed by the spec's own id, so the result does not depend on the order of the list.
    GValue *value = &self->values[specs[i]->param_id];
    g_value_init(value, G_PARAM_SPEC_VALUE_TYPE(specs[i]));
    // Gives a new object the declared defaults, such as 50 for percent, which the refusal tests
    // rely on.
    g_param_value_set_default(specs[i], value);
  }
  // Just the array belongs to the caller; the specs stay with the class.
  g_free(specs);
}

using Settings = pmf::ObjectRef<GObject>;

Settings make_settings() {
  // The new object already carries one reference, and kAdopt takes it over without adding another.
  return Settings(pmf::kAdopt, G_OBJECT(g_object_new(test_settings_get_type(), nullptr)));
}

// The property's value in its serialised form.
std::string text_of(GObject *object, const char *name) {
  // The name must belong to an existing property, because the spec is used without a check.
  GParamSpec *pspec = g_object_class_find_property(G_OBJECT_GET_CLASS(object), name);
  pmf::ScopedValue value(G_PARAM_SPEC_VALUE_TYPE(pspec));
  g_object_get_property(object, name, value.get());
  // Strings are returned as they are, since the serialised form may add quotes and would hide
  // whether the text was stored unchanged. The string must have been set, as a std::string cannot
  // be made from null.
  if (G_VALUE_HOLDS_STRING(value.get()))
    return g_value_get_string(value.get());
  pmf::GCharPtr text(pmf_value_serialize(value.get()));
  // Gives a value without a text form something to compare, so before and after can still be
  // matched.
  return text ? text.get() : "(none)";
}

struct SetCase {
  const char *property;
  const char *text;
  const char *result;  // the property's value after the call
};

// The expected text is the normal form, not the input: 6 comes back as blue, 1 as true, and a caps
// width without a type as (int)320. The offset does not fit in 32 bits, and the count is the
// largest unsigned 64-bit number, so a narrower or signed reading would fail.
const SetCase kSetCases[] = {
    {"percent", "42", "42"},
    {"percent", "100", "100"},
    {"offset", "-9000000000", "-9000000000"},
    {"count", "18446744073709551615", "18446744073709551615"},
    {"ratio", "0.25", "0.25"},
    {"ratio", "-1", "-1"},
    {"live", "true", "true"},
    {"live", "1", "true"},
    {"live", "no", "false"},
    {"text", "Sans Serif, 20", "Sans Serif, 20"},
    {"text", "\"quoted\"", "\"quoted\""},
    {"pattern", "snow", "snow"},
    {"pattern", "6", "blue"},
    {"pattern", "PATTERN_SNOW", "snow"},
    {"flags", "audio+text", "audio+text"},
    {"caps", "video/x-raw-yuv,width=320", "\"video/x-raw-yuv, width=(int)320\""},
    {"framerate", "30/1", "30/1"},
};

TEST(PmfPropertyText, EachPropertyTypeReadsItsTextForms) {
  for (const SetCase &c : kSetCases) {
    // A new object per case keeps one case's value from hiding the next one's failure.
    Settings settings = make_settings();
    GError *error = nullptr;
    EXPECT_TRUE(pmf::detail::set_property_from_text(settings.get(), c.property, c.text, &error))
        << c.property << "=" << c.text << ": " << (error ? error->message : "");
    EXPECT_EQ(text_of(settings.get(), c.property), c.result) << c.property << "=" << c.text;
  }
}

struct RefuseCase {
  const char *property;
  const char *text;
  PmfParseError code;
  // Null means that the message is not compared; the code still is.
  const char *message;
};

// Several texts sit just past a limit. 101 is one above the maximum for percent, and 4294967296 is
// 2 to the 32nd, which cut to 32 bits would be 0 and pass the range check. A count of -1 could
// wrap to the largest value, and pattern 3 falls in the gap between 1 and 6.
const RefuseCase kRefuseCases[] = {
    {"volume", "1", PMF_PARSE_ERROR_NO_SUCH_PROPERTY,
     "no property \"volume\" in element \"TestSettings\""},
    {"percent", "lots", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY,
     "could not set property \"percent\" in element \"TestSettings\" to \"lots\": not a valid "
     "gint"},
    {"percent", "101", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY,
     "could not set property \"percent\" in element \"TestSettings\" to \"101\": the value is "
     "out of the property's range"},
    {"percent", "-1", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY, nullptr},
    {"percent", "4294967296", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY, nullptr},
    {"percent", "1.5", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY, nullptr},
    {"count", "-1", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY, nullptr},
    {"ratio", "1.5", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY, nullptr},
    {"live", "maybe", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY, nullptr},
    {"pattern", "plaid", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY,
     "could not set property \"pattern\" in element \"TestSettings\" to \"plaid\": not a valid "
     "TestPattern"},
    {"pattern", "3", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY, nullptr},
    {"flags", "video+colour", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY, nullptr},
    {"caps", "video/x-raw-yuv,width=(int)wide", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY, nullptr},
    {"framerate", "200/1", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY, nullptr},
    {"stats", "1", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY,
     "could not set property \"stats\" in element \"TestSettings\" to \"1\": the property is "
     "read-only"},
    {"id", "1", PMF_PARSE_ERROR_COULD_NOT_SET_PROPERTY,
     "could not set property \"id\" in element \"TestSettings\" to \"1\": the property can only "
     "be set at construction"},
};

TEST(PmfPropertyText, TextsThatDoNotFitAreRefusedAndChangeNothing) {
  for (const RefuseCase &c : kRefuseCases) {
    Settings settings = make_settings();
    // An unknown property has no spec, and text_of would fail on it, so its value is neither read
    // before nor compared after.
    const bool known =
        g_object_class_find_property(G_OBJECT_GET_CLASS(settings.get()), c.property) != nullptr;
    const std::string before = known ? text_of(settings.get(), c.property) : "";
    GError *error = nullptr;
    EXPECT_FALSE(pmf::detail::set_property_from_text(settings.get(), c.property, c.text, &error))
        << c.property << "=" << c.text;
    // Fatal, because the lines below read through the pointer.
    ASSERT_NE(error, nullptr) << c.property << "=" << c.text;
    // Frees the error at the end of the pass; the raw pointer stays usable until then.
    pmf::GErrorPtr owned(error);
    EXPECT_TRUE(g_error_matches(error, PMF_PARSE_ERROR, c.code)) << error->message;
    if (c.message) {
      EXPECT_STREQ(error->message, c.message);
    }
    if (known) {
      // A value converted and stored before its check failed would show up here.
      EXPECT_EQ(text_of(settings.get(), c.property), before) << c.property << "=" << c.text;
    }
  }
}

TEST(PmfPropertyText, SetObjectArgWarnsWhenTheTextDoesNotFit) {
  Settings settings = make_settings();
  // The function returns no result to test, so success is seen in the stored value and failure in
  // the warning.
  pmf_util_set_object_arg(settings.get(), "pattern", "blue");
  EXPECT_EQ(text_of(settings.get(), "pattern"), "blue");

  PMF_EXPECT_WARNING(pmf_util_set_object_arg(settings.get(), "percent", "300"));
  // 300 is above the maximum of 100, so the default of 50 is still there.
  EXPECT_EQ(text_of(settings.get(), "percent"), "50");
  // A missing object is a mistake by the caller and logs a critical, where a text that does not
  // fit logs a warning.
  PMF_EXPECT_CRITICAL(pmf_util_set_object_arg(nullptr, "percent", "3"));
}

}  // namespace
