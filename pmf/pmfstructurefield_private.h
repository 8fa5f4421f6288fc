// Reading the fields of the structures that the core's own events and queries carry.
// Internal to the core.
#pragma once

#include <pmf/pmfstructure.h>

namespace pmf::detail {

// Stores field |quark| of |structure|, read with |get| (g_value_get_int64, ...), in |*out|
// when |out| is not NULL; a missing field leaves |*out| as it was.
template <typename T, typename Getter>
void read_field(const PmfStructure *structure, GQuark quark, T *out, Getter get) {
  if (!out)
    return;
  if (const GValue *value = pmf_structure_id_get_value(structure, quark))
    *out = static_cast<T>(get(value));
}

// Getters of enumeration and flags fields for read_field.
template <typename Enum>
Enum get_enum(const GValue *value) {
  return static_cast<Enum>(g_value_get_enum(value));
}

template <typename Flags>
Flags get_flags(const GValue *value) {
  return static_cast<Flags>(g_value_get_flags(value));
}

}  // namespace pmf::detail
