// "autoconvert": a bin around the first element of its factory list that takes the incoming
// caps.
#include "plugins-teskor/pmf/autoconvert/pmfautoconvert.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_auto_convert_debug);
#define PMF_CAT_DEFAULT pmf_auto_convert_debug

namespace {

// Both templates take ANY because the real limits depend on the factory list and on the child;
// sink_getcaps and src_getcaps work them out per query.
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_FACTORIES, PROP_INITIAL_IDENTITY };

using ElementRef = pmf::ObjectRef<PmfElement>;
using PadRef = pmf::ObjectRef<PmfPad>;

}  // namespace

// The object lock guards |factories| and |initial_identity| (set by the application, read by
// the streaming thread and caps queries) and |child| (swapped by the streaming thread, read by
// caps queries). The internal pads are the streaming thread's.
struct _PmfAutoConvertPrivate {
  struct Locked {
    GList *factories = nullptr;  // references
    bool initial_identity = false;
    ElementRef child;

    // Releases the references that set_property took on the factories, when finalize deletes the
    // private struct.
    ~Locked() { pmf_plugin_feature_list_free(factories); }
  };
  pmf::ObjectLocked<Locked> locked;
  PmfElementFactory *child_factory = nullptr;  // borrowed from |factories|
  PadRef to_child;                             // source pad linked to the child's "sink"
  PadRef from_child;                           // sink pad linked from the child's "src"
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfAutoConvert, pmf_auto_convert, PMF_TYPE_BIN)
PMF_DEFINE_CXX_PRIVATE(PmfAutoConvert, pmf_auto_convert, PmfAutoConvertPrivate)

namespace {

PmfElementClass *parent_class = nullptr;

// Works for the bin's own pads and for the two internal pads alike, since init and install_child
// store the bin as element private on each of them. The internal pads are never added to the
// element, so a parent lookup could not find it.
PmfAutoConvert *convert_of(PmfPad *pad) {
  return PMF_AUTO_CONVERT(pmf_pad_get_element_private(pad));
}

// Whether one of |factory|'s sink templates takes |caps|.
bool accepts(PmfElementFactory *factory, const PmfCaps *caps) {
  for (const GList *l = pmf_element_factory_get_static_pad_templates(factory); l; l = l->next) {
    auto *templ = static_cast<PmfStaticPadTemplate *>(l->data);
    if (templ->direction != PMF_PAD_SINK)
      continue;
    PmfCaps *tcaps = pmf_static_pad_template_get_caps(templ);
    // An overlap is enough: the caps need not be a subset of the template. The template caps are a
    // reference of our own, dropped before the result is used.
    const bool ok = pmf_caps_can_intersect(tcaps, caps);
    pmf_caps_unref(tcaps);
    if (ok)
      return true;
  }
  return false;
}

// Any thread, takes the object lock.
ElementRef child_of(PmfAutoConvert *self) {
  // Copying the reference under the lock keeps the child alive for the caller even if drop_child
  // takes it out right afterwards.
  pmf::MutexGuard guard(pmf::object_lock(self));
  return self->priv->locked.get(self).child;
}

// ---- pads ---------------------------------------------------------------------------------

PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfAutoConvert *self = convert_of(pad);
  // With a child installed the buffer enters it here; what the child produces comes back through
  // from_child_chain, which pushes it on the bin's source pad.
  if (self->priv->to_child)
    return pmf_pad_push(self->priv->to_child.get(), buffer);
  bool identity;
  {
    // The flag is copied out and the lock released before the push, because downstream may query
    // caps and those handlers take the same lock.
    pmf::MutexGuard guard(pmf::object_lock(self));
    identity = self->priv->locked.get(self).initial_identity;
  }
  if (identity)
    return pmf_pad_push(self->srcpad, buffer);
  pmf_buffer_unref(buffer);
  return PMF_FLOW_NOT_NEGOTIATED;
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfAutoConvert *self = convert_of(pad);
  if (self->priv->to_child)
    return pmf_pad_push_event(self->priv->to_child.get(), event);
  return pmf_pad_push_event(self->srcpad, event);
}

