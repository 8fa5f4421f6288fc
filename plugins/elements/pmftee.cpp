// "tee": one input copied to any number of outputs.

#include "plugins/elements/pmftee.h"

#include "plugins/elements/routing_pads.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <algorithm>
#include <new>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_tee_debug);
#define PMF_CAT_DEFAULT pmf_tee_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
// A request template: these pads exist only after request_new_pad, one for each branch.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src%d", PMF_PAD_SRC, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));

// GObject reserves property id 0, so PROP_0 only holds its place.
enum { PROP_0, PROP_NUM_SRC_PADS, PROP_HAS_CHAIN, PROP_SILENT, PROP_LAST_MESSAGE, PROP_ALLOC_PAD };

// Used for the initial field, the property's default and the functions set in pmf_tee_init, which
// therefore start out in agreement.
constexpr gboolean kDefaultHasChain = TRUE;
constexpr gboolean kDefaultSilent = TRUE;

using pmf::elements::PadRef;

}  // namespace

// Has C++ members with initial values, so it must be built by pmf_tee_private_new; the zeroed
// memory from GObject would not do.
struct _PmfTeePrivate {
  PmfPad *sinkpad = nullptr;  // owned by the element

  // Under the element's object lock.
  struct Locked {
    // Holds a reference of its own, so the pad stays alive until it is replaced or released. Empty
    // when no branch is preferred.
    PadRef alloc_pad;
    bool has_chain = kDefaultHasChain;
    bool silent = kDefaultSilent;
    pmf::GCharPtr last_message;
  };
  // Reached through get(tee), in this file always with a guard on the tee's object lock in scope.
  pmf::ObjectLocked<Locked> locked;
  pmf::ObjectLocked<guint> pad_counter;  // the next number of a request pad
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfTee, pmf_tee, PMF_TYPE_ELEMENT)
PMF_DEFINE_CXX_PRIVATE(PmfTee, pmf_tee, PmfTeePrivate)

namespace {

// The pad must be a child of a tee; the callbacks below use it for the sink pad.
PmfTee *tee_of(PmfPad *pad) {
  return PMF_TEE(PMF_PAD_PARENT(pad));
}

// What a branch's result means for the whole: a pad that left the tee or was deactivated while
// the data went out (its branch was being released) counts as an unlinked one.
PmfFlowReturn branch_result(PmfTee *tee, PmfPad *pad, PmfFlowReturn ret) {
  // These two results need no second look, so the usual case does without the lock.
  if (ret == PMF_FLOW_OK || ret == PMF_FLOW_NOT_LINKED)
    return ret;
  // This is the pad's lock, not the tee's: the parent and the mode read below belong to the pad.
  // An error from a pad deactivated during the push becomes NOT_LINKED, while the same error from
  // an active pad stays an error.
  pmf::MutexGuard guard(pmf::object_lock(pad));
  if (PMF_OBJECT_PARENT(pad) != PMF_OBJECT(tee) || pad->mode == PMF_ACTIVATE_NONE)
    return PMF_FLOW_NOT_LINKED;
  return ret;
}

// Streaming thread: takes |data| (transfer full) out of every source pad with |push|. NOT_LINKED
// when no branch is linked; the first other failure ends the push at once.
template <typename Data>
PmfFlowReturn push_to_branches(PmfTee *tee, Data *data, PmfFlowReturn (*push)(PmfPad *, Data *)) {
  // Takes over the caller's reference and drops it on every way out, which also keeps the data
  // alive through the whole loop.
  pmf::MiniObjectRef<Data> held(pmf::kAdopt, data);
  PmfFlowReturn result = PMF_FLOW_NOT_LINKED;
  // The loop runs over a list of references, so a branch released meanwhile leaves its pad valid
  // here and branch_result sorts out the outcome.
  for (PadRef &pad : pmf::elements::pads_of(PMF_ELEMENT(tee), PMF_PAD_SRC)) {
    // Each push uses up one reference, so every branch gets a fresh one.
    pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(data));
    PmfFlowReturn ret = branch_result(tee, pad.get(), push(pad.get(), data));
    PMF_LOG_OBJECT(tee, "pushing on %s gave %s", PMF_PAD_NAME(pad.get()), pmf_flow_get_name(ret));
    // An unlinked branch does not change the result. With NOT_LINKED, OK and NOT_LINKED from three
    // branches the whole gives OK; only when none gives OK does the initial NOT_LINKED remain.
    if (ret == PMF_FLOW_NOT_LINKED)
      continue;
    // Branches later in the list do not get this data.
    if (ret != PMF_FLOW_OK)
      return ret;
    result = PMF_FLOW_OK;
  }
  return result;
}

