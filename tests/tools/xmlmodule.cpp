// A module of elements that show every part of an element record: "testprops" has a property
// of each value type, pads with functions of their own, signals, actions, a clock and an index;
// "testbin" is a bin, five types below the root type. With PMF_TEST_REGISTER_UNMADE set, the
// module also registers "testunmade", so that a registry written then knows a factory that the
// module no longer registers when it is loaded without it.

#include "tests/support/pmf_test_elements.h"

#include <pmf/cxx/ref.h>

namespace {

// The numbers have a gap between 1 and 5. The value 3 that pmf_test_props_init stores falls into
// it and so belongs to no registered value.
enum Mode { kModeNone = 0, kModeFast = 1, kModeSlow = 5 };

// The table is static because GLib keeps the pointer instead of copying the entries. The entry of
// zeros and nulls marks its end.
GType mode_get_type() {
  static const GEnumValue values[] = {{kModeNone, "No mode", "none"},
                                      {kModeFast, "Fast mode", "fast"},
                                      {kModeSlow, "Slow mode", "slow"},
                                      {0, nullptr, nullptr}};
  // A type name can be registered only once in a process. The static local does that on the first
  // call and later calls return the same type.
  static GType type = g_enum_register_static("PmfTestPropsMode", values);
  return type;
}

// Works like mode_get_type, but each value is a single bit, so they can be combined: 5 is red and
// blue without green.
GType colours_get_type() {
  static const GFlagsValue values[] = {
      {1, "Red", "red"}, {2, "Green", "green"}, {4, "Blue", "blue"}, {0, nullptr, nullptr}};
  static GType type = g_flags_register_static("PmfTestPropsColours", values);
  return type;
}

// The parent instance has to come first, since GObject and the casts in this file treat a pointer
// to the one as a pointer to the other.
struct PmfTestProps {
  PmfElement element;
  // Backs two properties, int-prop and read-only.
  gint number;
  // Owned by the element: replaced in the setter and freed in props_finalize.
  gchar *text;
  gint mode;  // not always one of the enumeration's values
  guint colours;
  // Holds a reference of its own, which props_finalize drops.
  PmfCaps *caps;
  PmfObject *object;
};

// Adds no slots of its own; the parent class comes first for the same reason as in the instance.
struct PmfTestPropsClass {
  PmfElementClass parent_class;
};

// Each id is also the index of its spec in install_properties, so both lists must keep the same
// order. GObject property ids start at 1, which is why PROP_0 stands for no property.
enum {
  PROP_0,
  PROP_INT,
  PROP_UINT,
  PROP_LONG,
  PROP_ULONG,
  PROP_INT64,
  PROP_UINT64,
  PROP_FLOAT,
  PROP_DOUBLE,
  PROP_BOOLEAN,
  PROP_STRING,
  PROP_READ_ONLY,
  PROP_WRITE_ONLY,
  PROP_ENUM,
  PROP_FLAGS,
  PROP_CAPS,
  PROP_NO_CAPS,
  PROP_OBJECT,
  PROP_CHAR,
  PROP_POINTER
};

// The templates serve twice: class_init adds them to the class and the instance's two pads are
// made from the first two. The rate range takes in the 44100 that the sink pad gets.
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                            PMF_STATIC_CAPS("audio/x-raw-int, rate=(int)[ 1, 96000 ]"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
// The class sets no function for requesting pads, so this template can be described but no
// instance makes a pad from it.
PmfStaticPadTemplate request_template =
    PMF_STATIC_PAD_TEMPLATE("extra%d", PMF_PAD_SRC, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));

GType pmf_test_props_get_type();
// Defines the type function and pmf_test_props_parent_class, which props_finalize uses, and ties
// in the class_init and init functions below by their names.
G_DEFINE_TYPE(PmfTestProps, pmf_test_props, PMF_TYPE_ELEMENT)

PmfFlowReturn props_chain(PmfPad *, PmfBuffer *buffer) noexcept {
  // The buffer belongs to the chain function once it is called, so dropping it without this line
  // would leak it.
  pmf_buffer_unref(buffer);
  return PMF_FLOW_OK;
}

// Passes the event to the default handler, so the pad behaves as usual. What counts is that the
// function differs from the default and gets a line in the record.
gboolean props_sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  return pmf_pad_event_default(pad, event);
}

// Ignores the offset and gives the caller a new buffer of the requested size that carries the
// requested caps.
PmfFlowReturn props_bufferalloc(PmfPad *, guint64, guint size, PmfCaps *caps,
                                PmfBuffer **buf) noexcept {
  *buf = pmf_buffer_new_and_alloc(size);
  pmf_buffer_set_caps(*buf, caps);
  return PMF_FLOW_OK;
}

