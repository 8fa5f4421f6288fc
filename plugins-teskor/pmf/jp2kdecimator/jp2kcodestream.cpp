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

// Rounds up: ceil_div(5, 2) is 6 / 2 = 3. Holds for a of 0 or more and b above 0; the integer
// division would round a negative a differently.
gint64 ceil_div(gint64 a, gint64 b) {
  return (a + b - 1) / b;
}

// The precinct exponents of resolution |r|: 15 without precinct arrays.
int ppx(const CodingStyleDefault &cod, gint64 r) {
  // A non-empty array has an entry for each resolution, which init_packet_iterator checks before
  // these are called.
  return cod.PPx.empty() ? 15 : cod.PPx[r];
}
int ppy(const CodingStyleDefault &cod, gint64 r) {
  return cod.PPy.empty() ? 15 : cod.PPy[r];
}

bool step_layer_driven(PacketIterator *it, gint64 *outer, gint64 n_outer, gint64 *middle,
                       gint64 n_middle) {
  // The first call yields the starting position itself, so it computes the geometry without moving
  // any counter and leaves cur_packet as the index of the first packet.
  if (it->first) {
    it->first = false;
    packet_iterator_changed_resolution_or_component(it);
    return true;
  }
  it->cur_packet++;
  // The counters turn like an odometer: precinct fastest, then component, then middle, then outer.
  // A new precinct alone keeps the geometry; a carry into the component or beyond needs it
  // computed anew, because n_precincts depends on resolution and component.
  if (++it->cur_precinct < it->n_precincts)
    return true;
  it->cur_precinct = 0;
  if (++it->cur_component >= it->n_components) {
    it->cur_component = 0;
    if (++*middle >= n_middle) {
      *middle = 0;
      // At the end the outer counter stays at its limit, which the guard in the calling function
      // reports if it is called again.
      if (++*outer >= n_outer)
        return false;
    }
  }
  packet_iterator_changed_resolution_or_component(it);
  return true;
}

enum class Axis { kResolution, kComponent, kX, kY };

// Advances the counters of a position-driven order, |nesting| innermost first; false when the
// outermost wrapped.
bool advance_position(PacketIterator *it, const Axis (&nesting)[4]) {
  // One step of an odometer: the first axis that can still move ends the call, and one that is
  // exhausted returns to its start and carries into the next. The outermost axis is not reset,
  // since its exhaustion ends the walk.
  for (Axis axis : nesting) {
    switch (axis) {
      case Axis::kResolution:
        if (++it->cur_resolution < it->n_resolutions)
          return true;
        if (axis == nesting[3])
          return false;
        it->cur_resolution = 0;
        break;
      case Axis::kComponent:
        if (++it->cur_component < it->n_components)
          return true;
        if (axis == nesting[3])
          return false;
        it->cur_component = 0;
        break;
      case Axis::kX:
        // Moves to the next multiple of the step, not by a whole step: from 100 with a step of 64
        // it goes to 100 + 64 - 36 = 128. A tile that starts off the grid thus joins it after one
        // move.
        it->cur_x = it->cur_x + it->x_step - it->cur_x % it->x_step;
        if (it->cur_x < it->tx1)
          return true;
        if (axis == nesting[3])
          return false;
        // Back to the tile's own left edge, which need not be a multiple of the step.
        it->cur_x = it->tx0;
        break;
      case Axis::kY:
        it->cur_y = it->cur_y + it->y_step - it->cur_y % it->y_step;
        if (it->cur_y < it->ty1)
          return true;
        if (axis == nesting[3])
          return false;
        it->cur_y = it->ty0;
        break;
    }
  }
  return false;
}

// Whether the current position starts a precinct of the current resolution and component.
bool starts_precinct(const PacketIterator *it) {
  // A row starts a precinct when it lies on the precinct grid scaled up to image coordinates, or
  // when it is the tile's top edge and cuts through a precinct. With yr 1, two_ppy 128 and
  // two_nl_r 2 the grid pitch is 256; a tile from row 100 has try0 50, so 100 counts as a start
  // and the next is 256. Columns follow the same rule.
  const bool y_ok =
      it->cur_y % (it->yr * it->two_ppy * it->two_nl_r) == 0 ||
      (it->cur_y == it->ty0 && (it->try0 * it->two_nl_r) % (it->two_ppy * it->two_nl_r) != 0);
  const bool x_ok =
      it->cur_x % (it->xr * it->two_ppx * it->two_nl_r) == 0 ||
      (it->cur_x == it->tx0 && (it->trx0 * it->two_nl_r) % (it->two_ppx * it->two_nl_r) != 0);
  return y_ok && x_ok;
}

