// "burn": darkens the colours: each of R, G and B becomes max(0, 256 - 256 (255 - c) / (c +
// adjustment)) in integers, at most 255 (0 where c + adjustment is 0).

#include "plugins-teskor/pmf/strelmeffects/pmfburn.h"

#include <pmf/cxx/lock.h>

#include <algorithm>

// Created by pmf_burn_plugin_init.
PMF_DEBUG_CATEGORY(pmf_burn_debug);
#define PMF_CAT_DEFAULT pmf_burn_debug

namespace {

// GObject reserves property id 0, so the first real property gets 1.
enum { PROP_0, PROP_ADJUSTMENT };

// Shared by the property's declaration and the instance init, so the default that introspection
// reports is the value a new element really holds.
constexpr guint kDefaultAdjustment = 175;

}  // namespace

G_DEFINE_TYPE(PmfBurn, pmf_burn, PMF_TYPE_RGB_TABLE_FILTER)

namespace {

// Streaming thread, with the object lock held.
void fill_table(PmfRgbTableFilter *filter, guint8 table[256]) noexcept
    PMF_REQUIRES(pmf::object_lock(filter)) {
  // Read through a plain cast of |filter|, whose object lock the base holds.
  const guint a = reinterpret_cast<PmfBurn *>(filter)->adjustment;
  // With an adjustment of 175: c = 0 gives 256 - 373 = -117, held at 0; c = 100 gives 256 - 39680
  // / 275 = 256 - 144 = 112; c = 255 gives 256 - 0, held at 255.
  for (guint c = 0; c < 256; ++c) {
    const guint sum = c + a;
    // The quotient is made signed before the subtraction; in unsigned arithmetic a quotient above
    // 256 would wrap to a huge value instead of going below 0. The sum is 0 only for c = 0 with an
    // adjustment of 0.
    const gint value = sum == 0 ? 0 : 256 - gint(256 * (255 - c) / sum);
    table[c] = guint8(std::clamp(value, 0, 255));
  }
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfBurn *self = PMF_BURN(object);
  // One lock covers both the new value and the stale mark, so fill_table, which runs under the
  // same lock, cannot come between them. An unknown id returns before the mark.
  pmf::MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_ADJUSTMENT:
      self->adjustment = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      return;
  }
  pmf_rgb_table_filter_set_stale(self);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfBurn *self = PMF_BURN(object);
  pmf::MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_ADJUSTMENT:
      g_value_set_uint(value, self->adjustment);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

// G_DEFINE_TYPE declares this function and pmf_burn_init as static at global scope, so they must
// stay outside the unnamed namespace.
static void pmf_burn_class_init(PmfBurnClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  const auto flags =
      GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object_class, PROP_ADJUSTMENT,
      g_param_spec_uint("adjustment", "Adjustment", "Adjustment parameter", 0, 256,
                        kDefaultAdjustment, flags));

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Burn", "Filter/Effect/Video",
                                       "Burn adjusts the colors in the video signal.",
                                       "Plumora developers");
  PMF_RGB_TABLE_FILTER_CLASS(klass)->fill_table = fill_table;
}

static void pmf_burn_init(PmfBurn *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // Written without the lock, as no other thread can have the instance while it is being
  // constructed; hence the analysis is turned off here.
  self->adjustment = kDefaultAdjustment;
}

gboolean pmf_burn_plugin_init(PmfPlugin *plugin) {
  if (!pmf_burn_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_burn_debug, "burn", 0, "burn");
  return pmf_element_register(plugin, "burn", PMF_RANK_NONE, PMF_TYPE_BURN);
}
