// "radioactv": moving parts glow, and the glow spreads out and fades.

#include "plugins-oskel/pmf/kovarlu/pmfradioactv.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/private.h>

#include "plugins-oskel/pmf/kovarlu/kovarlupixel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_radioactv_debug);
#define PMF_CAT_DEFAULT pmf_radioactv_debug

namespace {

enum { PROP_0, PROP_COLOR };

enum Color { kRed, kGreen, kBlue, kWhite };

constexpr gint kDefaultColor = kWhite;
// A luma change above this between two frames is motion.
constexpr int kMotion = 32;
// Each frame the glow moves this much further from the centre.
constexpr double kSpread = 1.04;

GType color_get_type() {
  static gsize type = 0;
  static const GEnumValue kValues[] = {
      {kRed, "Red", "red"},       {kGreen, "Green", "green"}, {kBlue, "Blue", "blue"},
      {kWhite, "White", "white"}, {0, nullptr, nullptr},
  };
  return pmf::register_enum_once(&type, "PmfRadioacTVColor", kValues);
}

}  // namespace

// Streaming thread: the glow of each pixel (0..255, row by row), a buffer for the next one,
// and for each pixel the one nearer the centre whose glow it takes in the next frame.
struct _PmfRadioacTVPrivate {
  std::vector<guint8> glow, next;
  std::vector<guint32> source;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfRadioacTV, pmf_radioactv, PMF_TYPE_KOVARLU_EFFECT)
PMF_DEFINE_CXX_PRIVATE(PmfRadioacTV, pmf_radioactv, PmfRadioacTVPrivate)

namespace {

using namespace pmf::kovarlu;

// Streaming thread.
void reset(PmfKovarluEffect *effect) noexcept {
  PmfRadioacTVPrivate *priv = PMF_RADIOACTV(effect)->priv;
  const int width = effect->width, height = effect->height;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  priv->glow.assign(count, 0);
  priv->next.assign(count, 0);
  priv->source.resize(count);
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>(std::lround(cx + (x - cx) / kSpread));
      const int sy = static_cast<int>(std::lround(cy + (y - cy) / kSpread));
      priv->source[y * width + x] = static_cast<guint32>(sy * width + sx);
    }
  }
  PMF_DEBUG_OBJECT(effect, "glow of %dx%d", width, height);
}

// The previous frame is all the motion detection needs.
guint history_length(PmfKovarluEffect *) noexcept {
  return 1;
}

guint32 glow_colour(gint color, guint32 g) {
  switch (color) {
    case kRed:
      return rgb(g, 0, 0);
    case kGreen:
      return rgb(0, g, 0);
    case kBlue:
      return rgb(0, 0, g);
    default:
      return rgb(g, g, g);
  }
}

// Streaming thread: the glow of the next frame, taken from nearer the centre, blurred with the
// four neighbours and faded by 1/8.
void spread(PmfKovarluEffect *effect, PmfRadioacTVPrivate *priv) {
  const int width = effect->width, height = effect->height;
  const auto g = [&](int x, int y) -> int {
    return priv
        ->glow[priv->source[std::clamp(y, 0, height - 1) * width + std::clamp(x, 0, width - 1)]];
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int sum = 4 * g(x, y) + g(x - 1, y) + g(x + 1, y) + g(x, y - 1) + g(x, y + 1);
      priv->next[y * width + x] = static_cast<guint8>(sum / 8 * 7 / 8);
    }
  }
  priv->glow.swap(priv->next);
}

// Streaming thread. Pixels whose luma changed since the previous frame glow at full strength;
// the glow is added to the picture in "color".
void draw(PmfKovarluEffect *effect, const guint32 *in, guint32 *out) noexcept {
  PmfRadioacTV *radioac = PMF_RADIOACTV(effect);
  PmfRadioacTVPrivate *priv = radioac->priv;
  pmf::object_lock(radioac)->lock();
  const gint color = radioac->color;
  pmf::object_lock(radioac)->unlock();
  const std::size_t count = static_cast<std::size_t>(effect->width) * effect->height;
  if (const guint32 *previous = pmf_kovarlu_effect_past_frame(effect, 1)) {
    for (std::size_t i = 0; i < count; ++i) {
      if (std::abs(int(luma(in[i])) - int(luma(previous[i]))) > kMotion)
        priv->glow[i] = 255;
    }
  }
  for (std::size_t i = 0; i < count; ++i)
    out[i] = add_saturating(in[i], glow_colour(color, priv->glow[i]));
  spread(effect, priv);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfRadioacTV *radioac = PMF_RADIOACTV(object);
  switch (prop_id) {
    case PROP_COLOR:
      pmf::object_lock(radioac)->lock();
      radioac->color = g_value_get_enum(value);
      pmf::object_lock(radioac)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRadioacTV *radioac = PMF_RADIOACTV(object);
  switch (prop_id) {
    case PROP_COLOR:
      pmf::object_lock(radioac)->lock();
      g_value_set_enum(value, radioac->color);
      pmf::object_lock(radioac)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_radioactv_private_delete(PMF_RADIOACTV(object));
  G_OBJECT_CLASS(pmf_radioactv_parent_class)->finalize(object);
}

}  // namespace

static void pmf_radioactv_class_init(PmfRadioacTVClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  g_object_class_install_property(
      gobject_class, PROP_COLOR,
      g_param_spec_enum("color", "Color", "Color of the glow", color_get_type(), kDefaultColor,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "RadioacTV effect",
                                       "Filter/Effect/Video", "motion-enlightment effect",
                                       "Plumora developers");
  PmfKovarluEffectClass *effect_class = PMF_KOVARLU_EFFECT_CLASS(klass);
  effect_class->reset = reset;
  effect_class->history_length = history_length;
  effect_class->draw = draw;
}

static void pmf_radioactv_init(PmfRadioacTV *radioac) PMF_NO_THREAD_SAFETY_ANALYSIS {
  radioac->color = kDefaultColor;
  radioac->priv = pmf_radioactv_private_new(radioac);
}
