// The motion-cells test's property table and commands, in process: a test element with one
// property of every kind the table knows (the framework's caps, fraction and mini-object
// properties, 64-bit numbers, enumerations, flags, a write-only one) is printed and then
// changed by commands read from a stream.

#include "examples/teskor/pmfmotioncells_dynamic_test/motioncells_commands.h"
#include "examples/teskor/pmfmotioncells_dynamic_test/pmf_element_print_properties.h"
#include "tests/support/pmf_test_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What g_print printed while alive.
class PrintCapture {
 public:
  // The buffer is shared by all captures and outlives them, so it is emptied here; otherwise text
  // from an earlier capture would show up in this one. For the same reason two captures must not
  // overlap: the inner one would wipe the outer one's text.
  PrintCapture() {
    captured().clear();
    // GLib takes a plain function pointer with no user data, so the lambda can capture nothing and
    // has to reach the text through a static function.
    old_ = g_set_print_handler([](const gchar *text) { captured() += text; });
  }
  // Puts back the handler that was there before, so later output goes where it used to. The text
  // itself stays in the static buffer until the next capture clears it, so callers that need it
  // longer return a copy.
  ~PrintCapture() { g_set_print_handler(old_); }
  const std::string &text() const { return captured(); }

 private:
  static std::string &captured() {
    static std::string text;
    return text;
  }
  GPrintFunc old_;
};

// Registers the type on the first call and returns the stored id afterwards, since a type name can
// be registered only once per process. GLib keeps a pointer to the value table instead of copying
// it, so the table must be static and end with the null entry.
GType mode_get_type() {
  static GType type = 0;
  static const GEnumValue values[] = {
      {0, "Still", "still"}, {1, "Moving", "moving"}, {0, nullptr, nullptr}};
  if (!type)
    type = g_enum_register_static("PropertyTableMode", values);
  return type;
}

// Registered once, like the enumeration above. The values are chosen for the printing tests: 3 is
// a defined combination of 1 and 2, while 5 (1 | 4) and 7 (1 | 2 | 4) match no single entry.
GType options_get_type() {
  static GType type = 0;
  static const GFlagsValue values[] = {{1, "Audio", "audio"},
                                       {2, "Video", "video"},
                                       {3, "Audio and video", "av"},
                                       {4, "Text", "text"},
                                       {0, nullptr, nullptr}};
  if (!type)
    type = g_flags_register_static("PropertyTableOptions", values);
  return type;
}

// "propertytable": an element whose properties keep whatever they are set to.
struct PropertyTable {
  // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
  // parent, and the casts below rely on that.
  PmfElement parent;
  // Indexed directly by property id. Ids 1 to 20 are in use; slot 0 and the slots from PROP_LAST
  // up stay zero-filled, which finalize relies on. A new property needs its id to stay below 24.
  GValue values[24];
};
struct PropertyTableClass {
  PmfElementClass parent_class;
};

// The order must match the specs array in class_init, where each id is the index of its spec.
// GObject property ids start at 1, so PROP_0 is only a placeholder.
enum {
  PROP_0,
  PROP_FLAG,
  PROP_COUNT,
  PROP_LEVEL,
  PROP_SPAN,
  PROP_MASK,
  PROP_WHEN,
  PROP_SIZE,
  PROP_RATIO,
  PROP_GAIN,
  PROP_LABEL,
  PROP_CAPS,
  PROP_MODE,
  PROP_OPTIONS,
  PROP_PEER,
  PROP_NAMES,
  PROP_HANDLE,
  PROP_LIST,
  PROP_RATE,
  PROP_BUFFER,
  PROP_SECRET,
  PROP_LAST
};

GType property_table_get_type();
// Also declares the class_init and init functions defined below and defines
// property_table_parent_class, which finalize uses to chain up.
G_DEFINE_TYPE(PropertyTable, property_table, PMF_TYPE_ELEMENT)

