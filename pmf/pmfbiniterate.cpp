// Walks over a bin's children: all of them, recursively, the sinks, the sources, those that
// implement an interface, and the sorted order that state changes follow.

#include <pmf/pmfbin_private.h>
#include <pmf/pmfelement_private.h>

#include <algorithm>
#include <new>

// Hands out a bin's children either as vectors of references for internal callers or as iterators
// for the public functions. The plain walks run over the live child list under the bin's lock,
// with an item function to skip or descend. The sorted walk steps through a vector instead:
// upstream_of turns pad links into index lists, sorted_children orders the children by them, and
// SortedIterator keeps the result. Both kinds rely on the bin's children_cookie to notice that
// children came or went.
#define PMF_CAT_DEFAULT pmf::detail::bin_debug

namespace {

using pmf::ObjectRef;

PmfIteratorItem sink_item(PmfIterator *, gpointer element) noexcept {
  return pmf::detail::is_sink(PMF_ELEMENT_CAST(element)) ? PMF_ITERATOR_ITEM_PASS
                                                         : PMF_ITERATOR_ITEM_SKIP;
}

PmfIteratorItem source_item(PmfIterator *, gpointer element) noexcept {
  return pmf::detail::is_source(PMF_ELEMENT_CAST(element)) ? PMF_ITERATOR_ITEM_PASS
                                                           : PMF_ITERATOR_ITEM_SKIP;
}

// Descends into each bin after handing it out.
PmfIteratorItem recurse_item(PmfIterator *it, gpointer element) noexcept {
  // The pushed iterator uses this same item function, so bins nested at any depth are entered too.
  if (PMF_IS_BIN(element))
    pmf_iterator_push(it, pmf_bin_iterate_recurse(PMF_BIN_CAST(element)));
  return PMF_ITERATOR_ITEM_PASS;
}

// The iterator gets the addresses of the bin's lock, cookie and list head, not a copy of the list.
// A null |item| means that no child is filtered out.
PmfIterator *iterate_children(PmfBin *bin, PmfIteratorItemFunction item) {
  pmf::MutexGuard guard(pmf::object_lock(bin));
  return pmf_iterator_new_list(PMF_TYPE_ELEMENT, PMF_OBJECT_GET_LOCK(bin), &bin->children_cookie,
                               &bin->children, G_OBJECT(bin), item);
}

// Returns 0 for a match, in the manner of a GCompareFunc; the GType travels inside the pointer
// argument.
gint compare_interface(gconstpointer element, gconstpointer iface) noexcept {
  return G_TYPE_CHECK_INSTANCE_TYPE(element, GPOINTER_TO_SIZE(iface)) ? 0 : 1;
}

// The sorted walk hands out a snapshot of the sorted children, taken again on resync. The
// snapshot is taken without the bin's lock (sorting looks at the children's pads), so a
// change that happens meanwhile is caught by the cookie.
struct SortedIterator {
  // Must stay the first member: the callbacks receive a PmfIterator pointer and cast it back to
  // SortedIterator.
  PmfIterator iterator;
  PmfBin *bin;  // a reference
  std::vector<ObjectRef<PmfElement>> order;
  std::size_t next;
  // Set by sorted_resync and cleared by take_snapshot; while it is set, |order| must not be handed
  // out.
  bool stale;
};

// Call this without the bin's lock: sorted_children takes it through bin_children, and a GMutex is
// not recursive. The iterator's cookie becomes the one read together with the children.
void take_snapshot(SortedIterator *sorted) {
  guint32 cookie;
  sorted->order = pmf::detail::sorted_children(sorted->bin, &cookie);
  sorted->iterator.cookie = cookie;
  sorted->next = 0;
  sorted->stale = false;
}

PmfIteratorResult sorted_next(PmfIterator *it, gpointer *result) noexcept {
  auto *sorted = reinterpret_cast<SortedIterator *>(it);
  // The iterator's lock is held on entry, so it is released around the new snapshot and taken
  // again afterwards. Children may change in that gap; the cookies then differ and the caller is
  // told to resync once more.
  if (sorted->stale) {
    g_mutex_unlock(it->lock);
    take_snapshot(sorted);
    g_mutex_lock(it->lock);
    if (*it->master_cookie != it->cookie)
      return PMF_ITERATOR_RESYNC;
  }
  if (sorted->next == sorted->order.size())
    return PMF_ITERATOR_DONE;
  *result = sorted->order[sorted->next++].get();
  return PMF_ITERATOR_OK;
}

// Only marks the snapshot; sorting has to wait for sorted_next, which releases the lock first.
void sorted_resync(PmfIterator *it) noexcept {
  reinterpret_cast<SortedIterator *>(it)->stale = true;
}

void sorted_free(PmfIterator *it) noexcept {
  auto *sorted = reinterpret_cast<SortedIterator *>(it);
  g_object_unref(sorted->bin);
  // The vector was built by placement new in pmf_bin_iterate_sorted, so its destructor has to be
  // called by hand to release the children.
  sorted->order.~vector();
}

// The children that each child feeds directly, by index into |children|.
std::vector<std::vector<std::size_t>> upstream_of(
    PmfBin *bin, const std::vector<ObjectRef<PmfElement>> &children) {
  auto index_of = [&](gconstpointer child) {
    auto found = std::find_if(children.begin(), children.end(),
                              [&](const auto &c) { return c.get() == child; });
    return static_cast<std::size_t>(found - children.begin());
  };
  // Entry i lists the children linked to the sink pads of child i. Two links between the same pair
  // give two entries, which sorted_children counts up and down alike.
  std::vector<std::vector<std::size_t>> upstream(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    for (ObjectRef<PmfPad> &pad : pmf::detail::element_pads(children[i].get(), PMF_PAD_SINK)) {
      ObjectRef<PmfPad> peer(pmf::kAdopt, pmf_pad_get_peer(pad.get()));
      if (!peer)
        continue;
      // The peer may sit deep inside a nested bin, so it is traced up to the direct child holding
      // it. A peer outside the children, such as a pad of the bin itself, is not found and gives
      // children.size().
      std::size_t j = index_of(pmf::detail::child_of(bin, PMF_OBJECT(peer.get())));
      if (j < children.size() && j != i)
        upstream[i].push_back(j);
    }
  }
  return upstream;
}

}  // namespace

