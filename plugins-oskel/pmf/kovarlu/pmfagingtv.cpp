// "agingtv": the picture as old film: greyed colours, scratches, dust and pits.

#include "plugins-oskel/pmf/kovarlu/pmfagingtv.h"

#include <pmf/cxx/private.h>

#include "plugins-oskel/pmf/kovarlu/kovarlupixel.h"

#include <algorithm>
#include <array>
#include <cstring>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_agingtv_debug);
#define PMF_CAT_DEFAULT pmf_agingtv_debug

namespace {

enum { PROP_0, PROP_SCRATCH_LINES, PROP_COLOR_AGING, PROP_PITS, PROP_DUSTS };

constexpr guint kDefaultScratchLines = 7;
constexpr guint kMaxScratchLines = 20;
constexpr gboolean kDefaultColorAging = TRUE;
constexpr gboolean kDefaultPits = TRUE;
constexpr gboolean kDefaultDusts = TRUE;

constexpr guint32 kScratchLight = 0x202020;
constexpr guint32 kDustColour = 0x101010;
constexpr guint32 kPitColour = 0xc0c0c0;

// A scratch down the film: its column in 1/256 pixels, how far it moves each frame, and the
// frames it still lasts (0: none).
struct Scratch {
  int x = 0, dx = 0, life = 0;
};

// Steps of the random walks that draw dust and pits.
constexpr int kSteps[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

}  // namespace

// Streaming thread: the scratches, and the frames the current spells of dust and pits still
// last.
struct _PmfAgingTVPrivate {
  std::array<Scratch, kMaxScratchLines> scratches;
  guint dust_frames = 0, pit_frames = 0;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfAgingTV, pmf_agingtv, PMF_TYPE_KOVARLU_EFFECT)
PMF_DEFINE_CXX_PRIVATE(PmfAgingTV, pmf_agingtv, PmfAgingTVPrivate)

namespace {

using namespace pmf::kovarlu;

struct Settings {
  guint scratch_lines;
  bool color_aging, pits, dusts;
};

// Streaming thread.
void reset(PmfKovarluEffect *effect) noexcept {
  PmfAgingTVPrivate *priv = PMF_AGINGTV(effect)->priv;
  priv->scratches.fill(Scratch{});
  priv->dust_frames = priv->pit_frames = 0;
  PMF_DEBUG_OBJECT(effect, "fresh film of %dx%d", effect->width, effect->height);
}

// Colours pulled three quarters towards grey, darkened to 13/16 over a base of 24, with
// a random speck of 8 on some pixels.
void age_colours(PmfKovarluEffect *effect, const guint32 *in, guint32 *out, std::size_t count) {
  guint32 bits = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i % 32 == 0)
      bits = pmf_kovarlu_effect_random(effect);
    const guint32 noise = ((bits >> (i % 32)) & 1) * 8;
    const guint32 grey = luma(in[i]);
    const auto aged = [&](guint32 c) { return 24 + (c + 3 * grey) / 4 * 13 / 16 + noise; };
    out[i] = rgb(aged(red(in[i])), aged(green(in[i])), aged(blue(in[i])));
  }
}

// Streaming thread: each of the first |lines| scratches is drawn and moved while it lasts; a
// scratch that has run out starts again with a chance of 1 in 8 per frame.
void scratch(PmfKovarluEffect *effect, PmfAgingTVPrivate *priv, guint lines, guint32 *out) {
  const int width = effect->width, height = effect->height;
  for (guint n = 0; n < std::min(lines, kMaxScratchLines); ++n) {
    Scratch &s = priv->scratches[n];
    if (s.life == 0) {
      if (pmf_kovarlu_effect_random_below(effect, 8) != 0)
        continue;
      s.x = static_cast<int>(pmf_kovarlu_effect_random_below(effect, width)) * 256;
      s.dx = static_cast<int>(pmf_kovarlu_effect_random_below(effect, 512)) - 256;
      s.life = 2 + static_cast<int>(pmf_kovarlu_effect_random_below(effect, 64));
    }
    const int x = s.x / 256;
    if (x >= 0 && x < width) {
      const int top = static_cast<int>(pmf_kovarlu_effect_random_below(effect, height));
      const int bottom =
          top + static_cast<int>(pmf_kovarlu_effect_random_below(effect, height - top)) + 1;
      for (int y = top; y < bottom; ++y)
        out[y * width + x] = add_saturating(out[y * width + x], kScratchLight);
    }
    s.x += s.dx;
    --s.life;
  }
}

// Streaming thread: |walks| random walks of up to |length| pixels in |colour|.
void speckle(PmfKovarluEffect *effect, guint32 walks, guint32 length, guint32 colour,
             guint32 *out) {
  const int width = effect->width, height = effect->height;
  for (guint32 w = 0; w < walks; ++w) {
    int x = static_cast<int>(pmf_kovarlu_effect_random_below(effect, width));
    int y = static_cast<int>(pmf_kovarlu_effect_random_below(effect, height));
    const guint32 steps = pmf_kovarlu_effect_random_below(effect, length) + 1;
    for (guint32 s = 0; s < steps && x >= 0 && x < width && y >= 0 && y < height; ++s) {
      out[y * width + x] = colour;
      const auto &step = kSteps[pmf_kovarlu_effect_random_below(effect, 8)];
      x += step[0];
      y += step[1];
    }
  }
}

