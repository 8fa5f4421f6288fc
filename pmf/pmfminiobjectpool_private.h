// Reuse of released mini-objects of the core's own subtypes (buffers, events, ...), which are
// made and dropped for every packet that flows. Internal to the core.
//
// Each thread keeps, per reusable type, a short stack of the instances it released. Taking
// one and keeping one are inline: a buffer is made and dropped for every packet, and a call
// to each would cost as much as the work itself. The stacks are thread-local and need no
// lock. The instances kept are poisoned for the address sanitizer, so that a use after the
// last unref is still reported.
#pragma once

#include <pmf/pmfminiobject.h>

#if defined(__SANITIZE_ADDRESS__)
#define PMF_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PMF_POOL_ASAN 1
#endif
#endif

#if defined(PMF_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#define PMF_POOL_POISON(addr, size) ASAN_POISON_MEMORY_REGION(addr, size)
#define PMF_POOL_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION(addr, size)
#else
#define PMF_POOL_POISON(addr, size) ((void)(addr), (void)(size))
#define PMF_POOL_UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif

namespace pmf::detail {

constexpr guint kPoolMaxTypes = 8;
constexpr guint kPoolKeptPerType = 64;

// A reusable type; one per type, alive as long as the process. The class of the type points
// to it from its private reserved field; a derived class inherits the pointer, which is why
// the type is compared too.
struct PoolType {
  GType type;
  PmfMiniObjectClass *klass;
  gsize instance_size;
  GInstanceInitFunc instance_init;
  guint slot;  // index of the type's stack in every thread's kept instances
};

// The instances a thread keeps.
struct PoolKept {
  PmfMiniObject *stacks[kPoolMaxTypes][kPoolKeptPerType];
  guint counts[kPoolMaxTypes];
};

// The calling thread's instances, NULL until it first releases one and again once it has
// let go of them as it ends. Only a pointer lives in
// thread-local storage, in the initial block: reaching it is one load, where storage of a
// shared library reached the general way costs a lookup call on every new and free.
[[gnu::tls_model("initial-exec")]] inline thread_local PoolKept *pool_kept = nullptr;

// |klass|'s reusable type, or NULL.
inline const PoolType *pool_type(const PmfMiniObjectClass *klass) {
  const auto *reusable = static_cast<const PoolType *>(klass->_pmf_reserved);
  return reusable && reusable->type == G_TYPE_FROM_CLASS(klass) ? reusable : nullptr;
}

// Lets the instances of |klass|'s type (|instance_size| bytes, set up by the mini-object's
// own initialisation then |instance_init|, which may be NULL) be kept for reuse. Called
// once, from the class set-up of a subtype; subtypes derived from that type are not reused.
void mini_object_pool_enable(PmfMiniObjectClass *klass, gsize instance_size,
                             GInstanceInitFunc instance_init);
// A new instance of |type| with one reference: one the calling thread released, set up as
// new, when the type is reusable and the thread keeps one; else one from the type system.
PmfMiniObject *mini_object_pool_new(GType type);

// For a type that sets up its instances itself: an instance of |klass|'s type the calling
// thread released, its memory as its last user left it but for the type instance, or NULL
// when the type is not reusable or the thread keeps none (make one with
// mini_object_pool_new then).
inline PmfMiniObject *mini_object_pool_take(const PmfMiniObjectClass *klass) {
  const PoolType *reusable = pool_type(klass);
  PoolKept *mine = pool_kept;
  // A thread that never released an instance has none to give.
  if (!reusable || !mine || mine->counts[reusable->slot] == 0)
    return nullptr;
  PmfMiniObject *mini_object = mine->stacks[reusable->slot][--mine->counts[reusable->slot]];
  PMF_POOL_UNPOISON(mini_object, reusable->instance_size);
  return mini_object;
}

// mini_object_pool_free when the thread does not keep |mini_object|: the first instance a
// thread releases, one of a type not reused, or one too many.
void mini_object_pool_free_slow(PmfMiniObject *mini_object);

// Frees |mini_object|, finalized and without references: the calling thread keeps it for
// reuse when its type is reusable and the thread keeps fewer than a few dozen of it; else it
// goes back to the type system.
inline void mini_object_pool_free(PmfMiniObject *mini_object) {
  const PoolType *reusable = pool_type(PMF_MINI_OBJECT_GET_CLASS(mini_object));
  PoolKept *mine = pool_kept;
  if (G_LIKELY(reusable && mine && mine->counts[reusable->slot] < kPoolKeptPerType)) {
    mine->stacks[reusable->slot][mine->counts[reusable->slot]++] = mini_object;
    PMF_POOL_POISON(mini_object, reusable->instance_size);
    return;
  }
  mini_object_pool_free_slow(mini_object);
}

}  // namespace pmf::detail
