// PmfBin: the type, adding and removing children, looking children up, and the
// "message-forward" property.

#include <pmf/pmfbin.h>

#include <pmf/cxx/private.h>
#include <pmf/pmfbin_private.h>
#include <pmf/pmfelement_private.h>
#include <pmf/pmfpipeline.h>
#include <pmf/pmfutils.h>

#include <cstdarg>

// Holds a set of child elements and acts towards the outside as one element: children go in and
// out through class methods, and what they post reaches the bin's handle_message through a child
// bus the bin owns. The bin's object lock guards the children list with its count and cookie, the
// provided clock and the child bus. Changes are made under that lock, while signals, criticals and
// follow-up messages wait until it is released. The child bus points back with a weak reference,
// so it can outlive the bin. Lookups go through iterators or held children, and disposal takes out
// the remaining children by the same removal path.
#define PMF_CAT_DEFAULT pmf::detail::bin_debug

namespace {

enum { PROP_0, PROP_MESSAGE_FORWARD };

enum { SIGNAL_ELEMENT_ADDED, SIGNAL_ELEMENT_REMOVED, N_SIGNALS };

// Signal ids, filled in by class_init and used by every emission below.
guint signals[N_SIGNALS];

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfBin, pmf_bin, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfBin, pmf_bin, PmfBinPrivate)

namespace {

// The children's bus can outlive the bin: a child posting while the bin is removed from it or
// let go holds the bus, and can still be past reading the bus's handler. The handler reaches
// the bin through a weak reference the bus owns, and holds the bin while it hands a message on.
GQuark bin_reference_quark() {
  // A function-local static: the string is interned once, on the first call, even when several
  // threads make it together.
  static GQuark quark = g_quark_from_static_string("pmf-bin-of-child-bus");
  return quark;
}

// Runs as the destroy function of the child bus's qdata, so the reference lives as long as the
// bus. GLib may have the address of a GWeakRef registered with its target, which is why it is
// cleared before its memory goes.
void free_bin_reference(gpointer data) noexcept {
  auto *reference = static_cast<GWeakRef *>(data);
  g_weak_ref_clear(reference);
  delete reference;
}

// Every message a child posts goes to the bin's handle_message, in the posting thread; once
// the bin is going away, nothing takes it.
PmfBusSyncReply child_bus_handler(PmfBus *, PmfMessage *message, gpointer data) noexcept {
  // g_weak_ref_get gives either a full reference or NULL in one step, so the bin cannot be
  // finalized between the test and the call. The holder adopts that reference and drops it on
  // return, in the posting thread, which can therefore be the one that disposes of the bin.
  pmf::ObjectRef<PmfBin> bin(pmf::kAdopt,
                             static_cast<PmfBin *>(g_weak_ref_get(static_cast<GWeakRef *>(data))));
  if (bin)
    PMF_BIN_GET_CLASS(bin.get())->handle_message(bin.get(), pmf_message_ref(message));
  return PMF_BUS_DROP;
}

// Takes each child's lock while the bin's is held: the lock order is bin first, then child. A
// thread that holds a child's lock must not go on to take the bin's.
bool has_child_named(PmfBin *bin, const gchar *name) PMF_REQUIRES(pmf::object_lock(bin)) {
  for (GList *node = bin->children; node; node = node->next) {
    pmf::MutexGuard guard(pmf::object_lock(node->data));
    if (g_strcmp0(PMF_OBJECT_NAME(node->data), name) == 0)
      return true;
  }
  return false;
}

// Marks the time in which remove_element takes the element apart: set before its pads are
// unlinked, cleared once it has no parent.
void set_unparenting(PmfElement *element, bool unparenting) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  if (unparenting)
    PMF_OBJECT_FLAG_SET(element, PMF_ELEMENT_UNPARENTING);
  else
    PMF_OBJECT_FLAG_UNSET(element, PMF_ELEMENT_UNPARENTING);
}

// Keeps the bin's sink flag in step with its children: a bin holding a sink is a sink.
void update_sink_flag(PmfBin *bin) PMF_REQUIRES(pmf::object_lock(bin)) {
  // Removing one sink says nothing about the others, so the children are looked through again, up
  // to the first sink. Adding can only turn the flag on, and add_element sets it directly without
  // this walk.
  bool has_sink = false;
  for (GList *node = bin->children; node && !has_sink; node = node->next)
    has_sink = pmf::detail::is_sink(PMF_ELEMENT_CAST(node->data));
  if (has_sink)
    PMF_OBJECT_FLAG_SET(bin, PMF_ELEMENT_IS_SINK);
  else
    PMF_OBJECT_FLAG_UNSET(bin, PMF_ELEMENT_IS_SINK);
}

