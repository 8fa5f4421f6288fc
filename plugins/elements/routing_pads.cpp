// Request pad helpers shared by tee, funnel and the selectors.

#include "plugins/elements/routing_pads.h"

#include <pmf/cxx/lock.h>

namespace pmf::elements {

namespace {

// Whether |element| has a pad named |name|; object lock held.
bool has_pad_named(PmfElement *element, const gchar *name) {
  // The list holds pads of both directions, so a sink pad's name also blocks a source pad from
  // using it.
  for (GList *l = element->pads; l; l = l->next)
    if (g_str_equal(PMF_PAD_NAME(l->data), name))
      return true;
  return false;
}

}  // namespace

pmf::GCharPtr request_pad_name(PmfElement *element, const gchar *prefix, const gchar *requested,
                               pmf::ObjectLocked<guint> &counter) {
  pmf::MutexGuard guard(pmf::object_lock(element));
  if (requested && !has_pad_named(element, requested))
    return pmf::GCharPtr(g_strdup(requested));
  // Also reached when the requested name is taken. The counter moves past names in use: with
  // prefix "sink", counter 0 and an existing "sink0", the result is "sink1" and the counter is
  // left at 2.
  for (;;) {
    pmf::GCharPtr name(g_strdup_printf("%s%u", prefix, counter.get(element)++));
    if (!has_pad_named(element, name.get()))
      return name;
  }
}

PmfPad *add_request_pad(PmfElement *element, PmfPad *pad) {
  bool running;
  {
    pmf::MutexGuard guard(pmf::object_lock(element));
    running = PMF_STATE(element) >= PMF_STATE_PAUSED || PMF_STATE_NEXT(element) == PMF_STATE_PAUSED;
  }
  if (running)
    pmf_pad_set_active(pad, TRUE);
  if (!pmf_element_add_pad(element, pad)) {
    // Sinking first turns the floating reference into an owned one, which the unref then drops.
    pmf_object_unref(pmf_object_ref_sink(pad));
    return nullptr;
  }
  return pad;
}

void remove_request_pad(PmfElement *element, PmfPad *pad) {
  pmf_pad_set_active(pad, FALSE);
  pmf_element_remove_pad(element, pad);
}

std::vector<PadRef> pads_of(PmfElement *element, PmfPadDirection direction) {
  std::vector<PadRef> pads;
  // The lock keeps the list stable while references are taken; these let the caller use the pads
  // after it is released.
  pmf::MutexGuard guard(pmf::object_lock(element));
  GList *list = direction == PMF_PAD_SRC ? element->srcpads : element->sinkpads;
  for (GList *l = list; l; l = l->next)
    pads.emplace_back(pmf::kNewRef, PMF_PAD_CAST(l->data));
  return pads;
}

}  // namespace pmf::elements
