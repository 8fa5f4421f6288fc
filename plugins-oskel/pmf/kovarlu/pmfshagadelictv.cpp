// "shagadelictv": a moving spiral and moving ripples in bright colours over the picture.

#include "plugins-oskel/pmf/kovarlu/pmfshagadelictv.h"

#include <pmf/cxx/private.h>

#include "plugins-oskel/pmf/kovarlu/kovarlupixel.h"

#include <cmath>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_shagadelictv_debug);
#define PMF_CAT_DEFAULT pmf_shagadelictv_debug

namespace {

// A point that wanders over the picture, bouncing off its edges.
struct Wanderer {
  int x = 0, y = 0, vx = 0, vy = 0;

  void move(int width, int height) {
    x += vx;
    y += vy;
    if (x < 0 || x >= width) {
      vx = -vx;
      x = x < 0 ? 0 : width - 1;
    }
    if (y < 0 || y >= height) {
      vy = -vy;
      y = y < 0 ? 0 : height - 1;
    }
  }
};

}  // namespace

// Streaming thread: rings around the centre of a picture twice the size (2 width x 2 height,
// seen through a window that the two wanderers move), a spiral around the picture's centre,
// and the phase of the colours.
struct _PmfShagadelicTVPrivate {
  std::vector<guint8> ripple, spiral;
  Wanderer red, blue;
  guint phase = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfShagadelicTV, pmf_shagadelictv, PMF_TYPE_KOVARLU_EFFECT)
PMF_DEFINE_CXX_PRIVATE(PmfShagadelicTV, pmf_shagadelictv, PmfShagadelicTVPrivate)

namespace {

using namespace pmf::kovarlu;

Wanderer random_wanderer(PmfKovarluEffect *effect) {
  Wanderer w;
  w.x = static_cast<int>(pmf_kovarlu_effect_random_below(effect, effect->width));
  w.y = static_cast<int>(pmf_kovarlu_effect_random_below(effect, effect->height));
  // 1 to 3 pixels a frame, either way.
  w.vx = static_cast<int>(pmf_kovarlu_effect_random_below(effect, 3)) + 1;
  w.vy = static_cast<int>(pmf_kovarlu_effect_random_below(effect, 3)) + 1;
  if (pmf_kovarlu_effect_random_below(effect, 2))
    w.vx = -w.vx;
  if (pmf_kovarlu_effect_random_below(effect, 2))
    w.vy = -w.vy;
  return w;
}

// Streaming thread.
void reset(PmfKovarluEffect *effect) noexcept {
  PmfShagadelicTVPrivate *priv = PMF_SHAGADELICTV(effect)->priv;
  const int width = effect->width, height = effect->height;
  priv->ripple.resize(static_cast<std::size_t>(4) * width * height);
  for (int y = 0; y < 2 * height; ++y)
    for (int x = 0; x < 2 * width; ++x)
      priv->ripple[y * 2 * width + x] =
          static_cast<guint8>(static_cast<int>(std::hypot(x - width, y - height) * 8) & 0xff);
  priv->spiral.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      // Three arms, wound tighter towards the centre.
      const double v =
          std::atan2(dy, dx) / (2 * G_PI) * 256 * 3 + std::sqrt(std::hypot(dx, dy)) * 32;
      priv->spiral[y * width + x] = static_cast<guint8>(static_cast<int>(std::floor(v)) & 0xff);
    }
  }
  priv->red = random_wanderer(effect);
  priv->blue = random_wanderer(effect);
  priv->phase = 0;
  PMF_DEBUG_OBJECT(effect, "ripples from (%d,%d) and (%d,%d)", priv->red.x, priv->red.y,
                   priv->blue.x, priv->blue.y);
}

// Streaming thread. The picture at half brightness, each component raised by half where its
// mask is on: red by the first rings, green by the spiral, blue by the second rings.
void draw(PmfKovarluEffect *effect, const guint32 *in, guint32 *out) noexcept {
  PmfShagadelicTVPrivate *priv = PMF_SHAGADELICTV(effect)->priv;
  const int width = effect->width, height = effect->height;
  const guint phase = priv->phase;
  for (int y = 0; y < height; ++y) {
    const guint8 *red_rings = &priv->ripple[(y + priv->red.y) * 2 * width + priv->red.x];
    const guint8 *blue_rings = &priv->ripple[(y + priv->blue.y) * 2 * width + priv->blue.x];
    for (int x = 0; x < width; ++x) {
      const guint32 p = in[y * width + x];
      const guint32 r = ((red_rings[x] + 2 * phase) & 0x80) ? 0x80 : 0;
      const guint32 g = ((priv->spiral[y * width + x] + 3 * phase) & 0x80) ? 0x80 : 0;
      const guint32 b = ((blue_rings[x] - phase) & 0x80) ? 0x80 : 0;
      out[y * width + x] = rgb(red(p) / 2 + r, green(p) / 2 + g, blue(p) / 2 + b);
    }
  }
  priv->phase += 4;
  priv->red.move(width, height);
  priv->blue.move(width, height);
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_shagadelictv_private_delete(PMF_SHAGADELICTV(object));
  G_OBJECT_CLASS(pmf_shagadelictv_parent_class)->finalize(object);
}

}  // namespace

static void pmf_shagadelictv_class_init(PmfShagadelicTVClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "ShagadelicTV", "Filter/Effect/Video",
      "Oh behave, ShagedelicTV makes images shagadelic!", "Plumora developers");
  PmfKovarluEffectClass *effect_class = PMF_KOVARLU_EFFECT_CLASS(klass);
  effect_class->reset = reset;
  effect_class->draw = draw;
}

static void pmf_shagadelictv_init(PmfShagadelicTV *shagadelic) PMF_NO_THREAD_SAFETY_ANALYSIS {
  shagadelic->priv = pmf_shagadelictv_private_new(shagadelic);
}
