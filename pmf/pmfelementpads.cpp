// The pads of an element: adding and removing them, looking them up, request pads and the
// iterators over the pad lists.

#include <pmf/pmfelement.h>

#include <pmf/pmfelement_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The list of |element| that holds the pads of |direction|, and its counter.
struct PadList {
  // Address of the element's own head field, not a copy of the head: g_list_append and
  // g_list_remove return a head that may differ from the old one, and it has to be stored back in
  // the element.
  GList **list;
  guint16 *count;
};

// Whatever is not PMF_PAD_SRC gets the sink list, so callers must sort out an unknown direction
// first: pmf_element_add_pad refuses such pads, and element_pads tests for it before coming here.
PadList pads_of(PmfElement *element, PmfPadDirection direction)
    PMF_REQUIRES(pmf::object_lock(element)) {
  if (direction == PMF_PAD_SRC)
    return {&element->srcpads, &element->numsrcpads};
  return {&element->sinkpads, &element->numsinkpads};
}

// Searches the list of all pads rather than one direction, so a source pad and a sink pad of the
// same element cannot share a name either.
bool has_pad_named(PmfElement *element, const gchar *name) PMF_REQUIRES(pmf::object_lock(element)) {
  // Pads with a parent keep their names, so reading them under the element's lock is safe.
  for (GList *l = element->pads; l; l = l->next)
    if (g_strcmp0(PMF_PAD_NAME(l->data), name) == 0)
      return true;
  return false;
}

// Makes a pad from a request template through the class's request functions; the element
// owns the pad it adds, the caller gets a reference of its own.
PmfPad *request_pad(PmfElement *element, PmfPadTemplate *templ, const gchar *name) {
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  PmfPad *pad = nullptr;
  // The full variant wins when a class sets both functions. A class with neither leaves |pad|
  // null, which the caller sees as a refused request.
  if (klass->request_new_pad_full)
    pad = klass->request_new_pad_full(element, templ, name, nullptr);
  else if (klass->request_new_pad)
    pad = klass->request_new_pad(element, templ, name);
  return pad ? static_cast<PmfPad *>(pmf_object_ref(pad)) : nullptr;
}

// Whether |name| is a name the request template |templ| can give: the template's fixed
// part followed by a number ("%d") or by any text ("%s"), or the template name itself.
bool request_name_matches(PmfPadTemplate *templ, const gchar *name) {
  // With the template "sink_%d", the name "sink_12" gives a prefix length of 5 and the rest "12",
  // which parses to its end and matches. "sink_" fails because nothing follows the prefix, and
  // "sink_1x" fails because parsing stops at the "x".
  const gchar *name_template = templ->name_template;
  if (g_str_equal(name_template, name))
    return true;
  const gchar *conversion = strchr(name_template, '%');
  if (!conversion)
    return false;
  auto prefix_len = static_cast<std::size_t>(conversion - name_template);
  if (strncmp(name_template, name, prefix_len) != 0 || strlen(name) <= prefix_len)
    return false;
  const gchar *rest = name + prefix_len;
  // Only "%d" restricts what follows the prefix; for another conversion, having at least one more
  // character is enough.
  if (conversion[1] != 'd')
    return true;
  gchar *end = nullptr;
  // g_ascii_strtoll reports a number out of range through errno but does not clear it on success,
  // so a value left by an earlier call would otherwise reject a good name.
  errno = 0;
  g_ascii_strtoll(rest, &end, 10);
  return errno == 0 && end != rest && *end == '\0';
}

PmfIterator *iterate_list(PmfElement *element, GList **list) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  // The iterator gets the addresses of the list head and of the cookie, not their present values.
  // One cookie serves all three lists, so adding a sink pad also counts as a change for an
  // iterator over the source pads.
  return pmf_iterator_new_list(PMF_TYPE_PAD, PMF_OBJECT_GET_LOCK(element), &element->pads_cookie,
                               list, G_OBJECT(element), nullptr);
}

}  // namespace

