// The module's transforms whose mapping is not built yet: their details and pads.
#include "plugins-teskor/pmf/geometrictransform/unbuilttransforms.h"

#include <pmf/base/pmfunbuiltelement.h>

#include "plugins-teskor/pmf/geometrictransform/pmfgeometrictransform.h"

namespace {

// Makes fourteen placeholder video elements known to the plugin system, with one constant record
// and one init function apiece. An init function hands its record to the helper here, which passes
// the record's address on and returns the registration's answer unchanged. The code keeps no
// mutable state, so the init functions need no order among themselves, and a failure in one has no
// bearing on what another does here. Adding an element takes a record, an init function and a
// declaration in the header.
gboolean register_unbuilt(PmfPlugin *plugin, const PmfUnbuiltElementInfo &info) {
  // Passes a pointer to the caller's object, not to a copy. The records below have static storage,
  // so the address stays good until the program ends, whether or not the registration holds on to
  // it.
  return pmf_unbuilt_element_register_factory(plugin, &info, PMF_RANK_NONE);
}

// The initialiser is positional, so the strings must follow the field order of
// PmfUnbuiltElementInfo. The second and third strings are equal, which means that swapping them
// would neither fail to compile nor change the result. The two trailing values are one macro, so
// both caps fields hold the same formats.
const PmfUnbuiltElementInfo kCircle = {"PmfCircle",
                                       "circle",
                                       "circle",
                                       "Transform/Effect/Video",
                                       "Warps the picture into an arc",
                                       PMF_GEOMETRIC_TRANSFORM_CAPS,
                                       PMF_GEOMETRIC_TRANSFORM_CAPS};
// Category and caps repeat those of kCircle. A record made by copying another needs its first
// three strings and its description changed, and nothing else.
const PmfUnbuiltElementInfo kDiffuse = {"PmfDiffuse",
                                        "diffuse",
                                        "diffuse",
                                        "Transform/Effect/Video",
                                        "Scatters the pixels randomly around their place",
                                        PMF_GEOMETRIC_TRANSFORM_CAPS,
                                        PMF_GEOMETRIC_TRANSFORM_CAPS};
// Told apart from kMirror by the description: this one mirrors around the centre, that one lays
// one half of the picture onto the other.
const PmfUnbuiltElementInfo kKaleidoscope = {
    "PmfKaleidoscope",
    "kaleidoscope",
    "kaleidoscope",
    "Transform/Effect/Video",
    "Mirrors the picture around the centre like a kaleidoscope",
    PMF_GEOMETRIC_TRANSFORM_CAPS,
    PMF_GEOMETRIC_TRANSFORM_CAPS};
const PmfUnbuiltElementInfo kMarble = {"PmfMarble",
                                       "marble",
                                       "marble",
                                       "Transform/Effect/Video",
                                       "Distorts the picture with a marble-like noise",
                                       PMF_GEOMETRIC_TRANSFORM_CAPS,
                                       PMF_GEOMETRIC_TRANSFORM_CAPS};
// The counterpart of kBulge: inwards here, outwards there. Mixed-up strings would still compile,
// so compare the constant's name with its strings after an edit.
const PmfUnbuiltElementInfo kPinch = {"PmfPinch",
                                      "pinch",
                                      "pinch",
                                      "Transform/Effect/Video",
                                      "Pulls the picture in towards the centre",
                                      PMF_GEOMETRIC_TRANSFORM_CAPS,
                                      PMF_GEOMETRIC_TRANSFORM_CAPS};
// Holds strings and caps alone. The angle in the description has no value or property in this
// record.
const PmfUnbuiltElementInfo kRotate = {"PmfRotate",
                                       "rotate",
                                       "rotate",
                                       "Transform/Effect/Video",
                                       "Rotates the picture by an angle",
                                       PMF_GEOMETRIC_TRANSFORM_CAPS,
                                       PMF_GEOMETRIC_TRANSFORM_CAPS};
const PmfUnbuiltElementInfo kSphere = {"PmfSphere",
                                       "sphere",
                                       "sphere",
                                       "Transform/Effect/Video",
                                       "Shows the picture as if seen through a glass sphere",
                                       PMF_GEOMETRIC_TRANSFORM_CAPS,
                                       PMF_GEOMETRIC_TRANSFORM_CAPS};
const PmfUnbuiltElementInfo kTwirl = {"PmfTwirl",
                                      "twirl",
                                      "twirl",
                                      "Transform/Effect/Video",
                                      "Twists the picture around the centre",
                                      PMF_GEOMETRIC_TRANSFORM_CAPS,
                                      PMF_GEOMETRIC_TRANSFORM_CAPS};
// The lower-case strings are one unbroken word, "waterripple", while the init function's name
// splits it with an underscore. Keep the two spellings apart when searching for either.
const PmfUnbuiltElementInfo kWaterRipple = {"PmfWaterRipple",
                                            "waterripple",
                                            "waterripple",
                                            "Transform/Effect/Video",
                                            "Ripples the picture like water",
                                            PMF_GEOMETRIC_TRANSFORM_CAPS,
                                            PMF_GEOMETRIC_TRANSFORM_CAPS};
// As with the angle of kRotate, the point in the description is wording only and is not set in
// this record.
const PmfUnbuiltElementInfo kStretch = {"PmfStretch",
                                        "stretch",
                                        "stretch",
                                        "Transform/Effect/Video",
                                        "Stretches the picture around a point",
                                        PMF_GEOMETRIC_TRANSFORM_CAPS,
                                        PMF_GEOMETRIC_TRANSFORM_CAPS};
const PmfUnbuiltElementInfo kBulge = {"PmfBulge",
                                      "bulge",
                                      "bulge",
                                      "Transform/Effect/Video",
                                      "Bulges the centre of the picture outwards",
                                      PMF_GEOMETRIC_TRANSFORM_CAPS,
                                      PMF_GEOMETRIC_TRANSFORM_CAPS};
const PmfUnbuiltElementInfo kTunnel = {"PmfTunnel",
                                       "tunnel",
                                       "tunnel",
                                       "Transform/Effect/Video",
                                       "Shows the picture as the wall of a tunnel",
                                       PMF_GEOMETRIC_TRANSFORM_CAPS,
                                       PMF_GEOMETRIC_TRANSFORM_CAPS};
const PmfUnbuiltElementInfo kSquare = {"PmfSquare",
                                       "square",
                                       "square",
                                       "Transform/Effect/Video",
                                       "Distorts the centre of the picture into a square",
                                       PMF_GEOMETRIC_TRANSFORM_CAPS,
                                       PMF_GEOMETRIC_TRANSFORM_CAPS};
const PmfUnbuiltElementInfo kMirror = {"PmfMirror",
                                       "mirror",
                                       "mirror",
                                       "Transform/Effect/Video",
                                       "Mirrors one half of the picture onto the other",
                                       PMF_GEOMETRIC_TRANSFORM_CAPS,
                                       PMF_GEOMETRIC_TRANSFORM_CAPS};
}  // namespace

