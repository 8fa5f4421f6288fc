// Helpers shared by the caps sources of the core. Internal to the core.
#pragma once

#include <pmf/cxx/ref.h>
#include <pmf/pmfcaps.h>

#include <type_traits>

namespace pmf::detail {

// Registers the caps type and its entry in the value table. Called once at start-up.
void init_caps();

// Frees |caps|, whose last reference was just dropped.
void caps_free(PmfCaps *caps);
// pmf_caps_unref without its checks, for references the core holds itself (a buffer's
// caps), inline where every packet drops one.
inline void caps_release(PmfCaps *caps) {
  if (g_atomic_int_dec_and_test(&caps->refcount))
    caps_free(caps);
}

// The structure at |index|, without checks (transfer none).
inline PmfStructure *caps_structure(const PmfCaps *caps, guint index) {
  return static_cast<PmfStructure *>(g_ptr_array_index(caps->structs, index));
}

// Appends |structure| (transfer full) to writable, non-ANY |caps|, without checks.
void caps_append_unchecked(PmfCaps *caps, pmf::StructurePtr structure);

// Whether every format of |subset| is one of |superset|: same name, and each field of
// |superset| present in |subset| with a value that holds no more than the superset's.
bool structure_is_subset(const PmfStructure *subset, const PmfStructure *superset);

// Calls |fn(field, value)| for each field of |structure| in order until it returns false;
// false when it did.
template <typename Fn>
bool each_field(const PmfStructure *structure, Fn &&fn) {
  using Callable = std::remove_reference_t<Fn>;
  return pmf_structure_foreach(
      structure,
      [](GQuark field, const GValue *value, gpointer data) noexcept -> gboolean {
        return (*static_cast<Callable *>(data))(field, value);
      },
      &fn);
}

// The default fixation of writable |caps|: only the first structure stays, and each of its
// fields is narrowed to its first possibility (the lower end of a range, the first item of
// a list). ANY and empty caps stay as they are.
void fixate_caps(PmfCaps *caps);

}  // namespace pmf::detail