// Allocation follows the path of the data: with a child the request goes into it, and
// from_child_alloc carries it on downstream if the child asks for a buffer in turn. Without one
// the caller gets success and a null buffer.
PmfFlowReturn sink_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                         PmfBuffer **buf) noexcept {
  PmfAutoConvert *self = convert_of(pad);
  if (self->priv->to_child)
    return pmf_pad_alloc_buffer(self->priv->to_child.get(), offset, gint(size), caps, buf);
  *buf = nullptr;
  return PMF_FLOW_OK;
}

// The union of the factories' sink caps: "some element here takes this".
PmfCaps *sink_getcaps(PmfPad *pad) noexcept {
  PmfAutoConvert *self = convert_of(pad);
  // Stays empty when there are no factories, so the pad then offers no caps at all.
  PmfCaps *all = pmf_caps_new_empty();
  // Held for the whole walk, since set_property can swap the list and free the old one from
  // another thread.
  pmf::MutexGuard guard(pmf::object_lock(self));
  for (GList *f = self->priv->locked.get(self).factories; f; f = f->next) {
    auto *factory = PMF_ELEMENT_FACTORY(f->data);
    for (const GList *l = pmf_element_factory_get_static_pad_templates(factory); l; l = l->next) {
      auto *templ = static_cast<PmfStaticPadTemplate *>(l->data);
      if (templ->direction == PMF_PAD_SINK)
        pmf_caps_merge(all, pmf_static_pad_template_get_caps(templ));
    }
  }
  return all;
}

// Removes the current child. Streaming thread or state change.
void drop_child(PmfAutoConvert *self) {
  ElementRef child;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    // Moving the reference out under the lock makes later caps queries see no child, while a query
    // that already copied the reference keeps its own.
    child = std::move(self->priv->locked.get(self).child);
  }
  self->priv->child_factory = nullptr;
  PadRef to_child = std::move(self->priv->to_child);
  PadRef from_child = std::move(self->priv->from_child);
  // A repeated call ends here, for instance when dispose follows a READY to NULL change that
  // already emptied the members.
  if (!child)
    return;
  // Runs without the object lock, which a caps query caused by the child's shutdown would need.
  pmf_element_set_state(child.get(), PMF_STATE_NULL);
  if (to_child)
    pmf_pad_set_active(to_child.get(), FALSE);
  if (from_child)
    pmf_pad_set_active(from_child.get(), FALSE);
  pmf_bin_remove(PMF_BIN(self), child.get());
}

PmfFlowReturn from_child_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  return pmf_pad_push(convert_of(pad)->srcpad, buffer);
}
gboolean from_child_event(PmfPad *pad, PmfEvent *event) noexcept {
  return pmf_pad_push_event(convert_of(pad)->srcpad, event);
}
PmfFlowReturn from_child_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                               PmfBuffer **buf) noexcept {
  return pmf_pad_alloc_buffer(convert_of(pad)->srcpad, offset, gint(size), caps, buf);
}
PmfCaps *from_child_getcaps(PmfPad *pad) noexcept {
  PmfCaps *caps = pmf_pad_peer_get_caps(convert_of(pad)->srcpad);
  return caps ? caps : pmf_caps_new_any();
}
gboolean to_child_event(PmfPad *pad, PmfEvent *event) noexcept {
  return pmf_pad_push_event(convert_of(pad)->sinkpad, event);
}

