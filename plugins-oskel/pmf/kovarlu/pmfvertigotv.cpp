// "vertigotv": each frame blended with the previous output, zoomed and turned.

#include "plugins-oskel/pmf/kovarlu/pmfvertigotv.h"

#include <pmf/cxx/private.h>

#include "plugins-oskel/pmf/kovarlu/kovarlupixel.h"

#include <cmath>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_vertigotv_debug);
#define PMF_CAT_DEFAULT pmf_vertigotv_debug

namespace {

enum { PROP_0, PROP_SPEED, PROP_ZOOM_SPEED };

constexpr gfloat kDefaultSpeed = 0.02f;
constexpr gfloat kDefaultZoomSpeed = 1.01f;
// The largest turn from one frame to the next, in radians.
constexpr double kMaxTurn = 0.05;

}  // namespace

// Streaming thread: the last output (empty before the first frame) and the phase of the turn.
struct _PmfVertigoTVPrivate {
  std::vector<guint32> previous;
  double phase = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfVertigoTV, pmf_vertigotv, PMF_TYPE_KOVARLU_EFFECT)
PMF_DEFINE_CXX_PRIVATE(PmfVertigoTV, pmf_vertigotv, PmfVertigoTVPrivate)

namespace {

using namespace pmf::kovarlu;

// Streaming thread.
void reset(PmfKovarluEffect *effect) noexcept {
  PmfVertigoTVPrivate *priv = PMF_VERTIGOTV(effect)->priv;
  priv->previous.clear();
  priv->phase = 0;
}

// Streaming thread. The previous output, magnified by "zoom-speed" about the centre and turned
// by an angle that swings back and forth as the phase advances by "speed", weighs 3/4 against
// the frame's 1/4. The first frame has itself as its previous output.
void draw(PmfKovarluEffect *effect, const guint32 *in, guint32 *out) noexcept {
  PmfVertigoTV *vertigo = PMF_VERTIGOTV(effect);
  PmfVertigoTVPrivate *priv = vertigo->priv;
  pmf::object_lock(vertigo)->lock();
  const double speed = vertigo->speed, zoom = vertigo->zoom_speed;
  pmf::object_lock(vertigo)->unlock();
  const int width = effect->width, height = effect->height;
  const std::size_t count = static_cast<std::size_t>(width) * height;
  if (priv->previous.size() != count)
    priv->previous.assign(in, in + count);

  priv->phase += speed;
  const double turn = kMaxTurn * std::sin(priv->phase);
  PMF_LOG_OBJECT(vertigo, "turn %f, zoom %f", turn, zoom);
  // Output pixel p samples the previous output at c + R(-turn) (p - c) / zoom.
  const double cosine = std::cos(turn) / zoom, sine = std::sin(turn) / zoom;
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double vx = x - cx, vy = y - cy;
      const int sx = static_cast<int>(std::lround(cx + cosine * vx + sine * vy));
      const int sy = static_cast<int>(std::lround(cy - sine * vx + cosine * vy));
      const guint32 old = at_clamped(priv->previous.data(), width, height, sx, sy);
      const guint32 now = in[y * width + x];
      out[y * width + x] = rgb((3 * red(old) + red(now)) / 4, (3 * green(old) + green(now)) / 4,
                               (3 * blue(old) + blue(now)) / 4);
    }
  }
  priv->previous.assign(out, out + count);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfVertigoTV *vertigo = PMF_VERTIGOTV(object);
  pmf::object_lock(vertigo)->lock();
  switch (prop_id) {
    case PROP_SPEED:
      vertigo->speed = g_value_get_float(value);
      break;
    case PROP_ZOOM_SPEED:
      vertigo->zoom_speed = g_value_get_float(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(vertigo)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfVertigoTV *vertigo = PMF_VERTIGOTV(object);
  pmf::object_lock(vertigo)->lock();
  switch (prop_id) {
    case PROP_SPEED:
      g_value_set_float(value, vertigo->speed);
      break;
    case PROP_ZOOM_SPEED:
      g_value_set_float(value, vertigo->zoom_speed);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(vertigo)->unlock();
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_vertigotv_private_delete(PMF_VERTIGOTV(object));
  G_OBJECT_CLASS(pmf_vertigotv_parent_class)->finalize(object);
}

}  // namespace

static void pmf_vertigotv_class_init(PmfVertigoTVClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_SPEED,
      g_param_spec_float("speed", "Speed", "Control the speed of movement", -100.0f, 100.0f,
                         kDefaultSpeed, flags));
  g_object_class_install_property(
      gobject_class, PROP_ZOOM_SPEED,
      g_param_spec_float("zoom-speed", "Zoom Speed", "Control the rate of zooming", 1.01f, 1.1f,
                         kDefaultZoomSpeed, flags));

  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "VertigoTV effect", "Filter/Effect/Video",
      "A loopback alpha blending effector with rotating and scaling", "Plumora developers");
  PmfKovarluEffectClass *effect_class = PMF_KOVARLU_EFFECT_CLASS(klass);
  effect_class->reset = reset;
  effect_class->draw = draw;
}

static void pmf_vertigotv_init(PmfVertigoTV *vertigo) PMF_NO_THREAD_SAFETY_ANALYSIS {
  vertigo->speed = kDefaultSpeed;
  vertigo->zoom_speed = kDefaultZoomSpeed;
  vertigo->priv = pmf_vertigotv_private_new(vertigo);
}
