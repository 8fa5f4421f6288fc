// "optv": a moving op-art pattern, inverted where the picture is bright.

#include "plugins-oskel/pmf/kovarlu/pmfoptv.h"

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/private.h>

#include "plugins-oskel/pmf/kovarlu/kovarlupixel.h"

#include <cmath>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_optv_debug);
#define PMF_CAT_DEFAULT pmf_optv_debug

namespace {

enum { PROP_0, PROP_MODE, PROP_SPEED, PROP_THRESHOLD };

// The values index the patterns array, and kModes is its size. A new mode goes before kModes and
// needs an entry in kValues and a pattern filled in reset.
enum Mode { kMaelstrom, kRadiation, kHorizontalStripes, kVerticalStripes, kModes };

constexpr gint kDefaultMode = kMaelstrom;
constexpr gint kDefaultSpeed = 16;
constexpr guint kDefaultThreshold = 60;

GType mode_get_type() {
  static gsize type = 0;
  // Static so that the table outlives the call; the null entry marks its end.
  static const GEnumValue kValues[] = {
      {kMaelstrom, "Maelstrom", "maelstrom"},
      {kRadiation, "Radiation", "radiation"},
      {kHorizontalStripes, "Horizontal Stripes", "horizontal-stripes"},
      {kVerticalStripes, "Vertical Stripes", "vertical-stripes"},
      {0, nullptr, nullptr},
  };
  return pmf::register_enum_once(&type, "PmfOpTVMode", kValues);
}

}  // namespace

// Streaming thread: the pattern of each mode (values 0..255 per pixel, row by row) and its
// phase.
struct _PmfOpTVPrivate {
  std::vector<guint8> patterns[kModes];
  guint phase = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfOpTV, pmf_optv, PMF_TYPE_KOVARLU_EFFECT)
PMF_DEFINE_CXX_PRIVATE(PmfOpTV, pmf_optv, PmfOpTVPrivate)

namespace {

using namespace pmf::kovarlu;

// Wraps a value into 0..255. Rounding down instead of towards zero keeps the steps even across 0:
// 300.7 gives 44, and -1.5 gives -2 and so 254.
guint8 byte_of(double v) {
  return static_cast<guint8>(static_cast<long>(std::floor(v)) & 0xff);
}

// Streaming thread.
void reset(PmfKovarluEffect *effect) noexcept {
  PmfOpTVPrivate *priv = PMF_OPTV(effect)->priv;
  const int width = effect->width, height = effect->height;
  // All modes are built at once, so changing "mode" while playing needs no reset; draw just picks
  // another table.
  for (auto &pattern : priv->patterns)
    pattern.resize(static_cast<std::size_t>(width) * height);
  // Lengths in units of a 1/256 of the smaller side, so that the pattern fits any size.
  const double unit = std::max(1, std::min(width, height)) / 256.0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Distance from the centre in those units: at 640x480 a unit is 1.875 pixels, so x = 0 gives
      // dx of about -170.7.
      const double dx = (x - width / 2.0) / unit, dy = (y - height / 2.0) / unit;
      // The angle runs from -pi to pi, which the whirl below scales to -1024..1024. The jump
      // between the two ends is 2048, a multiple of 256, so no seam shows there. Its r + 32 keeps
      // the division finite at the centre, where the term is 256.
      const double r = std::hypot(dx, dy), angle = std::atan2(dy, dx);
      const std::size_t i = static_cast<std::size_t>(y) * width + x;
      // A whirl of eight arms, twisted more the nearer the centre.
      priv->patterns[kMaelstrom][i] = byte_of(angle / (2 * G_PI) * 256 * 8 + 8192 / (r + 32));
      // Rings around the centre.
      priv->patterns[kRadiation][i] = byte_of(r * 8);
      // Repeats every 32 units. In a picture 256 pixels high and wide, rows 0 to 15 give 0..120
      // and rows 16 to 31 give 128..248, so at phase 0 they are black and then white.
      priv->patterns[kHorizontalStripes][i] = byte_of(y / unit * 8);
      // Measured in the same unit, so stripes are as thick as the horizontal ones and a wider
      // picture shows more of them.
      priv->patterns[kVerticalStripes][i] = byte_of(x / unit * 8);
    }
  }
  priv->phase = 0;
  PMF_DEBUG_OBJECT(effect, "patterns of %dx%d", width, height);
}

