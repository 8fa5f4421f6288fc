// Iterators over changing collections: the generic step with its cookie check, the list,
// single-item and filtering iterators, and the walks built on pmf_iterator_next.

#include <pmf/pmfiterator.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/pmfminiobject.h>

#include <pmf/cxx/lock.h>

#include <array>
#include <cstddef>
#include <utility>

namespace {

// The zeroed last entry ends the table for GLib's enum registration.
constexpr std::array<GEnumValue, 5> kResultValues{{
    {PMF_ITERATOR_DONE, "PMF_ITERATOR_DONE", "done"},
    {PMF_ITERATOR_OK, "PMF_ITERATOR_OK", "ok"},
    {PMF_ITERATOR_RESYNC, "PMF_ITERATOR_RESYNC", "resync"},
    {PMF_ITERATOR_ERROR, "PMF_ITERATOR_ERROR", "error"},
    {0, nullptr, nullptr},
}};

constexpr std::array<GEnumValue, 4> kItemValues{{
    {PMF_ITERATOR_ITEM_SKIP, "PMF_ITERATOR_ITEM_SKIP", "skip"},
    {PMF_ITERATOR_ITEM_PASS, "PMF_ITERATOR_ITEM_PASS", "pass"},
    {PMF_ITERATOR_ITEM_END, "PMF_ITERATOR_ITEM_END", "end"},
    {0, nullptr, nullptr},
}};

// Runs |step| with |lock| held, or as it is when there is no lock.
template <typename Step>
auto under_lock(GMutex *lock, Step &&step) {
  // Both branches return what |step| returns. The guard lives until |step| has finished, so its
  // result is computed entirely under the lock.
  if (!lock)
    return step();
  pmf::MutexGuard guard(lock);
  return step();
}

// Item ownership by type: objects and mini-objects are handed out as new references, boxed
// values as new copies, anything else as the borrowed pointer itself.
gpointer ref_object_item(PmfIterator *, gpointer item) noexcept {
  return item ? g_object_ref(item) : nullptr;
}
void unref_object_item(PmfIterator *, gpointer item) noexcept {
  if (item)
    g_object_unref(item);
}
gpointer ref_mini_object_item(PmfIterator *, gpointer item) noexcept {
  return item ? pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(item)) : nullptr;
}
void unref_mini_object_item(PmfIterator *, gpointer item) noexcept {
  if (item)
    pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(item));
}
gpointer copy_boxed_item(PmfIterator *it, gpointer item) noexcept {
  return item ? g_boxed_copy(it->type, item) : nullptr;
}
void free_boxed_item(PmfIterator *it, gpointer item) noexcept {
  if (item)
    g_boxed_free(it->type, item);
}
gpointer pass_item(PmfIterator *, gpointer item) noexcept {
  return item;
}
void leave_item(PmfIterator *, gpointer) noexcept {}

// Copy and free functions are set in pairs, so that free_item undoes what copy_item did. The first
// matching kind wins, and subtypes count as their parent. new_unlocked replaces both functions
// afterwards.
void set_item_ownership(PmfIterator *it) {
  if (g_type_is_a(it->type, G_TYPE_OBJECT)) {
    it->copy_item = ref_object_item;
    it->free_item = unref_object_item;
  } else if (g_type_is_a(it->type, PMF_TYPE_MINI_OBJECT)) {
    it->copy_item = ref_mini_object_item;
    it->free_item = unref_mini_object_item;
  } else if (G_TYPE_IS_BOXED(it->type)) {
    it->copy_item = copy_boxed_item;
    it->free_item = free_boxed_item;
  } else {
    it->copy_item = pass_item;
    it->free_item = leave_item;
  }
}