namespace pmf::detail {

// Returns a snapshot in which each pad is held by a reference of its own. Callers can walk it
// without the object lock, and a pad removed from the element meanwhile stays alive until the
// vector goes.
std::vector<ObjectRef<PmfPad>> element_pads(PmfElement *element, PmfPadDirection direction) {
  std::vector<ObjectRef<PmfPad>> pads;
  MutexGuard guard(pmf::object_lock(element));
  // PMF_PAD_UNKNOWN stands for the pads of both directions here.
  GList *list = direction == PMF_PAD_UNKNOWN ? element->pads : *pads_of(element, direction).list;
  for (GList *l = list; l; l = l->next)
    pads.emplace_back(kNewRef, PMF_PAD_CAST(l->data));
  return pads;
}

// Asks the pads about their links after element_pads has released the object lock. The loop keeps
// the temporary vector alive, and moving the match out of it hands its reference to the caller
// while the others are dropped. Without a linked pad the result is empty.
ObjectRef<PmfPad> first_linked_pad(PmfElement *element, PmfPadDirection direction) {
  for (ObjectRef<PmfPad> &pad : element_pads(element, direction))
    if (pmf_pad_is_linked(pad.get()))
      return std::move(pad);
  return {};
}

}  // namespace pmf::detail

gboolean pmf_element_add_pad(PmfElement *element, PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);

  // Both names are fetched before the lock is taken and stay owned by this function, so they can
  // still be printed after the lock has been released.
  pmf::GCharPtr pad_name(pmf_object_get_name(PMF_OBJECT(pad)));
  pmf::GCharPtr element_name(pmf_object_get_name(PMF_OBJECT(element)));
  PmfPadDirection direction = PMF_PAD_DIRECTION(pad);
  // Must come before pads_of, which would file a pad without a direction among the sink pads.
  if (direction != PMF_PAD_SRC && direction != PMF_PAD_SINK) {
    g_critical("Trying to add pad %s to element %s, but it has no direction", pad_name.get(),
               element_name.get());
    return FALSE;
  }

  // The reason is only noted under the lock and reported after it, so g_critical and any log
  // handler behind it run without the element locked.
  enum class Refusal { kNone, kNameExists, kHadParent } refusal = Refusal::kNone;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    // The name is checked before the parent is set, so a duplicate is refused with the pad's
    // parent untouched and nothing to undo.
    if (has_pad_named(element, pad_name.get())) {
      refusal = Refusal::kNameExists;
    } else if (!pmf_object_set_parent(PMF_OBJECT(pad), PMF_OBJECT(element))) {
      refusal = Refusal::kHadParent;
    } else {
      // The pad enters the list of its direction and the common list, with both counters, in one
      // locked section. pmf_element_remove_pad mirrors this, so other threads never see a pad in
      // just one of the two lists.
      PadList list = pads_of(element, direction);
      *list.list = g_list_append(*list.list, pad);
      ++*list.count;
      element->pads = g_list_append(element->pads, pad);
      ++element->numpads;
      // Marks the lists as changed for the iterators made by iterate_list; any new code that
      // alters a pad list has to do the same.
      ++element->pads_cookie;
    }
  }
  switch (refusal) {
    case Refusal::kNameExists:
      g_critical("Padname %s is not unique in element %s, not adding", pad_name.get(),
                 element_name.get());
      return FALSE;
    case Refusal::kHadParent:
      g_critical("Pad %s already has parent when trying to add to element %s", pad_name.get(),
                 element_name.get());
      return FALSE;
    case Refusal::kNone:
      break;
  }

  // Emitted after the lock is released, because a handler may call functions such as
  // pmf_element_get_static_pad that take the object lock themselves.
  pmf::detail::emit_pad_added(element, pad);
  pmf::ObjectRef<PmfPadTemplate> templ(pmf::kAdopt, pmf_pad_get_pad_template(pad));
  if (templ)
    pmf_pad_template_pad_created(templ.get(), pad);
  return TRUE;
}