bool step_position_driven(PacketIterator *it, const Axis (&nesting)[4]) {
  if (it->first) {
    it->first = false;
    packet_iterator_changed_resolution_or_component(it);
    return true;
  }
  it->cur_packet++;
  // The layer is the innermost counter of the three position-driven orders, so the layers of a
  // precinct are used up before the position moves.
  if (it->cur_layer + 1 < it->n_layers) {
    it->cur_layer++;
    return true;
  }
  it->cur_layer = 0;
  for (;;) {
    if (!advance_position(it, nesting))
      return false;
    // The test below and the index after it use the geometry of the current resolution and
    // component, so it must be recomputed after a move and before either.
    packet_iterator_changed_resolution_or_component(it);
    if (!starts_precinct(it))
      continue;
    // Turns the position into a raster index among the precincts: the column relative to the first
    // one, plus the row times the precincts per row. With xr 1, two_nl_r 2, two_ppx 128 and trx0
    // 50, cur_x 256 gives 128 / 128 - 0 = column 1; in row 2 of a grid 4 wide, k is 1 + 4 * 2 = 9.
    const gint64 k =
        (ceil_div(it->cur_x, it->xr * it->two_nl_r) / it->two_ppx - it->trx0 / it->two_ppx) +
        it->n_precincts_w *
            (ceil_div(it->cur_y, it->yr * it->two_nl_r) / it->two_ppy - it->try0 / it->two_ppy);
    if (k >= it->n_precincts)
      return false;
    it->cur_precinct = k;
    return true;
  }
}

}  // namespace

const CodingStyleDefault &tile_coding_style(const MainHeader &header, const Tile &tile) {
  // A tile's cod vector serves as an optional value, and its entry replaces the main header's
  // style as a whole.
  return tile.cod.empty() ? header.cod : tile.cod.front();
}

void packet_iterator_changed_resolution_or_component(PacketIterator *it) {
  // Derives the geometry from the tile bounds in three stages: component samples (tc), samples of
  // the reduced resolution (tr), then the bounds widened to whole precincts (tp). With tx0 0, tx1
  // 1000, xr 2, two_nl_r 2 and two_ppx 128, tcx1 is 500, trx1 is 250 and tpx1 is 256, so
  // n_precincts_w is 2. It must follow any change of cur_resolution or cur_component.
  const CodingStyleDefault &cod = tile_coding_style(*it->header, *it->tile);
  const gint64 r = it->cur_resolution;
  // The highest resolution has the factor 1, and each one below it doubles the factor: with 5
  // levels, resolution 5 gives 1 and resolution 0 gives 32.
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
  // An empty resolution has no precincts, although widening its bounds outward could still leave a
  // whole precinct between them.
  it->n_precincts_w = it->trx0 == it->trx1 ? 0 : (it->tpx1 - it->tpx0) / it->two_ppx;
  it->n_precincts_h = it->try0 == it->try1 ? 0 : (it->tpy1 - it->tpy0) / it->two_ppy;
  it->n_precincts = it->n_precincts_w * it->n_precincts_h;
}

bool packet_iterator_next_lrcp(PacketIterator *it) {
  g_return_val_if_fail(it->cur_layer < it->n_layers, FALSE);
  // With two layers, two resolutions, one component and one precinct in each, the packets come as
  // L0 R0, L0 R1, L1 R0, L1 R1.
  return step_layer_driven(it, &it->cur_layer, it->n_layers, &it->cur_resolution,
                           it->n_resolutions);
}

bool packet_iterator_next_rlcp(PacketIterator *it) {
  g_return_val_if_fail(it->cur_resolution < it->n_resolutions, FALSE);
  // The same walk as LRCP with the two outer counters exchanged: R0 L0, R0 L1, R1 L0, R1 L1 for
  // two of each.
  return step_layer_driven(it, &it->cur_resolution, it->n_resolutions, &it->cur_layer,
                           it->n_layers);
}

bool packet_iterator_next_rpcl(PacketIterator *it) {
  g_return_val_if_fail(it->cur_resolution < it->n_resolutions, FALSE);
  // Listed from the innermost axis outwards, so it reads in reverse of the order's name; position
  // is x within y. Layers are absent because step_position_driven handles them.
  static constexpr Axis kNesting[4] = {Axis::kComponent, Axis::kX, Axis::kY, Axis::kResolution};
  return step_position_driven(it, kNesting);
}

