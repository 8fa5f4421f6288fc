// "quarktv": each pixel from one of the last frames, chosen at random.

#include "plugins-oskel/pmf/kovarlu/pmfquarktv.h"

#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_quarktv_debug);
#define PMF_CAT_DEFAULT pmf_quarktv_debug

namespace {

enum { PROP_0, PROP_PLANES };

constexpr gint kDefaultPlanes = 16;

}  // namespace

G_DEFINE_TYPE(PmfQuarkTV, pmf_quarktv, PMF_TYPE_KOVARLU_EFFECT)

namespace {

// Holds the lock just long enough to copy the value, so callers must not hold it already.
gint planes_of(PmfQuarkTV *quark) {
  pmf::object_lock(quark)->lock();
  const gint planes = quark->planes;
  pmf::object_lock(quark)->unlock();
  return planes;
}

// Streaming thread: the frames before the current one that may be picked.
guint history_length(PmfKovarluEffect *effect) noexcept {
  // "planes" counts the current frame too: 16 planes need 15 past frames. The property's minimum
  // of 1 keeps this from going below 0, and at 1 no history is kept.
  return static_cast<guint>(planes_of(PMF_QUARKTV(effect)) - 1);
}

// Streaming thread. Until "planes" frames have passed, the pick is among those there are.
void draw(PmfKovarluEffect *effect, const guint32 *in, guint32 *out) noexcept {
  const gint planes = planes_of(PMF_QUARKTV(effect));
  std::vector<const guint32 *> frames{in};
  // The property may have grown since the history was last trimmed, so the loop also stops at the
  // first frame that is missing. With 16 planes, the third frame of a stream finds three frames to
  // pick from.
  for (guint age = 1; static_cast<gint>(frames.size()) < planes; ++age) {
    const guint32 *past = pmf_kovarlu_effect_past_frame(effect, age);
    if (past == nullptr)
      break;
    frames.push_back(past);
  }
  PMF_LOG_OBJECT(effect, "picking from %zu frames", frames.size());
  const std::size_t count = static_cast<std::size_t>(effect->width) * effect->height;
  const auto n = static_cast<guint32>(frames.size());
  // The pixel keeps its position and only the frame varies. With a single frame the output equals
  // the input and no random number is used up.
  for (std::size_t i = 0; i < count; ++i)
    out[i] = frames[n == 1 ? 0 : pmf_kovarlu_effect_random_below(effect, n)][i];
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfQuarkTV *quark = PMF_QUARKTV(object);
  switch (prop_id) {
    case PROP_PLANES:
      pmf::object_lock(quark)->lock();
      // A smaller value limits the picks from the next draw on, and the surplus frames are dropped
      // after it; a larger one fills up frame by frame.
      quark->planes = g_value_get_int(value);
      pmf::object_lock(quark)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  switch (prop_id) {
    case PROP_PLANES:
      g_value_set_int(value, planes_of(PMF_QUARKTV(object)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_quarktv_class_init(PmfQuarkTVClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;

  // The upper limit bounds the memory: 64 planes at 640x480 keep 63 past frames of 1,228,800
  // bytes, about 77 MB.
  g_object_class_install_property(
      gobject_class, PROP_PLANES,
      g_param_spec_int("planes", "Planes", "Number of frames a pixel may come from", 1, 64,
                       kDefaultPlanes,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  pmf_element_class_set_details_simple(PMF_ELEMENT_CLASS(klass), "QuarkTV effect",
                                       "Filter/Effect/Video", "Motion dissolver",
                                       "Plumora developers");
  // No reset is needed, as the only state tied to the stream is the history, which the base drops
  // itself.
  PmfKovarluEffectClass *effect_class = PMF_KOVARLU_EFFECT_CLASS(klass);
  effect_class->history_length = history_length;
  effect_class->draw = draw;
}

static void pmf_quarktv_init(PmfQuarkTV *quark) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // Set by hand, since the property is not a construct property.
  quark->planes = kDefaultPlanes;
}