void property_table_set_property(GObject *object, guint id, const GValue *value,
                                 GParamSpec *pspec) {
  auto *self = reinterpret_cast<PropertyTable *>(object);
  // Keeps the index inside the ids that have an initialised slot; the array itself is a little
  // longer than that.
  if (id == PROP_0 || id >= PROP_LAST) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  // The slot already has the property's type from init, which g_value_copy needs. The copy
  // releases the old content and gives the slot its own string, boxed copy or object reference, so
  // the caller can drop its own afterwards.
  g_value_copy(value, &self->values[id]);
}

void property_table_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) {
  auto *self = reinterpret_cast<PropertyTable *>(object);
  if (id == PROP_0 || id >= PROP_LAST) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  // GObject hands over a value already initialised to the property's type, so one copy serves
  // every kind of property without a switch on the id.
  g_value_copy(&self->values[id], value);
}

void property_table_finalize(GObject *object) {
  auto *self = reinterpret_cast<PropertyTable *>(object);
  for (GValue &value : self->values) {
    // Unsetting a value that was never initialised is an error, and slot 0 and those past the last
    // property never are. For the others, unsetting frees the strings, boxed values and references
    // they hold.
    if (G_IS_VALUE(&value))
      g_value_unset(&value);
  }
  // Chaining up comes last because the parent's finalize takes the rest of the instance apart.
  G_OBJECT_CLASS(property_table_parent_class)->finalize(object);
}

void property_table_class_init(PropertyTableClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = property_table_set_property;
  object_class->get_property = property_table_get_property;
  object_class->finalize = property_table_finalize;
  // The names and descriptions are string literals, so GObject may keep the pointers instead of
  // copying them.
  const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  // The controllable flag is what the table shows as the "c" in "rwc"; only flag and ratio carry
  // it, so both forms of that column are printed.
  const auto rwc = static_cast<GParamFlags>(rw | PMF_PARAM_CONTROLLABLE);
  // Indexed by property id, hence the null first entry. The ranges and defaults given here are the
  // ones the expected rows spell out, for example -5, 50 and 7 in "(-5 - 50)   7", so a change
  // here needs the same change there.
  GParamSpec *const specs[] = {
      nullptr,
      g_param_spec_boolean("flag", "Flag", "A switch", TRUE, rwc),
      g_param_spec_int("count", "Count", "A count", -5, 50, 7, rw),
      g_param_spec_uint("level", "Level", "A level", 0, 100, 3, rw),
      g_param_spec_long("span", "Span", "A span", -1000, 1000, -10, rw),
      g_param_spec_ulong("mask", "Mask", "A mask", 0, G_MAXULONG, 255, rw),
      g_param_spec_int64("when", "When", "Milliseconds", 0, G_MAXINT64, 1, rw),
      g_param_spec_uint64("size", "Size", "Bytes", 0, G_MAXUINT64, 2, rw),
      g_param_spec_float("ratio", "Ratio", "A ratio", 0.0f, 1.0f, 0.25f, rwc),
      g_param_spec_double("gain", "Gain", "A gain", -1.0, 1.0, 0.5, rw),
      g_param_spec_string("label", "Label", "A label", "none", rw),
      g_param_spec_boxed("caps", "Caps", "Caps", PMF_TYPE_CAPS, rw),
      g_param_spec_enum("mode", "Mode", "A mode", mode_get_type(), 1, rw),
      g_param_spec_flags("options", "Options", "Options", options_get_type(), 0, rw),
      g_param_spec_object("peer", "Peer", "An element", PMF_TYPE_ELEMENT, rw),
      g_param_spec_boxed("names", "Names", "Names", G_TYPE_STRV, rw),
      g_param_spec_pointer("handle", "Handle", "A pointer", rw),
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS g_param_spec_value_array(
          "list", "List", "Numbers", g_param_spec_int("item", "Item", "Item", 0, 9, 0, rw), rw)
          G_GNUC_END_IGNORE_DEPRECATIONS,
      pmf_param_spec_fraction("rate", "Rate", "A rate", 1, 1, 60, 1, 25, 1, rw),
      pmf_param_spec_mini_object("buffer", "Buffer", "A buffer", PMF_TYPE_BUFFER, rw),
      g_param_spec_int("secret", "Secret", "Write only", 0, 10, 0,
                       static_cast<GParamFlags>(G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS)),
  };
  // Starts at 1 to skip the null entry. The id given here is the one GObject passes back to the
  // set and get functions and stores in the spec as param_id, which init reads.
  for (guint id = 1; id < PROP_LAST; ++id)
    g_object_class_install_property(object_class, id, specs[id]);
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Property table", "Testing",
                                       "One property of each kind", "Plumora developers");
}

