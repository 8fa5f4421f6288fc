// The unbuilt effects of the kovarlu module: their details and pads.
#include "plugins-oskel/pmf/kovarlu/kovarlueffects.h"

#include <pmf/base/pmfunbuiltelement.h>
#include <pmf/video/video.h>

namespace {

// The 32-bit RGB orders every effect takes and gives, the same on both pads.
#define KOVARLU_CAPS \
  PMF_VIDEO_CAPS_BGRx ";" PMF_VIDEO_CAPS_RGBx ";" PMF_VIDEO_CAPS_xBGR ";" PMF_VIDEO_CAPS_xRGB

// Describes twelve video effects as rows of a constant table and gives each one a getter that
// hands its row to pmf_unbuilt_element_register and returns the resulting GType. A row holds the
// type name, the element name, the descriptive strings and the caps of the two pads, so no effect
// needs a class of its own here. Rows and getters are tied only by position: each getter uses a
// fixed index, so the order of the rows must not change without changing the getters. A row
// inserted after "dicetv", for example, would become index 3, and pmf_warptv_get_type would then
// register it in place of "warptv".
const PmfUnbuiltElementInfo kEffects[] = {
    {"PmfEdgeTV", "edgetv", "EdgeTV effect", "Filter/Effect/Video", "Apply edge detect on video",
     KOVARLU_CAPS, KOVARLU_CAPS},
    {"PmfAgingTV", "agingtv", "AgingTV effect", "Filter/Effect/Video",
     "AgingTV adds age to video input using scratches and dust", KOVARLU_CAPS, KOVARLU_CAPS},
    {"PmfDiceTV", "dicetv", "DiceTV effect", "Filter/Effect/Video",
     "'Dices' the screen up into many small squares", KOVARLU_CAPS, KOVARLU_CAPS},
    {"PmfWarpTV", "warptv", "WarpTV effect", "Filter/Effect/Video",
     "WarpTV does realtime goo'ing of the video input", KOVARLU_CAPS, KOVARLU_CAPS},
    {"PmfShagadelicTV", "shagadelictv", "ShagadelicTV", "Filter/Effect/Video",
     "Oh behave, ShagedelicTV makes images shagadelic!", KOVARLU_CAPS, KOVARLU_CAPS},
    {"PmfVertigoTV", "vertigotv", "VertigoTV effect", "Filter/Effect/Video",
     "A loopback alpha blending effector with rotating and scaling", KOVARLU_CAPS, KOVARLU_CAPS},
    {"PmfRevTV", "revtv", "RevTV effect", "Filter/Effect/Video",
     "A video waveform monitor for each line of video processed", KOVARLU_CAPS, KOVARLU_CAPS},
    {"PmfQuarkTV", "quarktv", "QuarkTV effect", "Filter/Effect/Video", "Motion dissolver",
     KOVARLU_CAPS, KOVARLU_CAPS},
    {"PmfOpTV", "optv", "OpTV effect", "Filter/Effect/Video",
     "Optical art meets real-time video effect", KOVARLU_CAPS, KOVARLU_CAPS},
    {"PmfRadioacTV", "radioactv", "RadioacTV effect", "Filter/Effect/Video",
     "motion-enlightment effect", KOVARLU_CAPS, KOVARLU_CAPS},
    {"PmfStreakTV", "streaktv", "StreakTV effect", "Filter/Effect/Video",
     "StreakTV makes after images of moving objects", KOVARLU_CAPS, KOVARLU_CAPS},
    {"PmfRippleTV", "rippletv", "RippleTV effect", "Filter/Effect/Video",
     "RippleTV does ripple mark effect on the video input", KOVARLU_CAPS, KOVARLU_CAPS},
};

}  // namespace

// Passes the address of the row itself. The table has static storage, so the pointer stays valid
// for as long as this module is loaded.
GType pmf_edgetv_get_type(void) {
  return pmf_unbuilt_element_register(&kEffects[0]);
}
GType pmf_agingtv_get_type(void) {
  return pmf_unbuilt_element_register(&kEffects[1]);
}
GType pmf_dicetv_get_type(void) {
  return pmf_unbuilt_element_register(&kEffects[2]);
}
GType pmf_warptv_get_type(void) {
  return pmf_unbuilt_element_register(&kEffects[3]);
}
GType pmf_shagadelictv_get_type(void) {
  return pmf_unbuilt_element_register(&kEffects[4]);
}
// Every row has the same type, so the compiler accepts a wrong index here; only the type name in
// the row, "PmfVertigoTV" at index 5, shows that the pair matches.
GType pmf_vertigotv_get_type(void) {
  return pmf_unbuilt_element_register(&kEffects[5]);
}
GType pmf_revtv_get_type(void) {
  return pmf_unbuilt_element_register(&kEffects[6]);
}
GType pmf_quarktv_get_type(void) {
  return pmf_unbuilt_element_register(&kEffects[7]);
}
GType pmf_optv_get_type(void) {
  return pmf_unbuilt_element_register(&kEffects[8]);
}
GType pmf_radioactv_get_type(void) {
  return pmf_unbuilt_element_register(&kEffects[9]);
}
GType pmf_streaktv_get_type(void) {
  return pmf_unbuilt_element_register(&kEffects[10]);
}
// Index 11 is the last of the twelve rows. Removing a row without renumbering would leave this
// address one past the end of the table.
GType pmf_rippletv_get_type(void) {
  return pmf_unbuilt_element_register(&kEffects[11]);
}