// One step of |it|'s own walk. The caller holds it->lock.
PmfIteratorResult own_step(PmfIterator *it, gpointer *elem) {
  // A different cookie means the collection has changed since the last synchronisation, so the
  // saved position may point at a freed node and must not be used. With 4 saved and the owner now
  // at 5, each call returns RESYNC until pmf_iterator_resync saves the 5.
  if (it->master_cookie && *it->master_cookie != it->cookie)
    return PMF_ITERATOR_RESYNC;
  for (;;) {
    gpointer item = nullptr;
    PmfIteratorResult result = it->next(it, &item);
    if (result != PMF_ITERATOR_OK)
      return result;
    // The item function sees the item before it is copied, so a skipped one needs no release. It
    // runs with it->lock held and must not take that lock itself, since a GMutex is not recursive.
    PmfIteratorItem decision = it->item ? it->item(it, item) : PMF_ITERATOR_ITEM_PASS;
    if (decision == PMF_ITERATOR_ITEM_SKIP)
      continue;
    // Ends the walk even if the collection has more items; |elem| is left untouched.
    if (decision == PMF_ITERATOR_ITEM_END)
      return PMF_ITERATOR_DONE;
    *elem = it->copy_item(it, item);
    return PMF_ITERATOR_OK;
  }
}

// --- List iterator ---

struct ListIterator {
  // Must stay the first member: the callbacks receive a PmfIterator pointer and cast it to the
  // whole struct.
  PmfIterator iterator;
  GList **list;    // the owner's list, read under iterator.lock
  GList *current;  // the node whose item comes next
  GObject *owner;  // a reference of the iterator's own, or NULL
};

// Hands out the list's own pointer; own_step makes the caller's copy while the lock is still held.
PmfIteratorResult list_next(PmfIterator *it, gpointer *result) noexcept {
  auto *list_it = reinterpret_cast<ListIterator *>(it);
  if (!list_it->current)
    return PMF_ITERATOR_DONE;
  *result = list_it->current->data;
  // The next node is remembered between calls, outside the lock. Only the cookie check in own_step
  // tells whether it is still valid.
  list_it->current = list_it->current->next;
  return PMF_ITERATOR_OK;
}

// Reads the head again through the owner's variable, because the first node may have been
// replaced. pmf_iterator_resync calls this under the lock.
void list_resync(PmfIterator *it) noexcept {
  auto *list_it = reinterpret_cast<ListIterator *>(it);
  list_it->current = *list_it->list;
}

// Runs without the lock held, since dropping the last reference may destroy the owner together
// with what it holds. pmf_iterator_free releases the struct itself.
void list_free(PmfIterator *it) noexcept {
  auto *list_it = reinterpret_cast<ListIterator *>(it);
  if (list_it->owner)
    g_object_unref(list_it->owner);
}

// --- Single-item iterator ---

struct SingleIterator {
  PmfIterator iterator;
  gpointer object;  // the iterator's own copy, or NULL
  PmfCopyFunction copy;
  GFreeFunc free;
  bool visited;
};

// Gives the object once and then DONE; with a NULL object the walk is empty from the start. The
// pointer handed out is the iterator's own, which own_step passes through single_copy_item.
PmfIteratorResult single_next(PmfIterator *it, gpointer *result) noexcept {
  auto *single = reinterpret_cast<SingleIterator *>(it);
  if (single->visited || !single->object)
    return PMF_ITERATOR_DONE;
  single->visited = true;
  *result = single->object;
  return PMF_ITERATOR_OK;
}

void single_resync(PmfIterator *it) noexcept {
  reinterpret_cast<SingleIterator *>(it)->visited = false;
}

void single_free(PmfIterator *it) noexcept {
  auto *single = reinterpret_cast<SingleIterator *>(it);
  if (single->object)
    single->free(single->object);
}

// Uses the copy function given at creation, whatever the item type is, so that it matches the free
// function given with it.
gpointer single_copy_item(PmfIterator *it, gpointer item) noexcept {
  return reinterpret_cast<SingleIterator *>(it)->copy(item);
}