namespace pmf::detail {

// The list and the cookie are read under one lock, so a later comparison of cookies tells whether
// the list is still current. The references keep the children alive after the lock is released.
std::vector<ObjectRef<PmfElement>> bin_children(PmfBin *bin, guint32 *cookie) {
  MutexGuard guard(pmf::object_lock(bin));
  std::vector<ObjectRef<PmfElement>> children;
  children.reserve(bin->numchildren);
  for (GList *node = bin->children; node; node = node->next)
    children.emplace_back(kNewRef, PMF_ELEMENT_CAST(node->data));
  if (cookie)
    *cookie = bin->children_cookie;
  return children;
}

bool is_sink(PmfElement *element) {
  MutexGuard guard(pmf::object_lock(element));
  return PMF_OBJECT_FLAG_IS_SET(element, PMF_ELEMENT_IS_SINK);
}

bool is_source(PmfElement *element) {
  MutexGuard guard(pmf::object_lock(element));
  // An element without sink pads counts as a source even if the flag is not set.
  return PMF_OBJECT_FLAG_IS_SET(element, PMF_ELEMENT_IS_SOURCE) || element->numsinkpads == 0;
}

guint32 children_cookie(PmfBin *bin) {
  MutexGuard guard(pmf::object_lock(bin));
  return bin->children_cookie;
}

// Each child waits for the children it feeds (its downstream degree); the children with none
// come first, and handing one out makes the children feeding it wait for one less. In a loop
// no child is free: the one waiting for fewest comes next.
std::vector<ObjectRef<PmfElement>> sorted_children(PmfBin *bin, guint32 *cookie) {
  std::vector<ObjectRef<PmfElement>> children = bin_children(bin, cookie);
  const std::vector<std::vector<std::size_t>> upstream = upstream_of(bin, children);
  // For children [src, filter, sink] linked in that order, upstream is [[], [0], [1]] and degree
  // starts as [1, 1, 0]. The sink is taken first, which frees the filter, which frees src.
  std::vector<int> degree(children.size(), 0);
  for (const std::vector<std::size_t> &feeders : upstream)
    for (std::size_t j : feeders)
      ++degree[j];

  std::vector<ObjectRef<PmfElement>> order;
  order.reserve(children.size());
  std::vector<bool> taken(children.size(), false);
  for (std::size_t round = 0; round < children.size(); ++round) {
    std::size_t best = children.size();
    for (std::size_t i = 0; i < children.size(); ++i) {
      // The strict comparison lets the earlier child win a tie. Each round still has an untaken
      // child, so |best| is a valid index afterwards.
      if (!taken[i] && (best == children.size() || degree[i] < degree[best]))
        best = i;
    }
    if (degree[best] > 0)
      PMF_DEBUG_OBJECT(bin, "loop among the children, going on with %" PMF_PTR_FORMAT,
                       children[best].get());
    taken[best] = true;
    // Each link is counted down once, when its downstream end is taken, so no degree drops below
    // zero, even in a loop.
    for (std::size_t j : upstream[best])
      --degree[j];
    order.push_back(children[best]);
  }
  return order;
}

}  // namespace pmf::detail