// Makes |factory|'s element the child, between the internal pads. Streaming thread.
bool install_child(PmfAutoConvert *self, PmfElementFactory *factory) {
  PmfElement *element = pmf_element_factory_create(factory, nullptr);
  if (element == nullptr)
    return false;
  if (!pmf_bin_add(PMF_BIN(self), element))
    return false;
  // The bin has taken the element over; this extra reference is the one stored in |child|, and it
  // also keeps |element| valid to the end of the function.
  ElementRef child(pmf::kNewRef, element);
  PmfPad *sink = pmf_element_get_static_pad(element, "sink");
  PmfPad *src = pmf_element_get_static_pad(element, "src");
  // The element must have pads named exactly "sink" and "src"; one that lacks either is removed
  // again below.
  bool ok = sink && src;
  if (ok) {
    PadRef to(pmf::kAdopt, PMF_PAD(pmf_object_ref_sink(pmf_pad_new("to_child", PMF_PAD_SRC))));
    PadRef from(pmf::kAdopt, PMF_PAD(pmf_object_ref_sink(pmf_pad_new("from_child", PMF_PAD_SINK))));
    pmf_pad_set_element_private(to.get(), self);
    pmf_pad_set_element_private(from.get(), self);
    pmf_pad_set_event_function(to.get(), to_child_event);
    pmf_pad_set_chain_function(from.get(), from_child_chain);
    pmf_pad_set_event_function(from.get(), from_child_event);
    pmf_pad_set_bufferalloc_function(from.get(), from_child_alloc);
    pmf_pad_set_getcaps_function(from.get(), from_child_getcaps);
    // Activated before linking and before the child starts, so that its first events or buffers
    // find a pad that accepts them.
    pmf_pad_set_active(to.get(), TRUE);
    pmf_pad_set_active(from.get(), TRUE);
    // The internal pads are not the element's, and what the new child gives may differ from
    // the caps downstream holds now: the caps are settled when the data flows.
    ok = pmf_pad_link_full(to.get(), sink, PMF_PAD_LINK_CHECK_NOTHING) == PMF_PAD_LINK_OK &&
         pmf_pad_link_full(src, from.get(), PMF_PAD_LINK_CHECK_NOTHING) == PMF_PAD_LINK_OK;
    // Stored even when linking failed, so that drop_child deactivates and releases them.
    self->priv->to_child = std::move(to);
    self->priv->from_child = std::move(from);
  }
  if (sink)
    pmf_object_unref(sink);
  if (src)
    pmf_object_unref(src);
  {
    // Published before |ok| is checked: drop_child finds the element to stop and remove through
    // this member, so the failure path depends on it.
    pmf::MutexGuard guard(pmf::object_lock(self));
    self->priv->locked.get(self).child = child;
  }
  self->priv->child_factory = factory;
  if (!ok) {
    drop_child(self);
    return false;
  }
  PMF_DEBUG_OBJECT(self, "using %s", pmf_plugin_feature_get_name(PMF_PLUGIN_FEATURE(factory)));
  // Comes last, after pads, links and members are in place, because the child may begin to work as
  // soon as its state changes.
  pmf_element_sync_state_with_parent(element);
  return true;
}

// Streaming thread: keeps the child when it takes |caps|, else swaps in the first factory's
// element that does.
gboolean sink_setcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  PmfAutoConvert *self = convert_of(pad);
  // The check on the current child comes before list order. With A taking X, and B taking X and Y,
  // caps Y select B; a later change to X keeps B although A stands first.
  if (self->priv->child_factory && accepts(self->priv->child_factory, caps))
    return TRUE;
  PmfElementFactory *chosen = nullptr;
  {
    pmf::MutexGuard guard(pmf::object_lock(self));
    for (GList *f = self->priv->locked.get(self).factories; f && !chosen; f = f->next)
      if (accepts(PMF_ELEMENT_FACTORY(f->data), caps))
        chosen = PMF_ELEMENT_FACTORY(f->data);
  }
  // The old child goes even when nothing was chosen, so after a failure sink_chain no longer feeds
  // an element that refused the caps.
  drop_child(self);
  if (chosen && install_child(self, chosen))
    return TRUE;
  gchar *text = pmf_caps_to_string(caps);
  PMF_ELEMENT_ERROR(self, STREAM, FORMAT, (nullptr),
                    ("No element of the list takes the caps %s", text));
  g_free(text);
  return FALSE;
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  PmfAutoConvert *self = convert_of(pad);
  // Entering at the internal sink pad makes the event travel upstream through the child, and
  // to_child_event then passes it to the bin's sink pad. Without a child it skips both steps.
  if (self->priv->from_child)
    return pmf_pad_push_event(self->priv->from_child.get(), event);
  return pmf_pad_push_event(self->sinkpad, event);
}