void single_free_item(PmfIterator *it, gpointer item) noexcept {
  reinterpret_cast<SingleIterator *>(it)->free(item);
}

// --- Filtering iterator ---

struct FilterIterator {
  // First member, for the same casts as in the other iterators; new_unlocked checks this at
  // compile time.
  PmfIterator iterator;
  PmfIterator *slave;  // owned
  GCompareFunc func;
  gpointer user_data;
};

// Items come from the slave's pmf_iterator_next, already the caller's; the filter keeps no
// lock of its own, so the compare function runs with no lock held.
PmfIteratorResult filter_next(PmfIterator *it, gpointer *result) noexcept {
  auto *filter = reinterpret_cast<FilterIterator *>(it);
  for (;;) {
    gpointer item = nullptr;
    PmfIteratorResult res = pmf_iterator_next(filter->slave, &item);
    // DONE, RESYNC and ERROR pass straight through. A caller that then resyncs the filter reaches
    // the slave through filter_resync.
    if (res != PMF_ITERATOR_OK)
      return res;
    // As with a comparison, 0 means a match: the item is kept. The item is the first argument and
    // |user_data| the second.
    if (filter->func(item, filter->user_data) == 0) {
      *result = item;
      return PMF_ITERATOR_OK;
    }
    // A rejected item already belongs to this function, so it must be released here or its
    // reference would leak.
    filter->slave->free_item(filter->slave, item);
  }
}

void filter_resync(PmfIterator *it) noexcept {
  pmf_iterator_resync(reinterpret_cast<FilterIterator *>(it)->slave);
}

void filter_free(PmfIterator *it) noexcept {
  pmf_iterator_free(reinterpret_cast<FilterIterator *>(it)->slave);
}

// The slave made the item, so the slave's function releases it. This pairs with pass_item, which
// hands the item on without a second copy.
void filter_free_item(PmfIterator *it, gpointer item) noexcept {
  PmfIterator *slave = reinterpret_cast<FilterIterator *>(it)->slave;
  slave->free_item(slave, item);
}

// Makes an iterator of type |Derived| (which starts with its PmfIterator) that has no lock or
// cookie and hands out items through |copy_item| instead of by their type.
template <typename Derived>
Derived *new_unlocked(GType type, PmfIteratorNextFunction next, PmfIteratorResyncFunction resync,
                      PmfIteratorFreeFunction free, gpointer (*copy_item)(PmfIterator *, gpointer),
                      void (*free_item)(PmfIterator *, gpointer)) {
  static_assert(offsetof(Derived, iterator) == 0);
  PmfIterator *it =
      pmf_iterator_new(sizeof(Derived), type, nullptr, nullptr, next, nullptr, resync, free);
  // Overrides what pmf_iterator_new chose from the type.
  it->copy_item = copy_item;
  it->free_item = free_item;
  return reinterpret_cast<Derived *>(it);
}

}  // namespace

GType pmf_iterator_result_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfIteratorResult", kResultValues);
}

GType pmf_iterator_item_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfIteratorItem", kItemValues);
}

// |size| is that of the whole derived struct, whose remaining fields start zeroed: no pushed
// iterator, nothing visited. |item| and |free| may be NULL; |next| and |resync| may not.
PmfIterator *pmf_iterator_new(guint size, GType type, GMutex *lock, guint32 *master_cookie,
                              PmfIteratorNextFunction next, PmfIteratorItemFunction item,
                              PmfIteratorResyncFunction resync, PmfIteratorFreeFunction free) {
  g_return_val_if_fail(size >= sizeof(PmfIterator), nullptr);
  g_return_val_if_fail(next != nullptr, nullptr);
  g_return_val_if_fail(resync != nullptr, nullptr);

  auto *it = static_cast<PmfIterator *>(g_malloc0(size));
  it->next = next;
  it->item = item;
  it->resync = resync;
  it->free = free;
  it->type = type;
  it->lock = lock;
  it->master_cookie = master_cookie;
  // Read without taking |lock|, so whoever creates an iterator over a shared collection must keep
  // it from changing during the call.
  it->cookie = master_cookie ? *master_cookie : 0;
  set_item_ownership(it);
  return it;
}