// Streaming thread: dust or pits come in spells of a few frames, each starting with a chance of
// 1 in 16 per frame.
void spell(PmfKovarluEffect *effect, guint *frames, guint32 walks, guint32 length, guint32 colour,
           guint32 *out) {
  if (*frames == 0 && pmf_kovarlu_effect_random_below(effect, 16) == 0)
    *frames = 1 + pmf_kovarlu_effect_random_below(effect, 8);
  if (*frames == 0)
    return;
  --*frames;
  speckle(effect, 1 + pmf_kovarlu_effect_random_below(effect, walks), length, colour, out);
}

void draw(PmfKovarluEffect *effect, const guint32 *in, guint32 *out) noexcept {
  PmfAgingTV *aging = PMF_AGINGTV(effect);
  pmf::object_lock(aging)->lock();
  const Settings settings{aging->scratch_lines, aging->color_aging != FALSE, aging->pits != FALSE,
                          aging->dusts != FALSE};
  pmf::object_lock(aging)->unlock();
  PmfAgingTVPrivate *priv = aging->priv;
  const std::size_t count = static_cast<std::size_t>(effect->width) * effect->height;
  if (settings.color_aging)
    age_colours(effect, in, out, count);
  else
    std::memcpy(out, in, count * sizeof(guint32));
  scratch(effect, priv, settings.scratch_lines, out);
  // Pits are many and tiny, dust is a few larger specks; both grow with the picture.
  if (settings.pits)
    spell(effect, &priv->pit_frames, static_cast<guint32>(count / 2000 + 1), 4, kPitColour, out);
  if (settings.dusts)
    spell(effect, &priv->dust_frames, 4, static_cast<guint32>(count / 4000 + 8), kDustColour, out);
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAgingTV *aging = PMF_AGINGTV(object);
  pmf::object_lock(aging)->lock();
  switch (prop_id) {
    case PROP_SCRATCH_LINES:
      aging->scratch_lines = g_value_get_uint(value);
      break;
    case PROP_COLOR_AGING:
      aging->color_aging = g_value_get_boolean(value);
      break;
    case PROP_PITS:
      aging->pits = g_value_get_boolean(value);
      break;
    case PROP_DUSTS:
      aging->dusts = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(aging)->unlock();
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAgingTV *aging = PMF_AGINGTV(object);
  pmf::object_lock(aging)->lock();
  switch (prop_id) {
    case PROP_SCRATCH_LINES:
      g_value_set_uint(value, aging->scratch_lines);
      break;
    case PROP_COLOR_AGING:
      g_value_set_boolean(value, aging->color_aging);
      break;
    case PROP_PITS:
      g_value_set_boolean(value, aging->pits);
      break;
    case PROP_DUSTS:
      g_value_set_boolean(value, aging->dusts);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  pmf::object_lock(aging)->unlock();
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_agingtv_private_delete(PMF_AGINGTV(object));
  G_OBJECT_CLASS(pmf_agingtv_parent_class)->finalize(object);
}

}  // namespace

static void pmf_agingtv_class_init(PmfAgingTVClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_SCRATCH_LINES,
      g_param_spec_uint("scratch-lines", "Scratch Lines", "Number of scratch lines", 0,
                        kMaxScratchLines, kDefaultScratchLines, flags));
  g_object_class_install_property(
      gobject_class, PROP_COLOR_AGING,
      g_param_spec_boolean("color-aging", "Color Aging", "Color Aging", kDefaultColorAging, flags));
  g_object_class_install_property(
      gobject_class, PROP_PITS, g_param_spec_boolean("pits", "Pits", "Pits", kDefaultPits, flags));
  g_object_class_install_property(
      gobject_class, PROP_DUSTS,
      g_param_spec_boolean("dusts", "Dusts", "Dusts", kDefaultDusts, flags));

  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "AgingTV effect", "Filter/Effect/Video",
      "AgingTV adds age to video input using scratches and dust", "Plumora developers");
  PmfKovarluEffectClass *effect_class = PMF_KOVARLU_EFFECT_CLASS(klass);
  effect_class->reset = reset;
  effect_class->draw = draw;
}

static void pmf_agingtv_init(PmfAgingTV *aging) PMF_NO_THREAD_SAFETY_ANALYSIS {
  aging->scratch_lines = kDefaultScratchLines;
  aging->color_aging = kDefaultColorAging;
  aging->pits = kDefaultPits;
  aging->dusts = kDefaultDusts;
  aging->priv = pmf_agingtv_private_new(aging);
}
