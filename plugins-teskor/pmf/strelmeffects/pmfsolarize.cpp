// "solarize": inverts the bright samples: each of R, G and B at or above threshold becomes 255 - c.

#include "plugins-teskor/pmf/strelmeffects/pmfsolarize.h"

#include <pmf/cxx/lock.h>

// Created by pmf_solarize_plugin_init.
PMF_DEBUG_CATEGORY(pmf_solarize_debug);
#define PMF_CAT_DEFAULT pmf_solarize_debug

namespace {

// GObject reserves property id 0, so the real ids start at 1.
enum { PROP_0, PROP_THRESHOLD };

// With 128 no output exceeds 127: 127 stays 127, 128 becomes 127 and 255 becomes 0.
constexpr guint kDefaultThreshold = 128;

}  // namespace

G_DEFINE_TYPE(PmfSolarize, pmf_solarize, PMF_TYPE_RGB_TABLE_FILTER)

namespace {

// Streaming thread, with the object lock held.
void fill_table(PmfRgbTableFilter *filter, guint8 table[256]) noexcept
    PMF_REQUIRES(pmf::object_lock(filter)) {
  // Read through a plain cast of |filter|, whose object lock the base holds.
  const guint t = reinterpret_cast<PmfSolarize *>(filter)->threshold;
  // With t = 200, sample 199 stays 199 and 200 becomes 55. A threshold of 0 inverts the whole
  // range and 256 leaves it unchanged. The counter is wider than a byte because it has to reach
  // 256 to end the loop.
  for (guint c = 0; c < 256; ++c)
    table[c] = guint8(c >= t ? 255 - c : c);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfSolarize *self = PMF_SOLARIZE(object);
  // Held across both the write and the stale mark, so the streaming thread cannot see the new
  // threshold while the old table still counts as current.
  pmf::MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_THRESHOLD:
      self->threshold = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      // Returns before the stale mark: an unknown id changed nothing, so the table stays valid.
      return;
  }
  pmf_rgb_table_filter_set_stale(self);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfSolarize *self = PMF_SOLARIZE(object);
  pmf::MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_THRESHOLD:
      // Gives the stored value, which the table takes up only at the next frame.
      g_value_set_uint(value, self->threshold);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_solarize_class_init(PmfSolarizeClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  const auto flags =
      GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE);
  // GObject brings a value into this range before set_property sees it. The maximum is 256 and not
  // 255 so that inversion can be turned off entirely.
  g_object_class_install_property(object_class, PROP_THRESHOLD,
                                  g_param_spec_uint("threshold", "Threshold", "Threshold parameter",
                                                    0, 256, kDefaultThreshold, flags));

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Solarize", "Filter/Effect/Video",
                                       "Solarize tunable inverse in the video signal.",
                                       "Plumora developers");
  PMF_RGB_TABLE_FILTER_CLASS(klass)->fill_table = fill_table;
}

// The parent's init has already run and marked the table stale, so this default reaches the table
// with the first frame. No lock is taken because no other thread knows the instance yet.
static void pmf_solarize_init(PmfSolarize *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  self->threshold = kDefaultThreshold;
}

gboolean pmf_solarize_plugin_init(PmfPlugin *plugin) {
  // The category variable is tested first so that a repeated call keeps the existing category.
  if (!pmf_solarize_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_solarize_debug, "solarize", 0, "solarize");
  return pmf_element_register(plugin, "solarize", PMF_RANK_NONE, PMF_TYPE_SOLARIZE);
}