PmfIterator *pmf_iterator_new_list(GType type, GMutex *lock, guint32 *master_cookie, GList **list,
                                   GObject *owner, PmfIteratorItemFunction item) {
  g_return_val_if_fail(list != nullptr, nullptr);
  g_return_val_if_fail(owner == nullptr || G_IS_OBJECT(owner), nullptr);

  PmfIterator *it = pmf_iterator_new(sizeof(ListIterator), type, lock, master_cookie, list_next,
                                     item, list_resync, list_free);
  auto *list_it = reinterpret_cast<ListIterator *>(it);
  list_it->list = list;
  // Has to match the cookie saved just above; a change to the list between the two reads would go
  // unnoticed.
  list_it->current = *list;
  // The list is reached through a pointer at each resync, so the reference keeps its owner alive
  // as long as the iterator.
  list_it->owner = owner ? G_OBJECT(g_object_ref(owner)) : nullptr;
  return it;
}

PmfIterator *pmf_iterator_new_single(GType type, gpointer object, PmfCopyFunction copy,
                                     GFreeFunc free) {
  g_return_val_if_fail(copy != nullptr, nullptr);
  g_return_val_if_fail(free != nullptr, nullptr);

  auto *single = new_unlocked<SingleIterator>(type, single_next, single_resync, single_free,
                                              single_copy_item, single_free_item);
  single->copy = copy;
  single->free = free;
  // The iterator keeps a copy of its own, and the caller's |object| stays the caller's.
  single->object = object ? copy(object) : nullptr;
  return &single->iterator;
}

// Pushed iterators are walked first, by recursion, so the innermost one gives its items before
// those around it. The lock covers the collection, not the iterator's own fields such as |pushed|,
// so one iterator must not be used by two threads at once.
PmfIteratorResult pmf_iterator_next(PmfIterator *it, gpointer *elem) {
  g_return_val_if_fail(it != nullptr, PMF_ITERATOR_ERROR);
  g_return_val_if_fail(elem != nullptr, PMF_ITERATOR_ERROR);

  if (it->pushed) {
    PmfIteratorResult result = pmf_iterator_next(it->pushed, elem);
    if (result != PMF_ITERATOR_DONE)
      return result;
    // A finished sub-iterator is freed and the walk goes on with this iterator's own items in the
    // same call, so the caller does not see the inner DONE.
    pmf_iterator_free(std::exchange(it->pushed, nullptr));
  }
  return under_lock(it->lock, [it, elem] { return own_step(it, elem); });
}

void pmf_iterator_resync(PmfIterator *it) {
  g_return_if_fail(it != nullptr);

  // The walk starts over, so a half-walked sub-iterator is dropped. Items handed out before may
  // come again.
  if (it->pushed)
    pmf_iterator_free(std::exchange(it->pushed, nullptr));
  // The position and the cookie are renewed under one hold of the lock; a change between them
  // would leave a stale position with a matching cookie.
  under_lock(it->lock, [it] {
    it->resync(it);
    if (it->master_cookie)
      it->cookie = *it->master_cookie;
  });
}

// Frees the chain of pushed iterators first, then what the derived struct holds, then the memory.
// Items already handed out are not touched and remain the caller's to release.
void pmf_iterator_free(PmfIterator *it) {
  g_return_if_fail(it != nullptr);

  if (it->pushed)
    pmf_iterator_free(it->pushed);
  if (it->free)
    it->free(it);
  g_free(it);
}