void unlink_pads(PmfElement *element) {
  // The loop runs over held references, and each peer is held too, so a pad stays valid while its
  // link is being undone.
  for (pmf::ObjectRef<PmfPad> &pad : pmf::detail::element_pads(element, PMF_PAD_UNKNOWN)) {
    pmf::ObjectRef<PmfPad> peer(pmf::kAdopt, pmf_pad_get_peer(pad.get()));
    if (!peer)
      continue;
    // pmf_pad_unlink takes the source pad first, so the order of the two depends on which side of
    // the link the element has.
    if (PMF_PAD_IS_SRC(pad.get()))
      pmf_pad_unlink(pad.get(), peer.get());
    else
      pmf_pad_unlink(peer.get(), pad.get());
  }
}

gboolean add_element(PmfBin *bin, PmfElement *element) noexcept {
  // Copies of both names: the comparison under the bin's lock and the texts printed after it then
  // need nothing more from the element or the bin.
  pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT(element)));
  pmf::GCharPtr bin_name(pmf_object_get_name(PMF_OBJECT(bin)));
  // A bin inside the element (or the bin itself) would end up inside itself.
  if (pmf_object_has_ancestor(PMF_OBJECT(bin), PMF_OBJECT(element))) {
    g_critical("Cannot add '%s' to bin '%s', which is inside it", name.get(), bin_name.get());
    return FALSE;
  }
  // A refusal is only noted under the lock and reported after it, because g_critical can run a log
  // handler of the application.
  enum class Refusal { kNone, kName, kParent } refusal = Refusal::kNone;
  pmf::ObjectRef<PmfBus> child_bus;
  pmf::ObjectRef<PmfClock> clock;
  {
    pmf::MutexGuard guard(pmf::object_lock(bin));
    // The name is tested before the parent. An element already in this bin finds its own name
    // there and is refused with kName; kParent is for one that sits elsewhere under a name that is
    // free here.
    if (has_child_named(bin, name.get())) {
      // The last step that can fail, placed before any field of the bin changes, so a refused
      // element leaves the bin as it was.
      refusal = Refusal::kName;
    } else if (!pmf_object_set_parent(PMF_OBJECT(element), PMF_OBJECT(bin))) {
      refusal = Refusal::kParent;
    } else {
      if (pmf::detail::is_sink(element))
        PMF_OBJECT_FLAG_SET(bin, PMF_ELEMENT_IS_SINK);
      if (pmf_element_provides_clock(element))
        bin->clock_dirty = TRUE;
      // Newest first: adding a, b and c gives the list c, b, a. The list node itself takes no
      // reference.
      bin->children = g_list_prepend(bin->children, element);
      ++bin->numchildren;
      // Counts changes, not children: adding one element and removing it again leaves numchildren
      // as it was but moves the cookie on by two.
      ++bin->children_cookie;
      // References of our own, taken while the lock keeps the fields still: once it is released,
      // the bin's bus or clock may be replaced or dropped before they are handed to the element.
      child_bus = pmf::ObjectRef<PmfBus>(pmf::kNewRef, bin->child_bus);
      clock = pmf::ObjectRef<PmfClock>(pmf::kNewRef, PMF_ELEMENT_CLOCK(bin));
    }
  }
  switch (refusal) {
    case Refusal::kName:
      g_critical("Name '%s' is not unique in bin '%s', not adding", name.get(), bin_name.get());
      return FALSE;
    case Refusal::kParent:
      g_critical("Element '%s' already has a parent, not adding it to bin '%s'", name.get(),
                 bin_name.get());
      return FALSE;
    case Refusal::kNone:
      break;
  }
  PMF_DEBUG_OBJECT(bin, "added element \"%s\"", name.get());

  // The bus comes first: the async-start message posted below travels over it to child_bus_handler
  // and so to this bin.
  pmf_element_set_bus(element, child_bus.get());
  pmf_element_set_base_time(element, pmf_element_get_base_time(PMF_ELEMENT_CAST(bin)));
  pmf_element_set_start_time(element, pmf_element_get_start_time(PMF_ELEMENT_CAST(bin)));
  pmf_element_set_clock(element, clock.get());

  // An element still prerolling keeps the bin asynchronous, as if it had just started.
  PmfStateChangeReturn element_return;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    element_return = PMF_STATE_RETURN(element);
  }
  if (element_return == PMF_STATE_CHANGE_ASYNC)
    pmf_element_post_message(element, pmf_message_new_async_start(PMF_OBJECT(element), FALSE));

  // Emitted with no lock held, so a handler may call back into the bin, even to remove the element
  // again.
  g_signal_emit(bin, signals[SIGNAL_ELEMENT_ADDED], 0, element);
  return TRUE;
}

