// The element type: class details and pad templates, signals, bus, clock, times, index and
// factory, messages (with the error, warning and info form), events, queries and tags.

#include <pmf/pmfelement.h>

#include <pmf/pmfelement_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <mutex>
#include <utility>

namespace {

// Implements the abstract base type of pipeline elements. Many of the public calls check their
// arguments and then either dispatch through a class slot, where a subclass may replace the
// default installed by class_init, or access a field under the element's object lock. Bus and
// clock are counted references, swapped and read through two small helpers. Messages leave through
// the element's bus, while events and queries travel through its pads, events being sent with the
// recursive state lock held. The signal ids exist once the class has been created, which
// init_element forces.
enum { SIGNAL_PAD_ADDED, SIGNAL_PAD_REMOVED, SIGNAL_NO_MORE_PADS, N_SIGNALS };

// Filled in by class_init and indexed by the enum above. The entries are zero until then, so
// nothing can be emitted before the class exists.
guint signals[N_SIGNALS];

// The class above PmfElement, saved for chaining up. It cannot be derived from the instance: for a
// direct subclass, the parent of the instance's class is PmfElement itself, and dispose would end
// up calling itself.
gpointer parent_class = nullptr;

// Replaces a reference held in |*field| under the element's object lock; the former
// object is released after the lock is dropped.
template <typename T>
void replace_under_lock(PmfElement *element, T **field, T *value) {
  // The new reference is taken before the old one is dropped, so storing the object already held
  // works: its count goes from 1 to 2 and back to 1 without touching zero.
  if (value)
    g_object_ref(value);
  T *old;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    old = std::exchange(*field, value);
  }
  // This may be the last reference, and the release then runs the object's dispose code. Under the
  // object lock, that code would hang if it needed the same lock.
  if (old)
    g_object_unref(old);
}

// A new reference to what |*field| holds, read under the element's object lock.
template <typename T>
T *ref_under_lock(PmfElement *element, T *const *field) {
  // The lock has to cover both the read and the g_object_ref. Between the two, another thread
  // could otherwise replace the field and drop the last reference to the object.
  pmf::MutexGuard guard(pmf::object_lock(element));
  return *field ? static_cast<T *>(g_object_ref(*field)) : nullptr;
}

// Default for the set_bus slot. A subclass that overrides it has to store the bus itself or call
// this one, since pmf_element_get_bus reads the field directly.
void default_set_bus(PmfElement *element, PmfBus *bus) noexcept {
  replace_under_lock(element, &element->bus, bus);
}

// Upstream events leave through a linked sink pad towards the elements upstream, downstream
// ones through a linked source pad.
gboolean default_send_event(PmfElement *element, PmfEvent *event) noexcept {
  PmfPadDirection direction = PMF_EVENT_IS_UPSTREAM(event) ? PMF_PAD_SINK : PMF_PAD_SRC;
  pmf::ObjectRef<PmfPad> pad = pmf::detail::first_linked_pad(element, direction);
  if (!pad) {
    // The handler owns the event, so it has to be released here when there is no pad to pass it
    // to.
    pmf_event_unref(event);
    return FALSE;
  }
  return pmf_pad_push_event(pad.get(), event);
}

// A source pad answers for the element; failing one, the peer of a linked sink pad.
gboolean default_query(PmfElement *element, PmfQuery *query) noexcept {
  std::vector<pmf::ObjectRef<PmfPad>> srcpads = pmf::detail::element_pads(element, PMF_PAD_SRC);
  // Only the first source pad is asked, linked or not. If it fails the query, that is the result;
  // the sink side is tried only when there are no source pads at all.
  if (!srcpads.empty())
    return pmf_pad_query(srcpads.front().get(), query);
  pmf::ObjectRef<PmfPad> sinkpad = pmf::detail::first_linked_pad(element, PMF_PAD_SINK);
  return sinkpad && pmf_pad_peer_query(sinkpad.get(), query);
}

