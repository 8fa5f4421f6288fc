// "revtv": a waveform monitor of the picture's lines.

#include "plugins-oskel/pmf/kovarlu/pmfrevtv.h"

#include "plugins-oskel/pmf/kovarlu/kovarlupixel.h"

#include <algorithm>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_revtv_debug);
// Draws rows of the input, taken at a fixed spacing, as traces over black, each pixel lifted by
// its brightness. Class setup installs draw as the base effect's hook, and the property handlers
// pass it two settings through the instance. The object lock guards those settings, the only state
// added here, so no frame depends on an earlier one.
#define PMF_CAT_DEFAULT pmf_revtv_debug

namespace {

enum { PROP_0, PROP_LINE_SPACE, PROP_GAIN };

constexpr gint kDefaultLineSpace = 6;
constexpr gint kDefaultGain = 50;

}  // namespace

G_DEFINE_TYPE(PmfRevTV, pmf_revtv, PMF_TYPE_KOVARLU_EFFECT)

namespace {

using namespace pmf::kovarlu;

// Streaming thread. A pixel of a drawn line keeps its colour and rises by luma x gain / 256
// rows; what rises above the top is lost.
void draw(PmfKovarluEffect *effect, const guint32 *in, guint32 *out) noexcept {
  PmfRevTV *rev = PMF_REVTV(effect);
  pmf::object_lock(rev)->lock();
  // Both settings are copied under one lock, so a whole frame uses the same pair and the lock is
  // not held while drawing.
  const int line_space = rev->line_space, gain = rev->gain;
  pmf::object_lock(rev)->unlock();
  const int width = effect->width, height = effect->height;
  PMF_LOG_OBJECT(rev, "every %d. line with gain %d", line_space, gain);
  std::fill(out, out + static_cast<std::size_t>(width) * height, kBlack);
  // A spacing of 0 would never end this loop; the property's minimum of 1 rules it out.
  for (int y = 0; y < height; y += line_space) {
    for (int x = 0; x < width; ++x) {
      const guint32 p = in[y * width + x];
      const int row = y - static_cast<int>(luma(p)) * gain / 256;
      if (row >= 0)
        out[row * width + x] = p;
    }
  }
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfRevTV *rev = PMF_REVTV(object);
  pmf::object_lock(rev)->lock();
  switch (prop_id) {
    case PROP_LINE_SPACE:
      rev->line_space = g_value_get_int(value);
      break;
    case PROP_GAIN:
      rev->gain = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(rev)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfRevTV *rev = PMF_REVTV(object);
  pmf::object_lock(rev)->lock();
  switch (prop_id) {
    case PROP_LINE_SPACE:
      g_value_set_int(value, rev->line_space);
      break;
    case PROP_GAIN:
      g_value_set_int(value, rev->gain);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(rev)->unlock();
}

}  // namespace

static void pmf_revtv_class_init(PmfRevTVClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  // The handlers come first, as GObject refuses to install a readable or writable property without
  // them.
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;

  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_LINE_SPACE,
      g_param_spec_int("line-space", "Line space", "Draw every n-th line of the picture", 1, 100,
                       kDefaultLineSpace, flags));
  g_object_class_install_property(
      gobject_class, PROP_GAIN,
      g_param_spec_int("gain", "Gain", "How far a line rises with its luma", 1, 200, kDefaultGain,
                       flags));

  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "RevTV effect", "Filter/Effect/Video",
      "A video waveform monitor for each line of video processed", "Plumora developers");
  PMF_KOVARLU_EFFECT_CLASS(klass)->draw = draw;
}

static void pmf_revtv_init(PmfRevTV *rev) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // GObject does not apply the param specs' defaults to properties without a construct flag, so
  // they are stored here.
  rev->line_space = kDefaultLineSpace;
  rev->gain = kDefaultGain;
}