// What taking a child out of the children list leaves to do once the lock is released.
struct Detached {
  std::vector<pmf::detail::KeptMessage> dropped;  // released without the lock
  // The bin's references to its clock and provider are moved here, so that the last one is dropped
  // when this goes out of scope and no destructor runs under the bin's lock.
  pmf::ObjectRef<PmfClock> old_clock;
  pmf::ObjectRef<PmfElement> old_provider;
  pmf::detail::AsyncDone async_done = pmf::detail::AsyncDone::kNothing;
  bool eos = false;
};

// Takes |element| out of the children list; false when it is not a child.
bool detach(PmfBin *bin, PmfElement *element, Detached &detached) {
  // One hold of the lock covers the list, the clock and the kept messages, so other threads see
  // the bin with the element or without it, never halfway.
  pmf::MutexGuard guard(pmf::object_lock(bin));
  GList *node = g_list_find(bin->children, element);
  if (!node)
    return false;
  bin->children = g_list_delete_link(bin->children, node);
  --bin->numchildren;
  ++bin->children_cookie;
  update_sink_flag(bin);
  // The references pass from the bin's fields to the holders with no change of count, which is why
  // both fields must be cleared here. The dirty flag marks that the choice of clock has to be made
  // again.
  if (bin->clock_provider == element) {
    detached.old_clock = pmf::ObjectRef<PmfClock>(pmf::kAdopt, bin->provided_clock);
    detached.old_provider = pmf::ObjectRef<PmfElement>(pmf::kAdopt, bin->clock_provider);
    bin->provided_clock = nullptr;
    bin->clock_provider = nullptr;
    bin->clock_dirty = TRUE;
  }
  // What the element posted no longer counts: the bin may be done prerolling, or at the end
  // of the stream, without it.
  bool was_async = pmf::detail::has_kept_message(bin, PMF_MESSAGE_ASYNC_START, nullptr);
  pmf::detail::drop_kept_messages(bin, ~0u, element, detached.dropped);
  // Acts only when this removal took away the last async-start. With two children prerolling,
  // removing one leaves the other's message and nothing happens; removing the second gets here. A
  // bin that was not waiting has was_async false.
  if (was_async && !pmf::detail::has_kept_message(bin, PMF_MESSAGE_ASYNC_START, nullptr))
    detached.async_done = pmf::detail::on_last_async_done(bin);
  // Asked last, so the answer rests on the children and messages that remain.
  detached.eos = pmf::detail::all_sinks_eos(bin);
  return true;
}

