// Values of controllable properties: which types a control source can drive, a GValue that
// owns its contents, and the conversions to and from double that interpolation works in.
#pragma once

#include <glib-object.h>

#include <utility>

namespace pmf::controller {

// A GValue of a fixed type that unsets itself; movable so that containers can hold it.
class OwnedValue {
 public:
  explicit OwnedValue(GType type) noexcept { g_value_init(&value_, type); }
  OwnedValue(OwnedValue &&other) noexcept : value_(std::exchange(other.value_, GValue{})) {}
  OwnedValue &operator=(OwnedValue &&other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  OwnedValue(const OwnedValue &) = delete;
  OwnedValue &operator=(const OwnedValue &) = delete;
  ~OwnedValue() {
    if (G_IS_VALUE(&value_))
      g_value_unset(&value_);
  }

  GValue *get() noexcept { return &value_; }
  const GValue *get() const noexcept { return &value_; }

 private:
  GValue value_ = G_VALUE_INIT;
};

// Boolean, enumeration and the numeric fundamental types.
bool is_controllable_type(GType type) noexcept;
// The numeric fundamental types: those that interpolate between points.
bool is_numeric_type(GType type) noexcept;
// The value of a controllable |value| as a double (booleans 0 or 1).
double to_double(const GValue *value) noexcept;
// Sets the numeric |value| of |pspec|'s type to |number| clamped to the property's range,
// rounded to the nearest whole number for integer types.
void set_from_double(GParamSpec *pspec, double number, GValue *value) noexcept;

}  // namespace pmf::controller
