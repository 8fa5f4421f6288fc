/* Pad templates of the opencv module's filters, from the caps of image types. */
#pragma once

#include "plugins-teskor/ext/opencv/pmfopencvutils.h"

#include <initializer_list>

namespace pmf::opencv {

// The caps of |types| appended in order (transfer full).
inline PmfCaps *caps_of_types(std::initializer_list<int> types) {
  PmfCaps *caps = pmf_caps_new_empty();
  for (int type : types)
    pmf_caps_append(caps, pmf_opencv_caps_from_cv_image_type(type));
  return caps;
}

// Always-present "sink" and "src" templates with |sink| and |src| (transfer full).
inline void add_pad_templates(PmfElementClass *klass, PmfCaps *sink, PmfCaps *src) {
  pmf_element_class_add_pad_template(
      klass, pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, sink));
  pmf_element_class_add_pad_template(klass,
                                     pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, src));
}

}  // namespace pmf::opencv