gboolean remove_element(PmfBin *bin, PmfElement *element) noexcept {
  // Keeps the element alive to the end of the function: the signal below still passes it on after
  // it has been unparented.
  pmf::ObjectRef<PmfElement> keep(pmf::kNewRef, element);
  Detached detached;
  // Decides the race between two threads removing the same element: only one finds it in the list,
  // and the other reports it missing and touches nothing.
  if (!detach(bin, element, detached)) {
    pmf::GCharPtr name(pmf_object_get_name(PMF_OBJECT(element)));
    pmf::GCharPtr bin_name(pmf_object_get_name(PMF_OBJECT(bin)));
    g_critical("Element '%s' is not in bin '%s'", name.get(), bin_name.get());
    return FALSE;
  }
  set_unparenting(element, true);
  PMF_DEBUG_OBJECT(bin, "removing element %" PMF_PTR_FORMAT, element);

  // From here on the bin's lock is free, as the pads and the element are worked on through calls
  // of their own. The element is already off the list, so a walk over the children no longer meets
  // it.
  unlink_pads(element);
  pmf_element_set_bus(element, nullptr);
  pmf_element_set_clock(element, nullptr);
  pmf_object_unparent(PMF_OBJECT(element));
  set_unparenting(element, false);

  // Handlers hear of the removal before the bin announces what follows from it, the end of its
  // prerolling or of the stream.
  g_signal_emit(bin, signals[SIGNAL_ELEMENT_REMOVED], 0, element);
  pmf::detail::finish_async(bin, detached.async_done);
  // The end of stream comes from the removal and not from a child's message at this moment, so it
  // gets a fresh sequence number.
  if (detached.eos)
    pmf::detail::post_bin_eos(bin, pmf_util_seqnum_next());
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfBin *bin = PMF_BIN(object);
  switch (prop_id) {
    case PROP_MESSAGE_FORWARD: {
      // The flag is in the private state and shares the object lock with the rest of the bin, so
      // it can be changed while children are posting.
      pmf::MutexGuard guard(pmf::object_lock(bin));
      pmf::detail::bin_locked(bin).message_forward = g_value_get_boolean(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfBin *bin = PMF_BIN(object);
  switch (prop_id) {
    case PROP_MESSAGE_FORWARD: {
      pmf::MutexGuard guard(pmf::object_lock(bin));
      g_value_set_boolean(value, pmf::detail::bin_locked(bin).message_forward);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// GObject may run dispose more than once. A second run finds no children and empty fields, and
// does nothing but chain up.
void dispose(GObject *object) noexcept {
  PmfBin *bin = PMF_BIN(object);
  for (;;) {
    // Takes one child at a time and reads the head afresh, since removal needs the lock itself and
    // its signal handlers may change the list. The loop ends only on an empty list, so a
    // subclass's remove_element has to take the child out.
    pmf::ObjectRef<PmfElement> child;
    {
      pmf::MutexGuard guard(pmf::object_lock(bin));
      if (!bin->children)
        break;
      child = pmf::ObjectRef<PmfElement>(pmf::kNewRef, PMF_ELEMENT_CAST(bin->children->data));
    }
    pmf_bin_remove(bin, child.get());
  }

  // Declared outside the locked block so that what they take over is released after the lock, at
  // the end of the function.
  std::vector<pmf::detail::KeptMessage> dropped;
  pmf::ObjectRef<PmfClock> clock;
  pmf::ObjectRef<PmfElement> provider;
  pmf::ObjectRef<PmfBus> child_bus;
  {
    pmf::MutexGuard guard(pmf::object_lock(bin));
    pmf::detail::drop_kept_messages(bin, ~0u, nullptr, dropped);
    // Exchanging with null moves the bin's reference into the holder and leaves nothing for a
    // later dispose to drop twice.
    clock = pmf::ObjectRef<PmfClock>(pmf::kAdopt, std::exchange(bin->provided_clock, nullptr));
    provider = pmf::ObjectRef<PmfElement>(pmf::kAdopt, std::exchange(bin->clock_provider, nullptr));
    child_bus = pmf::ObjectRef<PmfBus>(pmf::kAdopt, std::exchange(bin->child_bus, nullptr));
  }
  if (child_bus) {
    // Others may still hold this bus, so it is made to refuse messages and loses its handler
    // rather than being just let go. The weak reference stays with the bus until the bus itself is
    // freed.
    pmf_bus_set_flushing(child_bus.get(), TRUE);
    pmf_bus_set_sync_handler(child_bus.get(), nullptr, nullptr);
  }
  G_OBJECT_CLASS(pmf_bin_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  // The private state goes here and not in dispose, because removing children and dropping kept
  // messages there still use it.
  pmf_bin_private_delete(PMF_BIN(object));
  G_OBJECT_CLASS(pmf_bin_parent_class)->finalize(object);
}

// For pmf_iterator_find_custom, where 0 means a match. The name is read under the element's own
// lock because it can be changed by another thread.
gint compare_name(gconstpointer element, gconstpointer name) noexcept {
  pmf::MutexGuard guard(PMF_OBJECT_GET_LOCK(element));
  return g_strcmp0(PMF_OBJECT_NAME(element), static_cast<const gchar *>(name));
}

// Matches whatever it is given, so a search with it stops at the first element the iterator
// yields.
gint any_element(gconstpointer, gconstpointer) noexcept {
  return 0;
}

}  // namespace

static void pmf_bin_class_init(PmfBinClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;

  g_object_class_install_property(
      gobject_class, PROP_MESSAGE_FORWARD,
      g_param_spec_boolean("message-forward", "Message Forward", "Forwards all children messages",
                           FALSE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = pmf::detail::bin_change_state;
  element_class->provide_clock = pmf::detail::bin_provide_clock;
  element_class->set_clock = pmf::detail::bin_set_clock;
  element_class->send_event = pmf::detail::bin_send_event;
  element_class->query = pmf::detail::bin_query;
  pmf_element_class_set_details_simple(element_class, "Generic bin", "Generic/Bin",
                                       "Simple container object", "Plumora developers");

  // pmf_bin_add and pmf_bin_remove call through these slots, so a subclass can replace them, or
  // set them to null to refuse the operation.
  klass->add_element = add_element;
  klass->remove_element = remove_element;
  klass->handle_message = pmf::detail::bin_handle_message;
  klass->do_latency = pmf::detail::bin_do_latency;

  GType type = G_TYPE_FROM_CLASS(klass);
  // With G_SIGNAL_RUN_FIRST, a subclass's element_added runs before the handlers connected to the
  // signal.
  signals[SIGNAL_ELEMENT_ADDED] = g_signal_new("element-added", type, G_SIGNAL_RUN_FIRST,
                                               G_STRUCT_OFFSET(PmfBinClass, element_added), nullptr,
                                               nullptr, nullptr, G_TYPE_NONE, 1, PMF_TYPE_ELEMENT);
  signals[SIGNAL_ELEMENT_REMOVED] = g_signal_new(
      "element-removed", type, G_SIGNAL_RUN_FIRST, G_STRUCT_OFFSET(PmfBinClass, element_removed),
      nullptr, nullptr, nullptr, G_TYPE_NONE, 1, PMF_TYPE_ELEMENT);
}

static void pmf_bin_init(PmfBin *bin) {
  // First, since the methods of the bin rely on the private state being there.
  bin->priv = pmf_bin_private_new(bin);
  bin->clock_dirty = TRUE;
  bin->child_bus = pmf_bus_new();
  // Weak, because the bin owns the bus: a strong reference back would be a cycle and keep both
  // alive. It is allocated on its own because a GWeakRef must stay at one address, and the bus's
  // qdata owns it, so it is valid for as long as the handler can run.
  auto *reference = new GWeakRef;
  g_weak_ref_init(reference, bin);
  g_object_set_qdata_full(G_OBJECT(bin->child_bus), bin_reference_quark(), reference,
                          free_bin_reference);
  pmf_bus_set_sync_handler(bin->child_bus, child_bus_handler, reference);
}

namespace pmf::detail {

PmfDebugCategory *bin_debug = nullptr;

void init_bin() {
  PMF_DEBUG_CATEGORY_INIT(bin_debug, "bin", PMF_DEBUG_BOLD, "bins and pipelines");
  // These class references are not given back: they make class_init run now, with the debug
  // category ready, and keep both classes for the life of the process.
  g_type_class_ref(PMF_TYPE_BIN);
  g_type_class_ref(PMF_TYPE_PIPELINE);
}

}  // namespace pmf::detail

PmfElement *pmf_bin_new(const gchar *name) {
  return PMF_ELEMENT(g_object_new(PMF_TYPE_BIN, "name", name, nullptr));
}

gboolean pmf_bin_add(PmfBin *bin, PmfElement *element) {
  g_return_val_if_fail(PMF_IS_BIN(bin), FALSE);
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);

  PmfBinClass *klass = PMF_BIN_GET_CLASS(bin);
  if (!klass->add_element) {
    g_critical("Adding elements to bin '%s' is not supported", PMF_OBJECT_NAME(bin));
    return FALSE;
  }
  return klass->add_element(bin, element);
}

void pmf_bin_add_many(PmfBin *bin, PmfElement *element_1, ...) {
  g_return_if_fail(PMF_IS_BIN(bin));

  va_list args;
  va_start(args, element_1);
  // The list ends at the first NULL, which the caller must pass; a NULL first element adds
  // nothing. Results are not looked at, so an element that is refused does not stop the ones after
  // it.
  for (PmfElement *element = element_1; element; element = va_arg(args, PmfElement *))
    pmf_bin_add(bin, element);
  va_end(args);
}

gboolean pmf_bin_remove(PmfBin *bin, PmfElement *element) {
  g_return_val_if_fail(PMF_IS_BIN(bin), FALSE);
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);

  PmfBinClass *klass = PMF_BIN_GET_CLASS(bin);
  if (!klass->remove_element) {
    g_critical("Removing elements from bin '%s' is not supported", PMF_OBJECT_NAME(bin));
    return FALSE;
  }
  return klass->remove_element(bin, element);
}

void pmf_bin_remove_many(PmfBin *bin, PmfElement *element_1, ...) {
  g_return_if_fail(PMF_IS_BIN(bin));

  va_list args;
  va_start(args, element_1);
  // Ends at NULL as in pmf_bin_add_many. Each element is removed completely, with its signal and
  // any end of stream, before the next is read.
  for (PmfElement *element = element_1; element; element = va_arg(args, PmfElement *))
    pmf_bin_remove(bin, element);
  va_end(args);
}

PmfElement *pmf_bin_get_by_name(PmfBin *bin, const gchar *name) {
  g_return_val_if_fail(PMF_IS_BIN(bin), nullptr);

  PmfIterator *it = pmf_bin_iterate_recurse(bin);
  // The cast only fits the name to the untyped argument; compare_name does not write to it.
  gpointer found = pmf_iterator_find_custom(it, compare_name, const_cast<gchar *>(name));
  pmf_iterator_free(it);
  return static_cast<PmfElement *>(found);
}

PmfElement *pmf_bin_get_by_name_recurse_up(PmfBin *bin, const gchar *name) {
  g_return_val_if_fail(PMF_IS_BIN(bin), nullptr);

  // Searches this bin, then its parent, and so on upwards. With an inner bin inside a pipeline, a
  // name missing from the inner bin is looked for next in the whole pipeline, the inner bin
  // included, so the nearest match wins.
  pmf::ObjectRef<PmfBin> current(pmf::kNewRef, bin);
  while (current) {
    if (PmfElement *found = pmf_bin_get_by_name(current.get(), name))
      return found;
    pmf::ObjectRef<PmfObject> parent(pmf::kAdopt, pmf_object_get_parent(PMF_OBJECT(current.get())));
    // The parent's holder is still alive while the new reference is taken; the assignment then
    // lets go of the bin just searched. No parent, or one that is not a bin, leaves current empty
    // and ends the loop.
    current = parent && PMF_IS_BIN(parent.get())
                  ? pmf::ObjectRef<PmfBin>(pmf::kNewRef, PMF_BIN_CAST(parent.get()))
                  : pmf::ObjectRef<PmfBin>();
  }
  return nullptr;
}

PmfElement *pmf_bin_get_by_interface(PmfBin *bin, GType iface) {
  g_return_val_if_fail(PMF_IS_BIN(bin), nullptr);
  g_return_val_if_fail(G_TYPE_IS_INTERFACE(iface), nullptr);

  PmfIterator *it = pmf_bin_iterate_all_by_interface(bin, iface);
  // The iterator already yields only elements with the interface, so the first one will do.
  gpointer found = pmf_iterator_find_custom(it, any_element, nullptr);
  pmf_iterator_free(it);
  return static_cast<PmfElement *>(found);
}

PmfPad *pmf_bin_find_unlinked_pad(PmfBin *bin, PmfPadDirection direction) {
  g_return_val_if_fail(PMF_IS_BIN(bin), nullptr);
  // PMF_PAD_UNKNOWN stands for both directions in unlink_pads; here the caller has to choose one.
  g_return_val_if_fail(direction != PMF_PAD_UNKNOWN, nullptr);

  for (pmf::ObjectRef<PmfElement> &child : pmf::detail::bin_children(bin, nullptr)) {
    for (pmf::ObjectRef<PmfPad> &pad : pmf::detail::element_pads(child.get(), direction)) {
      // The pad goes out with the reference its holder had, which the caller must drop. No lock is
      // held across the test and the return, so the pad was unlinked when tested and may have been
      // linked since.
      if (!pmf_pad_is_linked(pad.get()))
        return pad.release();
    }
  }
  return nullptr;
}