// Yields no data: it reports the end at once and leaves the buffer pointer untouched.
PmfFlowReturn props_getrange(PmfPad *, guint64, guint, PmfBuffer **) noexcept {
  return PMF_FLOW_UNEXPECTED;
}

// Like the event function, a wrapper that adds nothing to the default except a name of its own.
gboolean props_src_query(PmfPad *pad, PmfQuery *query) noexcept {
  return pmf_pad_query_default(pad, query);
}

// A known query type, then one the framework has no details of.
const PmfQueryType *props_query_types(PmfPad *) noexcept {
  // Static because the caller gets a pointer to it. PMF_QUERY_NONE ends the list, and the
  // inspector test expects 4321 to be shown as "unknown".
  static const PmfQueryType types[] = {PMF_QUERY_DURATION, static_cast<PmfQueryType>(4321),
                                       PMF_QUERY_NONE};
  return types;
}

// Again the default behaviour under a function name that the record can show.
PmfIterator *props_internal_links(PmfPad *pad) noexcept {
  return pmf_pad_iterate_internal_links_default(pad);
}

// Makes a new clock on each call and gives the caller the reference. Its name holds markup
// characters, which the record must write as "test &lt;clock&gt; &amp; co".
PmfClock *props_provide_clock(PmfElement *) noexcept {
  return PMF_CLOCK(pmf_object_ref_sink(
      g_object_new(PMF_TYPE_SYSTEM_CLOCK, "name", "test <clock> & co", nullptr)));
}

// Accepts whatever clock it is given and stores nothing.
gboolean props_set_clock(PmfElement *, PmfClock *) noexcept {
  return TRUE;
}

void props_set_index(PmfElement *, PmfIndex *) noexcept {}

