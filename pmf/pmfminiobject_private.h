// Start-up of the mini-object types and the set-up of a new instance. Internal to the core.
#pragma once

#include <pmf/pmfminiobject.h>
#include <pmf/pmfminiobjectpool_private.h>

#include <atomic>

namespace pmf::detail {

// Registers the mini-object type and its param-spec type. Called once by the framework's
// initialisation.
void init_mini_object();
// Sets up the mini-object part of a new, zeroed instance: one reference, no flags.
void mini_object_init(PmfMiniObject *mini_object);

// pmf_mini_object_unref without its checks, for references the core holds itself (a
// sub-buffer's parent), inline where every packet drops one.
inline void mini_object_release(PmfMiniObject *mini_object) {
  // A count of one is the caller's own reference: nobody else holds one to take or drop
  // another with, so the last reference goes without an atomic decrement (the acquiring
  // load orders what the other holders did before they dropped theirs).
  std::atomic_ref<gint> refcount(mini_object->refcount);
  if (refcount.load(std::memory_order_acquire) != 1) {
    if (!g_atomic_int_dec_and_test(&mini_object->refcount))
      return;
    // The count is ours alone now: set back to one without a barrier (the decrement that
    // reached zero ordered everything before it).
    refcount.store(1, std::memory_order_relaxed);
  }
  // The finalize function runs with one reference held: a function that takes another keeps
  // the object alive, and dropping ours then leaves it with that one.
  PMF_MINI_OBJECT_GET_CLASS(mini_object)->finalize(mini_object);
  if (g_atomic_int_get(&mini_object->refcount) == 1 ||
      g_atomic_int_dec_and_test(&mini_object->refcount))
    mini_object_pool_free(mini_object);
}

}  // namespace pmf::detail