// Looks in the same places as default_query, so that the types listed come from the pad that would
// answer the query.
const PmfQueryType *default_get_query_types(PmfElement *element) noexcept {
  std::vector<pmf::ObjectRef<PmfPad>> srcpads = pmf::detail::element_pads(element, PMF_PAD_SRC);
  if (!srcpads.empty())
    return pmf_pad_get_query_types(srcpads.front().get());
  pmf::ObjectRef<PmfPad> sinkpad = pmf::detail::first_linked_pad(element, PMF_PAD_SINK);
  if (!sinkpad)
    return nullptr;
  // The peer comes back as a new reference, which kAdopt takes over without adding another. The
  // peer can be gone by now even though the pad was linked a moment ago, hence the check below.
  pmf::ObjectRef<PmfPad> peer(pmf::kAdopt, pmf_pad_get_peer(sinkpad.get()));
  return peer ? pmf_pad_get_query_types(peer.get()) : nullptr;
}

void dispose(GObject *object) noexcept {
  auto *element = PMF_ELEMENT(object);

  PmfState state;
  {
    // The state is copied out so that the lock is free again before the message is logged and the
    // pads are removed.
    pmf::MutexGuard guard(pmf::object_lock(element));
    state = PMF_STATE(element);
  }
  // This only reports the mistake; the clean-up below runs in either case.
  if (state != PMF_STATE_NULL)
    g_critical(
        "Trying to dispose element %s, but it is in %s instead of the NULL state. "
        "Elements must be set to the NULL state before their last reference is "
        "dropped, so that they can clean up.",
        PMF_OBJECT_NAME(element), pmf_element_state_get_name(state));

  // The loop walks a separate vector that holds its own references, so removing a pad neither
  // disturbs the iteration nor frees the pad while it is in use.
  for (pmf::ObjectRef<PmfPad> &pad : pmf::detail::element_pads(element, PMF_PAD_UNKNOWN))
    pmf_element_remove_pad(element, pad.get());

  // Both fields become NULL, so a second dispose, which GObject permits, finds nothing left to
  // release.
  replace_under_lock<PmfClock>(element, &element->clock, nullptr);
  replace_under_lock<PmfBus>(element, &element->bus, nullptr);

  G_OBJECT_CLASS(parent_class)->dispose(object);
}

