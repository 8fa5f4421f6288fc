// "streaktv": after-images of moving objects, from the average of the last frames.

#include "plugins-oskel/pmf/kovarlu/pmfstreaktv.h"

#include "plugins-oskel/pmf/kovarlu/kovarlupixel.h"

#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_streaktv_debug);
// Averages the current frame with a few past ones, component by component, so that whatever moves
// leaves fading copies behind. The base effect class keeps the past frames: history_length tells
// it how many are wanted, and draw fetches them by age. Both derive their number from the one
// "feedback" setting, read under the object lock, through frames_of.
#define PMF_CAT_DEFAULT pmf_streaktv_debug

namespace {

enum { PROP_0, PROP_FEEDBACK };

constexpr gboolean kDefaultFeedback = FALSE;
// Both counts include the current frame. The property's description in class_init repeats the
// numbers 4 and 8, so change them together.
constexpr guint kFrames = 4;
constexpr guint kFeedbackFrames = 8;

}  // namespace

G_DEFINE_TYPE(PmfStreakTV, pmf_streaktv, PMF_TYPE_KOVARLU_EFFECT)

namespace {

using namespace pmf::kovarlu;

// The number of frames averaged, the current one included.
guint frames_of(PmfStreakTV *streak) {
  pmf::object_lock(streak)->lock();
  const guint frames = streak->feedback ? kFeedbackFrames : kFrames;
  pmf::object_lock(streak)->unlock();
  return frames;
}

// Streaming thread.
guint history_length(PmfKovarluEffect *effect) noexcept {
  // The current frame reaches draw as its input, so only 3 past frames are needed, or 7 with
  // feedback.
  return frames_of(PMF_STREAKTV(effect)) - 1;
}

// Streaming thread. Until enough frames have passed, the average is of those there are.
void draw(PmfKovarluEffect *effect, const guint32 *in, guint32 *out) noexcept {
  // The setting may have changed since history_length was asked, so the count read here is an
  // upper limit and not a promise that so many frames exist.
  const guint wanted = frames_of(PMF_STREAKTV(effect));
  std::vector<const guint32 *> frames{in};
  // Age 1 is the previous frame. The first missing age ends the search: with 4 wanted and one past
  // frame at hand, two are averaged.
  for (guint age = 1; frames.size() < wanted; ++age) {
    const guint32 *past = pmf_kovarlu_effect_past_frame(effect, age);
    if (past == nullptr)
      break;
    frames.push_back(past);
  }
  PMF_LOG_OBJECT(effect, "average of %zu frames", frames.size());
  const std::size_t count = static_cast<std::size_t>(effect->width) * effect->height;
  // At least 1, because the list starts with the current frame, so the divisions below never
  // divide by zero.
  const auto n = static_cast<guint32>(frames.size());
  for (std::size_t i = 0; i < count; ++i) {
    // Summing before dividing rounds only once: 10, 11, 11, 11 give 43 / 4 = 10, while dividing
    // each value first would give 8.
    guint32 r = 0, g = 0, b = 0;
    for (const guint32 *frame : frames) {
      r += red(frame[i]);
      g += green(frame[i]);
      b += blue(frame[i]);
    }
    out[i] = rgb(r / n, g / n, b / n);
  }
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfStreakTV *streak = PMF_STREAKTV(object);
  switch (prop_id) {
    case PROP_FEEDBACK:
      pmf::object_lock(streak)->lock();
      streak->feedback = g_value_get_boolean(value);
      pmf::object_lock(streak)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfStreakTV *streak = PMF_STREAKTV(object);
  switch (prop_id) {
    case PROP_FEEDBACK:
      pmf::object_lock(streak)->lock();
      g_value_set_boolean(value, streak->feedback);
      pmf::object_lock(streak)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

}  // namespace

static void pmf_streaktv_class_init(PmfStreakTVClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;

  g_object_class_install_property(
      gobject_class, PROP_FEEDBACK,
      g_param_spec_boolean("feedback", "Feedback", "Average 8 frames instead of 4 (longer streaks)",
                           kDefaultFeedback,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "StreakTV effect", "Filter/Effect/Video",
      "StreakTV makes after images of moving objects", "Plumora developers");
  PmfKovarluEffectClass *effect_class = PMF_KOVARLU_EFFECT_CLASS(klass);
  // No reset hook is set, as this element holds no frames or counters of its own between draws.
  effect_class->history_length = history_length;
  effect_class->draw = draw;
}

static void pmf_streaktv_init(PmfStreakTV *streak) PMF_NO_THREAD_SAFETY_ANALYSIS {
  streak->feedback = kDefaultFeedback;
}
