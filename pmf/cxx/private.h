// C++ state of a GObject type, kept in the instance-private area GLib reserves for the type.
//
// A type whose private state is a C++ object (with constructors, destructors, containers,
// holders) registers that area with G_DEFINE_TYPE_WITH_PRIVATE (or G_ADD_PRIVATE inside
// G_DEFINE_TYPE_WITH_CODE) and puts PMF_DEFINE_CXX_PRIVATE beside it:
//
//   G_DEFINE_TYPE_WITH_PRIVATE(PmfTee, pmf_tee, PMF_TYPE_ELEMENT)
//   PMF_DEFINE_CXX_PRIVATE(PmfTee, pmf_tee, PmfTeePrivate)
//
// That gives two functions: pmf_tee_private_new (tee, ARGS...) constructs the state in place
// from ARGS and returns it, called once from the instance init; pmf_tee_private_delete (tee)
// destroys it, called once from finalize before chaining up (the memory itself goes with the
// instance). A type registered by hand provides type_name_get_instance_private itself.
#pragma once

#include <glib-object.h>

#include <memory>
#include <new>
#include <utility>

namespace pmf::detail {

// GLib aligns each instance-private area to two machine words.
inline constexpr std::size_t kInstancePrivateAlignment = 2 * sizeof(gsize);

template <typename T, typename... Args>
T *construct_private(gpointer memory, Args &&...args) {
  static_assert(alignof(T) <= kInstancePrivateAlignment,
                "instance-private memory is not aligned enough for this type");
  return ::new (memory) T(std::forward<Args>(args)...);
}

template <typename T>
void destroy_private(gpointer memory) noexcept {
  std::destroy_at(static_cast<T *>(memory));
}

}  // namespace pmf::detail

#define PMF_DEFINE_CXX_PRIVATE(TypeName, type_name, PrivateType)                                 \
  template <typename... Args>                                                                    \
  [[maybe_unused]] static PrivateType *type_name##_private_new(TypeName *self, Args &&...args) { \
    return ::pmf::detail::construct_private<PrivateType>(type_name##_get_instance_private(self), \
                                                         std::forward<Args>(args)...);           \
  }                                                                                              \
  [[maybe_unused]] static void type_name##_private_delete(TypeName *self) noexcept {             \
    ::pmf::detail::destroy_private<PrivateType>(type_name##_get_instance_private(self));         \
  }
