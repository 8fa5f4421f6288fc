// "edgetv": the edges of the picture, one 4x4 block at a time.

#include "plugins-oskel/pmf/kovarlu/pmfedgetv.h"

#include "plugins-oskel/pmf/kovarlu/kovarlupixel.h"

#include <algorithm>
#include <cstdlib>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_edgetv_debug);
#define PMF_CAT_DEFAULT pmf_edgetv_debug

namespace {

constexpr int kBlock = 4;

}  // namespace

G_DEFINE_TYPE(PmfEdgeTV, pmf_edgetv, PMF_TYPE_KOVARLU_EFFECT)

namespace {

using namespace pmf::kovarlu;

// The edge strength of one component: the sum of its differences to the blocks to the left
// and above, squared so that faint texture stays dark and clear edges light up.
guint32 edge(guint32 c, guint32 left, guint32 up) {
  const int d = std::abs(int(c) - int(left)) + std::abs(int(c) - int(up));
  return static_cast<guint32>(std::min(255, d * d >> 4));
}

// Streaming thread. Each block is measured at its top-left pixel against the top-left pixels
// of its neighbours; blocks on the left and top edges compare with themselves that way.
void draw(PmfKovarluEffect *effect, const guint32 *in, guint32 *out) noexcept {
  const int width = effect->width, height = effect->height;
  PMF_LOG_OBJECT(effect, "edges of a %dx%d picture", width, height);
  for (int by = 0; by < height; by += kBlock) {
    for (int bx = 0; bx < width; bx += kBlock) {
      const guint32 p = in[by * width + bx];
      const guint32 left = in[by * width + std::max(bx - kBlock, 0)];
      const guint32 up = in[std::max(by - kBlock, 0) * width + bx];
      const guint32 value =
          rgb(edge(red(p), red(left), red(up)), edge(green(p), green(left), green(up)),
              edge(blue(p), blue(left), blue(up)));
      for (int y = by; y < std::min(by + kBlock, height); ++y)
        std::fill(out + y * width + bx, out + y * width + std::min(bx + kBlock, width), value);
    }
  }
}

}  // namespace

static void pmf_edgetv_class_init(PmfEdgeTVClass *klass) {
  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "EdgeTV effect",
                                       "Filter/Effect/Video", "Apply edge detect on video",
                                       "Plumora developers");
  PMF_KOVARLU_EFFECT_CLASS(klass)->draw = draw;
}

static void pmf_edgetv_init(PmfEdgeTV *) {}