// Frees what instance_init allocated. This waits until finalize because the element can still be
// used during dispose, where pad removal and subclass code run.
void finalize(GObject *object) noexcept {
  auto *element = PMF_ELEMENT(object);
  g_cond_clear(element->state_cond);
  g_free(element->state_cond);
  g_rec_mutex_clear(element->state_lock);
  g_free(element->state_lock);
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

// Copy callback for g_list_copy_deep: the copied list shares the template objects and holds a
// reference of its own to each.
gpointer ref_template(gconstpointer templ, gpointer) noexcept {
  return pmf_object_ref(const_cast<gpointer>(templ));
}

// A class starts as a copy of its parent class: it inherits the details and the pad
// templates, and gets copies of its own so that changing them leaves the parent alone.
void base_init(gpointer g_class) noexcept {
  auto *klass = static_cast<PmfElementClass *>(g_class);
  PmfElementDetails &details = klass->details;
  // pmf_element_class_set_details_simple frees the strings it replaces, so a pointer shared with
  // the parent class would leave the parent with freed memory. g_strdup maps NULL to NULL, which
  // covers a class whose details are not set yet.
  details.longname = g_strdup(details.longname);
  details.klass = g_strdup(details.klass);
  details.description = g_strdup(details.description);
  details.author = g_strdup(details.author);
  // The list nodes need copying too, since adding a template with an existing name overwrites the
  // node's data in place. The template count next to the list was copied with the class and still
  // matches.
  klass->padtemplates = g_list_copy_deep(klass->padtemplates, ref_template, nullptr);
  // The copied value would otherwise make pmf_element_get_factory report the parent's factory for
  // this class.
  klass->elementfactory = nullptr;
}

void class_init(gpointer g_class, gpointer) noexcept {
  auto *klass = static_cast<PmfElementClass *>(g_class);
  parent_class = g_type_class_peek_parent(klass);

  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;

  // Subclasses inherit these defaults. Slots left unset here, such as provide_clock, set_clock and
  // set_index, stay NULL unless a subclass fills them, and the public functions read that as a
  // missing capability.
  klass->get_state = pmf::detail::element_get_state_func;
  klass->set_state = pmf::detail::element_set_state_func;
  klass->change_state = pmf::detail::element_change_state_func;
  klass->set_bus = default_set_bus;
  klass->send_event = default_send_event;
  klass->query = default_query;
  klass->get_query_types = default_get_query_types;

  GType type = G_TYPE_FROM_CLASS(klass);
  // Each signal has a class slot as its default handler. With G_SIGNAL_RUN_LAST that handler runs
  // after the handlers connected normally and before those connected with g_signal_connect_after.
  signals[SIGNAL_PAD_ADDED] = g_signal_new("pad-added", type, G_SIGNAL_RUN_LAST,
                                           G_STRUCT_OFFSET(PmfElementClass, pad_added), nullptr,
                                           nullptr, nullptr, G_TYPE_NONE, 1, PMF_TYPE_PAD);
  signals[SIGNAL_PAD_REMOVED] = g_signal_new("pad-removed", type, G_SIGNAL_RUN_LAST,
                                             G_STRUCT_OFFSET(PmfElementClass, pad_removed), nullptr,
                                             nullptr, nullptr, G_TYPE_NONE, 1, PMF_TYPE_PAD);
  signals[SIGNAL_NO_MORE_PADS] = g_signal_new("no-more-pads", type, G_SIGNAL_RUN_LAST,
                                              G_STRUCT_OFFSET(PmfElementClass, no_more_pads),
                                              nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

void instance_init(GTypeInstance *instance, gpointer) noexcept {
  auto *element = reinterpret_cast<PmfElement *>(instance);
  // The lock is recursive, so a thread that holds it, for example inside a send_event handler, may
  // take it again.
  element->state_lock = g_new(GRecMutex, 1);
  g_rec_mutex_init(element->state_lock);
  element->state_cond = g_new(GCond, 1);
  g_cond_init(element->state_cond);
  // A new element is at rest in NULL: current and target state agree, and VOID_PENDING in the
  // other two marks that no change is under way.
  element->current_state = PMF_STATE_NULL;
  element->next_state = PMF_STATE_VOID_PENDING;
  element->pending_state = PMF_STATE_VOID_PENDING;
  element->target_state = PMF_STATE_NULL;
  element->last_return = PMF_STATE_CHANGE_SUCCESS;
}

}  // namespace

// Registered by hand: base_init gives each element class its own copy of the details and pad
// templates, which GLib's type macros cannot declare.
GType pmf_element_get_type(void) {
  static gsize type = 0;
  // Lets one thread through to register the type while others wait. The id must be published with
  // g_once_init_leave only after registration is complete, since that call releases the waiting
  // threads.
  if (g_once_init_enter(&type)) {
    const GTypeInfo info = {
        sizeof(PmfElementClass), base_init, nullptr,       class_init, nullptr, nullptr,
        sizeof(PmfElement),      0,         instance_init, nullptr,
    };
    // Abstract: only subclasses can be instantiated.
    GType id = g_type_register_static(PMF_TYPE_OBJECT, "PmfElement", &info, G_TYPE_FLAG_ABSTRACT);
    g_once_init_leave(&type, id);
  }
  return type;
}

namespace pmf::detail {

PmfDebugCategory *states_debug = nullptr;

void init_element() {
  PMF_DEBUG_CATEGORY_INIT(states_debug, "PMF_STATES", PMF_DEBUG_BOLD | PMF_DEBUG_FG_RED,
                          "states of elements");
  // Creates the class now, which runs class_init and registers the signals. The reference is kept,
  // so the class stays loaded.
  g_type_class_ref(PMF_TYPE_ELEMENT);
}

// Lets code outside this file emit the signal, since the table of ids is private to it. The same
// goes for emit_pad_removed.
void emit_pad_added(PmfElement *element, PmfPad *pad) {
  g_signal_emit(element, signals[SIGNAL_PAD_ADDED], 0, pad);
}

void emit_pad_removed(PmfElement *element, PmfPad *pad) {
  g_signal_emit(element, signals[SIGNAL_PAD_REMOVED], 0, pad);
}

}  // namespace pmf::detail

void pmf_element_no_more_pads(PmfElement *element) {
  g_return_if_fail(PMF_IS_ELEMENT(element));

  g_signal_emit(element, signals[SIGNAL_NO_MORE_PADS], 0);
}

// --- class set-up ------------------------------------------------------------------------------

void pmf_element_class_add_pad_template(PmfElementClass *klass, PmfPadTemplate *templ) {
  g_return_if_fail(PMF_IS_ELEMENT_CLASS(klass));
  g_return_if_fail(PMF_IS_PAD_TEMPLATE(templ));

  // Takes over a floating reference or adds one to a template that is already owned. Either way
  // the class ends up with one reference, which the list node holds.
  pmf_object_ref_sink(templ);
  // Changes on every addition, replacements included, so a value remembered earlier shows whether
  // the templates have changed since.
  ++klass->pad_templ_cookie;
  for (GList *l = klass->padtemplates; l; l = l->next) {
    auto *existing = static_cast<PmfPadTemplate *>(l->data);
    // A template of the same name is replaced where it stands, which is how a subclass overrides
    // an inherited one. With "src" and "sink" inherited, adding another "sink" keeps the order and
    // the count of 2. Adding the identical object again also balances, as its extra reference is
    // dropped here.
    if (g_str_equal(existing->name_template, templ->name_template)) {
      l->data = templ;
      pmf_object_unref(existing);
      return;
    }
  }
  klass->padtemplates = g_list_append(klass->padtemplates, templ);
  ++klass->numpadtemplates;
}

void pmf_element_class_add_static_pad_template(PmfElementClass *klass,
                                               PmfStaticPadTemplate *static_templ) {
  g_return_if_fail(PMF_IS_ELEMENT_CLASS(klass));
  g_return_if_fail(static_templ != nullptr);

  // The new template is handed straight on, and the reference is settled by the sink call in
  // pmf_element_class_add_pad_template.
  pmf_element_class_add_pad_template(klass, pmf_static_pad_template_get(static_templ));
}

// Compares with the template's name pattern literally: a template named "sink_%d" is found by
// "sink_%d", not by "sink_0". The result is borrowed from the class; callers that keep it need
// their own reference.
PmfPadTemplate *pmf_element_class_get_pad_template(PmfElementClass *element_class,
                                                   const gchar *name) {
  g_return_val_if_fail(PMF_IS_ELEMENT_CLASS(element_class), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);

  for (GList *l = element_class->padtemplates; l; l = l->next) {
    auto *templ = static_cast<PmfPadTemplate *>(l->data);
    if (g_str_equal(templ->name_template, name))
      return templ;
  }
  return nullptr;
}

// The list itself, not a copy: callers must neither change nor free it, and a later addition to
// the class shows up in it.
GList *pmf_element_class_get_pad_template_list(PmfElementClass *element_class) {
  g_return_val_if_fail(PMF_IS_ELEMENT_CLASS(element_class), nullptr);

  return element_class->padtemplates;
}

void pmf_element_class_set_details_simple(PmfElementClass *klass, const gchar *longname,
                                          const gchar *classification, const gchar *description,
                                          const gchar *author) {
  g_return_if_fail(PMF_IS_ELEMENT_CLASS(klass));
  g_return_if_fail(longname != nullptr);
  g_return_if_fail(classification != nullptr);
  g_return_if_fail(description != nullptr);
  g_return_if_fail(author != nullptr);

  PmfElementDetails &details = klass->details;
  // The copy is made before the old string is freed, so a field may be set from its own current
  // value.
  g_free(std::exchange(details.longname, g_strdup(longname)));
  g_free(std::exchange(details.klass, g_strdup(classification)));
  g_free(std::exchange(details.description, g_strdup(description)));
  g_free(std::exchange(details.author, g_strdup(author)));
}

// --- bus, clock, times, index, factory ---------------------------------------------------------

void pmf_element_set_bus(PmfElement *element, PmfBus *bus) {
  g_return_if_fail(PMF_IS_ELEMENT(element));
  g_return_if_fail(bus == nullptr || PMF_IS_BUS(bus));

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  // With the slot cleared by a subclass the call does nothing, and no error is reported.
  if (klass->set_bus)
    klass->set_bus(element, bus);
}

// Returns a new reference that the caller must release, or NULL when no bus is set.
PmfBus *pmf_element_get_bus(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);

  return ref_under_lock(element, &element->bus);
}

// Judged by the class slot alone: TRUE means that the class can be asked for a clock, while
// pmf_element_provide_clock may still return NULL.
gboolean pmf_element_provides_clock(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);

  return PMF_ELEMENT_GET_CLASS(element)->provide_clock != nullptr;
}

