// The per-thread reuse of released mini-objects (see pmfminiobjectpool_private.h): the
// registry of reusable types, and the slow paths: a thread's first release, instances of
// types not reused or beyond what a thread keeps, and handing everything back when a thread
// ends.

#include <pmf/pmfminiobjectpool_private.h>

#include <pmf/pmfminiobject_private.h>

#include <pmf/cxx/lock.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using pmf::detail::kPoolKeptPerType;
using pmf::detail::kPoolMaxTypes;
using pmf::detail::pool_kept;
using pmf::detail::PoolKept;
using pmf::detail::PoolType;

std::atomic<guint> next_slot{0};
// The reusable types by slot, for finding a type's entry without asking the type system.
std::atomic<const PoolType *> reusable_types[kPoolMaxTypes];

const PoolType *reusable_of(GType type) {
  const guint count = std::min(next_slot.load(std::memory_order_acquire), kPoolMaxTypes);
  for (guint slot = 0; slot < count; slot++) {
    const PoolType *reusable = reusable_types[slot].load(std::memory_order_acquire);
    if (reusable && reusable->type == type)
      return reusable;
  }
  return nullptr;
}

// Every thread's kept instances, from its first release until it hands them back as it ends.
// GLib does not wait for its pool threads when the process exits, and a thread ending just
// then still owns its instances: listed here they stay reachable, so a leak check at exit does
// not count them as lost. Never freed.
pmf::StaticMutex kept_lock;
std::vector<PoolKept *> *threads_kept PMF_GUARDED_BY(kept_lock) = nullptr;

void list_kept(PoolKept *kept) {
  pmf::MutexGuard guard(&kept_lock);
  if (!threads_kept)
    threads_kept = new std::vector<PoolKept *>();
  threads_kept->push_back(kept);
}

void unlist_kept(PoolKept *kept) {
  pmf::MutexGuard guard(&kept_lock);
  std::erase(*threads_kept, kept);
}

// Set once the calling thread has let go of its instances, as it ends: it keeps none any
// more, and frees what it releases from then on.
[[gnu::tls_model("initial-exec")]] thread_local bool pool_closed = false;

// Hands back what the thread kept when the thread ends.
struct PoolCloser {
  ~PoolCloser() {
    PoolKept *mine = std::exchange(pool_kept, nullptr);
    pool_closed = true;
    for (guint slot = 0; slot < kPoolMaxTypes; slot++) {
      while (mine->counts[slot] > 0) {
        PmfMiniObject *mini_object = mine->stacks[slot][--mine->counts[slot]];
        // The class tells the size of the rest.
        PMF_POOL_UNPOISON(mini_object, sizeof(GTypeInstance));
        auto *klass = PMF_MINI_OBJECT_GET_CLASS(mini_object);
        PMF_POOL_UNPOISON(mini_object,
                          static_cast<const PoolType *>(klass->_pmf_reserved)->instance_size);
        g_type_free_instance(&mini_object->instance);
      }
    }
    unlist_kept(mine);
    delete mine;
  }
};
thread_local PoolCloser closer;

}  // namespace

namespace pmf::detail {

void mini_object_pool_enable(PmfMiniObjectClass *klass, gsize instance_size,
                             GInstanceInitFunc instance_init) {
  const guint slot = next_slot.fetch_add(1);
  if (slot >= kPoolMaxTypes) {
    g_critical("more reusable mini-object types than %u: %s is not reused", kPoolMaxTypes,
               g_type_name(G_TYPE_FROM_CLASS(klass)));
    return;
  }
  auto *reusable =
      new PoolType{G_TYPE_FROM_CLASS(klass), klass, instance_size, instance_init, slot};
  klass->_pmf_reserved = reusable;
  reusable_types[slot].store(reusable, std::memory_order_release);
}

PmfMiniObject *mini_object_pool_new(GType type) {
  const PoolType *reusable = reusable_of(type);
  if (PmfMiniObject *mini_object = reusable ? mini_object_pool_take(reusable->klass) : nullptr) {
    // As the type system hands out a new instance: zeroed, then set up class by class.
    std::memset(reinterpret_cast<guint8 *>(mini_object) + sizeof(GTypeInstance), 0,
                reusable->instance_size - sizeof(GTypeInstance));
    mini_object_init(mini_object);
    if (reusable->instance_init)
      reusable->instance_init(&mini_object->instance, reusable->klass);
    return mini_object;
  }
  return reinterpret_cast<PmfMiniObject *>(g_type_create_instance(type));
}

void mini_object_pool_free_slow(PmfMiniObject *mini_object) {
  const PoolType *reusable = pool_type(PMF_MINI_OBJECT_GET_CLASS(mini_object));
  if (reusable && !pool_kept && !pool_closed) {
    // The thread's first release: its instances are made, and handed back when it ends.
    pool_kept = new PoolKept{};
    list_kept(pool_kept);
    static_cast<void>(&closer);  // constructs the closer, which registers its destruction
    mini_object_pool_free(mini_object);
    return;
  }
  g_type_free_instance(&mini_object->instance);
}

}  // namespace pmf::detail
