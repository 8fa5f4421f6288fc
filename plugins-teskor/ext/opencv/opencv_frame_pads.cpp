// Pads of the opencv module's plain elements.

#include "plugins-teskor/ext/opencv/opencv_frame_pads.h"

namespace pmf::opencv {
namespace {

// Gives elements a sink and a source pad that share one 24-bit RGB caps definition, and reads the
// frame size out of caps. The templates have to be on the class before an instance makes its pads,
// because they are looked up there by the names "sink" and "src".
PmfStaticCaps rgb24_caps = PMF_STATIC_CAPS(
    "video/x-raw-rgb, bpp = (int) 24, depth = (int) 24, endianness = (int) BIG_ENDIAN, "
    "red_mask = (int) 0x00FF0000, green_mask = (int) 0x0000FF00, blue_mask = (int) 0x000000FF, "
    "width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]");

}  // namespace

void add_rgb24_pad_templates(PmfElementClass *klass) {
  pmf_element_class_add_pad_template(
      klass,
      pmf_pad_template_new("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, pmf_static_caps_get(&rgb24_caps)));
  pmf_element_class_add_pad_template(klass, pmf_pad_template_new("src", PMF_PAD_SRC, PMF_PAD_ALWAYS,
                                                                 pmf_static_caps_get(&rgb24_caps)));
}

void make_frame_pads(PmfElement *element, PmfPad **sinkpad, PmfPad **srcpad,
                     PmfPadSetCapsFunction setcaps, PmfPadChainFunction chain) {
  PmfElementClass *klass = PMF_ELEMENT_GET_CLASS(element);
  *sinkpad = pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, "sink"), "sink");
  // Set before the pads are added below, so the element never exposes a pad that still lacks its
  // functions.
  pmf_pad_set_getcaps_function(*sinkpad, pmf_pad_proxy_getcaps);
  pmf_pad_set_setcaps_function(*sinkpad, setcaps);
  pmf_pad_set_chain_function(*sinkpad, chain);
  *srcpad = pmf_pad_new_from_template(pmf_element_class_get_pad_template(klass, "src"), "src");
  pmf_pad_set_getcaps_function(*srcpad, pmf_pad_proxy_getcaps);
  pmf_element_add_pad(element, *sinkpad);
  pmf_element_add_pad(element, *srcpad);
}

// False as well for a zero or negative size. The outputs may have been written even then, so use
// them only after true.
bool frame_size_of(PmfCaps *caps, int *width, int *height) {
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  return s && pmf_structure_get_int(s, "width", width) &&
         pmf_structure_get_int(s, "height", height) && *width > 0 && *height > 0;
}

}  // namespace pmf::opencv
