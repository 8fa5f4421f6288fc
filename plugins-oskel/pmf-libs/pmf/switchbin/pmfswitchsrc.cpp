// PmfSwitchSrc: the switch src bin.

#include <pmf/switchbin/pmfswitchsrc.h>

#include <pmf/switchbin/switchbin.h>

#include <cstddef>

namespace {

// Registers a bin type whose instances hand their child handling to the shared SwitchBin
// functions, with the words in kind selecting the source direction. Class set-up stores the parent
// class, creates the log category and makes sure a "src" template exists; instance set-up then
// builds the ghost pad from that template and installs a fakesrc. Dispose and state changes run
// the shared step and chain up through parent_class.
PmfDebugCategory *switch_src_debug = nullptr;

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

using pmf::switchbin::SwitchBin;
// bin() reinterprets the public record as a SwitchBin, so a field added, moved or resized in only
// one of them must stop the build.
static_assert(offsetof(PmfSwitchSrc, kid) == offsetof(SwitchBin, kid));
static_assert(offsetof(PmfSwitchSrc, new_kid) == offsetof(SwitchBin, new_kid));
static_assert(offsetof(PmfSwitchSrc, pad) == offsetof(SwitchBin, pad));
static_assert(offsetof(PmfSwitchSrc, have_kid) == offsetof(SwitchBin, have_kid));
static_assert(sizeof(PmfSwitchSrc) == sizeof(SwitchBin));

// category holds the address of switch_src_debug because the category itself exists only once
// class_init has run.
const pmf::switchbin::Kind kind = {
    .pad_name = "src",
    .placeholder_factory = "fakesrc",
    .placeholder_name = "testsrc",
    .sync_placeholder = false,
    .flag = PMF_ELEMENT_IS_SOURCE,
    .replacing = "Replacing kid with fakesrc",
    .create_failed = "Failed to create fakesrc",
    .running = "Switch-src is already running. Ignoring change of child.",
    .done = "done changing child of switchsrc",
    .category = &switch_src_debug,
};

SwitchBin *bin(PmfSwitchSrc *self) {
  return reinterpret_cast<SwitchBin *>(self);
}

gpointer parent_class = nullptr;

void dispose(GObject *object) noexcept {
  // Empties both child slots under the object lock, so a repeated dispose finds them NULL.
  pmf::switchbin::dispose(bin(PMF_SWITCH_SRC(object)));
  G_OBJECT_CLASS(parent_class)->dispose(object);
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // The parent goes first; at READY to NULL the shared step may then refill an empty child slot,
  // and turns ret into a failure if it cannot.
  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(parent_class)->change_state(element, transition);
  return pmf::switchbin::after_change_state(bin(PMF_SWITCH_SRC(element)), kind, transition, ret);
}

void class_init(gpointer g_class, gpointer) noexcept {
  parent_class = g_type_class_peek_parent(g_class);
  PMF_DEBUG_CATEGORY_INIT(switch_src_debug, "switchsrc", 0, "switchsrc element");
  G_OBJECT_CLASS(g_class)->dispose = dispose;
  PMF_ELEMENT_CLASS(g_class)->change_state = change_state;
  // A subclass that installs its own "src" template keeps it.
  if (!pmf_element_class_get_pad_template(PMF_ELEMENT_CLASS(g_class), "src"))
    pmf_element_class_add_static_pad_template(PMF_ELEMENT_CLASS(g_class), &src_template);
}

void instance_init(GTypeInstance *instance, gpointer) noexcept {
  pmf::switchbin::init(bin(PMF_SWITCH_SRC(instance)), kind);
}

}  // namespace

GType pmf_switch_src_get_type(void) {
  static gsize type = 0;
  // One thread registers the type; concurrent callers wait here until the id is published.
  if (g_once_init_enter(&type)) {
    const GType id = g_type_register_static_simple(
        PMF_TYPE_BIN, g_intern_static_string(PMF_SWITCH_TYPE_PREFIX "SwitchSrc"),
        sizeof(PmfSwitchSrcClass), class_init, sizeof(PmfSwitchSrc), instance_init, GTypeFlags(0));
    g_once_init_leave(&type, id);
  }
  return type;
}

gboolean pmf_switch_src_set_child(PmfSwitchSrc *src, PmfElement *new_kid) {
  return pmf::switchbin::set_child(bin(src), kind, new_kid);
}

gboolean pmf_switch_src_commit_new_kid(PmfSwitchSrc *src) {
  return pmf::switchbin::commit_new_kid(bin(src), kind);
}
