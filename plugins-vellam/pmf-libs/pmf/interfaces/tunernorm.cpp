// The tuner norm: one video standard and its frame rate.

#include <pmf/interfaces/tunernorm.h>

#include <pmf/pmfvalue.h>

G_DEFINE_TYPE(PmfTunerNorm, pmf_tuner_norm, G_TYPE_OBJECT)

namespace {

// May run more than once; the label goes with the first run. The frame rate holds nothing
// to release.
void dispose(GObject *object) noexcept {
  PmfTunerNorm *norm = PMF_TUNER_NORM(object);
  g_clear_pointer(&norm->label, g_free);
  G_OBJECT_CLASS(pmf_tuner_norm_parent_class)->dispose(object);
}

}  // namespace

static void pmf_tuner_norm_class_init(PmfTunerNormClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
}

static void pmf_tuner_norm_init(PmfTunerNorm *norm) {
  norm->label = nullptr;
  norm->framerate = G_VALUE_INIT;
  g_value_init(&norm->framerate, PMF_TYPE_FRACTION);
}
