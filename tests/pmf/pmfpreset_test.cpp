// The preset interface's default implementation on an element that adds it with no functions
// of its own: which properties a preset keeps, saving and loading them through the key file,
// names, meta data, renaming, deleting, and what it refuses.
#include <gtest/gtest.h>

#include <pmf/cxx/ref.h>
#include <pmf/pmf.h>

#include <string>
#include <vector>

#include "tests/support/pmf_test_tempdir.h"

namespace {

// Defines a small element type that takes on the preset interface, then saves, loads, renames and
// deletes presets on it. The Preset fixture points PMF_PRESET_DIR at a temporary directory before
// it creates the element, so the key file is written there. Tests change properties, save them
// under a name, change them again and load, then read the struct's fields to see what came back.
// Since the state lives in the file named after the type, a second element, or a file written by
// hand, takes the same path.
struct PresetElement {
  PmfElement element;
  gint level;
  gchar *label;
  gboolean enabled;
  gint fixed;     // construct-only
  gint readings;  // read-only
};

struct PresetElementClass {
  PmfElementClass parent_class;
};

// Property ids must be above zero in GObject, so PROP_0 just takes up the zero.
enum { PROP_0, PROP_LEVEL, PROP_LABEL, PROP_ENABLED, PROP_FIXED, PROP_READINGS };

GType preset_element_get_type();

// The null interface init leaves the interface's default functions in place. The macro also
// defines preset_element_parent_class, which finalize needs.
G_DEFINE_TYPE_WITH_CODE(PresetElement, preset_element, PMF_TYPE_ELEMENT,
                        G_IMPLEMENT_INTERFACE(PMF_TYPE_PRESET, nullptr))

void set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec) {
  auto *self = reinterpret_cast<PresetElement *>(object);
  switch (id) {
    case PROP_LEVEL:
      self->level = g_value_get_int(value);
      break;
    case PROP_LABEL:
      // Frees the old text before it is replaced; the first time it is null, which g_free accepts.
      g_free(self->label);
      self->label = g_value_dup_string(value);
      break;
    case PROP_ENABLED:
      self->enabled = g_value_get_boolean(value);
      break;
    case PROP_FIXED:
      self->fixed = g_value_get_int(value);
      break;
    // Readings has no case here because it is installed without the write flag, so GObject refuses
    // a set before this function is called.
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  auto *self = reinterpret_cast<PresetElement *>(object);
  switch (id) {
    case PROP_LEVEL:
      g_value_set_int(value, self->level);
      break;
    case PROP_LABEL:
      g_value_set_string(value, self->label);
      break;
    case PROP_ENABLED:
      g_value_set_boolean(value, self->enabled);
      break;
    case PROP_FIXED:
      g_value_set_int(value, self->fixed);
      break;
    case PROP_READINGS:
      g_value_set_int(value, self->readings);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

void finalize(GObject *object) {
  g_free(reinterpret_cast<PresetElement *>(object)->label);
  // Chaining up comes last, as the label must be freed while the instance is still whole.
  G_OBJECT_CLASS(preset_element_parent_class)->finalize(object);
}

void preset_element_class_init(PresetElementClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;
  // The strings are literals that live as long as the program, so GLib may keep the pointers
  // instead of copying them.
  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(object_class, PROP_LEVEL,
                                  g_param_spec_int("level", "Level", "Level", 0, 100, 10, rw));
  g_object_class_install_property(object_class, PROP_LABEL,
                                  g_param_spec_string("label", "Label", "Label", nullptr, rw));
  g_object_class_install_property(object_class, PROP_ENABLED,
                                  g_param_spec_boolean("enabled", "Enabled", "Enabled", FALSE, rw));
  // Construct-only properties cannot be set on a finished element, so a preset could not load this
  // one; it is here to be left out.
  g_object_class_install_property(
      object_class, PROP_FIXED,
      g_param_spec_int("fixed", "Fixed", "Fixed", 0, 100, 0,
                       static_cast<GParamFlags>(rw | G_PARAM_CONSTRUCT_ONLY)));
  g_object_class_install_property(
      object_class, PROP_READINGS,
      g_param_spec_int("readings", "Readings", "Readings", 0, 100, 0,
                       static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

void preset_element_init(PresetElement *self) {
  // Repeats the default given to the property, since GObject does not apply defaults of ordinary
  // properties by itself. The other fields start zeroed, which matches theirs.
  self->level = 10;
}

std::vector<std::string> strings(gchar **strv) {
  std::vector<std::string> out;
  // Takes ownership of the list and frees it. A null list gives an empty vector, so a caller that
  // cares about null must check it before this call.
  for (gchar **s = strv; s && *s; s++)
    out.emplace_back(*s);
  g_strfreev(strv);
  return out;
}

class Preset : public ::testing::Test {
 protected:
  Preset() {
    g_setenv("PMF_PRESET_DIR", dir_.path().c_str(), TRUE);
    element_ = static_cast<PmfElement *>(g_object_new(preset_element_get_type(), nullptr));
    // A new element's reference is floating; sinking it makes the fixture the owner, matched by
    // the unref in the destructor.
    pmf_object_ref_sink(element_);
  }
  ~Preset() override {
    // The element goes before the variable is unset, and dir_ is destroyed after this body, so the
    // directory outlasts both.
    pmf_object_unref(element_);
    g_unsetenv("PMF_PRESET_DIR");
  }
  PmfPreset *preset() { return PMF_PRESET(element_); }
  // Gives the fields directly, past the property checks, which lets a test store a value that
  // g_object_set would not accept.
  PresetElement *self() { return reinterpret_cast<PresetElement *>(element_); }

  pmf::test::TempDir dir_;
  PmfElement *element_ = nullptr;
};

// Comparing the whole list also shows that nothing inherited from PmfElement is kept, and that the
// order is that of installation.
TEST_F(Preset, KeepsTheElementsOwnWritableProperties) {
  EXPECT_EQ(strings(pmf_preset_get_property_names(preset())),
            (std::vector<std::string>{"level", "label", "enabled"}));
}

TEST_F(Preset, SavedValuesLoadAgain) {
  // With no presets the answer is null and not an empty list.
  EXPECT_EQ(pmf_preset_get_preset_names(preset()), nullptr);
  // The label's brackets and comma have a meaning in key files, so they test that the text
  // survives the round trip.
  g_object_set(element_, "level", 42, "label", "Hello, [world]", "enabled", TRUE, nullptr);
  ASSERT_TRUE(pmf_preset_save_preset(preset(), "loud"));
  // These values differ from the first save, so the load below has to bring back each property.
  g_object_set(element_, "level", 7, "label", "other", "enabled", FALSE, nullptr);
  ASSERT_TRUE(pmf_preset_save_preset(preset(), "quiet"));
  EXPECT_EQ(strings(pmf_preset_get_preset_names(preset())),
            (std::vector<std::string>{"loud", "quiet"}));

  ASSERT_TRUE(pmf_preset_load_preset(preset(), "loud"));
  EXPECT_EQ(self()->level, 42);
  EXPECT_STREQ(self()->label, "Hello, [world]");
  EXPECT_TRUE(self()->enabled);
  EXPECT_FALSE(pmf_preset_load_preset(preset(), "missing"));

  // Another element of the type reads the same file.
  auto *other = static_cast<PmfElement *>(g_object_new(preset_element_get_type(), nullptr));
  pmf_object_ref_sink(other);
  // A new element starts at level 10, so the 7 read next must come from the file.
  EXPECT_TRUE(pmf_preset_load_preset(PMF_PRESET(other), "quiet"));
  EXPECT_EQ(reinterpret_cast<PresetElement *>(other)->level, 7);
  pmf_object_unref(other);
  EXPECT_TRUE(g_file_test(dir_.path("PresetElement.prs").c_str(), G_FILE_TEST_IS_REGULAR));
}

TEST_F(Preset, MetaDataRenameAndDelete) {
  ASSERT_TRUE(pmf_preset_save_preset(preset(), "a"));
  gchar *value = nullptr;
  EXPECT_FALSE(pmf_preset_get_meta(preset(), "a", "comment", &value));
  // A failed lookup leaves the caller's pointer as it was.
  EXPECT_EQ(value, nullptr);
  // A line break would end an entry in the key file, so the value has to be stored in an escaped
  // form and restored on reading.
  ASSERT_TRUE(pmf_preset_set_meta(preset(), "a", "comment", "line one\nline two"));
  EXPECT_FALSE(pmf_preset_set_meta(preset(), "missing", "comment", "x"));
  // A new save keeps the meta data.
  g_object_set(element_, "level", 55, nullptr);
  ASSERT_TRUE(pmf_preset_save_preset(preset(), "a"));

  ASSERT_TRUE(pmf_preset_rename_preset(preset(), "a", "b"));
  // The old name is gone after the rename, so there is nothing left to rename.
  EXPECT_FALSE(pmf_preset_rename_preset(preset(), "a", "c"));
  EXPECT_EQ(strings(pmf_preset_get_preset_names(preset())), std::vector<std::string>{"b"});
  ASSERT_TRUE(pmf_preset_get_meta(preset(), "b", "comment", &value));
  EXPECT_STREQ(value, "line one\nline two");
  g_free(value);
  // Moves the level away from 55, so the check after the load cannot pass on the old value. That
  // 55 also shows that the second save replaced the first.
  g_object_set(element_, "level", 1, nullptr);
  ASSERT_TRUE(pmf_preset_load_preset(preset(), "b"));
  EXPECT_EQ(self()->level, 55);

  // A null value removes the entry instead of storing an empty one.
  ASSERT_TRUE(pmf_preset_set_meta(preset(), "b", "comment", nullptr));
  EXPECT_FALSE(pmf_preset_get_meta(preset(), "b", "comment", &value));
  ASSERT_TRUE(pmf_preset_delete_preset(preset(), "b"));
  EXPECT_FALSE(pmf_preset_delete_preset(preset(), "b"));
  EXPECT_EQ(pmf_preset_get_preset_names(preset()), nullptr);
}

TEST_F(Preset, RefusesNamesTheFileCannotHoldAndBadValues) {
  // An empty name, a bracket or a line break cannot stand in a group header, which is where the
  // name goes.
  for (const char *name : {"", "a[b", "a]b", "two\nlines"}) {
    EXPECT_FALSE(pmf_preset_save_preset(preset(), name)) << name;
  }
  ASSERT_TRUE(pmf_preset_save_preset(preset(), "ok"));
  // The equals sign separates key from value in the file, so it cannot be part of a key.
  EXPECT_FALSE(pmf_preset_set_meta(preset(), "ok", "a=b", "x"));
  EXPECT_EQ(strings(pmf_preset_get_preset_names(preset())), std::vector<std::string>{"ok"});

  // A value out of its property's range or of the wrong kind loads nothing of it.
  g_object_set(element_, "level", 3, nullptr);
  for (const char *file : {"[bad]\nlevel=not a number\n", "[bad]\nlevel=1000\n"}) {
    // Replaces the whole file, which stands in for one edited by hand. The first text is no
    // number, and the second, 1000, is above the maximum of 100.
    dir_.write_file("PresetElement.prs", file);
    EXPECT_FALSE(pmf_preset_load_preset(preset(), "bad")) << file;
    EXPECT_EQ(self()->level, 3) << file;
  }
  // Nor is a value the property would refuse saved: an element may start outside its range.
  self()->level = 500;
  // The save still succeeds with 500 in the field and leaves the level out.
  ASSERT_TRUE(pmf_preset_save_preset(preset(), "outside"));
  self()->level = 4;
  // The load succeeds too, and the level stays at 4 because the preset holds no value for it.
  ASSERT_TRUE(pmf_preset_load_preset(preset(), "outside"));
  EXPECT_EQ(self()->level, 4);
}

}  // namespace
