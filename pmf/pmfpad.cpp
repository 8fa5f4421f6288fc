// Pads: the type with its properties and signals, creation, the pad functions and their
// defaults, and the element-private pointer.

#include <pmf/pmfpad.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/private.h>
#include <pmf/pmfelement.h>
#include <pmf/pmfghostpad.h>
#include <pmf/pmfpad_private.h>

#include <array>
#include <new>

// Registers the pad type, sets up and tears down its instances, and stores the functions an
// element installs on a pad. Class set-up fills the file's signal ids and detail quarks, which
// pad_run_probes and pad_emit_linked use later to reach handlers; init_pads forces that set-up at
// start-up. A new pad begins flushing, without a mode and with the framework's default functions,
// which the setters at the end replace. Teardown has two stages: dispose cuts the pad's ties to
// its peer, task and template, then finalize frees the private data.
PMF_DEBUG_CATEGORY(pmf_pad_debug);
#define PMF_CAT_DEFAULT pmf_pad_debug

namespace {

// Seven results plus the null entry at which GLib stops reading the table. A new result needs the
// array size raised to 9, with the null entry kept last.
constexpr std::array<GEnumValue, 8> kLinkReturnValues{{
    {PMF_PAD_LINK_OK, "PMF_PAD_LINK_OK", "ok"},
    {PMF_PAD_LINK_WRONG_HIERARCHY, "PMF_PAD_LINK_WRONG_HIERARCHY", "wrong-hierarchy"},
    {PMF_PAD_LINK_WAS_LINKED, "PMF_PAD_LINK_WAS_LINKED", "was-linked"},
    {PMF_PAD_LINK_WRONG_DIRECTION, "PMF_PAD_LINK_WRONG_DIRECTION", "wrong-direction"},
    {PMF_PAD_LINK_NOFORMAT, "PMF_PAD_LINK_NOFORMAT", "noformat"},
    {PMF_PAD_LINK_NOSCHED, "PMF_PAD_LINK_NOSCHED", "nosched"},
    {PMF_PAD_LINK_REFUSED, "PMF_PAD_LINK_REFUSED", "refused"},
    {0, nullptr, nullptr},
}};

constexpr std::array<GFlagsValue, 5> kLinkCheckValues{{
    {PMF_PAD_LINK_CHECK_NOTHING, "PMF_PAD_LINK_CHECK_NOTHING", "nothing"},
    {PMF_PAD_LINK_CHECK_HIERARCHY, "PMF_PAD_LINK_CHECK_HIERARCHY", "hierarchy"},
    {PMF_PAD_LINK_CHECK_TEMPLATE_CAPS, "PMF_PAD_LINK_CHECK_TEMPLATE_CAPS", "template-caps"},
    {PMF_PAD_LINK_CHECK_CAPS, "PMF_PAD_LINK_CHECK_CAPS", "caps"},
    {0, nullptr, nullptr},
}};

constexpr std::array<GEnumValue, 4> kActivateModeValues{{
    {PMF_ACTIVATE_NONE, "PMF_ACTIVATE_NONE", "none"},
    {PMF_ACTIVATE_PUSH, "PMF_ACTIVATE_PUSH", "push"},
    {PMF_ACTIVATE_PULL, "PMF_ACTIVATE_PULL", "pull"},
    {0, nullptr, nullptr},
}};

constexpr std::array<GFlagsValue, 7> kFlagValues{{
    {PMF_PAD_BLOCKED, "PMF_PAD_BLOCKED", "blocked"},
    {PMF_PAD_FLUSHING, "PMF_PAD_FLUSHING", "flushing"},
    {PMF_PAD_IN_GETCAPS, "PMF_PAD_IN_GETCAPS", "in-getcaps"},
    {PMF_PAD_IN_SETCAPS, "PMF_PAD_IN_SETCAPS", "in-setcaps"},
    {PMF_PAD_BLOCKING, "PMF_PAD_BLOCKING", "blocking"},
    {PMF_PAD_FLAG_LAST, "PMF_PAD_FLAG_LAST", "flag-last"},
    {0, nullptr, nullptr},
}};

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_CAPS, PROP_DIRECTION, PROP_TEMPLATE };

}  // namespace

