// PmfSwitchSink: the switch sink bin.

#include <pmf/switchbin/pmfswitchsink.h>

#include <pmf/switchbin/switchbin.h>

#include <cstddef>

namespace {

// Wraps the shared switchbin code as a sink bin type. Nearly every entry point casts the instance
// to SwitchBin and passes it on, together with a constant table that holds what is particular to
// the sink: pad name, placeholder element, flag and messages. What remains here is the type
// registration, the pad template and the chaining to the parent class.
PmfDebugCategory *switch_sink_debug = nullptr;

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

using pmf::switchbin::SwitchBin;
// The cast in bin() is valid only while both structs have the same layout, so a field moved or
// added in just one of them stops the build here.
static_assert(offsetof(PmfSwitchSink, kid) == offsetof(SwitchBin, kid));
static_assert(offsetof(PmfSwitchSink, new_kid) == offsetof(SwitchBin, new_kid));
static_assert(offsetof(PmfSwitchSink, pad) == offsetof(SwitchBin, pad));
static_assert(offsetof(PmfSwitchSink, have_kid) == offsetof(SwitchBin, have_kid));
static_assert(sizeof(PmfSwitchSink) == sizeof(SwitchBin));

// Holds the address of the debug category, not its value, because the category is still null until
// class_init runs.
const pmf::switchbin::Kind kind = {
    .pad_name = "sink",
    .placeholder_factory = "fakesink",
    .placeholder_name = "testsink",
    .sync_placeholder = true,
    .flag = PMF_ELEMENT_IS_SINK,
    .replacing = "Replacing kid with fakesink",
    .create_failed = "Failed to create fakesink",
    .running = "Switch-sink is already running. Ignoring change of child.",
    .done = "done changing child of switchsink",
    .category = &switch_sink_debug,
};

SwitchBin *bin(PmfSwitchSink *self) {
  return reinterpret_cast<SwitchBin *>(self);
}

// Set in class_init; dispose and change_state chain up through it.
gpointer parent_class = nullptr;

// The shared part lets go of its own state first, while the parent's part of the object is still
// intact.
void dispose(GObject *object) noexcept {
  pmf::switchbin::dispose(bin(PMF_SWITCH_SINK(object)));
  G_OBJECT_CLASS(parent_class)->dispose(object);
}

// The parent bin makes the transition first; the shared code then gets its result and decides what
// is returned.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(parent_class)->change_state(element, transition);
  return pmf::switchbin::after_change_state(bin(PMF_SWITCH_SINK(element)), kind, transition, ret);
}

void class_init(gpointer g_class, gpointer) noexcept {
  parent_class = g_type_class_peek_parent(g_class);
  PMF_DEBUG_CATEGORY_INIT(switch_sink_debug, "switchsink", 0, "switchsink element");
  G_OBJECT_CLASS(g_class)->dispose = dispose;
  PMF_ELEMENT_CLASS(g_class)->change_state = change_state;
  // A subclass that installs its own "sink" template keeps it.
  if (!pmf_element_class_get_pad_template(PMF_ELEMENT_CLASS(g_class), "sink"))
    pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(g_class), &sink_template);
}

void instance_init(GTypeInstance *instance, gpointer) noexcept {
  pmf::switchbin::init(bin(PMF_SWITCH_SINK(instance)), kind);
}

}  // namespace

// Registers the type once, even with several threads calling: one of them gets into the block, and
// the others wait until the id is stored.
GType pmf_switch_sink_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    const GType id = g_type_register_static_simple(
        PMF_TYPE_BIN, g_intern_static_string(PMF_SWITCH_TYPE_PREFIX "SwitchSink"),
        sizeof(PmfSwitchSinkClass), class_init, sizeof(PmfSwitchSink), instance_init,
        GTypeFlags(0));
    g_once_init_leave(&type, id);
  }
  return type;
}

// The result comes straight from the shared code, which also gets the sink's table for its
// placeholder and messages.
gboolean pmf_switch_sink_set_child(PmfSwitchSink *sink, PmfElement *new_kid) {
  return pmf::switchbin::set_child(bin(sink), kind, new_kid);
}

gboolean pmf_switch_sink_commit_new_kid(PmfSwitchSink *sink) {
  return pmf::switchbin::commit_new_kid(bin(sink), kind);
}
