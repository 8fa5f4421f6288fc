// The enumeration of libjpeg's DCT methods.
#include "plugins-oskel/ext/jpeg/pmfjpeg.h"

#include <pmf/cxx/enumtype.h>

namespace {

// Registers the three DCT choices as a GObject enumeration, so that the elements' properties can
// carry them by number or by nick; the zeroed last row ends the table.
constexpr GEnumValue kIdctMethods[] = {
    {PMF_IDCT_METHOD_ISLOW, "Slow but accurate integer algorithm", "islow"},
    {PMF_IDCT_METHOD_IFAST, "Faster, less accurate integer method", "ifast"},
    {PMF_IDCT_METHOD_FLOAT, "Floating-point: accurate, fast on fast HW", "float"},
    {0, nullptr, nullptr},
};

}  // namespace

GType pmf_idct_method_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfIDCTMethod", kIdctMethods);
}
