// "exclusion": excludes colours: each of R, G and B becomes c + factor - 2 c factor / 255 in
// integers.

#include "plugins-teskor/pmf/strelmeffects/pmfexclusion.h"

#include <pmf/cxx/lock.h>

#include <algorithm>

// Created by pmf_exclusion_plugin_init.
PMF_DEBUG_CATEGORY(pmf_exclusion_debug);
#define PMF_CAT_DEFAULT pmf_exclusion_debug

namespace {

enum { PROP_0, PROP_FACTOR };

// The default is also the largest value the property accepts.
constexpr guint kDefaultFactor = 175;

}  // namespace

G_DEFINE_TYPE(PmfExclusion, pmf_exclusion, PMF_TYPE_RGB_TABLE_FILTER)

namespace {

// Streaming thread, with the object lock held.
void fill_table(PmfRgbTableFilter *filter, guint8 table[256]) noexcept
    PMF_REQUIRES(pmf::object_lock(filter)) {
  // Read through a plain cast of |filter|, whose object lock the base holds.
  const guint f = reinterpret_cast<PmfExclusion *>(filter)->factor;
  // With a factor of 175: c = 0 gives 175, c = 100 gives 275 - 35000 / 255 = 275 - 137 = 138, and
  // c = 255 gives 430 - 350 = 80, so dark and bright change places. A factor of 0 leaves each c as
  // it is. The product is formed before the division, which then drops only the last fraction.
  for (guint c = 0; c < 256; ++c)
    table[c] = guint8(std::min(255u, c + f - 2 * c * f / 255));
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfExclusion *self = PMF_EXCLUSION(object);
  // Held over both the assignment and the stale mark, so a table is not filled between the two. An
  // unknown id leaves the table as it is.
  pmf::MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_FACTOR:
      self->factor = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      return;
  }
  pmf_rgb_table_filter_set_stale(self);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfExclusion *self = PMF_EXCLUSION(object);
  pmf::MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_FACTOR:
      g_value_set_uint(value, self->factor);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_exclusion_class_init(PmfExclusionClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  const auto flags =
      GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE);
  // The maximum of 175 also protects the unsigned arithmetic of fill_table. For factors up to 255
  // the difference cannot go below 0, but with 256 and c = 255 it would be 511 - 512, which wraps
  // and ends up as 255.
  g_object_class_install_property(
      object_class, PROP_FACTOR,
      g_param_spec_uint("factor", "Factor", "Exclusion factor parameter", 0, 175, kDefaultFactor,
                        flags));

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Exclusion", "Filter/Effect/Video",
                                       "Exclusion excludes colors in the video signal.",
                                       "Plumora developers");
  PMF_RGB_TABLE_FILTER_CLASS(klass)->fill_table = fill_table;
}

// No other thread can have the instance yet, so the factor is set without its lock.
static void pmf_exclusion_init(PmfExclusion *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  self->factor = kDefaultFactor;
}

gboolean pmf_exclusion_plugin_init(PmfPlugin *plugin) {
  if (!pmf_exclusion_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_exclusion_debug, "exclusion", 0, "exclusion");
  return pmf_element_register(plugin, "exclusion", PMF_RANK_NONE, PMF_TYPE_EXCLUSION);
}