// Updates "last-message" for |buffer| unless the element is silent.
void tell_chain(PmfTee *tee, PmfBuffer *buffer) {
  {
    pmf::MutexGuard guard(pmf::object_lock(tee));
    if (tee->priv->locked.get(tee).silent)
      return;
    const PmfClockTime timestamp = PMF_BUFFER_TIMESTAMP(buffer);
    tee->priv->locked.get(tee).last_message.reset(
        g_strdup_printf("chain   ******* (%s:sink) (%u bytes, timestamp: %" PMF_TIME_FORMAT
                        ", offset: %" G_GUINT64_FORMAT ") %p",
                        PMF_OBJECT_NAME(tee), PMF_BUFFER_SIZE(buffer), PMF_TIME_ARGS(timestamp),
                        PMF_BUFFER_OFFSET(buffer), static_cast<void *>(buffer)));
  }
  // Sent after the lock is dropped: a handler that reads the property enters get_property, which
  // takes the same lock.
  g_object_notify(G_OBJECT(tee), "last-message");
}

PmfFlowReturn chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  PmfTee *tee = tee_of(pad);
  // Has to come before the push, which gives the buffer away.
  tell_chain(tee, buffer);
  return push_to_branches(tee, buffer, pmf_pad_push);
}

PmfFlowReturn chain_list(PmfPad *pad, PmfBufferList *list) noexcept {
  // Lists bypass tell_chain, so "last-message" describes single buffers only.
  return push_to_branches(tee_of(pad), list, pmf_pad_push_list);
}

// Streaming thread: allocation through the allocation pad, else through the first other
// linked branch. With no linked branch upstream allocates a plain buffer itself.
PmfFlowReturn buffer_alloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                           PmfBuffer **buf) noexcept {
  PmfTee *tee = tee_of(pad);
  std::vector<PadRef> branches = pmf::elements::pads_of(PMF_ELEMENT(tee), PMF_PAD_SRC);
  {
    pmf::MutexGuard guard(pmf::object_lock(tee));
    // Only compared with the listed pads, never followed. If it is NULL or no longer among them,
    // the order stays as it is.
    PmfPad *first = tee->priv->locked.get(tee).alloc_pad.get();
    auto alloc = std::find_if(branches.begin(), branches.end(),
                              [first](const PadRef &branch) { return branch.get() == first; });
    // Moves the allocation pad to the front and keeps the others in order: with branches a, b, c
    // and c preferred, the order becomes c, a, b.
    if (alloc != branches.end())
      std::rotate(branches.begin(), alloc, alloc + 1);
  }
  for (PadRef &branch : branches) {
    PmfFlowReturn ret = branch_result(
        tee, branch.get(),
        pmf_pad_alloc_buffer(branch.get(), offset, static_cast<gint>(size), caps, buf));
    // A real failure is passed upstream like a success; only an unlinked branch makes the loop try
    // the next one.
    if (ret != PMF_FLOW_NOT_LINKED)
      return ret;
    // A branch released during the call can count as unlinked and still have delivered a buffer.
    // It is dropped before the next branch writes to the same place.
    if (*buf) {
      pmf_buffer_unref(*buf);
      *buf = nullptr;
    }
  }
  return PMF_FLOW_OK;
}

// Both functions change together, as a pad that kept one of them would still accept either single
// buffers or lists.
void set_chain(PmfTee *tee, bool has_chain) {
  pmf_pad_set_chain_function(tee->priv->sinkpad, has_chain ? chain : nullptr);
  pmf_pad_set_chain_list_function(tee->priv->sinkpad, has_chain ? chain_list : nullptr);
}

// Makes |pad| (a source pad of the tee, or NULL) the allocation pad; FALSE for a pad of
// another element.
bool set_alloc_pad(PmfTee *tee, PmfPad *pad) {
  {
    // The search and the assignment share one lock, so the pad cannot leave the element's list in
    // between.
    pmf::MutexGuard guard(pmf::object_lock(tee));
    if (pad && !g_list_find(PMF_ELEMENT(tee)->srcpads, pad))
      return false;
    tee->priv->locked.get(tee).alloc_pad = PadRef(pmf::kNewRef, pad);
  }
  return true;
}

PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *name) noexcept {
  g_return_val_if_fail(templ->direction == PMF_PAD_SRC, nullptr);
  PmfTee *tee = PMF_TEE(element);
  pmf::GCharPtr pad_name =
      pmf::elements::request_pad_name(element, "src", name, tee->priv->pad_counter);
  PmfPad *pad = pmf_pad_new_from_template(templ, pad_name.get());
  pmf_pad_set_getcaps_function(pad, pmf_pad_proxy_getcaps);
  // Only a pad that was really added may become the allocation pad below.
  if (!pmf::elements::add_request_pad(element, pad))
    return nullptr;

  bool first = false;
  {
    pmf::MutexGuard guard(pmf::object_lock(tee));
    // Fills an empty place only. If src0 is the allocation pad and is released while src1 exists,
    // src1 does not move up; the next pad requested takes the place.
    if (!tee->priv->locked.get(tee).alloc_pad) {
      tee->priv->locked.get(tee).alloc_pad = PadRef(pmf::kNewRef, pad);
      first = true;
    }
  }
  // The lock is free again here, so a handler may read "alloc-pad".
  if (first)
    g_object_notify(G_OBJECT(tee), "alloc-pad");
  return pad;
}

