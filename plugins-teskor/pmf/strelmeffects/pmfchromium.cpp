// "chromium": breaks the colours: each of R, G and B becomes round(255 |cos(pi edge-b (c + edge-a)
// / 255)|).

#include "plugins-teskor/pmf/strelmeffects/pmfchromium.h"

#include <pmf/cxx/lock.h>

#include <cmath>

// Created by pmf_chromium_plugin_init.
PMF_DEBUG_CATEGORY(pmf_chromium_debug);
#define PMF_CAT_DEFAULT pmf_chromium_debug

namespace {

enum { PROP_0, PROP_EDGE_A, PROP_EDGE_B };

// With these defaults c = 0 gives |cos(200 pi / 255)| = 0.779, stored as 199, and c = 55 reaches a
// full half turn and gives 255. From there the values fall to 2 at c = 182 and rise again.
constexpr guint kDefaultEdgeA = 200;
constexpr guint kDefaultEdgeB = 1;

}  // namespace

G_DEFINE_TYPE(PmfChromium, pmf_chromium, PMF_TYPE_RGB_TABLE_FILTER)

namespace {

// Streaming thread, with the object lock held.
void fill_table(PmfRgbTableFilter *filter, guint8 table[256]) noexcept
    PMF_REQUIRES(pmf::object_lock(filter)) {
  // Read through a plain cast of |filter|, whose object lock the base holds.
  const double a = reinterpret_cast<PmfChromium *>(filter)->edge_a,
               b = reinterpret_cast<PmfChromium *>(filter)->edge_b;
  // The absolute cosine lies between 0 and 1, so the rounded value fits a byte without clamping.
  // edge-a shifts the curve along c, and edge-b sets how often it repeats, once every 255 / edge-b
  // levels. An edge-b of 0 makes the angle 0 for every c, so the whole table becomes 255. Both are
  // read as doubles, so no integer division cuts the angle short.
  for (int c = 0; c < 256; ++c)
    table[c] = guint8(std::lround(255.0 * std::fabs(std::cos(G_PI * b * (c + a) / 255.0))));
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfChromium *self = PMF_CHROMIUM(object);
  // The value and the stale mark change under one lock, the one fill_table runs under. The two
  // edges are still set one at a time: a table filled between two sets combines the new value of
  // one with the old value of the other.
  pmf::MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_EDGE_A:
      self->edge_a = g_value_get_uint(value);
      break;
    case PROP_EDGE_B:
      self->edge_b = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      return;
  }
  pmf_rgb_table_filter_set_stale(self);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfChromium *self = PMF_CHROMIUM(object);
  pmf::MutexGuard guard(pmf::object_lock(self));
  switch (prop_id) {
    case PROP_EDGE_A:
      g_value_set_uint(value, self->edge_a);
      break;
    case PROP_EDGE_B:
      g_value_set_uint(value, self->edge_b);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

// Adds only the two properties, the element's details and the table hook; the handling of frames
// is inherited from the parent class. This function and pmf_chromium_init stay outside the unnamed
// namespace because G_DEFINE_TYPE declares them static at global scope.
static void pmf_chromium_class_init(PmfChromiumClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  const auto flags =
      GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | PMF_PARAM_CONTROLLABLE);
  g_object_class_install_property(
      object_class, PROP_EDGE_A,
      g_param_spec_uint("edge-a", "Edge A", "First edge parameter", 0, 256, kDefaultEdgeA, flags));
  g_object_class_install_property(
      object_class, PROP_EDGE_B,
      g_param_spec_uint("edge-b", "Edge B", "Second edge parameter", 0, 256, kDefaultEdgeB, flags));

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "Chromium", "Filter/Effect/Video",
                                       "Chromium breaks the colors of the video signal.",
                                       "Plumora developers");
  PMF_RGB_TABLE_FILTER_CLASS(klass)->fill_table = fill_table;
}

// Runs during construction, before any other thread can have the instance, so the guarded fields
// are written without the lock.
static void pmf_chromium_init(PmfChromium *self) PMF_NO_THREAD_SAFETY_ANALYSIS {
  self->edge_a = kDefaultEdgeA;
  self->edge_b = kDefaultEdgeB;
}

gboolean pmf_chromium_plugin_init(PmfPlugin *plugin) {
  if (!pmf_chromium_debug)
    PMF_DEBUG_CATEGORY_INIT(pmf_chromium_debug, "chromium", 0, "chromium");
  return pmf_element_register(plugin, "chromium", PMF_RANK_NONE, PMF_TYPE_CHROMIUM);
}