// A set_clock slot counts as needing a clock. An element without one still accepts and stores a
// clock in pmf_element_set_clock.
gboolean pmf_element_requires_clock(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);

  return PMF_ELEMENT_GET_CLASS(element)->set_clock != nullptr;
}

PmfClock *pmf_element_provide_clock(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  return klass->provide_clock ? klass->provide_clock(element) : nullptr;
}

gboolean pmf_element_set_clock(PmfElement *element, PmfClock *clock) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);
  g_return_val_if_fail(clock == nullptr || PMF_IS_CLOCK(clock), FALSE);

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  // The subclass is asked first and may refuse, in which case the former clock stays in the field.
  // The object lock is not held during the call, so the handler may take it.
  if (klass->set_clock && !klass->set_clock(element, clock))
    return FALSE;
  replace_under_lock(element, &element->clock, clock);
  return TRUE;
}

PmfClock *pmf_element_get_clock(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);

  return ref_under_lock(element, &element->clock);
}

void pmf_element_set_base_time(PmfElement *element, PmfClockTime time) {
  g_return_if_fail(PMF_IS_ELEMENT(element));

  pmf::MutexGuard guard(pmf::object_lock(element));
  // The field has the type of a time difference; pmf_element_get_base_time casts back, so the two
  // casts belong together.
  element->base_time = static_cast<PmfClockTimeDiff>(time);
}