// Streaming thread. White where the pattern's value, moved on by the phase, is 128 or more,
// black elsewhere; both inverted where the luma is above "threshold".
void draw(PmfKovarluEffect *effect, const guint32 *in, guint32 *out) noexcept {
  PmfOpTV *op = PMF_OPTV(effect);
  // Copies the settings once, so that one frame uses a consistent set and the lock is not held
  // during the pixel loop.
  pmf::object_lock(op)->lock();
  const gint mode = op->mode, speed = op->speed;
  const guint threshold = op->threshold;
  pmf::object_lock(op)->unlock();
  PmfOpTVPrivate *priv = op->priv;
  const std::vector<guint8> &pattern = priv->patterns[mode];
  const std::size_t count = static_cast<std::size_t>(effect->width) * effect->height;
  // Unsigned arithmetic wraps, so negative speeds work too, and only the low 8 bits matter below.
  // At speed 16 the pattern repeats after 16 frames; at 256 or -256 it stands still. The first
  // frame after a reset is already moved by one step.
  priv->phase -= static_cast<guint>(speed);
  for (std::size_t i = 0; i < count; ++i) {
    // Bit 7 of the sum is the test for 128 or more modulo 256; carries above it are ignored. Value
    // 144 with a phase of -16 gives 128, white, while 128 gives 112, black.
    const bool white = ((pattern[i] + priv->phase) & 0x80) != 0;
    const bool bright = luma(in[i]) > threshold;
    // Comparing the two flags with != is an exclusive or: white stays white in dark places and
    // turns black in bright ones.
    out[i] = white != bright ? rgb(255, 255, 255) : kBlack;
  }
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfOpTV *op = PMF_OPTV(object);
  pmf::object_lock(op)->lock();
  switch (prop_id) {
    case PROP_MODE:
      // GObject checks values against the param spec before this call, which keeps mode a valid
      // index into the patterns.
      op->mode = g_value_get_enum(value);
      break;
    case PROP_SPEED:
      op->speed = g_value_get_int(value);
      break;
    case PROP_THRESHOLD:
      op->threshold = g_value_get_uint(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(op)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfOpTV *op = PMF_OPTV(object);
  pmf::object_lock(op)->lock();
  switch (prop_id) {
    case PROP_MODE:
      g_value_set_enum(value, op->mode);
      break;
    case PROP_SPEED:
      g_value_set_int(value, op->speed);
      break;
    case PROP_THRESHOLD:
      g_value_set_uint(value, op->threshold);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(op)->unlock();
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  // The private data has to go while the instance still exists, so before the parent's finalize.
  pmf_optv_private_delete(PMF_OPTV(object));
  G_OBJECT_CLASS(pmf_optv_parent_class)->finalize(object);
}

}  // namespace

static void pmf_optv_class_init(PmfOpTVClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_MODE,
      g_param_spec_enum("mode", "Mode", "Mode", mode_get_type(), kDefaultMode, flags));
  g_object_class_install_property(
      gobject_class, PROP_SPEED,
      g_param_spec_int("speed", "Speed",
                       "Effect speed: how far the pattern moves each frame (negative: backwards)",
                       -256, 256, kDefaultSpeed, flags));
  g_object_class_install_property(
      gobject_class, PROP_THRESHOLD,
      g_param_spec_uint("threshold", "Threshold", "Luma above which the pattern is inverted", 0,
                        255, kDefaultThreshold, flags));

  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "OpTV effect", "Filter/Effect/Video",
      "Optical art meets real-time video effect", "Plumora developers");
  PmfKovarluEffectClass *effect_class = PMF_KOVARLU_EFFECT_CLASS(klass);
  // history_length is left unset: draw looks at the current frame only, so the base keeps no past
  // ones.
  effect_class->reset = reset;
  effect_class->draw = draw;
}

static void pmf_optv_init(PmfOpTV *op) PMF_NO_THREAD_SAFETY_ANALYSIS {
  // The properties are not construct properties, so GObject does not apply their defaults; these
  // must match the ones in the param specs.
  op->mode = kDefaultMode;
  op->speed = kDefaultSpeed;
  op->threshold = kDefaultThreshold;
  op->priv = pmf_optv_private_new(op);
}
