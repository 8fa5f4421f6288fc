// What the four scopes share.
#include "plugins-teskor/pmf/audiovisualizers/scopecommon.h"

namespace pmf::audiovisualizers {
namespace {

// Fixes the formats at both ends of a scope: 16-bit native-endian stereo in and 32-bit video out,
// which the render functions rely on when they cast buffer data to gint16 and guint32.
PmfStaticPadTemplate sink_template = PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS,
                                                             PMF_STATIC_CAPS(PMF_SCOPE_AUDIO_CAPS));
PmfStaticPadTemplate src_template = PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                            PMF_STATIC_CAPS(PMF_SCOPE_VIDEO_CAPS));

}  // namespace

// Called from each scope's class set-up, because the base's instance set-up stops early without
// the templates.
void add_scope_templates(PmfElementClass *klass) {
  pmf_element_class_add_static_pad_template(klass, &src_template);
  pmf_element_class_add_static_pad_template(klass, &sink_template);
}

}  // namespace pmf::audiovisualizers