// Gives each slot its property's type and default value by walking the class's own specs, so the
// defaults are not written down a second time. This has to happen before the first set or get,
// because both copy to or from an initialised slot.
void property_table_init(PropertyTable *self) {
  guint n = 0;
  GParamSpec **specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(self), &n);
  for (guint i = 0; i < n; ++i) {
    // The list also holds inherited properties such as "name". Their ids are numbered by the class
    // that owns them and could coincide with ids used here, so they must not be used as an index.
    if (specs[i]->owner_type != property_table_get_type())
      continue;
    GValue &value = self->values[specs[i]->param_id];
    // Needs a zero-filled value, which the slot is, as GObject clears instance memory before init
    // runs.
    g_value_init(&value, specs[i]->value_type);
    g_param_value_set_default(specs[i], &value);
  }
  // Only the array belongs to the caller; the specs stay with the class.
  g_free(specs);
}

// A "propertytable" made through its factory.
PmfElement *make_table() {
  // A static local, so the registration runs on the first call only, although several tests make a
  // table. Each of them releases its element itself.
  static const bool registered =
      pmf_element_register(nullptr, "propertytable", PMF_RANK_NONE, property_table_get_type());
  EXPECT_TRUE(registered);
  PmfElement *element = pmf_element_factory_make("propertytable", "table");
  EXPECT_NE(element, nullptr);
  return element;
}

// Returns a copy, because the next capture clears the buffer that text() refers to.
std::string printed_table(PmfElement *element) {
  PrintCapture capture;
  pmf_element_print_properties(element);
  return capture.text();
}

TEST(PropertyTable, PrintsEveryKindOfPropertyInItsColumns) {
  PmfElement *table = make_table();
  PmfCaps *caps = pmf_caps_from_string("video/x-raw-yuv,width=320,framerate=10/1");
  // g_object_set is variadic and reads each argument by its property's type, so the value for
  // "when" must really be 64 bits wide. The NULL ends the list.
  g_object_set(table, "caps", caps, "options", 5, "when", G_GINT64_CONSTANT(1797600295000), "label",
               "a label longer than the column", NULL);
  pmf_caps_unref(caps);
  const std::string text = printed_table(table);
  // As wide as the name column, for continuation rows that leave the name empty.
  const std::string blank_name(21, ' ');
  // Each row is searched for on its own, so a failure names the missing row and prints the whole
  // table; the order of the rows is not checked.
  for (const std::string &row : std::vector<std::string>{
           "\n<-->|<--- property name --->|<-- current value -->|<-------- type --------->|"
           "<----- range and default ----->\n",
           "    | ELEMENT CLASS NAME    | PropertyTable       |                         | \n"
           "    | ELEMENT FACTORY NAME  | propertytable       | Property table          | \n",
           "rw- | name                  | \"table\"             | G_TYPE_STRING          "
           " | null\n",
           "rwc | flag                  | true                | G_TYPE_BOOLEAN         "
           " | true \n",
           "rw- | count                 | 7                   | G_TYPE_INT             "
           " | (-5 - 50)   7 \n",
           "rw- | level                 | 3                   | G_TYPE_UINT            "
           " | (0 - 100)   3 \n",
           "rw- | span                  | -10                 | G_TYPE_LONG            "
           " | (-1000 - 1000)   -10 \n",
           "rw- | mask                  | 255                 | G_TYPE_ULONG           "
           " | (0 - 18446744073709551615)   255 \n",
           "rw- | when                  | 1797600295000       | G_TYPE_INT64           "
           " | (0 - 9223372036854775807)   1 \n",
           "rw- | size                  | 2                   | G_TYPE_UINT64          "
           " | (0 - 18446744073709551615)   2 \n",
           "rwc | ratio                 | 0.25                | G_TYPE_FLOAT           "
           " | (0 - 1)   0.25 \n",
           "rw- | gain                  | 0.5                 | G_TYPE_DOUBLE          "
           " | (-1 - 1)   0.5 \n",
           // The value cut to the column, its quotes included.
           "rw- | label                 | \"a label longer tha | G_TYPE_STRING          "
           " | \"none\"\n",
           "rw- | caps                  | video/x-raw-yuv\n    | " + blank_name +
               " |   width           - 320\n    | " + blank_name + " |   framerate       - 10/1\n",
           "rw- | mode                  | 1, \"moving\"         | Enum \"PropertyTableMode\" : 1, "
           "\"moving\"\n",
           // 5 is no defined value: the flags it holds, the highest first.
           "rw- | options               | 0x00000005, \"text | | Flags \"PropertyTableOpt"
           " | 0x00000000, \"(none)\"\n"
           "    | " +
               blank_name +
               " |   (0x00000001): audio            - Audio\n"
               "    | " +
               blank_name +
               " |   (0x00000002): video            - Video\n"
               "    | " +
               blank_name +
               " |   (0x00000003): av               - Audio and video\n"
               "    | " +
               blank_name + " |   (0x00000004): text             - Text\n",
           "rw- | peer                  | PmfElement          | Object of type \"PmfElement\"\n",
           "rw- | names                 | GStrv               | Boxed pointer of type \"GStrv\"\n",
           "rw- | handle                | Pointer.            |\n",
           "rw- | list                  | GValueArray         :Array of GValues of type \"gint\"\n",
           "rw- | rate                  | 25/1 |  Fraction.              | (1/1 - 60/1)   25/1 \n",
           "rw- | buffer                | PmfBuffer           | MiniObject of type \"PmfBuffer\"\n",
           "-w- | secret                | <not readable>      | G_TYPE_INT             "
           " | (0 - 10)   0  Write only\n",
       })
    EXPECT_NE(text.find(row), std::string::npos) << "row:\n" << row << "\ntable:\n" << text;
  pmf_object_unref(table);
}