PmfCaps *src_getcaps(PmfPad *pad) noexcept {
  PmfAutoConvert *self = convert_of(pad);
  // The child is asked through a separate reference and without the lock, so a swap on the
  // streaming thread cannot free it during the query.
  if (ElementRef child = child_of(self)) {
    if (PmfPad *src = pmf_element_get_static_pad(child.get(), "src")) {
      PmfCaps *caps = pmf_pad_get_caps(src);
      pmf_object_unref(src);
      return caps;
    }
  }
  return pmf_caps_new_any();
}

// ---- properties and state ----------------------------------------------------------------

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAutoConvert *self = PMF_AUTO_CONVERT(object);
  switch (prop_id) {
    case PROP_FACTORIES: {
      // Each factory gets its own reference, so the application may free its list after setting
      // it. A null list copies to null and leaves no factories to choose from.
      GList *list = g_list_copy_deep(
          static_cast<GList *>(g_value_get_pointer(value)),
          [](gconstpointer f, gpointer) -> gpointer {
            return pmf_object_ref(const_cast<gpointer>(f));
          },
          nullptr);
      GList *old;
      {
        pmf::MutexGuard guard(pmf::object_lock(self));
        old = self->priv->locked.get(self).factories;
        self->priv->locked.get(self).factories = list;
      }
      // Freed after the lock is released, since dropping the last reference to a factory runs its
      // finalizer.
      pmf_plugin_feature_list_free(old);
      break;
    }
    case PROP_INITIAL_IDENTITY: {
      pmf::MutexGuard guard(pmf::object_lock(self));
      self->priv->locked.get(self).initial_identity = g_value_get_boolean(value);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAutoConvert *self = PMF_AUTO_CONVERT(object);
  pmf::MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_FACTORIES:
      g_value_set_pointer(value, self->priv->locked.get(self).factories);
      break;
    case PROP_INITIAL_IDENTITY:
      g_value_set_boolean(value, self->priv->locked.get(self).initial_identity);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// The parent class runs first and takes the children down with the bin. The child is removed only
// on the way to NULL, so going to READY and back keeps it.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  const PmfStateChangeReturn ret = parent_class->change_state(element, transition);
  if (transition == PMF_STATE_CHANGE_READY_TO_NULL)
    drop_child(PMF_AUTO_CONVERT(element));
  return ret;
}

// GObject may run dispose more than once; drop_child leaves nothing behind for a second run.
void dispose(GObject *object) noexcept {
  drop_child(PMF_AUTO_CONVERT(object));
  G_OBJECT_CLASS(parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  // Deleted here and not in dispose, because drop_child still needs priv there.
  pmf_auto_convert_private_delete(PMF_AUTO_CONVERT(object));
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

}  // namespace

static void pmf_auto_convert_class_init(PmfAutoConvertClass *klass) {
  parent_class = PMF_ELEMENT_CLASS(pmf_auto_convert_parent_class);
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->dispose = dispose;
  object_class->finalize = finalize;
  g_object_class_install_property(
      object_class, PROP_FACTORIES,
      g_param_spec_pointer("factories", "Factories",
                           "List of element factories to choose from (GList of "
                           "PmfElementFactory)",
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_INITIAL_IDENTITY,
      g_param_spec_boolean("initial-identity", "Initial identity",
                           "Pass data through unchanged until caps arrive", FALSE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = change_state;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Select converter based on caps",
                                       "Generic/Bin",
                                       "Selects the right transform element based on the caps",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_auto_convert_init(PmfAutoConvert *self) {
  // Comes before the pads, whose functions read priv.
  self->priv = pmf_auto_convert_private_new(self);
  self->sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  pmf_pad_set_element_private(self->sinkpad, self);
  pmf_pad_set_chain_function(self->sinkpad, sink_chain);
  pmf_pad_set_event_function(self->sinkpad, sink_event);
  pmf_pad_set_setcaps_function(self->sinkpad, sink_setcaps);
  pmf_pad_set_getcaps_function(self->sinkpad, sink_getcaps);
  pmf_pad_set_bufferalloc_function(self->sinkpad, sink_alloc);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);
  self->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_element_private(self->srcpad, self);
  pmf_pad_set_event_function(self->srcpad, src_event);
  pmf_pad_set_getcaps_function(self->srcpad, src_getcaps);
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);
}
