// Reuse of released mini-objects of the core's own subtypes (buffers, events, ...), which are
// made and dropped for every packet that flows. Internal to the core.
#pragma once

#include <pmf/pmfminiobject.h>

namespace pmf::detail {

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
PmfMiniObject *mini_object_pool_take(const PmfMiniObjectClass *klass);
// Frees |mini_object|, finalized and without references: the calling thread keeps it for
// reuse when its type is reusable and the thread keeps fewer than a few dozen of it; else it
// goes back to the type system.
void mini_object_pool_free(PmfMiniObject *mini_object);

}  // namespace pmf::detail