PmfClockTime pmf_element_get_base_time(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), PMF_CLOCK_TIME_NONE);

  pmf::MutexGuard guard(pmf::object_lock(element));
  return static_cast<PmfClockTime>(element->base_time);
}

void pmf_element_set_start_time(PmfElement *element, PmfClockTime time) {
  g_return_if_fail(PMF_IS_ELEMENT(element));

  pmf::MutexGuard guard(pmf::object_lock(element));
  element->start_time = time;
}

PmfClockTime pmf_element_get_start_time(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), PMF_CLOCK_TIME_NONE);

  pmf::MutexGuard guard(pmf::object_lock(element));
  return element->start_time;
}

gboolean pmf_element_is_indexable(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);

  return PMF_ELEMENT_GET_CLASS(element)->set_index != nullptr;
}

void pmf_element_set_index(PmfElement *element, PmfIndex *index) {
  g_return_if_fail(PMF_IS_ELEMENT(element));
  g_return_if_fail(index == nullptr || PMF_IS_INDEX(index));

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  // The base type keeps no index of its own: without this slot the index is ignored, and
  // pmf_element_get_index depends on its own separate slot.
  if (klass->set_index)
    klass->set_index(element, index);
}

PmfIndex *pmf_element_get_index(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  return klass->get_index ? klass->get_index(element) : nullptr;
}

// The factory is stored per class, so all elements of one class share it. No reference is added
// for the caller, and it is NULL until something sets it on the class.
PmfElementFactory *pmf_element_get_factory(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);

  return PMF_ELEMENT_GET_CLASS(element)->elementfactory;
}

