// "dodge": lightens the colours: each of R, G and B becomes min(255, 256 c / (256 - c)) in
// integers.

#include "plugins-teskor/pmf/strelmeffects/pmfdodge.h"

#include <algorithm>

// Created by pmf_dodge_plugin_init.
PMF_DEBUG_CATEGORY(pmf_dodge_debug);
#define PMF_CAT_DEFAULT pmf_dodge_debug

G_DEFINE_TYPE(PmfDodge, pmf_dodge, PMF_TYPE_RGB_TABLE_FILTER)

namespace {

// Streaming thread, with the object lock held.
void fill_table(PmfRgbTableFilter *filter, guint8 table[256]) noexcept
    PMF_REQUIRES(pmf::object_lock(filter)) {
  (void)filter;
  for (guint c = 0; c < 256; ++c)
    table[c] = guint8(std::min(255u, 256 * c / (256 - c)));
}

}  // namespace

static void pmf_dodge_class_init(PmfDodgeClass *klass) {
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Dodge", "Filter/Effect/Video",
                                       "Dodge saturates the colors in the video signal.",
                                       "Plumora developers");
  PMF_RGB_TABLE_FILTER_CLASS(klass)->fill_table = fill_table;
}

static void pmf_dodge_init(PmfDodge *self) {
  (void)self;
}

gboolean pmf_dodge_plugin_init(PmfPlugin *plugin) {
  if (!pmf_dodge_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_dodge_debug, "dodge", 0, "dodge");
  return pmf_element_register(plugin, "dodge", PMF_RANK_NONE, PMF_TYPE_DODGE);
}