PmfIterator *pmf_bin_iterate_elements(PmfBin *bin) {
  g_return_val_if_fail(PMF_IS_BIN(bin), nullptr);
  return iterate_children(bin, nullptr);
}

PmfIterator *pmf_bin_iterate_recurse(PmfBin *bin) {
  g_return_val_if_fail(PMF_IS_BIN(bin), nullptr);
  return iterate_children(bin, recurse_item);
}

PmfIterator *pmf_bin_iterate_sinks(PmfBin *bin) {
  g_return_val_if_fail(PMF_IS_BIN(bin), nullptr);
  return iterate_children(bin, sink_item);
}

PmfIterator *pmf_bin_iterate_sources(PmfBin *bin) {
  g_return_val_if_fail(PMF_IS_BIN(bin), nullptr);
  return iterate_children(bin, source_item);
}

PmfIterator *pmf_bin_iterate_all_by_interface(PmfBin *bin, GType iface) {
  g_return_val_if_fail(PMF_IS_BIN(bin), nullptr);
  g_return_val_if_fail(G_TYPE_IS_INTERFACE(iface), nullptr);
  // Filtering the recursive walk tests nested bins as well as the elements inside them.
  return pmf_iterator_filter(pmf_bin_iterate_recurse(bin), compare_interface,
                             GSIZE_TO_POINTER(iface));
}

PmfIterator *pmf_bin_iterate_sorted(PmfBin *bin) {
  g_return_val_if_fail(PMF_IS_BIN(bin), nullptr);

  PmfIterator *it;
  {
    pmf::MutexGuard guard(pmf::object_lock(bin));
    it = pmf_iterator_new(sizeof(SortedIterator), PMF_TYPE_ELEMENT, PMF_OBJECT_GET_LOCK(bin),
                          &bin->children_cookie, sorted_next, nullptr, sorted_resync, sorted_free);
  }
  auto *sorted = reinterpret_cast<SortedIterator *>(it);
  // Keeps the bin alive, and with it the lock and cookie that the iterator points to.
  sorted->bin = PMF_BIN_CAST(g_object_ref(bin));
  // The vector must be constructed before take_snapshot assigns to it.
  new (&sorted->order) std::vector<ObjectRef<PmfElement>>();
  take_snapshot(sorted);
  return it;
}