void pmf_iterator_push(PmfIterator *it, PmfIterator *other) {
  g_return_if_fail(it != nullptr);
  g_return_if_fail(other != nullptr);
  g_return_if_fail(other != it);
  // Callers release items through the outer iterator's free_item, so the pushed one must yield the
  // same type or a subtype.
  g_return_if_fail(g_type_is_a(other->type, it->type));

  // Depth first: a sub-iterator pushed while another one is being walked comes before the
  // rest of that one.
  while (it->pushed)
    it = it->pushed;
  // Takes ownership of |other|. If B is already pushed on A, pushing C on A attaches it to B,
  // giving C's items, then the rest of B, then the rest of A.
  it->pushed = other;
}

// The filter takes over |it| and frees it with itself, so the caller must not use or free |it|
// separately afterwards.
PmfIterator *pmf_iterator_filter(PmfIterator *it, GCompareFunc func, gpointer user_data) {
  g_return_val_if_fail(it != nullptr, nullptr);
  g_return_val_if_fail(func != nullptr, nullptr);

  auto *filter = new_unlocked<FilterIterator>(it->type, filter_next, filter_resync, filter_free,
                                              pass_item, filter_free_item);
  filter->slave = it;
  filter->func = func;
  filter->user_data = user_data;
  return &filter->iterator;
}

// OK means |func| stopped the walk, DONE that the items ran out. RESYNC is returned without
// resyncing, because |ret| may hold partial results that the caller has to reset before trying
// again.
PmfIteratorResult pmf_iterator_fold(PmfIterator *it, PmfIteratorFoldFunction func, GValue *ret,
                                    gpointer user_data) {
  g_return_val_if_fail(it != nullptr, PMF_ITERATOR_ERROR);
  g_return_val_if_fail(func != nullptr, PMF_ITERATOR_ERROR);

  for (;;) {
    gpointer item = nullptr;
    PmfIteratorResult result = pmf_iterator_next(it, &item);
    if (result != PMF_ITERATOR_OK)
      return result;
    gboolean more = func(item, ret, user_data);
    // The item is released even when the walk stops here, so |func| must take its own reference or
    // copy of anything it keeps.
    it->free_item(it, item);
    if (!more)
      return PMF_ITERATOR_OK;
  }
}

PmfIteratorResult pmf_iterator_foreach(PmfIterator *it, GFunc func, gpointer user_data) {
  g_return_val_if_fail(it != nullptr, PMF_ITERATOR_ERROR);
  g_return_val_if_fail(func != nullptr, PMF_ITERATOR_ERROR);

  // Carries both values through the fold's single data pointer. It can live on the stack because
  // the fold finishes before this function returns.
  struct Call {
    GFunc func;
    gpointer user_data;
  } call{func, user_data};
  auto call_func = [](gpointer item, GValue *, gpointer data) noexcept -> gboolean {
    auto *c = static_cast<Call *>(data);
    c->func(item, c->user_data);
    // Keeps the fold going, so the result is DONE, RESYNC or ERROR, but not OK.
    return TRUE;
  };
  return pmf_iterator_fold(it, call_func, nullptr, &call);
}

// The match is returned without being released, so it belongs to the caller. NULL stands for both
// "not found" and an error.
gpointer pmf_iterator_find_custom(PmfIterator *it, GCompareFunc func, gpointer user_data) {
  g_return_val_if_fail(it != nullptr, nullptr);
  g_return_val_if_fail(func != nullptr, nullptr);

  for (;;) {
    gpointer item = nullptr;
    switch (pmf_iterator_next(it, &item)) {
      case PMF_ITERATOR_OK:
        if (func(item, user_data) == 0)
          return item;
        it->free_item(it, item);
        break;
      case PMF_ITERATOR_RESYNC:
        // The search holds no partial result, so it can simply restart; |func| may therefore see
        // the same item more than once.
        pmf_iterator_resync(it);
        break;
      case PMF_ITERATOR_DONE:
      case PMF_ITERATOR_ERROR:
        return nullptr;
    }
  }
}