// Handles the six writable properties. For any other id it only warns.
void props_set_property(GObject *object, guint id, const GValue *value,
                        GParamSpec *pspec) noexcept {
  auto *self = reinterpret_cast<PmfTestProps *>(object);
  switch (id) {
    case PROP_INT:
      self->number = g_value_get_int(value);
      break;
    case PROP_ENUM:
      // GObject replaces a number outside the enumeration by the default before it calls the
      // setter, so the odd value 3 can only come from the instance's init function.
      self->mode = g_value_get_enum(value);
      break;
    case PROP_FLAGS:
      self->colours = g_value_get_flags(value);
      break;
    case PROP_STRING:
      // Both calls accept null: setting the property to NULL frees the old text and stores no
      // text.
      g_free(self->text);
      self->text = g_value_dup_string(value);
      break;
    case PROP_CAPS:
      // The boxed pointer still belongs to the GValue, so the element must not keep it without a
      // reference of its own.
      pmf_caps_replace(&self->caps, static_cast<PmfCaps *>(g_value_get_boxed(value)));
      break;
    // The value is dropped on purpose of the switch being complete: without this case a write
    // would end in the warning below.
    case PROP_WRITE_ONLY:
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

// Returns fields for the properties that have one and constants for the others. The write-only
// property needs no case, because GObject refuses to read it before this function is called.
void props_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec) noexcept {
  auto *self = reinterpret_cast<PmfTestProps *>(object);
  switch (id) {
    // The two properties always agree: after int-prop is set to 20, read-only gives 20 as well.
    case PROP_INT:
    case PROP_READ_ONLY:
      g_value_set_int(value, self->number);
      break;
    case PROP_UINT:
      g_value_set_uint(value, 3);
      break;
    case PROP_LONG:
      g_value_set_long(value, -40);
      break;
    case PROP_ULONG:
      g_value_set_ulong(value, 40);
      break;
    case PROP_INT64:
      // Does not fit in 32 bits, and neither does the unsigned value below, so a record that cut
      // them short would show other numbers. Both differ from the 0 in their specs.
      g_value_set_int64(value, G_GINT64_CONSTANT(-5000000000));
      break;
    case PROP_UINT64:
      g_value_set_uint64(value, G_GUINT64_CONSTANT(5000000000));
      break;
    case PROP_FLOAT:
      // This value and the 1.5 below are exact in binary, so their printed text does not depend on
      // rounding.
      g_value_set_float(value, 0.25f);
      break;
    case PROP_DOUBLE:
      g_value_set_double(value, 1.5);
      break;
    case PROP_BOOLEAN:
      g_value_set_boolean(value, TRUE);
      break;
    case PROP_STRING:
      g_value_set_string(value, self->text);
      break;
    case PROP_ENUM:
      // The setter of the GValue stores the number unchecked, so 3 reaches the reader although no
      // enumeration value has it.
      g_value_set_enum(value, self->mode);
      break;
    case PROP_FLAGS:
      g_value_set_flags(value, self->colours);
      break;
    case PROP_CAPS:
      // The GValue gets its own copy of the boxed caps, so the element's reference stays with the
      // element.
      g_value_set_boxed(value, self->caps);
      break;
    case PROP_NO_CAPS:
      g_value_set_boxed(value, nullptr);
      break;
    case PROP_OBJECT:
      g_value_set_object(value, self->object);
      break;
    case PROP_CHAR:
      g_value_set_schar(value, 'x');
      break;
    case PROP_POINTER:
      // The address differs from run to run, so no expected text can contain it.
      g_value_set_pointer(value, self);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

// Releases what the init function and the setter stored. The text may be null, which g_free
// accepts.
void props_finalize(GObject *object) noexcept {
  auto *self = reinterpret_cast<PmfTestProps *>(object);
  g_free(self->text);
  pmf_caps_replace(&self->caps, nullptr);
  if (self->object)
    pmf_object_unref(self->object);
  // Has to come last: the parent's finalize ends in freeing the instance, and the fields above
  // could not be read after it.
  G_OBJECT_CLASS(pmf_test_props_parent_class)->finalize(object);
}

void install_properties(GObjectClass *object_class) {
  // The static-strings flag tells GLib not to copy names and descriptions, which is right only for
  // strings that live as long as the type, such as these literals.
  constexpr auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  constexpr auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
  constexpr auto wo = static_cast<GParamFlags>(G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS);
  // The position in this array becomes the property id. The null at index 0 keeps "int-prop" at 1,
  // equal to PROP_INT, and "enum-prop" at 13, equal to PROP_ENUM. A new property has to go in at
  // the same place here and in the enumeration.
  GParamSpec *specs[] = {
      nullptr,
      g_param_spec_int("int-prop", "Int", "An integer", -5, 100, 7, rw),
      g_param_spec_uint("uint-prop", "UInt", "An unsigned integer", 1, 4000000000u, 3, ro),
      g_param_spec_long("long-prop", "Long", "A long", -50, 50, -40, ro),
      g_param_spec_ulong("ulong-prop", "ULong", "An unsigned long", 0, 60, 40, ro),
      g_param_spec_int64("int64-prop", "Int64", "A 64-bit integer", G_MININT64, G_MAXINT64, 0, ro),
      g_param_spec_uint64("uint64-prop", "UInt64", "An unsigned 64-bit integer", 0, G_MAXUINT64, 0,
                          ro),
      g_param_spec_float("float-prop", "Float", "A float", 0.0f, 1.0f, 0.25f, ro),
      g_param_spec_double("double-prop", "Double", "A double", -1.5, 1e10, 1.5, ro),
      g_param_spec_boolean("bool-prop", "Boolean", "A boolean", TRUE, ro),
      g_param_spec_string("string-prop", "String", "A text with <markup> & \"quotes\"", nullptr,
                          rw),
      g_param_spec_int("read-only", "Read only", "Can only be read", 0, 100, 7, ro),
      g_param_spec_int("write-only", "Write only", "Can only be written", 10, 50, 42, wo),
      g_param_spec_enum("enum-prop", "Enum", "An enumeration", mode_get_type(), kModeNone, rw),
      g_param_spec_flags("flags-prop", "Flags", "Some flags", colours_get_type(), 0, rw),
      g_param_spec_boxed("caps-prop", "Caps", "Some caps", PMF_TYPE_CAPS, rw),
      g_param_spec_boxed("no-caps", "No caps", "Caps never set", PMF_TYPE_CAPS, ro),
      g_param_spec_object("object-prop", "Object", "An object", PMF_TYPE_OBJECT, ro),
      g_param_spec_char("char-prop", "Char", "A character", 'a', 'z', 'x', ro),
      g_param_spec_pointer("pointer-prop", "Pointer", "A pointer", ro),
  };
  // Starts at 1 to skip the null entry, as 0 is not a valid property id.
  for (guint id = 1; id < G_N_ELEMENTS(specs); ++id)
    g_object_class_install_property(object_class, id, specs[id]);
}

void pmf_test_props_class_init(PmfTestPropsClass *klass) {
  auto *object_class = G_OBJECT_CLASS(klass);
  // The accessors are set before the properties are installed, because GObject checks at
  // installation that a readable property has a getter and a writable one a setter.
  object_class->set_property = props_set_property;
  object_class->get_property = props_get_property;
  object_class->finalize = props_finalize;
  install_properties(object_class);

  // Two parameters, an integer and a string, and no default handler, which the offset 0 says.
  g_signal_new("test-signal", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr,
               nullptr, G_TYPE_BOOLEAN, 2, G_TYPE_INT, G_TYPE_STRING);
  // The action flag is what moves this signal from the record's signals to its actions. The
  // static-scope bit on the parameter type spares a copy of the caps at emission; the record still
  // shows the plain type name PmfCaps.
  g_signal_new("test-action", G_TYPE_FROM_CLASS(klass),
               static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), 0, nullptr, nullptr,
               nullptr, G_TYPE_NONE, 1, PMF_TYPE_CAPS | G_SIGNAL_TYPE_STATIC_SCOPE);

  auto *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->provide_clock = PMF_DEBUG_FUNCPTR(props_provide_clock);
  element_class->set_clock = PMF_DEBUG_FUNCPTR(props_set_clock);
  element_class->set_index = PMF_DEBUG_FUNCPTR(props_set_index);
  // The inspector test expects the sink template first and the request template last, so the order
  // of these three calls shows in the record.
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_add_static_pad_template(element_class, &request_template);
  pmf_element_class_set_details_simple(element_class, "Test <properties> & more", "Generic/Test",
                                       "Has a property of every kind",
                                       "Plumora developers <dev@plumora.invalid>");
}

// Fills the fields that the getter reads and then adds the two pads. The fields start out zeroed,
// so only values that differ from zero need setting.
void pmf_test_props_init(PmfTestProps *self) {
  self->number = 7;
  self->text = g_strdup("a <b> & \"c\"");
  self->mode = 3;
  // Red (1) and blue (4), two of the three registered flags.
  self->colours = 5;
  self->caps = pmf_caps_from_string("video/x-raw-yuv, width=(int)320");
  self->object = PMF_OBJECT(pmf_object_ref_sink(g_object_new(PMF_TYPE_OBJECT, nullptr)));

  PmfPad *sink = pmf_pad_new_from_static_template(&sink_template, "sink");
  // The record prints these functions by name, for example "props_chain", so renaming one changes
  // the text that the inspector test expects.
  pmf_pad_set_chain_function(sink, PMF_DEBUG_FUNCPTR(props_chain));
  pmf_pad_set_event_function(sink, PMF_DEBUG_FUNCPTR(props_sink_event));
  pmf_pad_set_bufferalloc_function(sink, PMF_DEBUG_FUNCPTR(props_bufferalloc));
  // The adopting reference releases the caps at the end of the function. The src pad gets no caps,
  // so its record ends without a caps line.
  pmf::CapsRef caps(pmf::kAdopt, pmf_caps_from_string("audio/x-raw-int, rate=(int)44100"));
  pmf_pad_set_caps(sink, caps.get());
  pmf_element_add_pad(PMF_ELEMENT(self), sink);

  // Added after the sink pad, and the record lists the pads in that order.
  PmfPad *src = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_getrange_function(src, PMF_DEBUG_FUNCPTR(props_getrange));
  pmf_pad_set_query_function(src, PMF_DEBUG_FUNCPTR(props_src_query));
  pmf_pad_set_query_type_function(src, PMF_DEBUG_FUNCPTR(props_query_types));
  pmf_pad_set_iterate_internal_links_function(src, PMF_DEBUG_FUNCPTR(props_internal_links));
  pmf_element_add_pad(PMF_ELEMENT(self), src);
}

// Only fills in the details, since a bin without children, pads or signals of its own needs
// nothing more. The second parameter is the class data, which is unused.
void bin_class_init(gpointer klass, gpointer) {
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Test bin", "Generic/Bin/Test",
                                       "A bin of its own type", "Plumora developers");
}

void unmade_class_init(gpointer klass, gpointer) {
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Test unmade", "Generic/Test",
                                       "Known to an old registry only", "Plumora developers");
}

// Registers the factories one after the other and stops at the first failure, which then fails the
// whole module. Only the presence of the variable counts, so even the value "0" registers
// testunmade.
gboolean plugin_init(PmfPlugin *plugin) {
  if (g_getenv("PMF_TEST_REGISTER_UNMADE") &&
      !pmf_element_register(
          plugin, "testunmade", PMF_RANK_NONE,
          pmf::test::register_test_subclass(PMF_TYPE_ELEMENT, "PmfTestUnmade", unmade_class_init)))
    return FALSE;
  return pmf_element_register(plugin, "testprops", PMF_RANK_NONE, pmf_test_props_get_type()) &&
         pmf_element_register(
             plugin, "testbin", PMF_RANK_NONE,
             pmf::test::register_test_subclass(PMF_TYPE_BIN, "PmfTestBin", bin_class_init));
}

}  // namespace

PMF_PLUGIN_DEFINE(PMF_VERSION_MAJOR, PMF_VERSION_MINOR, "testxml",
                  "elements with every part of an element record, for the XML inspector tests",
                  plugin_init, "0.10.35.1", "LGPL", "plumora", "Plumora", "http://plumora.invalid/",
                  "2012-01-13T18:59Z");
