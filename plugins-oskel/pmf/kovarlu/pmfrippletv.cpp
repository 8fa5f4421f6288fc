// "rippletv": water whose waves displace the picture, started by motion or by rain.

#include "plugins-oskel/pmf/kovarlu/pmfrippletv.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/private.h>

#include "plugins-oskel/pmf/kovarlu/kovarlupixel.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_rippletv_debug);
#define PMF_CAT_DEFAULT pmf_rippletv_debug

namespace {

enum { PROP_0, PROP_MODE };

enum Mode { kMotionDetection, kRain };

constexpr gint kDefaultMode = kMotionDetection;
// A luma change above this between two frames is motion.
constexpr int kMotion = 32;
// What motion or a drop adds to the water's height, and the height the water keeps within.
constexpr int kImpulse = 512;
constexpr int kMaxHeight = 4096;
// Heights per pixel of displacement.
constexpr int kSlopeShift = 4;

GType mode_get_type() {
  static gsize type = 0;
  static const GEnumValue kValues[] = {
      {kMotionDetection, "Motion Detection", "motion-detection"},
      {kRain, "Rain", "rain"},
      {0, nullptr, nullptr},
  };
  return pmf::register_enum_once(&type, "PmfRippleTVMode", kValues);
}

}  // namespace

// Streaming thread: the water's height now and one step before, per pixel, row by row.
struct _PmfRippleTVPrivate {
  std::vector<int> height, previous;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfRippleTV, pmf_rippletv, PMF_TYPE_KOVARLU_EFFECT)
PMF_DEFINE_CXX_PRIVATE(PmfRippleTV, pmf_rippletv, PmfRippleTVPrivate)

namespace {

using namespace pmf::kovarlu;

// Streaming thread: calm water.
void reset(PmfKovarluEffect *effect) noexcept {
  PmfRippleTVPrivate *priv = PMF_RIPPLETV(effect)->priv;
  const std::size_t count = static_cast<std::size_t>(effect->width) * effect->height;
  priv->height.assign(count, 0);
  priv->previous.assign(count, 0);
}

// The previous frame is all the motion detection needs.
guint history_length(PmfKovarluEffect *) noexcept {
  return 1;
}

void raise(std::vector<int> &water, std::size_t i, int amount) {
  water[i] = std::clamp(water[i] + amount, -kMaxHeight, kMaxHeight);
}

// Streaming thread: one to three drops at random places.
void rain(PmfKovarluEffect *effect, std::vector<int> &water) {
  const guint32 drops = 1 + pmf_kovarlu_effect_random_below(effect, 3);
  for (guint32 d = 0; d < drops; ++d) {
    const guint32 x = pmf_kovarlu_effect_random_below(effect, effect->width);
    const guint32 y = pmf_kovarlu_effect_random_below(effect, effect->height);
    raise(water, static_cast<std::size_t>(y) * effect->width + x, kImpulse);
  }
}

// Streaming thread: one step of the wave equation, damped by 1/32.
void step(PmfKovarluEffect *effect, PmfRippleTVPrivate *priv) {
  const int width = effect->width, height = effect->height;
  const auto h = [&](int x, int y) {
    return priv->height[std::clamp(y, 0, height - 1) * width + std::clamp(x, 0, width - 1)];
  };
  // The step before becomes the next step.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int &next = priv->previous[y * width + x];
      const int v = (h(x - 1, y) + h(x + 1, y) + h(x, y - 1) + h(x, y + 1)) / 2 - next;
      next = std::clamp(v - v / 32, -kMaxHeight, kMaxHeight);
    }
  }
  priv->height.swap(priv->previous);
}

// Streaming thread. Each pixel shows the picture moved by the slope of the water under it.
void draw(PmfKovarluEffect *effect, const guint32 *in, guint32 *out) noexcept {
  PmfRippleTV *ripple = PMF_RIPPLETV(effect);
  PmfRippleTVPrivate *priv = ripple->priv;
  pmf::object_lock(ripple)->lock();
  const gint mode = ripple->mode;
  pmf::object_lock(ripple)->unlock();
  const int width = effect->width, height = effect->height;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  if (mode == kRain) {
    rain(effect, priv->height);
  } else if (const guint32 *previous = pmf_kovarlu_effect_past_frame(effect, 1)) {
    for (std::size_t i = 0; i < count; ++i) {
      if (std::abs(int(luma(in[i])) - int(luma(previous[i]))) > kMotion)
        raise(priv->height, i, kImpulse);
    }
  }
  step(effect, priv);
  const std::vector<int> &water = priv->height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int right = water[y * width + std::min(x + 1, width - 1)];
      const int left = water[y * width + std::max(x - 1, 0)];
      const int below = water[std::min(y + 1, height - 1) * width + x];
      const int above = water[std::max(y - 1, 0) * width + x];
      out[y * width + x] = at_clamped(in, width, height, x + ((right - left) >> kSlopeShift),
                                      y + ((below - above) >> kSlopeShift));
    }
  }
  PMF_LOG_OBJECT(ripple, "water of %dx%d in mode %d", width, height, mode);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfRippleTV *ripple = PMF_RIPPLETV(object);
  switch (prop_id) {
    case PROP_MODE:
      pmf::object_lock(ripple)->lock();
      ripple->mode = g_value_get_enum(value);
      pmf::object_lock(ripple)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRippleTV *ripple = PMF_RIPPLETV(object);
  switch (prop_id) {
    case PROP_MODE:
      pmf::object_lock(ripple)->lock();
      g_value_set_enum(value, ripple->mode);
      pmf::object_lock(ripple)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_rippletv_private_delete(PMF_RIPPLETV(object));
  G_OBJECT_CLASS(pmf_rippletv_parent_class)->finalize(object);
}

}  // namespace

static void pmf_rippletv_class_init(PmfRippleTVClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  g_object_class_install_property(
      gobject_class, PROP_MODE,
      g_param_spec_enum("mode", "Mode", "What starts the waves", mode_get_type(), kDefaultMode,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "RippleTV effect", "Filter/Effect/Video",
      "RippleTV does ripple mark effect on the video input", "Plumora developers");
  PmfKovarluEffectClass *effect_class = PMF_KOVARLU_EFFECT_CLASS(klass);
  effect_class->reset = reset;
  effect_class->history_length = history_length;
  effect_class->draw = draw;
}

static void pmf_rippletv_init(PmfRippleTV *ripple) PMF_NO_THREAD_SAFETY_ANALYSIS {
  ripple->mode = kDefaultMode;
  ripple->priv = pmf_rippletv_private_new(ripple);
}