// Returns the registration's own result, so the caller can tell failure from success. The init
// functions have external linkage, while the records and the helper sit in an unnamed namespace
// and are reached from other source files through these functions.
gboolean pmf_circle_plugin_init(PmfPlugin *plugin) {
  return register_unbuilt(plugin, kCircle);
}
gboolean pmf_diffuse_plugin_init(PmfPlugin *plugin) {
  // The pairing of function and record is made by hand. All the records share one type, so naming
  // kCircle here would compile and register the circle's details in place of the diffuse ones.
  return register_unbuilt(plugin, kDiffuse);
}
gboolean pmf_kaleidoscope_plugin_init(PmfPlugin *plugin) {
  return register_unbuilt(plugin, kKaleidoscope);
}
gboolean pmf_marble_plugin_init(PmfPlugin *plugin) {
  return register_unbuilt(plugin, kMarble);
}
gboolean pmf_pinch_plugin_init(PmfPlugin *plugin) {
  return register_unbuilt(plugin, kPinch);
}
gboolean pmf_rotate_plugin_init(PmfPlugin *plugin) {
  return register_unbuilt(plugin, kRotate);
}
gboolean pmf_sphere_plugin_init(PmfPlugin *plugin) {
  return register_unbuilt(plugin, kSphere);
}
gboolean pmf_twirl_plugin_init(PmfPlugin *plugin) {
  return register_unbuilt(plugin, kTwirl);
}
gboolean pmf_water_ripple_plugin_init(PmfPlugin *plugin) {
  return register_unbuilt(plugin, kWaterRipple);
}
gboolean pmf_stretch_plugin_init(PmfPlugin *plugin) {
  return register_unbuilt(plugin, kStretch);
}
gboolean pmf_bulge_plugin_init(PmfPlugin *plugin) {
  return register_unbuilt(plugin, kBulge);
}
gboolean pmf_tunnel_plugin_init(PmfPlugin *plugin) {
  return register_unbuilt(plugin, kTunnel);
}
gboolean pmf_square_plugin_init(PmfPlugin *plugin) {
  return register_unbuilt(plugin, kSquare);
}
// The definitions follow the order of the records and of the header's declarations. That makes a
// gap easy to spot and has no effect on the registration.
gboolean pmf_mirror_plugin_init(PmfPlugin *plugin) {
  return register_unbuilt(plugin, kMirror);
}
