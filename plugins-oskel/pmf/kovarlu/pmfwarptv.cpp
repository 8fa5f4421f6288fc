// "warptv": the picture bent by sinusoidal waves around its centre, moving with time.

#include "plugins-oskel/pmf/kovarlu/pmfwarptv.h"

#include <pmf/cxx/private.h>

#include "plugins-oskel/pmf/kovarlu/kovarlupixel.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_warptv_debug);
#define PMF_CAT_DEFAULT pmf_warptv_debug

// Streaming thread: the distance of each pixel from the centre, rounded, row by row; the
// frames drawn since the reset; the offsets of the current frame per distance.
struct _PmfWarpTVPrivate {
  std::vector<int> distance;
  int max_distance = 0;
  guint frame = 0;
  std::vector<int> dx, dy;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfWarpTV, pmf_warptv, PMF_TYPE_KOVARLU_EFFECT)
PMF_DEFINE_CXX_PRIVATE(PmfWarpTV, pmf_warptv, PmfWarpTVPrivate)

namespace {

using namespace pmf::kovarlu;

// Streaming thread.
void reset(PmfKovarluEffect *effect) noexcept {
  PmfWarpTVPrivate *priv = PMF_WARPTV(effect)->priv;
  const int width = effect->width, height = effect->height;
  priv->distance.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      priv->distance[y * width + x] =
          static_cast<int>(std::lround(std::hypot(x - width / 2.0, y - height / 2.0)));
  priv->max_distance = static_cast<int>(std::lround(std::hypot(width / 2.0, height / 2.0))) + 1;
  priv->dx.resize(priv->max_distance + 1);
  priv->dy.resize(priv->max_distance + 1);
  priv->frame = 0;
  PMF_DEBUG_OBJECT(effect, "distances up to %d", priv->max_distance);
}

// Streaming thread. The offsets depend on the distance only: waves of about a third of the
// half diagonal, whose amplitude (up to 1/24 of the smaller side) and phase change in time.
void draw(PmfKovarluEffect *effect, const guint32 *in, guint32 *out) noexcept {
  PmfWarpTVPrivate *priv = PMF_WARPTV(effect)->priv;
  const int width = effect->width, height = effect->height;
  const double t = priv->frame++;
  const double amplitude = std::max(1.0, std::min(width, height) / 24.0);
  const double k = 2 * G_PI * 3 / priv->max_distance;
  const double ax = amplitude * std::sin(t * 0.037), ay = amplitude * std::cos(t * 0.029);
  for (int d = 0; d <= priv->max_distance; ++d) {
    priv->dx[d] = static_cast<int>(std::lround(ax * std::sin(k * d + t * 0.11)));
    priv->dy[d] = static_cast<int>(std::lround(ay * std::cos(k * 1.3 * d + t * 0.13)));
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int d = priv->distance[y * width + x];
      out[y * width + x] = at_clamped(in, width, height, x + priv->dx[d], y + priv->dy[d]);
    }
  }
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_warptv_private_delete(PMF_WARPTV(object));
  G_OBJECT_CLASS(pmf_warptv_parent_class)->finalize(object);
}

}  // namespace

static void pmf_warptv_class_init(PmfWarpTVClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "WarpTV effect", "Filter/Effect/Video",
      "WarpTV does realtime goo'ing of the video input", "Plumora developers");
  PmfKovarluEffectClass *effect_class = PMF_KOVARLU_EFFECT_CLASS(klass);
  effect_class->reset = reset;
  effect_class->draw = draw;
}

static void pmf_warptv_init(PmfWarpTV *warp) PMF_NO_THREAD_SAFETY_ANALYSIS {
  warp->priv = pmf_warptv_private_new(warp);
}