// Declares pmf_pad_class_init and pmf_pad_init, defined below, and provides pmf_pad_parent_class,
// which dispose and finalize chain to.
G_DEFINE_TYPE_WITH_PRIVATE(PmfPad, pmf_pad, PMF_TYPE_OBJECT)
PMF_DEFINE_CXX_PRIVATE(PmfPad, pmf_pad, PmfPadPrivate)

namespace {

// The default activate function: push mode.
gboolean activate_default(PmfPad *pad) noexcept {
  // The result is passed on unchanged, so a failed push activation fails the whole activation.
  // Pull mode is not tried here; an element that wants it installs its own activate function.
  return pmf_pad_activate_push(pad, TRUE);
}

// Keeps the data: the class's end of the "have-data" emission.
gboolean have_data_default(PmfPad *, PmfMiniObject *) noexcept {
  // With no probe connected, this is the answer that lets the data through.
  return TRUE;
}

// Stops the "have-data" emission at the first probe that drops the data.
gboolean accumulate_keep(GSignalInvocationHint *, GValue *return_accu, const GValue *handler_return,
                         gpointer) noexcept {
  // GLib continues the emission only while the accumulator returns TRUE. With probes answering
  // TRUE, FALSE, TRUE, the second stores FALSE and ends the emission: neither the third nor
  // have_data_default runs, so no later TRUE can overwrite the drop.
  const gboolean keep = g_value_get_boolean(handler_return);
  g_value_set_boolean(return_accu, keep);
  return keep;
}

// Calls a "have-data" handler: gboolean handler(PmfPad *, PmfMiniObject *, gpointer).
// Written out because the generic marshaller cannot pass mini-objects.
void marshal_have_data(GClosure *closure, GValue *return_value, guint, const GValue *params,
                       gpointer, gpointer marshal_data) noexcept {
  using Handler = gboolean (*)(gpointer pad, gpointer data, gpointer user_data);
  gpointer pad = g_value_peek_pointer(&params[0]);
  // A handler connected with g_signal_connect_swapped expects its user data first and the pad
  // last; otherwise the pad comes first.
  gpointer first = G_CCLOSURE_SWAP_DATA(closure) ? closure->data : pad;
  gpointer last = G_CCLOSURE_SWAP_DATA(closure) ? pad : closure->data;
  // For the class's have_data slot GLib passes the function found in the class structure as
  // marshal_data. For an ordinary connected handler that is NULL, and the function is the one
  // stored in the closure.
  gpointer callback =
      marshal_data ? marshal_data : reinterpret_cast<GCClosure *>(closure)->callback;
  auto handler = reinterpret_cast<Handler>(callback);
  const gboolean keep = handler(first, pmf_value_get_mini_object(&params[1]), last);
  g_value_set_boolean(return_value, keep);
}

void set_pad_template(PmfPad *pad, PmfPadTemplate *templ) {
  // The new reference comes before the old one is dropped, so setting the template the pad already
  // has cannot free it: a count of 1 goes to 2 and back to 1. A floating template has its floating
  // reference taken over instead.
  if (templ)
    pmf_object_ref_sink(templ);
  PMF_OBJECT_LOCK(pad);
  PmfPadTemplate *old = pad->padtemplate;
  pad->padtemplate = templ;
  PMF_OBJECT_UNLOCK(pad);
  // Dropped outside the lock, since losing the last reference runs the template's own teardown.
  // The swap under the lock has already made the old pointer unreachable through the pad.
  if (old)
    pmf_object_unref(old);
  // Must follow the unlock: the base class's dispatch_properties_changed takes this pad's lock to
  // find its parent, and a GMutex is not recursive, so notifying under the lock would deadlock.
  g_object_notify(G_OBJECT(pad), "template");
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfPad *pad = PMF_PAD(object);
  // "caps" has no case because the property is read-only: GObject refuses the write before it gets
  // here.
  switch (prop_id) {
    case PROP_DIRECTION:
      // Construct-only, so GObject sets it while the pad is being built and not afterwards. That
      // is why the readers in this file take no lock for it.
      pad->direction = static_cast<PmfPadDirection>(g_value_get_enum(value));
      break;
    case PROP_TEMPLATE:
      // A NULL object clears the template.
      set_pad_template(pad, PMF_PAD_TEMPLATE(g_value_get_object(value)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfPad *pad = PMF_PAD(object);
  switch (prop_id) {
    case PROP_CAPS: {
      PMF_OBJECT_LOCK(pad);
      // The value gets its own copy while the lock is held, so another thread that swaps the caps
      // under the lock cannot free them between the read and the copy.
      g_value_set_boxed(value, pad->caps);
      PMF_OBJECT_UNLOCK(pad);
      break;
    }
    case PROP_DIRECTION:
      g_value_set_enum(value, pad->direction);
      break;
    case PROP_TEMPLATE:
      PMF_OBJECT_LOCK(pad);
      g_value_set_object(value, pad->padtemplate);
      PMF_OBJECT_UNLOCK(pad);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// Leaves the pad unlinked and without task before it goes.
void dispose(GObject *object) noexcept {
  PmfPad *pad = PMF_PAD(object);
  // Adopts the reference that pmf_pad_get_peer returns, which keeps the peer alive until the
  // unlink is done. GObject may run dispose more than once; a pad that is already unlinked skips
  // this block.
  if (pmf::detail::PadRef peer{pmf::kAdopt, pmf_pad_get_peer(pad)}) {
    // pmf_pad_unlink takes the source pad first, so the pad's own direction decides the argument
    // order.
    if (PMF_PAD_IS_SRC(pad))
      pmf_pad_unlink(pad, peer.get());
    else
      pmf_pad_unlink(peer.get(), pad);
  }
  pmf_pad_stop_task(pad);
  set_pad_template(pad, nullptr);
  // Chaining up comes last. The base dispose sets PMF_OBJECT_DISPOSING, so on the first run the
  // unlink and the task stop above happen before that flag is set.
  G_OBJECT_CLASS(pmf_pad_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  PmfPad *pad = PMF_PAD(object);
  // No reference is left at this point, so the fields are used without the object lock and the
  // locked private data through unshared().
  PmfPadPrivate *priv = pad->priv;
  if (pad->task)
    pmf_object_unref(pad->task);
  if (pad->caps)
    pmf_caps_unref(pad->caps);
  // Runs the destroy notify of a block callback still installed.
  priv->locked.unshared().block_handler.reset();
  // Each entry carries one reference to a sink pad, given back here.
  for (PmfPad *sinkpad : priv->locked.unshared().retired_links)
    g_object_unref(sinkpad);
  // The mutex and the condition live inside the private data, so they are cleared before it is
  // deleted. The base finalize comes last because it frees the object lock and the name.
  pmf_rec_mutex_clear(&priv->stream_lock);
  g_cond_clear(&priv->block_cond);
  pmf_pad_private_delete(pad);
  G_OBJECT_CLASS(pmf_pad_parent_class)->finalize(object);
}

}  // namespace

namespace {

enum { SIGNAL_LINKED, SIGNAL_UNLINKED, SIGNAL_REQUEST_LINK, SIGNAL_HAVE_DATA, N_SIGNALS };
// Filled by class set-up, which GObject completes before the first pad exists, so emissions can
// read the ids and the quarks below without a lock.
guint signals[N_SIGNALS];
GQuark buffer_quark;
GQuark event_quark;

}  // namespace

// Stays 0 until the pad class is set up, so a reader that bypasses pmf_pad_get_type depends on
// init_pads or an earlier pad.
GType _pmf_pad_type = 0;

static void pmf_pad_class_init(PmfPadClass *klass) {
  _pmf_pad_type = G_TYPE_FROM_CLASS(klass);
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;
  // Subclasses inherit this slot, and one that overrides it decides the result when no probe has
  // dropped the data.
  klass->have_data = have_data_default;

  buffer_quark = g_quark_from_static_string("buffer");
  event_quark = g_quark_from_static_string("event");

  g_object_class_install_property(
      gobject_class, PROP_CAPS,
      g_param_spec_boxed("caps", "Caps", "The capabilities of the pad", PMF_TYPE_CAPS,
                         static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  // A bare g_object_new without a direction leaves PMF_PAD_UNKNOWN, which pmf_pad_new refuses.
  g_object_class_install_property(
      gobject_class, PROP_DIRECTION,
      g_param_spec_enum("direction", "Direction", "The direction of the pad",
                        PMF_TYPE_PAD_DIRECTION, PMF_PAD_UNKNOWN,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT_ONLY |
                                                 G_PARAM_STATIC_STRINGS)));
  // Not a construct property, so g_object_new applies it after "name" and "direction", which are
  // already in place when the template is set.
  g_object_class_install_property(
      gobject_class, PROP_TEMPLATE,
      g_param_spec_object("template", "Template", "The PmfPadTemplate of this pad",
                          PMF_TYPE_PAD_TEMPLATE,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  signals[SIGNAL_LINKED] = g_signal_new("linked", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                                        G_STRUCT_OFFSET(PmfPadClass, linked), nullptr, nullptr,
                                        nullptr, G_TYPE_NONE, 1, PMF_TYPE_PAD);
  signals[SIGNAL_UNLINKED] = g_signal_new("unlinked", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                                          G_STRUCT_OFFSET(PmfPadClass, unlinked), nullptr, nullptr,
                                          nullptr, G_TYPE_NONE, 1, PMF_TYPE_PAD);
  signals[SIGNAL_REQUEST_LINK] = g_signal_new(
      "request-link", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
      G_STRUCT_OFFSET(PmfPadClass, request_link), nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
  // The static scope flag asks GLib to pass the data without copying it, so the caller must keep
  // it alive until the emission ends. The custom accumulator and marshaller belong to this signal
  // alone.
  signals[SIGNAL_HAVE_DATA] = g_signal_new(
      "have-data", G_TYPE_FROM_CLASS(klass),
      static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_DETAILED),
      G_STRUCT_OFFSET(PmfPadClass, have_data), accumulate_keep, nullptr, marshal_have_data,
      G_TYPE_BOOLEAN, 1, PMF_TYPE_MINI_OBJECT | G_SIGNAL_TYPE_STATIC_SCOPE);
}

static void pmf_pad_init(PmfPad *pad) {
  auto *priv = pmf_pad_private_new(pad);
  pad->priv = priv;
  pmf_rec_mutex_init(&priv->stream_lock);
  g_cond_init(&priv->block_cond);
  // These public fields point into the private data and are valid only until finalize deletes it.
  pad->stream_rec_lock = &priv->stream_lock;
  pad->block_cond = &priv->block_cond;
  pad->mode = PMF_ACTIVATE_NONE;
  PMF_PAD_SET_FLUSHING(pad);

  // The setters below name the same five defaults as their NULL fallbacks; change both together,
  // or resetting a function would not restore the initial one. The other function fields stay
  // NULL, since GObject zeroes a new instance.
  pad->activatefunc = activate_default;
  pad->eventfunc = pmf_pad_event_default;
  pad->queryfunc = pmf_pad_query_default;
  pad->querytypefunc = pmf_pad_get_query_types_default;
  pad->iterintlinkfunc = pmf_pad_iterate_internal_links_default;
}

namespace pmf::detail {

void init_pads() {
  // Comes first so that the category is ready for anything the class set-ups below may log.
  PMF_DEBUG_CATEGORY_INIT(pmf_pad_debug, "PMF_PADS", PMF_DEBUG_BOLD, "pads");
  // Taking a class reference runs the class set-up now rather than at first use. The references
  // are not given back, so the classes stay.
  g_type_class_ref(PMF_TYPE_PAD);
  g_type_class_ref(PMF_TYPE_PAD_TEMPLATE);
  g_type_class_ref(PMF_TYPE_GHOST_PAD);
  g_type_class_ref(PMF_TYPE_PAD_DIRECTION);
  g_type_class_ref(PMF_TYPE_PAD_PRESENCE);
  g_type_class_ref(PMF_TYPE_PAD_LINK_RETURN);
  g_type_class_ref(PMF_TYPE_PAD_LINK_CHECK);
  g_type_class_ref(PMF_TYPE_ACTIVATE_MODE);
  g_type_class_ref(PMF_TYPE_PAD_FLAGS);
  pmf_static_pad_template_get_type();
}

bool pad_run_probes(PmfPad *pad, PmfMiniObject *data, bool is_buffer) {
  // Starts as TRUE so that the data is kept if the emission returns without storing a result.
  gboolean keep = TRUE;
  // The detail selects the probes: for a buffer, handlers of "have-data::buffer" and of plain
  // "have-data" run, while those of "have-data::event" do not.
  g_signal_emit(pad, signals[SIGNAL_HAVE_DATA], is_buffer ? buffer_quark : event_quark, data,
                &keep);
  return keep;
}

void pad_emit_linked(PmfPad *pad, PmfPad *peer, bool linked) {
  // Handlers run in the calling thread before this returns. The caller must not hold the pad's
  // object lock, or a handler that asks for the pad's name or parent would block on it.
  g_signal_emit(pad, signals[linked ? SIGNAL_LINKED : SIGNAL_UNLINKED], 0, peer);
}

}  // namespace pmf::detail

GType pmf_pad_link_return_get_type(void) {
  // Each type needs a static of its own, as this is where the one-time registration keeps its
  // state.
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfPadLinkReturn", kLinkReturnValues);
}

GType pmf_pad_link_check_get_type(void) {
  static gsize type = 0;
  return pmf::register_flags_once(&type, "PmfPadLinkCheck", kLinkCheckValues);
}

GType pmf_activate_mode_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfActivateMode", kActivateModeValues);
}

GType pmf_pad_flags_get_type(void) {
  static gsize type = 0;
  return pmf::register_flags_once(&type, "PmfPadFlags", kFlagValues);
}

PmfPad *pmf_pad_new(const gchar *name, PmfPadDirection direction) {
  g_return_val_if_fail(direction == PMF_PAD_SRC || direction == PMF_PAD_SINK, nullptr);
  // A NULL name reaches pmf_object_set_name, which makes one from the type name and a counter:
  // "pad0" for the first such pad, then "pad1".
  return PMF_PAD(g_object_new(PMF_TYPE_PAD, "name", name, "direction", direction, nullptr));
}

PmfPad *pmf_pad_new_from_template(PmfPadTemplate *templ, const gchar *name) {
  g_return_val_if_fail(PMF_IS_PAD_TEMPLATE(templ), nullptr);
  // The direction is copied from the template, so the two agree from the start. A NULL name gives
  // a default such as "pad0", not one taken from the template.
  return PMF_PAD(g_object_new(PMF_TYPE_PAD, "name", name, "direction", templ->direction, "template",
                              templ, nullptr));
}

PmfPad *pmf_pad_new_from_static_template(PmfStaticPadTemplate *templ, const gchar *name) {
  g_return_val_if_fail(templ != nullptr, nullptr);
  // The pad takes over the new template's floating reference.
  return pmf_pad_new_from_template(pmf_static_pad_template_get(templ), name);
}

PmfPadDirection pmf_pad_get_direction(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), PMF_PAD_UNKNOWN);
  return pad->direction;
}

PmfPadTemplate *pmf_pad_get_pad_template(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  // The reference is taken under the lock; otherwise set_pad_template in another thread could drop
  // the last one between the read and the ref.
  pmf::MutexGuard guard(pmf::object_lock(pad));
  return pad->padtemplate ? PMF_PAD_TEMPLATE(pmf_object_ref(pad->padtemplate)) : nullptr;
}

PmfElement *pmf_pad_get_parent_element(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  PmfObject *parent = pmf_object_get_parent(PMF_OBJECT(pad));
  if (parent && !PMF_IS_ELEMENT(parent)) {
    // A ghost pad's internal pad has the ghost pad for parent, not an element.
    pmf_object_unref(parent);
    return nullptr;
  }
  // Either NULL or already checked to be an element, so the unchecked cast is enough. The
  // reference from pmf_object_get_parent passes to the caller, who must drop it.
  return PMF_ELEMENT_CAST(parent);
}

void pmf_pad_set_element_private(PmfPad *pad, gpointer priv) {
  g_return_if_fail(PMF_IS_PAD(pad));
  // Only the pointer is stored: neither dispose nor finalize touches it, so whoever set it also
  // frees what it points to.
  pad->element_private = priv;
}

gpointer pmf_pad_get_element_private(PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_PAD(pad), nullptr);
  return pad->element_private;
}

// One setter per pad function; functions with a framework default get it back for NULL.
#define PMF_PAD_FUNCTION_SETTER(setter, field, type, fallback)    \
  void setter(PmfPad *pad, type func) {                           \
    g_return_if_fail(PMF_IS_PAD(pad));                            \
    pad->field = func ? func : fallback;                          \
    PMF_CAT_DEBUG_OBJECT(pmf_pad_debug, pad, #field " set to %s", \
                         PMF_DEBUG_FUNCPTR_NAME(pad->field));     \
  }

// Passing NULL to the event setter brings back pmf_pad_event_default, while NULL to the chain
// setter leaves the field NULL, so code that calls such a field must check it first. A new
// function replaces the default entirely; it has to call the default itself for what it does not
// handle. The setters take no lock, so install functions before other threads use the pad.
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_activate_function, activatefunc, PmfPadActivateFunction,
                        activate_default)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_activatepush_function, activatepushfunc,
                        PmfPadActivateModeFunction, nullptr)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_activatepull_function, activatepullfunc,
                        PmfPadActivateModeFunction, nullptr)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_chain_function, chainfunc, PmfPadChainFunction, nullptr)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_chain_list_function, chainlistfunc, PmfPadChainListFunction,
                        nullptr)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_getrange_function, getrangefunc, PmfPadGetRangeFunction,
                        nullptr)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_checkgetrange_function, checkgetrangefunc,
                        PmfPadCheckGetRangeFunction, nullptr)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_event_function, eventfunc, PmfPadEventFunction,
                        pmf_pad_event_default)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_query_function, queryfunc, PmfPadQueryFunction,
                        pmf_pad_query_default)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_query_type_function, querytypefunc, PmfPadQueryTypeFunction,
                        pmf_pad_get_query_types_default)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_iterate_internal_links_function, iterintlinkfunc,
                        PmfPadIterIntLinkFunction, pmf_pad_iterate_internal_links_default)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_link_function, linkfunc, PmfPadLinkFunction, nullptr)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_unlink_function, unlinkfunc, PmfPadUnlinkFunction, nullptr)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_getcaps_function, getcapsfunc, PmfPadGetCapsFunction, nullptr)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_setcaps_function, setcapsfunc, PmfPadSetCapsFunction, nullptr)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_acceptcaps_function, acceptcapsfunc, PmfPadAcceptCapsFunction,
                        nullptr)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_fixatecaps_function, fixatecapsfunc, PmfPadFixateCapsFunction,
                        nullptr)
PMF_PAD_FUNCTION_SETTER(pmf_pad_set_bufferalloc_function, bufferallocfunc,
                        PmfPadBufferAllocFunction, nullptr)

#undef PMF_PAD_FUNCTION_SETTER