bool packet_iterator_next_pcrl(PacketIterator *it) {
  g_return_val_if_fail(it->cur_resolution < it->n_resolutions, FALSE);
  // The row is outermost here, so the walk ends when cur_y passes the tile's bottom edge.
  static constexpr Axis kNesting[4] = {Axis::kResolution, Axis::kComponent, Axis::kX, Axis::kY};
  return step_position_driven(it, kNesting);
}

bool packet_iterator_next_cprl(PacketIterator *it) {
  g_return_val_if_fail(it->cur_resolution < it->n_resolutions, FALSE);
  // The component is outermost: the whole tile area is walked for one component before the next
  // begins.
  static constexpr Axis kNesting[4] = {Axis::kResolution, Axis::kX, Axis::kY, Axis::kComponent};
  return step_position_driven(it, kNesting);
}

PmfFlowReturn init_packet_iterator(PmfElement *self, PacketIterator *it, const MainHeader &header,
                                   const Tile &tile) {
  *it = PacketIterator{};
  // The iterator keeps pointers, not copies, and reads both objects again at each geometry change,
  // so header and tile must outlive it and stay in place.
  it->header = &header;
  it->tile = &tile;
  it->first = true;

  const CodingStyleDefault &cod = tile_coding_style(header, tile);
  const int nl = cod.n_decompositions;
  if (nl > kMaxDecompositions) {
    PMF_ERROR_OBJECT(self, "Too many decomposition levels %d", nl);
    return PMF_FLOW_ERROR;
  }
  // Either there are no precinct arrays or both hold one exponent per resolution, that is levels
  // plus one. ppx and ppy index them without a check, and the limit of 15 bounds the shifts made
  // from them.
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
  // The factors are divisors in the geometry and scale the steps below, so a 0 is refused before
  // either is computed.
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
      // The step is the smallest precinct pitch, in image coordinates, over the components and
      // resolutions. With xr 1, exponent 15 and 5 levels, resolution 0 has a pitch of 1 << 20 and
      // resolution 5 of 1 << 15, so 32768 wins. The largest shift, 15 + 32 = 47, leaves room for a
      // factor of 8 bits.
      it->x_step = MIN(it->x_step, gint64(siz.components[j].xr) << (ppx(cod, r) + nl - r));
      it->y_step = MIN(it->y_step, gint64(siz.components[j].yr) << (ppy(cod, r) + nl - r));
    }
  }

  // The order comes unchecked from the stream, so a value outside the five known ones ends here
  // and not in parse_cod.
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