void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  PmfTee *tee = PMF_TEE(element);
  bool was_alloc_pad = false;
  {
    pmf::MutexGuard guard(pmf::object_lock(tee));
    if (tee->priv->locked.get(tee).alloc_pad.get() == pad) {
      // Cleared before the pad is removed, so that buffer_alloc stops preferring it and the
      // reference held here does not outlive the branch.
      tee->priv->locked.get(tee).alloc_pad.reset();
      was_alloc_pad = true;
    }
  }
  pmf::elements::remove_request_pad(element, pad);
  if (was_alloc_pad)
    g_object_notify(G_OBJECT(tee), "alloc-pad");
}

// "has-chain" and "silent" are construct properties, so GObject calls this right after
// pmf_tee_init, which must have created the sink pad by then.
void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfTee *tee = PMF_TEE(object);
  switch (prop_id) {
    case PROP_HAS_CHAIN: {
      const bool has_chain = g_value_get_boolean(value);
      {
        pmf::MutexGuard guard(pmf::object_lock(tee));
        tee->priv->locked.get(tee).has_chain = has_chain;
      }
      // Works on the local copy, outside the object lock, which covers only the stored flag.
      set_chain(tee, has_chain);
      break;
    }
    case PROP_SILENT: {
      pmf::MutexGuard guard(pmf::object_lock(tee));
      tee->priv->locked.get(tee).silent = g_value_get_boolean(value);
      break;
    }
    case PROP_ALLOC_PAD: {
      auto *pad = static_cast<PmfPad *>(g_value_get_object(value));
      // NULL is always accepted and clears the choice, so the pad named in the warning is never
      // NULL. No notify is needed here, since GObject sends it for a property set from outside.
      if (!set_alloc_pad(tee, pad))
        g_warning("%s: %s is not a source pad of this tee", PMF_OBJECT_NAME(tee),
                  PMF_OBJECT_NAME(pad));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfTee *tee = PMF_TEE(object);
  // Held for the whole switch. The GValue copies strings and takes its own reference to objects,
  // so the results stay valid after the lock is released.
  pmf::MutexGuard guard(pmf::object_lock(tee));
  switch (prop_id) {
    case PROP_NUM_SRC_PADS:
      g_value_set_int(value, PMF_ELEMENT(tee)->numsrcpads);
      break;
    case PROP_HAS_CHAIN:
      g_value_set_boolean(value, tee->priv->locked.get(tee).has_chain);
      break;
    case PROP_SILENT:
      g_value_set_boolean(value, tee->priv->locked.get(tee).silent);
      break;
    case PROP_LAST_MESSAGE:
      g_value_set_string(value, tee->priv->locked.get(tee).last_message.get());
      break;
    case PROP_ALLOC_PAD:
      g_value_set_object(value, tee->priv->locked.get(tee).alloc_pad.get());
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // Destroys the private part, and with it the reference to the allocation pad, before the parent
  // finishes the instance.
  pmf_tee_private_delete(PMF_TEE(object));
  G_OBJECT_CLASS(pmf_tee_parent_class)->finalize(object);
}

}  // namespace

static void pmf_tee_class_init(PmfTeeClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  g_object_class_install_property(
      object_class, PROP_NUM_SRC_PADS,
      g_param_spec_int("num-src-pads", "Num Src Pads", "The number of source pads", 0, G_MAXINT, 0,
                       static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_HAS_CHAIN,
      g_param_spec_boolean("has-chain", "Has Chain",
                           "If the element can receive buffers pushed on its sink pad",
                           kDefaultHasChain,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT |
                                                    G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_SILENT,
      g_param_spec_boolean("silent", "Silent", "Don't produce last-message updates", kDefaultSilent,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT |
                                                    G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_LAST_MESSAGE,
      g_param_spec_string("last-message", "Last Message",
                          "The message describing the last buffer received", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  // The type admits any pad; that it is a source pad of this tee is checked in set_alloc_pad.
  g_object_class_install_property(
      object_class, PROP_ALLOC_PAD,
      g_param_spec_object("alloc-pad", "Allocation Src Pad",
                          "The source pad that buffer allocation asks first", PMF_TYPE_PAD,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Tee pipe fitting", "Generic",
                                       "1-to-N pipe fitting",
                                       "Plumora developers <dev@plumora.invalid>");
}

static void pmf_tee_init(PmfTee *tee) {
  // Comes first, because the steps below and set_chain go through priv.
  tee->priv = pmf_tee_private_new(tee);
  PmfPad *sinkpad = pmf_pad_new_from_static_template(&sink_template, "sink");
  tee->priv->sinkpad = sinkpad;
  pmf_pad_set_getcaps_function(sinkpad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(sinkpad, pmf_pad_proxy_setcaps);
  pmf_pad_set_bufferalloc_function(sinkpad, buffer_alloc);
  set_chain(tee, kDefaultHasChain);
  // Added last, so that the pad has its functions before others can see it through the element.
  pmf_element_add_pad(PMF_ELEMENT(tee), sinkpad);
}
