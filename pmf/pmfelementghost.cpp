// Linking pads of elements that sit in different bins: each pad is brought up to the level
// below the bins' common ancestor through ghost pads made on the bins in between, and the
// outermost pads are linked there.

#include <pmf/pmfelement.h>
#include <pmf/pmfghostpad.h>

#include <pmf/pmfelement_private.h>

#include <pmf/cxx/ref.h>

#include <atomic>
#include <utility>
#include <vector>

namespace {

using ObjRef = pmf::ObjectRef<PmfObject>;
using PadRef = pmf::ObjectRef<PmfPad>;

ObjRef parent_of(PmfObject *object) {
  return ObjRef(pmf::kAdopt, pmf_object_get_parent(object));
}

// The ancestors of |object|, nearest first.
std::vector<ObjRef> ancestors(PmfObject *object) {
  std::vector<ObjRef> chain;
  for (ObjRef current = parent_of(object); current; current = parent_of(current.get()))
    chain.push_back(current);
  return chain;
}

// The nearest object that |a| and |b| both have among their ancestors (NULL: none).
ObjRef common_ancestor(PmfObject *a, PmfObject *b) {
  std::vector<ObjRef> of_a = ancestors(a);
  for (ObjRef current = parent_of(b); current; current = parent_of(current.get()))
    for (const ObjRef &candidate : of_a)
      if (candidate.get() == current.get())
        return current;
  return {};
}

// A name for a new ghost pad that |bin| does not have yet.
gchar *free_ghost_name(PmfElement *bin) {
  static std::atomic<guint> counter{0};
  for (;;) {
    gchar *name = g_strdup_printf("ghost%u", counter++);
    PadRef existing(pmf::kAdopt, pmf_element_get_static_pad(bin, name));
    if (!existing)
      return name;
    g_free(name);
  }
}

// Makes a ghost pad of |pad| on |bin|, active when the bin is (transfer full), or NULL.
PadRef ghost_on(PmfElement *bin, PmfPad *pad) {
  pmf::GCharPtr name(free_ghost_name(bin));
  PadRef ghost(pmf::kAdopt, pmf_ghost_pad_new(name.get(), pad));
  if (!ghost)
    return {};
  pmf_object_ref_sink(ghost.get());
  PmfState state = PMF_STATE_NULL;
  PmfState pending = PMF_STATE_VOID_PENDING;
  pmf_element_get_state(bin, &state, &pending, 0);
  if (state > PMF_STATE_READY || pending == PMF_STATE_PAUSED)
    pmf_pad_set_active(ghost.get(), TRUE);
  if (!pmf_element_add_pad(bin, ghost.get()))
    return {};
  return ghost;
}

// A ghost pad made on the way, removed again when the link fails.
struct MadeGhost {
  pmf::ObjectRef<PmfElement> bin;
  PadRef pad;
};

// Replaces |*pad| by ghost pads on the bins above its element up to (not including)
// |root|, outermost last. FALSE when a ghost pad cannot be made.
bool ghost_up_to(PadRef *pad, PmfObject *root, std::vector<MadeGhost> *made) {
  ObjRef element = parent_of(PMF_OBJECT(pad->get()));
  for (ObjRef bin = parent_of(element.get()); bin && bin.get() != root;
       bin = parent_of(bin.get())) {
    PadRef ghost = ghost_on(PMF_ELEMENT(bin.get()), pad->get());
    if (!ghost)
      return false;
    made->push_back({pmf::ObjectRef<PmfElement>(pmf::kNewRef, PMF_ELEMENT(bin.get())), ghost});
    *pad = std::move(ghost);
  }
  return true;
}

}  // namespace

namespace pmf::detail {

bool link_maybe_ghosting(PmfPad *srcpad, PmfPad *sinkpad) {
  PadRef src(kNewRef, srcpad);
  PadRef sink(kNewRef, sinkpad);
  ObjRef src_element = parent_of(PMF_OBJECT(srcpad));
  ObjRef sink_element = parent_of(PMF_OBJECT(sinkpad));
  std::vector<MadeGhost> made;
  bool prepared = true;
  if (src_element && sink_element &&
      parent_of(src_element.get()).get() != parent_of(sink_element.get()).get()) {
    ObjRef root = common_ancestor(src_element.get(), sink_element.get());
    prepared =
        root && ghost_up_to(&src, root.get(), &made) && ghost_up_to(&sink, root.get(), &made);
  }
  if (prepared &&
      pmf_pad_link_full(src.get(), sink.get(), PMF_PAD_LINK_CHECK_DEFAULT) == PMF_PAD_LINK_OK)
    return true;
  // Outermost first: each ghost pad leans on the one made before it.
  for (auto ghost = made.rbegin(); ghost != made.rend(); ++ghost)
    pmf_element_remove_pad(ghost->bin.get(), ghost->pad.get());
  return false;
}

}  // namespace pmf::detail
