// iir-coefficient-demo: white noise through "audioiirfilter" set up as a one-pole low-pass
// with its corner at 4000 Hz whenever the filter's rate changes.

#include "examples/oskel/filter-demo/filter_demo.h"

#include <cmath>

namespace {

constexpr gdouble kCutoff = 4000.0;

void on_rate_changed(PmfElement *element, gint rate, gpointer) {
  const gdouble x = rate / 2.0 > kCutoff ? exp(-2.0 * G_PI * kCutoff / rate) : 0.0;
  const gdouble a[] = {1.0 - x};
  const gdouble b[] = {x};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValueArray *va = examples::double_array(a, 1);
  GValueArray *vb = examples::double_array(b, 1);
  g_object_set(G_OBJECT(element), "a", va, "b", vb, NULL);
  g_value_array_free(va);
  g_value_array_free(vb);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

}  // namespace

int main() {
  return examples::filter_demo_main("audioiirfilter", G_CALLBACK(on_rate_changed));
}
