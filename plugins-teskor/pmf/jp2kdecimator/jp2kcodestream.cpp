// The JPEG 2000 code-stream model and the packet iterator of the decimator.
#include "plugins-teskor/pmf/jp2kdecimator/jp2kcodestream.h"

#include <algorithm>

PMF_DEBUG_CATEGORY(pmf_jp2k_decimator_debug);
#define PMF_CAT_DEFAULT pmf_jp2k_decimator_debug

namespace pmf::jp2kdecimator {

namespace {

// The standard allows at most 32 decomposition levels; with precinct exponents of at most 15
// and subsampling factors of at most 255, every product of the geometry fits in 63 bits.
constexpr int kMaxDecompositions = 32;

gint64 ceil_div(gint64 a, gint64 b) { return (a + b - 1) / b; }

// The precinct exponents of resolution |r|: 15 without precinct arrays.
int ppx(const CodingStyleDefault &cod, gint64 r) { return cod.PPx.empty() ? 15 : cod.PPx[r]; }
int ppy(const CodingStyleDefault &cod, gint64 r) { return cod.PPy.empty() ? 15 : cod.PPy[r]; }

bool step_layer_driven(PacketIterator *it, gint64 *outer, gint64 n_outer, gint64 *middle,
                       gint64 n_middle) {
  if (it->first) {
    it->first = false;
    packet_iterator_changed_resolution_or_component(it);
    return true;
  }
  it->cur_packet++;
  if (++it->cur_precinct < it->n_precincts) return true;
  it->cur_precinct = 0;
  if (++it->cur_component >= it->n_components) {
    it->cur_component = 0;
    if (++*middle >= n_middle) {
      *middle = 0;
      if (++*outer >= n_outer) return false;
    }
  }
  packet_iterator_changed_resolution_or_component(it);
  return true;
}

enum class Axis { kResolution, kComponent, kX, kY };

// Advances the counters of a position-driven order, |nesting| innermost first; false when the
// outermost wrapped.
bool advance_position(PacketIterator *it, const Axis (&nesting)[4]) {
  for (Axis axis : nesting) {
    switch (axis) {
      case Axis::kResolution:
        if (++it->cur_resolution < it->n_resolutions) return true;
        if (axis == nesting[3]) return false;
        it->cur_resolution = 0;
        break;
      case Axis::kComponent:
        if (++it->cur_component < it->n_components) return true;
        if (axis == nesting[3]) return false;
        it->cur_component = 0;
        break;
      case Axis::kX:
        it->cur_x = it->cur_x + it->x_step - it->cur_x % it->x_step;
        if (it->cur_x < it->tx1) return true;
        if (axis == nesting[3]) return false;
        it->cur_x = it->tx0;
        break;
      case Axis::kY:
        it->cur_y = it->cur_y + it->y_step - it->cur_y % it->y_step;
        if (it->cur_y < it->ty1) return true;
        if (axis == nesting[3]) return false;
        it->cur_y = it->ty0;
        break;
    }
  }
  return false;
}

// Whether the current position starts a precinct of the current resolution and component.
bool starts_precinct(const PacketIterator *it) {
  const bool y_ok = it->cur_y % (it->yr * it->two_ppy * it->two_nl_r) == 0 ||
                    (it->cur_y == it->ty0 &&
                     (it->try0 * it->two_nl_r) % (it->two_ppy * it->two_nl_r) != 0);
  const bool x_ok = it->cur_x % (it->xr * it->two_ppx * it->two_nl_r) == 0 ||
                    (it->cur_x == it->tx0 &&
                     (it->trx0 * it->two_nl_r) % (it->two_ppx * it->two_nl_r) != 0);
  return y_ok && x_ok;
}

bool step_position_driven(PacketIterator *it, const Axis (&nesting)[4]) {
  if (it->first) {
    it->first = false;
    packet_iterator_changed_resolution_or_component(it);
    return true;
  }
  it->cur_packet++;
  if (it->cur_layer + 1 < it->n_layers) {
    it->cur_layer++;
    return true;
  }
  it->cur_layer = 0;
  for (;;) {
    if (!advance_position(it, nesting)) return false;
    packet_iterator_changed_resolution_or_component(it);
    if (!starts_precinct(it)) continue;
    const gint64 k =
        (ceil_div(it->cur_x, it->xr * it->two_nl_r) / it->two_ppx - it->trx0 / it->two_ppx) +
        it->n_precincts_w *
            (ceil_div(it->cur_y, it->yr * it->two_nl_r) / it->two_ppy - it->try0 / it->two_ppy);
    if (k >= it->n_precincts) return false;
    it->cur_precinct = k;
    return true;
  }
}

}  // namespace

const CodingStyleDefault &tile_coding_style(const MainHeader &header, const Tile &tile) {
  return tile.cod.empty() ? header.cod : tile.cod.front();
}

void packet_iterator_changed_resolution_or_component(PacketIterator *it) {
  const CodingStyleDefault &cod = tile_coding_style(*it->header, *it->tile);
  const gint64 r = it->cur_resolution;
  const gint64 nl = it->n_resolutions - 1;
  const ComponentSize &component = it->header->siz.components[it->cur_component];
  it->two_nl_r = gint64(1) << (nl - r);
  it->two_ppx = gint64(1) << ppx(cod, r);
  it->two_ppy = gint64(1) << ppy(cod, r);
  it->xr = component.xr;
  it->yr = component.yr;
  it->tcx0 = ceil_div(it->tx0, it->xr);
  it->tcx1 = ceil_div(it->tx1, it->xr);
  it->tcy0 = ceil_div(it->ty0, it->yr);
  it->tcy1 = ceil_div(it->ty1, it->yr);
  it->trx0 = ceil_div(it->tcx0, it->two_nl_r);
  it->trx1 = ceil_div(it->tcx1, it->two_nl_r);
  it->try0 = ceil_div(it->tcy0, it->two_nl_r);
  it->try1 = ceil_div(it->tcy1, it->two_nl_r);
  it->tpx0 = (it->trx0 / it->two_ppx) * it->two_ppx;
  it->tpx1 = ceil_div(it->trx1, it->two_ppx) * it->two_ppx;
  it->tpy0 = (it->try0 / it->two_ppy) * it->two_ppy;
  it->tpy1 = ceil_div(it->try1, it->two_ppy) * it->two_ppy;
  it->n_precincts_w = it->trx0 == it->trx1 ? 0 : (it->tpx1 - it->tpx0) / it->two_ppx;
  it->n_precincts_h = it->try0 == it->try1 ? 0 : (it->tpy1 - it->tpy0) / it->two_ppy;
  it->n_precincts = it->n_precincts_w * it->n_precincts_h;
}

bool packet_iterator_next_lrcp(PacketIterator *it) {
  g_return_val_if_fail(it->cur_layer < it->n_layers, FALSE);
  return step_layer_driven(it, &it->cur_layer, it->n_layers, &it->cur_resolution,
                           it->n_resolutions);
}

bool packet_iterator_next_rlcp(PacketIterator *it) {
  g_return_val_if_fail(it->cur_resolution < it->n_resolutions, FALSE);
  return step_layer_driven(it, &it->cur_resolution, it->n_resolutions, &it->cur_layer,
                           it->n_layers);
}

bool packet_iterator_next_rpcl(PacketIterator *it) {
  g_return_val_if_fail(it->cur_resolution < it->n_resolutions, FALSE);
  static constexpr Axis kNesting[4] = {Axis::kComponent, Axis::kX, Axis::kY, Axis::kResolution};
  return step_position_driven(it, kNesting);
}

bool packet_iterator_next_pcrl(PacketIterator *it) {
  g_return_val_if_fail(it->cur_resolution < it->n_resolutions, FALSE);
  static constexpr Axis kNesting[4] = {Axis::kResolution, Axis::kComponent, Axis::kX, Axis::kY};
  return step_position_driven(it, kNesting);
}

bool packet_iterator_next_cprl(PacketIterator *it) {
  g_return_val_if_fail(it->cur_resolution < it->n_resolutions, FALSE);
  static constexpr Axis kNesting[4] = {Axis::kResolution, Axis::kX, Axis::kY, Axis::kComponent};
  return step_position_driven(it, kNesting);
}

PmfFlowReturn init_packet_iterator(PmfElement *self, PacketIterator *it,
                                   const MainHeader &header, const Tile &tile) {
  *it = PacketIterator{};
  it->header = &header;
  it->tile = &tile;
  it->first = true;

  const CodingStyleDefault &cod = tile_coding_style(header, tile);
  const int nl = cod.n_decompositions;
  if (nl > kMaxDecompositions) {
    PMF_ERROR_OBJECT(self, "Too many decomposition levels %d", nl);
    return PMF_FLOW_ERROR;
  }
  if ((!cod.PPx.empty() && cod.PPx.size() != std::size_t(nl) + 1) ||
      cod.PPy.size() != cod.PPx.size() ||
      std::any_of(cod.PPx.begin(), cod.PPx.end(), [](std::uint8_t e) { return e > 15; }) ||
      std::any_of(cod.PPy.begin(), cod.PPy.end(), [](std::uint8_t e) { return e > 15; })) {
    PMF_ERROR_OBJECT(self, "Precinct sizes do not match the decomposition levels");
    return PMF_FLOW_ERROR;
  }
  const ImageSize &siz = header.siz;
  if (siz.n_components == 0 || siz.components.size() < siz.n_components) {
    PMF_ERROR_OBJECT(self, "No image components");
    return PMF_FLOW_ERROR;
  }
  for (std::size_t j = 0; j < siz.n_components; ++j) {
    if (siz.components[j].xr == 0 || siz.components[j].yr == 0) {
      PMF_ERROR_OBJECT(self, "Invalid subsampling of component %u", guint(j));
      return PMF_FLOW_ERROR;
    }
  }

  it->n_layers = cod.n_layers;
  it->n_resolutions = nl + 1;
  it->n_components = siz.n_components;
  it->tx0 = tile.tx0;
  it->tx1 = tile.tx1;
  it->ty0 = tile.ty0;
  it->ty1 = tile.ty1;
  it->cur_x = it->tx0;
  it->cur_y = it->ty0;

  it->x_step = G_MAXINT64;
  it->y_step = G_MAXINT64;
  for (std::size_t j = 0; j < siz.n_components; ++j) {
    for (int r = 0; r <= nl; ++r) {
      it->x_step = MIN(it->x_step, gint64(siz.components[j].xr) << (ppx(cod, r) + nl - r));
      it->y_step = MIN(it->y_step, gint64(siz.components[j].yr) << (ppy(cod, r) + nl - r));
    }
  }

  switch (cod.progression_order) {
    case PROGRESSION_ORDER_LRCP:
      it->next = packet_iterator_next_lrcp;
      break;
    case PROGRESSION_ORDER_RLCP:
      it->next = packet_iterator_next_rlcp;
      break;
    case PROGRESSION_ORDER_RPCL:
      it->next = packet_iterator_next_rpcl;
      break;
    case PROGRESSION_ORDER_PCRL:
      it->next = packet_iterator_next_pcrl;
      break;
    case PROGRESSION_ORDER_CPRL:
      it->next = packet_iterator_next_cprl;
      break;
    default:
      PMF_ERROR_OBJECT(self, "Progression order %d not supported", int(cod.progression_order));
      return PMF_FLOW_ERROR;
  }
  return PMF_FLOW_OK;
}

}  // namespace pmf::jp2kdecimator
