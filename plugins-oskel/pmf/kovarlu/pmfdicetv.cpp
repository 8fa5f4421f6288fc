// "dicetv": the picture cut into square cells, each turned by random quarter turns.

#include "plugins-oskel/pmf/kovarlu/pmfdicetv.h"

#include <pmf/cxx/private.h>

#include <algorithm>
#include <vector>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_dicetv_debug);
#define PMF_CAT_DEFAULT pmf_dicetv_debug

namespace {

enum { PROP_0, PROP_SQUARE_BITS };

constexpr gint kDefaultSquareBits = 4;

}  // namespace

// Streaming thread: the quarter turns (0 to 3, clockwise) of the cells, row by row, and the
// cell size they were drawn for (-1: none yet).
struct _PmfDiceTVPrivate {
  std::vector<guint8> turns;
  gint bits = -1;
};

G_DEFINE_TYPE_WITH_PRIVATE(PmfDiceTV, pmf_dicetv, PMF_TYPE_KOVARLU_EFFECT)
PMF_DEFINE_CXX_PRIVATE(PmfDiceTV, pmf_dicetv, PmfDiceTVPrivate)

namespace {

int cells(int length, int size) {
  return (length + size - 1) / size;
}

// Streaming thread: new turns for cells of 2^|bits| pixels.
void throw_dice(PmfDiceTV *dice, gint bits) {
  PmfKovarluEffect *effect = &dice->effect;
  const int size = 1 << bits;
  dice->priv->turns.resize(static_cast<std::size_t>(cells(effect->width, size)) *
                           cells(effect->height, size));
  for (guint8 &turn : dice->priv->turns)
    turn = static_cast<guint8>(pmf_kovarlu_effect_random_below(effect, 4));
  dice->priv->bits = bits;
  PMF_DEBUG_OBJECT(dice, "%zu cells of %dx%d", dice->priv->turns.size(), size, size);
}

// Streaming thread: new turns before the next frame.
void reset(PmfKovarluEffect *effect) noexcept {
  PMF_DICETV(effect)->priv->bits = -1;
}

// Pixel (i, j) of a cell of |size| turned by |turn| quarter turns clockwise is pixel (x, y) of
// the cell unturned.
void source_in_cell(int turn, int size, int i, int j, int *x, int *y) {
  switch (turn) {
    case 1:
      *x = j, *y = size - 1 - i;
      break;
    case 2:
      *x = size - 1 - i, *y = size - 1 - j;
      break;
    case 3:
      *x = size - 1 - j, *y = i;
      break;
    default:
      *x = i, *y = j;
      break;
  }
}

// Streaming thread. Cells cut by the right or bottom edge are not square and stay as they are.
void draw(PmfKovarluEffect *effect, const guint32 *in, guint32 *out) noexcept {
  PmfDiceTV *dice = PMF_DICETV(effect);
  pmf::object_lock(dice)->lock();
  const gint bits = dice->square_bits;
  pmf::object_lock(dice)->unlock();
  if (bits != dice->priv->bits)
    throw_dice(dice, bits);

  const int width = effect->width, height = effect->height, size = 1 << bits;
  const int columns = cells(width, size);
  for (int cy = 0; cy * size < height; ++cy) {
    for (int cx = 0; cx < columns; ++cx) {
      const int x0 = cx * size, y0 = cy * size;
      const bool whole = x0 + size <= width && y0 + size <= height;
      const int turn = whole ? dice->priv->turns[cy * columns + cx] : 0;
      for (int j = 0; j < std::min(size, height - y0); ++j) {
        for (int i = 0; i < std::min(size, width - x0); ++i) {
          int x = 0, y = 0;
          source_in_cell(turn, size, i, j, &x, &y);
          out[(y0 + j) * width + x0 + i] = in[(y0 + y) * width + x0 + x];
        }
      }
    }
  }
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfDiceTV *dice = PMF_DICETV(object);
  switch (prop_id) {
    case PROP_SQUARE_BITS:
      pmf::object_lock(dice)->lock();
      dice->square_bits = g_value_get_int(value);
      pmf::object_lock(dice)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfDiceTV *dice = PMF_DICETV(object);
  switch (prop_id) {
    case PROP_SQUARE_BITS:
      pmf::object_lock(dice)->lock();
      g_value_set_int(value, dice->square_bits);
      pmf::object_lock(dice)->unlock();
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
  pmf_dicetv_private_delete(PMF_DICETV(object));
  G_OBJECT_CLASS(pmf_dicetv_parent_class)->finalize(object);
}

}  // namespace

static void pmf_dicetv_class_init(PmfDiceTVClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  g_object_class_install_property(
      gobject_class, PROP_SQUARE_BITS,
      g_param_spec_int("square-bits", "Square bits", "The cells are 2^square-bits pixels wide", 0,
                       5, kDefaultSquareBits,
                       static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  pmf_element_class_set_details_simple(
      PMF_ELEMENT_CLASS(klass), "DiceTV effect", "Filter/Effect/Video",
      "'Dices' the screen up into many small squares", "Plumora developers");
  PmfKovarluEffectClass *effect_class = PMF_KOVARLU_EFFECT_CLASS(klass);
  effect_class->reset = reset;
  effect_class->draw = draw;
}

static void pmf_dicetv_init(PmfDiceTV *dice) PMF_NO_THREAD_SAFETY_ANALYSIS {
  dice->square_bits = kDefaultSquareBits;
  dice->priv = pmf_dicetv_private_new(dice);
}
