// The mixer options track: a choice of one string out of a list.

#include <pmf/interfaces/mixeroptions.h>

#include <pmf/interfaces/interfaces_private.h>

#include <pmf/pmf.h>

G_DEFINE_TYPE(PmfMixerOptions, pmf_mixer_options, PMF_TYPE_MIXER_TRACK)

namespace {

// May run more than once; the strings go with the first run.
void dispose(GObject *object) noexcept {
  PmfMixerOptions *opts = PMF_MIXER_OPTIONS(object);
  g_list_free_full(opts->values, g_free);
  opts->values = nullptr;
  G_OBJECT_CLASS(pmf_mixer_options_parent_class)->dispose(object);
}

}  // namespace

static void pmf_mixer_options_class_init(PmfMixerOptionsClass *klass) {
  G_OBJECT_CLASS(klass)->dispose = dispose;
  klass->get_values = nullptr;
}

static void pmf_mixer_options_init(PmfMixerOptions *opts) {
  opts->values = nullptr;
}

GList *pmf_mixer_options_get_values(PmfMixerOptions *mixer_options) {
  if (!PMF_IS_MIXER_OPTIONS(mixer_options)) {
    pmf::interfaces::precondition_failed(PMF_FUNCTION, "PMF_IS_MIXER_OPTIONS (mixer_options)");
    return nullptr;
  }
  PmfMixerOptionsClass *klass = PMF_MIXER_OPTIONS_GET_CLASS(mixer_options);
  if (klass->get_values)
    return klass->get_values(mixer_options);
  return mixer_options->values;
}