gboolean pmf_element_remove_pad(PmfElement *element, PmfPad *pad) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), FALSE);
  g_return_val_if_fail(PMF_IS_PAD(pad), FALSE);

  pmf::ObjectRef<PmfObject> parent(pmf::kAdopt, pmf_object_get_parent(PMF_OBJECT(pad)));
  // Only the pointer is compared, so a pad without a parent is refused in the same way as a pad of
  // another element.
  if (parent.get() != PMF_OBJECT(element)) {
    pmf::GCharPtr pad_name(pmf_object_get_name(PMF_OBJECT(pad)));
    pmf::GCharPtr element_name(pmf_object_get_name(PMF_OBJECT(element)));
    g_critical("Pad %s does not belong to element %s when removing", pad_name.get(),
               element_name.get());
    return FALSE;
  }

  // Keeps the pad alive until "pad-removed" has been emitted.
  pmf::ObjectRef<PmfPad> keep(pmf::kNewRef, pad);
  pmf::ObjectRef<PmfPad> peer(pmf::kAdopt, pmf_pad_get_peer(pad));
  // The link is undone while the pad is still in the element. pmf_pad_unlink is given the source
  // pad first, so the arguments swap when |pad| is the sink side.
  if (peer) {
    if (PMF_PAD_IS_SRC(pad))
      pmf_pad_unlink(pad, peer.get());
    else
      pmf_pad_unlink(peer.get(), pad);
  }

  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    // The parent was checked without this lock, so the list is searched again under it. If the pad
    // is gone, nothing is counted down and no signal is emitted twice.
    GList *node = g_list_find(element->pads, pad);
    if (!node)
      return FALSE;  // removed by another thread meanwhile
    PadList list = pads_of(element, PMF_PAD_DIRECTION(pad));
    *list.list = g_list_remove(*list.list, pad);
    --*list.count;
    element->pads = g_list_delete_link(element->pads, node);
    --element->numpads;
    ++element->pads_cookie;
  }

  // The signal comes after the pad has left the lists but before it loses its parent, so handlers
  // can still ask the pad for its element.
  pmf::detail::emit_pad_removed(element, pad);
  pmf_object_unparent(PMF_OBJECT(pad));
  return TRUE;
}

// Despite the name, finds any pad now in the element, request pads included. The caller gets a new
// reference, taken under the lock so that the pad cannot be removed between finding and
// referencing it.
PmfPad *pmf_element_get_static_pad(PmfElement *element, const gchar *name) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);

  pmf::MutexGuard guard(pmf::object_lock(element));
  for (GList *l = element->pads; l; l = l->next)
    if (g_str_equal(PMF_PAD_NAME(l->data), name))
      return static_cast<PmfPad *>(pmf_object_ref(l->data));
  return nullptr;
}

PmfPad *pmf_element_get_request_pad(PmfElement *element, const gchar *name) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);
  g_return_val_if_fail(name != nullptr, nullptr);

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  // A "%" tells the two kinds of request apart: "sink_%d" names the template itself and leaves the
  // number to the element, while "sink_3" asks for that very pad and is matched against the
  // templates below.
  if (strchr(name, '%')) {
    // A template name: the element chooses the pad's name.
    PmfPadTemplate *templ = pmf_element_class_get_pad_template(klass, name);
    if (!templ || templ->presence != PMF_PAD_REQUEST)
      return nullptr;
    return request_pad(element, templ, nullptr);
  }
  // The first request template that fits decides. If the class then refuses the pad, null is
  // returned and later templates are not tried.
  for (GList *l = klass->padtemplates; l; l = l->next) {
    auto *templ = static_cast<PmfPadTemplate *>(l->data);
    if (templ->presence == PMF_PAD_REQUEST && request_name_matches(templ, name))
      return request_pad(element, templ, name);
  }
  return nullptr;
}

void pmf_element_release_request_pad(PmfElement *element, PmfPad *pad) {
  g_return_if_fail(PMF_IS_ELEMENT(element));
  g_return_if_fail(PMF_IS_PAD(pad));
  // A pad without a template passes; one that has a template must come from a request template.
  g_return_if_fail(PMF_PAD_PAD_TEMPLATE(pad) == nullptr ||
                   PMF_PAD_TEMPLATE_PRESENCE(PMF_PAD_PAD_TEMPLATE(pad)) == PMF_PAD_REQUEST);

  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  // A class with its own release_pad replaces the default completely, so taking the pad out of the
  // element is then up to that function. The reference the caller got from the request is not
  // dropped here.
  if (klass->release_pad)
    klass->release_pad(element, pad);
  else
    pmf_element_remove_pad(element, pad);
}

PmfIterator *pmf_element_iterate_pads(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);

  return iterate_list(element, &element->pads);
}

PmfIterator *pmf_element_iterate_src_pads(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);

  return iterate_list(element, &element->srcpads);
}

PmfIterator *pmf_element_iterate_sink_pads(PmfElement *element) {
  g_return_val_if_fail(PMF_IS_ELEMENT(element), nullptr);

  return iterate_list(element, &element->sinkpads);
}