TEST(PropertyTable, CapsAndFlagsAtTheirEdges) {
  PmfElement *table = make_table();
  // Without caps; with any caps; with empty caps.
  std::string text = printed_table(table);
  // Nothing has been set yet, and a boxed property defaults to NULL.
  EXPECT_NE(text.find("rw- | caps                  | Caps (NULL)         | " +
                      std::string(23, ' ') + " |\n"),
            std::string::npos)
      << text;
  // The start of a continuation row with an empty name column. Any and empty caps have no
  // structure to list, so their word appears on such a row, not beside the property's name.
  const std::string prefix = "    | " + std::string(21, ' ') + " | ";
  for (const auto &[caps_text, shown] :
       {std::pair{"ANY", "ANY                 "}, std::pair{"EMPTY", "EMPTY               "}}) {
    PmfCaps *caps = pmf_caps_from_string(caps_text);
    g_object_set(table, "caps", caps, NULL);
    pmf_caps_unref(caps);
    text = printed_table(table);
    EXPECT_NE(text.find("rw- | caps                  | " + prefix + " | " + shown +
                        "|                     |\n"),
              std::string::npos)
        << text;
  }
  // A value equal to a defined combination is that value's nick alone.
  g_object_set(table, "options", 3, NULL);
  text = printed_table(table);
  // 3 could also be read as audio plus video, but the exact match wins and only "av" appears.
  EXPECT_NE(text.find("| 0x00000003, \"av\"    | "), std::string::npos) << text;
  g_object_set(table, "options", 7, NULL);
  text = printed_table(table);
  // 7 equals no defined value, so its nicks are listed from the highest, 4, and the separator
  // after "text" shows that more follow.
  EXPECT_NE(text.find("| 0x00000007, \"text | "), std::string::npos) << text;
  pmf_object_unref(table);
}

TEST(PropertyTable, NoElementPrintsNothing) {
  PrintCapture capture;
  // The empty text afterwards shows that the element is checked before even the heading is
  // printed.
  PMF_EXPECT_CRITICAL(pmf_element_print_properties(nullptr));
  EXPECT_EQ(capture.text(), "");
}