// The parser.
namespace pmf::jp2kdecimator {

namespace {

// The high byte 0xFF is what begin_segment tests to tell that it still stands on a marker. SOC,
// SOD and EOC have no length field, so at their proper places they are read directly and not
// through begin_segment.
constexpr guint16 MARKER_SOC = 0xFF4F, MARKER_SIZ = 0xFF51, MARKER_COD = 0xFF52,
                  MARKER_COC = 0xFF53, MARKER_TLM = 0xFF55, MARKER_PLM = 0xFF57,
                  MARKER_PLT = 0xFF58, MARKER_QCD = 0xFF5C, MARKER_QCC = 0xFF5D,
                  MARKER_RGN = 0xFF5E, MARKER_POC = 0xFF5F, MARKER_PPM = 0xFF60,
                  MARKER_PPT = 0xFF61, MARKER_CRG = 0xFF63, MARKER_COM = 0xFF64,
                  MARKER_SOT = 0xFF90, MARKER_SOP = 0xFF91, MARKER_SOD = 0xFF93,
                  MARKER_EOC = 0xFFD9;

// The smallest tile-part: SOT segment, SOD and EOC's share.
constexpr guint64 kMinTilePartBytes = 14;

// Position-driven orders visit every precinct position of each tile; a hostile geometry could
// make that practically endless. The positions of all tiles of a stream share this budget.
constexpr gint64 kMaxPositions = gint64(1) << 24;
// A position of a real stream starts a packet of each component's finest resolution, and each
// packet takes at least a byte (a PLT entry) of the stream; the budget of a stream is at most
// this many visits (of a resolution and component at a position) per byte after its main
// header, so that a few hostile bytes cannot ask for millions of positions without packets.
constexpr gint64 kPositionsPerByte = 256;

// Reads of a segment body whose length was checked against what remains.
guint8 u8(PmfByteReader *r) {
  // The result of the read is not passed on, so a caller cannot tell a missing byte from a 0 and
  // has to check the length beforehand.
  guint8 v = 0;
  pmf_byte_reader_get_uint8(r, &v);
  return v;
}
guint16 u16(PmfByteReader *r) {
  guint16 v = 0;
  pmf_byte_reader_get_uint16_be(r, &v);
  return v;
}
guint32 u32(PmfByteReader *r) {
  guint32 v = 0;
  pmf_byte_reader_get_uint32_be(r, &v);
  return v;
}

Buffer body(PmfByteReader *reader, guint16 length) {
  // The length counts its own two bytes, so the body is two shorter; read_length has made sure
  // that it is at least 2. The buffer is given a pointer into the reader's input, so that input
  // must stay alive for as long as the parsed header is used.
  Buffer buffer{reader->data + pmf_byte_reader_get_pos(reader), guint32(length - 2)};
  pmf_byte_reader_skip(reader, length - 2);
  return buffer;
}

PmfFlowReturn fail(PmfElement *self, const char *text) {
  PMF_ERROR_OBJECT(self, "%s", text);
  return PMF_FLOW_ERROR;
}

// Reads a marker segment's length after its marker; false (logged) when it is not usable.
bool read_length(PmfElement *self, PmfByteReader *reader, guint16 *length) {
  if (!pmf_byte_reader_get_uint16_be(reader, length)) {
    PMF_ERROR_OBJECT(self, "Could not read marker length");
    return false;
  }
  const guint remaining = pmf_byte_reader_get_remaining(reader);
  // The test for 2 comes first, since the subtraction would otherwise go below 0. After success
  // the whole body is known to be present, so the parsers compare their fields with the length
  // alone.
  if (*length < 2 || guint(*length - 2) > remaining) {
    PMF_ERROR_OBJECT(self, "Invalid marker length %u (available %u)", *length, remaining);
    return false;
  }
  return true;
}

// For a peeked |marker| that opens a segment: checks synchronisation, consumes the marker and
// reads the segment's length; false (logged) when either fails.
bool begin_segment(PmfElement *self, PmfByteReader *reader, guint16 marker, guint16 *length) {
  // A high byte other than 0xFF means that an earlier segment ended elsewhere than its length
  // said, or that the data is damaged; nothing has been consumed at this point.
  if ((marker >> 8) != 0xff) {
    PMF_ERROR_OBJECT(self, "Lost synchronization (0x%04x)", marker);
    return false;
  }
  pmf_byte_reader_skip(reader, 2);
  return read_length(self, reader, length);
}

PmfFlowReturn refused(PmfElement *self, guint16 marker) {
  // The last name stands for whatever is not listed, so a further marker sent here needs its own
  // line.
  const char *name = marker == MARKER_COC   ? "COC"
                     : marker == MARKER_RGN ? "RGN"
                     : marker == MARKER_POC ? "POC"
                     : marker == MARKER_TLM ? "TLM"
                     : marker == MARKER_PLM ? "PLM"
                     : marker == MARKER_PPM ? "PPM"
                                            : "PPT";
  PMF_ERROR_OBJECT(self, "%s marker not supported yet", name);
  return PMF_FLOW_ERROR;
}

PmfFlowReturn parse_siz(PmfElement *self, PmfByteReader *reader, ImageSize *siz, guint16 length) {
  // 38 is the length without components: 2 for the length itself, 2 for the capabilities, eight
  // values of 4 and 2 for the count.
  if (length < 38)
    return fail(self, "Invalid SIZ marker");
  siz->caps = u16(reader);
  siz->x = u32(reader);
  siz->y = u32(reader);
  siz->xo = u32(reader);
  siz->yo = u32(reader);
  siz->xt = u32(reader);
  siz->yt = u32(reader);
  siz->xto = u32(reader);
  siz->yto = u32(reader);
  siz->n_components = u16(reader);
  // Three bytes per component, checked before the resize so that the count cannot ask for entries
  // the segment does not hold. Three components need a length of at least 47.
  if (length < 38 + 3 * guint(siz->n_components))
    return fail(self, "Invalid SIZ marker");
  siz->components.resize(siz->n_components);
  for (ComponentSize &component : siz->components) {
    component.s = u8(reader);
    component.xr = u8(reader);
    component.yr = u8(reader);
  }
  // Tile sizes and subsampling factors divide the geometry.
  if (siz->xt == 0 || siz->yt == 0)
    return fail(self, "Invalid tile size in SIZ marker");
  for (const ComponentSize &component : siz->components)
    if (component.xr == 0 || component.yr == 0)
      return fail(self, "Invalid component subsampling in SIZ marker");
  return PMF_FLOW_OK;
}

PmfFlowReturn parse_cod(PmfElement *self, PmfByteReader *reader, CodingStyleDefault *cod,
                        guint16 length) {
  // The fixed fields take 10 bytes, and the length field 2.
  if (length < 12)
    return fail(self, "Invalid COD marker");
  const guint8 scod = u8(reader);
  cod->sop = scod & 2;
  cod->eph = scod & 4;
  cod->progression_order = ProgressionOrder(u8(reader));
  cod->n_layers = u16(reader);
  cod->multi_component_transform = u8(reader);
  cod->n_decompositions = u8(reader);
  // The stream stores the code-block exponents less 2: a stored 4 becomes 6, a block 64 samples
  // wide.
  cod->xcb = guint8(u8(reader) + 2);
  cod->ycb = guint8(u8(reader) + 2);
  cod->code_block_style = u8(reader);
  cod->transformation = u8(reader);
  // Refused before the count sizes the precinct arrays or enters a shift.
  if (cod->n_decompositions > kMaxDecompositions) {
    PMF_ERROR_OBJECT(self, "Too many decomposition levels %d", cod->n_decompositions);
    return PMF_FLOW_ERROR;
  }
  // Without bit 0 no precinct bytes follow; the arrays stay empty, which ppx and ppy read as
  // exponent 15.
  if (!(scod & 1))
    return PMF_FLOW_OK;
  // One byte for each of the levels plus one resolutions comes on top of the fixed 12: with 5
  // levels the length must be at least 18.
  if (length < 13 + cod->n_decompositions)
    return fail(self, "Invalid COD marker");
  cod->PPx.resize(cod->n_decompositions + 1);
  cod->PPy.resize(cod->n_decompositions + 1);
  for (int r = 0; r <= cod->n_decompositions; ++r) {
    const guint8 pp = u8(reader);
    // The low half is the width exponent and the high half the height exponent: 0x87 gives 7 and
    // 8. Half a byte cannot exceed 15, the limit that init_packet_iterator checks.
    cod->PPx[r] = pp & 0x0f;
    cod->PPy[r] = pp >> 4;
  }
  return PMF_FLOW_OK;
}

PmfFlowReturn parse_plt(PmfElement *self, PmfByteReader *reader, Tile *tile, guint16 length) {
  if (length == 2)
    return fail(self, "Invalid PLT");
  PacketLengthTilePart plt;
  plt.index = u8(reader);
  guint32 value = 0;
  bool open = false;
  // Three bytes are already accounted for, the length field and the index. Each remaining byte
  // adds seven bits to a length, high bits first, and a clear top bit ends it: 0x81 0x00 gives 1,
  // then (1 << 7) | 0 = 128.
  for (guint i = 0; i < guint(length - 3); ++i) {
    const guint8 byte = u8(reader);
    // Before the shift the value may use 25 bits at most, so that seven more still fit in 32.
    if (value > 0x1FFFFFF)
      return fail(self, "PLT element overflow");
    value = (value << 7) | (byte & 0x7f);
    open = true;
    if (!(byte & 0x80)) {
      plt.packet_lengths.push_back(value);
      value = 0;
      open = false;
    }
  }
  // The last byte still announced another one. A length is not carried over into a further PLT
  // segment.
  if (open)
    return fail(self, "Truncated PLT");
  tile->plt.push_back(std::move(plt));
  return PMF_FLOW_OK;
}

PmfFlowReturn parse_packet(PmfElement *self, PmfByteReader *reader, const MainHeader &header,
                           Tile *tile, const PacketIterator &it) {
  const CodingStyleDefault &cod = tile_coding_style(header, *tile);
  guint16 marker;
  // With a PLT the packet's size is looked up by cur_packet, which counts in the iterator's order.
  // Without one the end has to be found by scanning for a marker, which needs SOP markers in the
  // stream.
  if (!tile->plt.empty()) {
    if (tile->plt.size() > 1)
      return fail(self, "Only a single PLT per tile is supported currently");
    const std::vector<guint32> &lengths = tile->plt.front().packet_lengths;
    if (std::size_t(it.cur_packet) >= lengths.size())
      return fail(self, "Truncated PLT");
    const guint32 n = lengths[it.cur_packet];
    if (n > pmf_byte_reader_get_remaining(reader))
      return fail(self, "Truncated file");
    const guint start = pmf_byte_reader_get_pos(reader);
    Packet packet;
    packet.eph = cod.eph;
    // The coding style merely permits SOP segments, so a packet without one is accepted and keeps
    // its bytes whole.
    if (cod.sop && n > 6) {
      if (!pmf_byte_reader_peek_uint16_be(reader, &marker))
        return fail(self, "Truncated file");
      if (marker == MARKER_SOP) {
        // Passes over the marker and its length field, leaving the reader at the packet's number.
        pmf_byte_reader_skip(reader, 4);
        packet.sop = true;
        packet.seqno = u16(reader);
      }
    }
    // The data starts after the 6-byte SOP segment: a listed length of 100 with SOP leaves 94
    // bytes. An EPH marker is not removed; the flag merely records that the style announces it.
    packet.data = reader->data + start + (packet.sop ? 6 : 0);
    packet.length = packet.sop ? n - 6 : n;
    // Set from the listed length, so the next packet starts at the right place whether or not an
    // SOP segment was read.
    pmf_byte_reader_set_pos(reader, start + n);
    tile->packets.push_back(packet);
    return PMF_FLOW_OK;
  }
  if (!cod.sop)
    return fail(self, "Either PLT or SOP are required");
  if (!pmf_byte_reader_peek_uint16_be(reader, &marker))
    return fail(self, "Truncated file");
  if (marker != MARKER_SOP) {
    PMF_ERROR_OBJECT(self, "No SOP marker");
    return PMF_FLOW_UNEXPECTED;
  }
  pmf_byte_reader_skip(reader, 2);
  Packet packet;
  packet.sop = true;
  packet.eph = cod.eph;
  // Both results are checked, because no segment length was verified on this path.
  if (!pmf_byte_reader_skip(reader, 2) || !pmf_byte_reader_get_uint16_be(reader, &packet.seqno))
    return fail(self, "Truncated file");
  const guint start = pmf_byte_reader_get_pos(reader);
  // Packet bytes are stuffed so that two-byte values above 0xFF8F do not occur in them, which
  // makes these three markers reliable ends. The scan advances one byte at a time, as a packet may
  // end at an odd offset, and leaves the marker for the next reader.
  for (;;) {
    if (!pmf_byte_reader_peek_uint16_be(reader, &marker))
      return fail(self, "Truncated file");
    if (marker == MARKER_SOT || marker == MARKER_SOP || marker == MARKER_EOC)
      break;
    pmf_byte_reader_skip(reader, 1);
  }
  packet.data = reader->data + start;
  packet.length = pmf_byte_reader_get_pos(reader) - start;
  tile->packets.push_back(packet);
  return PMF_FLOW_OK;
}

PmfFlowReturn parse_packets(PmfElement *self, PmfByteReader *reader, const MainHeader &header,
                            Tile *tile, gint64 *position_budget) {
  PacketIterator it;
  PmfFlowReturn ret = init_packet_iterator(self, &it, header, *tile);
  if (ret != PMF_FLOW_OK)
    return ret;
  // A tile-part's own COD may announce no layers, which no packet order can walk.
  if (it.n_layers == 0)
    return fail(self, "No layers in the tile's coding style");
  // Bound the positions a position-driven order visits; the layer-driven ones visit only the
  // packets they yield. A tile without area still visits its origin once per resolution and
  // component.
  if (it.next != packet_iterator_next_lrcp && it.next != packet_iterator_next_rlcp) {
    // Each axis on its own: bounds from hostile sizes may be empty on one and wide on the
    // other.
    const gint64 columns = it.tx1 > it.tx0 ? (it.tx1 - it.tx0) / it.x_step + 2 : 1;
    // The two extra rows cover the start off the grid and the rounding down. For rows 100 to 1000
    // with a step of 256 this gives 900 / 256 + 2 = 5, while the walk visits 100, 256, 512 and
    // 768.
    const gint64 rows = it.ty1 > it.ty0 ? (it.ty1 - it.ty0) / it.y_step + 2 : 1;
    // A count above the limit on either axis becomes a total larger than the budget can be;
    // otherwise the product is at most 1 << 48 and cannot overflow.
    const gint64 positions =
        columns > kMaxPositions || rows > kMaxPositions ? kMaxPositions + 1 : columns * rows;
    const gint64 per_position = it.n_components * it.n_resolutions;
    // Dividing the budget avoids a product that could overflow. The divisor is at least 1, since
    // init_packet_iterator refuses a header without components and there is at least one
    // resolution. What this tile uses is gone for the tiles after it.
    if (positions > *position_budget / per_position)
      return fail(self, "Too many precinct positions in tile");
    *position_budget -= positions * per_position;
  }
  while (it.next(&it)) {
    ret = parse_packet(self, reader, header, tile, it);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  return PMF_FLOW_OK;
}

PmfFlowReturn parse_tile(PmfElement *self, PmfByteReader *reader, const MainHeader &header,
                         Tile *tile, gint64 *position_budget) {
  guint16 marker;
  if (!pmf_byte_reader_peek_uint16_be(reader, &marker))
    return fail(self, "Could not read marker");
  if (marker != MARKER_SOT) {
    PMF_ERROR_OBJECT(self, "Unexpected marker 0x%04x", marker);
    return PMF_FLOW_ERROR;
  }
  pmf_byte_reader_skip(reader, 2);
  // Covers the length field and the four fields read below, so those reads need no checks of their
  // own.
  if (pmf_byte_reader_get_remaining(reader) < 10)
    return fail(self, "Invalid SOT marker");
  if (u16(reader) != 10)
    return fail(self, "Invalid SOT length");
  tile->sot.tile_index = u16(reader);
  tile->sot.tile_part_size = u32(reader);
  tile->sot.tile_part_index = u8(reader);
  tile->sot.n_tile_parts = u8(reader);
  // The size counts from the SOT marker, and the 12 bytes of that segment have been consumed, so
  // they are added back to what remains. The sum is made in 64 bits so that it cannot wrap.
  if (guint64(tile->sot.tile_part_size) > guint64(pmf_byte_reader_get_remaining(reader)) + 12)
    return fail(self, "Truncated tile part");

  const ImageSize &siz = header.siz;
  // Tiles are numbered row by row: with 3 tiles across, index 4 is column 1 of row 1. The divisor
  // is not 0, because parse_main_header makes no tile entries when a row has none.
  const guint32 tile_x = tile->sot.tile_index % header.n_tiles_x;
  const guint32 tile_y = tile->sot.tile_index / header.n_tiles_x;
  tile->tile_x = gint32(tile_x);
  tile->tile_y = gint32(tile_y);
  // The tile's cell in the grid is cut to the image area. With xto and xo 0, xt 512 and x 1280,
  // column 1 spans 512 to 1024 and column 2 spans 1024 to 1280 instead of 1536.
  tile->tx0 = gint32(MAX(guint32(siz.xto + tile_x * siz.xt), siz.xo));
  tile->ty0 = gint32(MAX(guint32(siz.yto + tile_y * siz.yt), siz.yo));
  tile->tx1 = gint32(MIN(guint32(siz.xto + (tile_x + 1) * siz.xt), siz.x));
  tile->ty1 = gint32(MIN(guint32(siz.yto + (tile_y + 1) * siz.yt), siz.y));

  for (;;) {
    if (!pmf_byte_reader_peek_uint16_be(reader, &marker))
      return fail(self, "Could not read marker");
    if (marker == MARKER_SOD) {
      pmf_byte_reader_skip(reader, 2);
      break;
    }
    guint16 length;
    if (!begin_segment(self, reader, marker, &length))
      return PMF_FLOW_ERROR;
    PMF_LOG_OBJECT(self, "Tile header Marker 0x%04x at offset %u with length %u", marker,
                   pmf_byte_reader_get_pos(reader), length);
    PmfFlowReturn ret = PMF_FLOW_OK;
    switch (marker) {
      case MARKER_COD:
        // The vector holds at most one entry, and its presence makes tile_coding_style prefer it.
        if (!tile->cod.empty())
          return fail(self, "Only one COD allowed");
        tile->cod.emplace_back();
        ret = parse_cod(self, reader, &tile->cod.front(), length);
        break;
      case MARKER_QCD:
        if (!tile->qcd.empty())
          return fail(self, "Multiple QCD markers");
        tile->qcd.push_back(body(reader, length));
        break;
      case MARKER_QCC:
        tile->qcc.push_back(body(reader, length));
        break;
      case MARKER_COM:
        tile->com.push_back(body(reader, length));
        break;
      case MARKER_PLT:
        ret = parse_plt(self, reader, tile, length);
        break;
      case MARKER_COC:
      case MARKER_RGN:
      case MARKER_POC:
      case MARKER_PPT:
        return refused(self, marker);
      default:
        PMF_DEBUG_OBJECT(self, "Skipping unknown marker 0x%04x", marker);
        pmf_byte_reader_skip(reader, length - 2);
        break;
    }
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  // Comes after the whole tile header, because the packet order depends on the tile's COD and the
  // packet sizes on its PLT.
  return parse_packets(self, reader, header, tile, position_budget);
}

}  // namespace

PmfFlowReturn parse_main_header(PmfElement *self, PmfByteReader *reader, MainHeader *header,
                                std::size_t budget_bytes) {
  guint16 marker;
  if (!pmf_byte_reader_get_uint16_be(reader, &marker) || marker != MARKER_SOC)
    return fail(self, "Frame does not start with SOC");
  for (;;) {
    if (!pmf_byte_reader_peek_uint16_be(reader, &marker))
      return fail(self, "Could not read marker");
    // The marker is left unread, since parse_tile expects to find SOT itself.
    if (marker == MARKER_SOT)
      break;
    if (marker == MARKER_EOC) {
      PMF_WARNING_OBJECT(self, "EOC marker before SOT");
      // A stream that ends before its first tile gets a return value of its own, apart from the
      // errors for malformed data.
      return PMF_FLOW_UNEXPECTED;
    }
    guint16 length;
    if (!begin_segment(self, reader, marker, &length))
      return PMF_FLOW_ERROR;
    PMF_LOG_OBJECT(self, "Marker 0x%04x at offset %u with length %u", marker,
                   pmf_byte_reader_get_pos(reader), length);
    PmfFlowReturn ret = PMF_FLOW_OK;
    switch (marker) {
      case MARKER_SIZ:
        // The tests for repeated segments rely on zeroed fields, so the header has to be fresh or
        // put through reset_main_header before the call.
        if (header->siz.n_components != 0)
          return fail(self, "Multiple SIZ marker");
        ret = parse_siz(self, reader, &header->siz, length);
        break;
      case MARKER_COD:
        if (header->siz.n_components == 0)
          return fail(self, "Require SIZ before COD");
        if (header->cod.n_layers != 0)
          return fail(self, "Multiple COD");
        ret = parse_cod(self, reader, &header->cod, length);
        break;
      case MARKER_QCD:
        // The pointer is tested, not the length, so an empty QCD body also counts as present.
        if (header->qcd.data)
          return fail(self, "Multiple QCD markers");
        header->qcd = body(reader, length);
        break;
      case MARKER_QCC:
        header->qcc.push_back(body(reader, length));
        break;
      case MARKER_CRG:
        header->crg.push_back(body(reader, length));
        break;
      case MARKER_COM:
        header->com.push_back(body(reader, length));
        break;
      case MARKER_COC:
      case MARKER_RGN:
      case MARKER_POC:
      case MARKER_TLM:
      case MARKER_PLM:
      case MARKER_PPM:
        return refused(self, marker);
      default:
        PMF_DEBUG_OBJECT(self, "Skipping unknown marker 0x%04x", marker);
        pmf_byte_reader_skip(reader, length - 2);
        break;
    }
    if (ret != PMF_FLOW_OK)
      return ret;
  }

  if (header->siz.n_components == 0 || header->cod.n_layers == 0)
    return fail(self, "No SIZ or COD before SOT");
  const ImageSize &siz = header->siz;
  // The tile count rounds up: for x 1280, xto 0 and xt 512, (512 + 1280 - 1) / 512 is 3. parse_siz
  // has refused tile sizes of 0.
  header->n_tiles_x = guint32(siz.xt + siz.x - siz.xto - 1) / siz.xt;
  header->n_tiles_y = guint32(siz.yt + siz.y - siz.yto - 1) / siz.yt;
  const guint64 n_tiles = guint64(header->n_tiles_x) * header->n_tiles_y;
  // Tested before the resize, so that a small stream cannot ask for a huge tile array: 1400
  // remaining bytes allow 100 tiles. The product is made in 64 bits because both factors have 32.
  if (n_tiles > pmf_byte_reader_get_remaining(reader) / kMinTilePartBytes) {
    PMF_ERROR_OBJECT(self, "More tiles (%" G_GUINT64_FORMAT ") than the stream can hold", n_tiles);
    return PMF_FLOW_ERROR;
  }
  header->n_tiles = guint32(n_tiles);
  header->tiles.resize(header->n_tiles);
  // A budget of 0 stands for the bytes after the main header; a caller that passes another count
  // sets the size from which the position budget is derived.
  if (budget_bytes == 0)
    budget_bytes = pmf_byte_reader_get_remaining(reader);
  gint64 position_budget =
      gint64(MIN(guint64(kMaxPositions), guint64(kPositionsPerByte) * guint64(budget_bytes)));
  // Reads one tile-part for each entry, in stream order; the index the stream gives is kept in the
  // entry's sot and does not choose the entry. The tiles draw on one position budget.
  for (Tile &tile : header->tiles) {
    const PmfFlowReturn ret = parse_tile(self, reader, *header, &tile, &position_budget);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  // A tile-part beyond the expected number also ends here, because its SOT stands where EOC must
  // be.
  if (!pmf_byte_reader_get_uint16_be(reader, &marker) || marker != MARKER_EOC)
    return fail(self, "Frame does not end with EOC");
  return PMF_FLOW_OK;
}

void reset_main_header(PmfElement *, MainHeader *header) {
  *header = MainHeader{};
}

}  // namespace pmf::jp2kdecimator
