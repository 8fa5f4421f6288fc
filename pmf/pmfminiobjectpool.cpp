// Per-thread reuse of released mini-objects. Each thread keeps, per reusable type, a short
// stack of the instances it released and sets one up as new for the next instance of the type
// it makes: no type-system allocation, class reference or slice round trip per buffer. A
// thread that only makes (or only drops) objects behaves as without reuse.
//
// The stacks are thread-local and need no lock. The instances kept are poisoned for the
// address sanitizer, so that a use after the last unref is still reported.

#include <pmf/pmfminiobjectpool_private.h>

#include <pmf/pmfminiobject_private.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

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

namespace {

constexpr guint kMaxReusableTypes = 8;
constexpr guint kKeptPerType = 64;

// A reusable type; one per type, alive as long as the process. The class of the type points
// to it from its private reserved field; a derived class inherits the pointer, which is why
// the type is compared too.
struct ReusableType {
  GType type;
  PmfMiniObjectClass *klass;
  gsize instance_size;
  GInstanceInitFunc instance_init;
  guint slot;  // index of the type's stack in every thread's kept instances
};

std::atomic<guint> next_slot{0};
// The reusable types by slot, for finding a type's entry without asking the type system.
std::atomic<const ReusableType *> reusable_types[kMaxReusableTypes];

const ReusableType *reusable_of(GType type) {
  const guint count = std::min(next_slot.load(std::memory_order_acquire), kMaxReusableTypes);
  for (guint slot = 0; slot < count; slot++) {
    const ReusableType *reusable = reusable_types[slot].load(std::memory_order_acquire);
    if (reusable && reusable->type == type)
      return reusable;
  }
  return nullptr;
}

// The instances a thread keeps. Plain data, so that it stays readable while the thread's
// other thread-local objects are destroyed.
struct KeptInstances {
  PmfMiniObject *stacks[kMaxReusableTypes][kKeptPerType];
  guint counts[kMaxReusableTypes];
  bool closed;  // stands for a thread that let go of its instances: keeps none any more
};
KeptInstances closed_instances = {{}, {}, true};

// The calling thread's instances, made when it first releases one. Only a pointer lives in
// thread-local storage, in the initial block: reaching it is one load, where storage of a
// shared library reached the general way costs a lookup call on every new and free.
[[gnu::tls_model("initial-exec")]] thread_local KeptInstances *kept = nullptr;

// Hands back what the thread kept when the thread ends.
struct KeptInstancesCloser {
  ~KeptInstancesCloser() {
    KeptInstances *mine = std::exchange(kept, &closed_instances);
    for (guint slot = 0; slot < kMaxReusableTypes; slot++) {
      while (mine->counts[slot] > 0) {
        PmfMiniObject *mini_object = mine->stacks[slot][--mine->counts[slot]];
        // The class tells the size of the rest.
        PMF_POOL_UNPOISON(mini_object, sizeof(GTypeInstance));
        auto *klass = PMF_MINI_OBJECT_GET_CLASS(mini_object);
        PMF_POOL_UNPOISON(mini_object,
                          static_cast<const ReusableType *>(klass->_pmf_reserved)->instance_size);
        g_type_free_instance(&mini_object->instance);
      }
    }
    delete mine;
  }
};
thread_local KeptInstancesCloser closer;

// The calling thread's instances; the first time, makes them and arranges for them to be
// handed back when the thread ends.
KeptInstances *kept_instances() {
  if (G_LIKELY(kept != nullptr))
    return kept;
  kept = new KeptInstances{};
  static_cast<void>(&closer);  // constructs the closer, which registers its destruction
  return kept;
}

const ReusableType *reusable_type(const PmfMiniObjectClass *klass) {
  const auto *reusable = static_cast<const ReusableType *>(klass->_pmf_reserved);
  return reusable && reusable->type == G_TYPE_FROM_CLASS(klass) ? reusable : nullptr;
}

// An instance of |reusable|'s type the calling thread kept, not set up, or NULL.
PmfMiniObject *take_kept(const ReusableType *reusable) {
  // A thread that never released an instance has none to give.
  KeptInstances *mine = kept;
  if (!mine || mine->counts[reusable->slot] == 0)
    return nullptr;
  PmfMiniObject *mini_object = mine->stacks[reusable->slot][--mine->counts[reusable->slot]];
  PMF_POOL_UNPOISON(mini_object, reusable->instance_size);
  return mini_object;
}

}  // namespace

namespace pmf::detail {

void mini_object_pool_enable(PmfMiniObjectClass *klass, gsize instance_size,
                             GInstanceInitFunc instance_init) {
  const guint slot = next_slot.fetch_add(1);
  if (slot >= kMaxReusableTypes) {
    g_critical("more reusable mini-object types than %u: %s is not reused", kMaxReusableTypes,
               g_type_name(G_TYPE_FROM_CLASS(klass)));
    return;
  }
  auto *reusable =
      new ReusableType{G_TYPE_FROM_CLASS(klass), klass, instance_size, instance_init, slot};
  klass->_pmf_reserved = reusable;
  reusable_types[slot].store(reusable, std::memory_order_release);
}

PmfMiniObject *mini_object_pool_new(GType type) {
  const ReusableType *reusable = reusable_of(type);
  if (PmfMiniObject *mini_object = reusable ? take_kept(reusable) : nullptr) {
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

PmfMiniObject *mini_object_pool_take(const PmfMiniObjectClass *klass) {
  const ReusableType *reusable = reusable_type(klass);
  return reusable ? take_kept(reusable) : nullptr;
}

void mini_object_pool_free(PmfMiniObject *mini_object) {
  const ReusableType *reusable = reusable_type(PMF_MINI_OBJECT_GET_CLASS(mini_object));
  KeptInstances *mine = reusable ? kept_instances() : nullptr;
  if (mine && !mine->closed && mine->counts[reusable->slot] < kKeptPerType) {
    mine->stacks[reusable->slot][mine->counts[reusable->slot]++] = mini_object;
    PMF_POOL_POISON(mini_object, reusable->instance_size);
    return;
  }
  g_type_free_instance(&mini_object->instance);
}

}  // namespace pmf::detail