// --- messages ----------------------------------------------------------------------------------

gboolean pmf_element_post_message(PmfElement *element, PmfMessage *message) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);
  g_return_val_if_fail(message != nullptr, FALSE);

  // Holding a reference keeps the bus alive during the post, even if another thread sets a
  // different bus on the element meanwhile.
  pmf::ObjectRef<PmfBus> bus(pmf::kAdopt, pmf_element_get_bus(element));
  if (!bus) {
    // The message belongs to this function from here on, so it is released when there is no bus to
    // take it.
    pmf_message_unref(message);
    return FALSE;
  }
  return pmf_bus_post(bus.get(), message);
}

void pmf_element_message_full(PmfElement *element, PmfMessageType type, GQuark domain, gint code,
                              gchar *text, gchar *debug, const gchar *file, const gchar *function,
                              gint line) {
  // Both strings are owned by this call. They are wrapped before the argument checks so that an
  // early return frees them as well.
  pmf::GCharPtr owned_text(text);
  pmf::GCharPtr owned_debug(debug);
  g_return_if_fail(PMF_IS_ELEMENT(element));
  g_return_if_fail(type == PMF_MESSAGE_ERROR || type == PMF_MESSAGE_WARNING ||
                   type == PMF_MESSAGE_INFO);

  // A missing or empty text falls back to the standard message for the domain and code.
  if (!owned_text || owned_text.get()[0] == '\0')
    owned_text.reset(pmf_error_get_message(domain, code));

  pmf::GCharPtr full_debug;
  if (owned_debug && owned_debug.get()[0] != '\0') {
    pmf::GCharPtr path(pmf_object_get_path_string(PMF_OBJECT(element)));
    full_debug.reset(g_strdup_printf("%s(%d): %s (): %s:\n%s", file ? file : "", line,
                                     function ? function : "", path.get(), owned_debug.get()));
  }

  GError *error = g_error_new_literal(domain, code, owned_text.get());
  PmfMessage *message;
  switch (type) {
    case PMF_MESSAGE_ERROR:
      message = pmf_message_new_error(PMF_OBJECT(element), error, full_debug.get());
      break;
    case PMF_MESSAGE_WARNING:
      message = pmf_message_new_warning(PMF_OBJECT(element), error, full_debug.get());
      break;
    // The check at the top leaves only the info type for this branch, and having a default means
    // that message is set on every path.
    default:
      message = pmf_message_new_info(PMF_OBJECT(element), error, full_debug.get());
      break;
  }
  g_error_free(error);
  pmf_element_post_message(element, message);
}

// --- events, queries, tags ---------------------------------------------------------------------

gboolean pmf_element_send_event(PmfElement *element, PmfEvent *event) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);
  g_return_val_if_fail(event != nullptr, FALSE);

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  // The state lock stays held for the whole handler, so another thread that needs it for a state
  // change waits until the event has been handled. The wrapper lets std::scoped_lock release it on
  // both returns.
  pmf::RecMutexLockable state_lock(PMF_STATE_GET_LOCK(element));
  std::scoped_lock guard(state_lock);
  if (!klass->send_event) {
    pmf_event_unref(event);
    return FALSE;
  }
  return klass->send_event(element, event);
}

// Asks for normal speed from the absolute position seek_pos, with no stop position given (type
// NONE, value -1). The result is that of pmf_element_send_event.
gboolean pmf_element_seek_simple(PmfElement *element, PmfFormat format, PmfSeekFlags seek_flags,
                                 gint64 seek_pos) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);
  g_return_val_if_fail(seek_pos >= 0, FALSE);

  return pmf_element_send_event(
      element, pmf_event_new_seek(1.0, format, seek_flags, PMF_SEEK_TYPE_SET, seek_pos,
                                  PMF_SEEK_TYPE_NONE, -1));
}

const PmfQueryType *pmf_element_get_query_types(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  return klass->get_query_types ? klass->get_query_types(element) : nullptr;
}