// Runs |commands| through the command loop against |element|; what it printed.
std::string run_commands(PmfElement *element, const std::string &commands) {
  PrintCapture capture;
  // The stream reads straight from the string's bytes, and mode "r" never writes to them, which is
  // why the const can be cast away. The size leaves out the terminating null, so input ends right
  // after the last character.
  FILE *in = fmemopen(const_cast<char *>(commands.data()), commands.size(), "r");
  read_commands(in, element);
  fclose(in);
  return capture.text();
}

TEST(MotionCellsCommands, SetPropertiesOfEveryNumberKindAndRefuseTheRest) {
  PmfElement *table = make_table();
  // Names and values are read as words, so a line may hold several pairs: the "span" line sets
  // four properties.
  const std::string out = run_commands(table,
                                       "count 12\nflag yes\nratio 0.5\nmask 0x10\n"
                                       // Neither fits in 32 bits.
                                       "when 1797600295000\nsize 6000000000\n"
                                       "span -99 label hello gain -0.75 level 42\n"
                                       "mode 0\nnosuch 3\n");
  EXPECT_NE(out.find("property: count -> value: 12 \n"), std::string::npos) << out;
  // The echo appears for a refused property too, so it does not prove that anything was set; the
  // values read back below do.
  EXPECT_NE(out.find("property: mode -> value: 0 \n"), std::string::npos) << out;
  // Every variable starts with something other than its expected result, so a property that was
  // not read back fails its check. Each type must have its property's width, because g_object_get
  // writes through the pointers.
  gint count = 0;
  gboolean flag = TRUE;
  gfloat ratio = 0;
  gulong mask = 0;
  gint64 when = 0;
  guint64 size = 0;
  glong span = 0;
  gchar *label = nullptr;
  gdouble gain = 0;
  guint level = 0;
  gint mode = -1;
  g_object_get(table, "count", &count, "flag", &flag, "ratio", &ratio, "mask", &mask, "when", &when,
               "size", &size, "span", &span, "label", &label, "gain", &gain, "level", &level,
               "mode", &mode, NULL);
  EXPECT_EQ(count, 12);
  // The default is TRUE, so FALSE shows that "yes" was taken as a value and not ignored.
  EXPECT_FALSE(flag) << "only \"true\" is true";
  EXPECT_FLOAT_EQ(ratio, 0.5f);
  // 0x10 is 16 in hexadecimal; read as decimal it would stop at the "x" and give 0.
  EXPECT_EQ(mask, 16u) << "unsigned longs take any base";
  EXPECT_EQ(when, G_GINT64_CONSTANT(1797600295000));
  EXPECT_EQ(size, G_GUINT64_CONSTANT(6000000000));
  EXPECT_EQ(span, -99);
  EXPECT_STREQ(label, "hello");
  EXPECT_DOUBLE_EQ(gain, -0.75);
  EXPECT_EQ(level, 42u);
  // The command asked for 0, and 1 is the default.
  EXPECT_EQ(mode, 1) << "an enumeration is refused and keeps its value";
  // g_object_get returns a copy of the string, which the caller owns.
  g_free(label);
  pmf_object_unref(table);
}

TEST(MotionCellsCommands, QuitEndsTheLoopAndQuotesSetNothing) {
  PmfElement *table = make_table();
  // Each input sets 3 first and must leave it there: "q" in place of a name ends the loop, "q" in
  // place of a value does the same without setting anything, and a lone quote as a value is passed
  // over.
  for (const char *commands :
       {"count 3\nq\ncount 4\n", "count 3\ncount q\ncount 4\n", "count 3\ncount '\ncount \"\n"}) {
    SCOPED_TRACE(commands);
    // Clears the 3 left by the round before, which would otherwise let a round pass whose first
    // command did nothing.
    g_object_set(table, "count", 0, NULL);
    run_commands(table, commands);
    gint count = -1;
    g_object_get(table, "count", &count, NULL);
    EXPECT_EQ(count, 3);
  }
  // A name alone at the end of the input is printed and sets nothing.
  EXPECT_EQ(run_commands(table, "count"), "property: count -> value:  \n");
  pmf_object_unref(table);
}

}  // namespace
