// Move-only holders for GLib-style references, for C++ code inside the libraries and modules.
//
// A holder either adopts a reference the caller already owns (transfer full) or takes a new one
// (transfer none); the tag type makes the choice visible at every construction.
#pragma once

#include <glib-object.h>
#include <pmf/pmfcaps.h>
#include <pmf/pmfminiobject.h>
#include <pmf/pmfstructure.h>

#include <memory>
#include <utility>

namespace pmf {

// Tags saying what a holder does with the pointer it is given.
struct AdoptRef {};  // the holder takes over a reference the caller owns
struct NewRef {};    // the holder takes a reference of its own
inline constexpr AdoptRef kAdopt{};
inline constexpr NewRef kNewRef{};

// Ref<T, RefFn, UnrefFn>: owns one reference to a T, released on destruction.
template <typename T, auto RefFn, auto UnrefFn>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(AdoptRef, T *ptr) noexcept : ptr_(ptr) {}
  Ref(NewRef, T *ptr) noexcept : ptr_(ptr) {
    if (ptr_)
      RefFn(ptr_);
  }
  Ref(const Ref &other) noexcept : Ref(kNewRef, other.ptr_) {}
  Ref(Ref &&other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Ref &operator=(Ref other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~Ref() { reset(); }

  T *get() const noexcept { return ptr_; }
  T *operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }

  // Drops the held reference, then adopts |ptr| (transfer full).
  void reset(T *ptr = nullptr) noexcept {
    T *old = std::exchange(ptr_, ptr);
    if (old)
      UnrefFn(old);
  }
  // Gives the held reference to the caller (transfer full).
  [[nodiscard]] T *release() noexcept { return std::exchange(ptr_, nullptr); }

 private:
  T *ptr_ = nullptr;
};

// Makes |*slot| point to |ptr| (transfer none, may be NULL): takes a reference to |ptr| and
// drops the one held on the former pointee. The swap itself is atomic.
template <auto RefFn, auto UnrefFn, typename T>
void replace_ref(T **slot, T *ptr) noexcept {
  if (g_atomic_pointer_get(slot) == ptr)
    return;
  if (ptr)
    RefFn(ptr);
  auto *old = static_cast<T *>(g_atomic_pointer_exchange(slot, ptr));
  if (old)
    UnrefFn(old);
}

namespace detail {
// References to pads and elements are taken and dropped all the time (events, queries, pushes
// on blocked or probed pads), so the common case is done here without a call; a linked sink
// pad, held by its element and its link, is in it. While a count stays above one (taking) or
// above two (dropping), the change is the count alone: no toggle notification (due when the
// count passes between one and two) and no disposal (at zero). Anything else goes through
// GObject.
inline void object_ref(gpointer obj) {
  auto *count = reinterpret_cast<gint *>(&static_cast<GObject *>(obj)->ref_count);
  gint old = g_atomic_int_get(count);
  while (old > 1) {
    if (g_atomic_int_compare_and_exchange_full(count, old, old + 1, &old))
      return;
  }
  g_object_ref(obj);
}
inline void object_unref(gpointer obj) {
  auto *count = reinterpret_cast<gint *>(&static_cast<GObject *>(obj)->ref_count);
  gint old = g_atomic_int_get(count);
  while (old > 2) {
    if (g_atomic_int_compare_and_exchange_full(count, old, old - 1, &old))
      return;
  }
  g_object_unref(obj);
}
}  // namespace detail

// A reference to any GObject-derived instance.
template <typename T>
using ObjectRef = Ref<T, detail::object_ref, detail::object_unref>;

namespace detail {
inline void mini_object_ref(gpointer obj) {
  pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(obj));
}
inline void mini_object_unref(gpointer obj) {
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(obj));
}
}  // namespace detail

// A reference to a mini-object or any of its subtypes (buffers, events, messages, queries).
template <typename T>
using MiniObjectRef = Ref<T, detail::mini_object_ref, detail::mini_object_unref>;

// A reference to caps.
using CapsRef = Ref<PmfCaps, pmf_caps_ref, pmf_caps_unref>;

struct StructureDeleter {
  void operator()(PmfStructure *structure) const noexcept { pmf_structure_free(structure); }
};
// A structure with no owner, freed unless handed on with release().
using StructurePtr = std::unique_ptr<PmfStructure, StructureDeleter>;

struct GFreeDeleter {
  void operator()(gpointer mem) const noexcept { g_free(mem); }
};
// A string or block owned by the holder and released with g_free.
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError *error) const noexcept { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct StrvDeleter {
  void operator()(gchar **strv) const noexcept { g_strfreev(strv); }
};
using StrvPtr = std::unique_ptr<gchar *, StrvDeleter>;

// A GValue that is unset on destruction.
class ScopedValue {
 public:
  ScopedValue() noexcept = default;
  explicit ScopedValue(GType type) noexcept { g_value_init(&value_, type); }
  ScopedValue(const ScopedValue &) = delete;
  ScopedValue &operator=(const ScopedValue &) = delete;
  ~ScopedValue() {
    if (G_IS_VALUE(&value_))
      g_value_unset(&value_);
  }
  GValue *get() noexcept { return &value_; }
  const GValue *get() const noexcept { return &value_; }

 private:
  GValue value_ = G_VALUE_INIT;
};

}  // namespace pmf