gboolean pmf_element_query(PmfElement *element, PmfQuery *query) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);
  g_return_val_if_fail(query != nullptr, FALSE);

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  return klass->query ? klass->query(element, query) : FALSE;
}

// |format| works both ways: it gives the format to ask for and receives the one in the answer, so
// callers should check it before using |cur|. When the query fails, both are left as they were.
gboolean pmf_element_query_position(PmfElement *element, PmfFormat *format, gint64 *cur) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);
  g_return_val_if_fail(format != nullptr, FALSE);

  pmf::MiniObjectRef<PmfQuery> query(pmf::kAdopt, pmf_query_new_position(*format));
  if (!pmf_element_query(element, query.get()))
    return FALSE;
  pmf_query_parse_position(query.get(), format, cur);
  return TRUE;
}

// Works like pmf_element_query_position, including the two-way |format|.
gboolean pmf_element_query_duration(PmfElement *element, PmfFormat *format, gint64 *duration) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);
  g_return_val_if_fail(format != nullptr, FALSE);

  pmf::MiniObjectRef<PmfQuery> query(pmf::kAdopt, pmf_query_new_duration(*format));
  if (!pmf_element_query(element, query.get()))
    return FALSE;
  pmf_query_parse_duration(query.get(), format, duration);
  return TRUE;
}

gboolean pmf_element_query_convert(PmfElement *element, PmfFormat src_format, gint64 src_val,
                                   PmfFormat *dest_format, gint64 *dest_val) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);
  g_return_val_if_fail(dest_format != nullptr, FALSE);
  g_return_val_if_fail(dest_val != nullptr, FALSE);

  // Needs no query: equal formats keep the value, and -1 passes through as "no value" in any
  // format. So 4096 bytes asked for in bytes gives 4096, and -1 gives -1, without the element
  // being consulted.
  if (*dest_format == src_format || src_val == -1) {
    *dest_val = src_val;
    return TRUE;
  }
  pmf::MiniObjectRef<PmfQuery> query(pmf::kAdopt,
                                     pmf_query_new_convert(src_format, src_val, *dest_format));
  if (!pmf_element_query(element, query.get()))
    return FALSE;
  // The source format and value are already known, so only the destination pair is read back.
  pmf_query_parse_convert(query.get(), nullptr, nullptr, dest_format, dest_val);
  return TRUE;
}

void pmf_element_found_tags(PmfElement *element, PmfTagList *list) {
  g_return_if_fail(PMF_IS_ELEMENT(element));
  g_return_if_fail(list != nullptr);

  // The event gets a copy because the list itself goes to the message at the end. Each push uses
  // up one reference, hence the pmf_event_ref in the loop: with two source pads, two references
  // are handed out and the first is dropped on return. Without source pads, only the message is
  // sent.
  pmf::MiniObjectRef<PmfEvent> event(pmf::kAdopt, pmf_event_new_tag(pmf_tag_list_copy(list)));
  for (pmf::ObjectRef<PmfPad> &pad : pmf::detail::element_pads(element, PMF_PAD_SRC))
    pmf_pad_push_event(pad.get(), pmf_event_ref(event.get()));
  pmf_element_post_message(element, pmf_message_new_tag(PMF_OBJECT(element), list));
}

void pmf_element_found_tags_for_pad(PmfElement *element, PmfPad *pad, PmfTagList *list) {
  g_return_if_fail(PMF_IS_ELEMENT(element));
  g_return_if_fail(PMF_IS_PAD(pad));
  // Tags travel downstream, so only a source pad can carry them.
  g_return_if_fail(PMF_PAD_DIRECTION(pad) == PMF_PAD_SRC);
  g_return_if_fail(list != nullptr);

  // The copy must be made before the next line, which gives the caller's list away to the message.
  pmf_pad_push_event(pad, pmf_event_new_tag(pmf_tag_list_copy(list)));
  pmf_element_post_message(element, pmf_message_new_tag_full(PMF_OBJECT(element), pad, list));
}
