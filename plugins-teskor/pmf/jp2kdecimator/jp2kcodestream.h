/* The in-memory model of one JPEG 2000 code stream ("image/x-jpc") for the decimator: the
 * main header's SIZ and COD, the tiles with their bounds on the reference grid, and the
 * packet iterator that walks the packets of a tile in the stream's progression order
 * (LRCP, RLCP, RPCL, PCRL, CPRL), giving each packet's layer, resolution, component,
 * precinct and index in the tile; the decimation that empties packets of dropped layers and
 * resolutions, and the writer that serialises the model.
 *
 * Zero copy: marker-segment bodies and packet data point into the input buffer, which must
 * outlive the model. The iterator's geometry is computed in 64 bits; it refuses component
 * subsampling factors of 0 and more than 32 decomposition levels. Plain C++, one thread at a
 * time per model. */
#pragma once

#include <pmf/base/pmfbytereader.h>
#include <pmf/base/pmfbytewriter.h>
#include <pmf/pmf.h>

#include <cstddef>
#include <cstdint>
#include <vector>

G_BEGIN_DECLS
/* The decimator's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_jp2k_decimator_debug);
G_END_DECLS

namespace pmf::jp2kdecimator {

// The body of a marker segment: what follows its 2-byte length field.
struct Buffer {
  const std::uint8_t *data = nullptr;
  std::uint32_t length = 0;
};

struct Packet {
  bool sop = false;  // an SOP marker segment stands before the packet
  bool eph = false;  // the tile's coding style uses EPH markers
  std::uint16_t seqno = 0;
  const std::uint8_t *data = nullptr;  // absent for a packet emptied by decimation
  std::uint32_t length = 0;            // the 6 bytes of an SOP segment not counted
};

struct ComponentSize {
  std::uint8_t s = 0;
  std::uint8_t xr = 0;
  std::uint8_t yr = 0;
};

// SIZ.
struct ImageSize {
  std::uint16_t caps = 0;
  std::uint32_t x = 0, y = 0, xo = 0, yo = 0;
  std::vector<ComponentSize> components;
  std::uint16_t n_components = 0;
  std::uint32_t xt = 0, yt = 0, xto = 0, yto = 0;
};

// Stored as the byte read: any value, of which 0 to 4 are known.
enum ProgressionOrder : std::uint8_t {
  PROGRESSION_ORDER_LRCP = 0,
  PROGRESSION_ORDER_RLCP = 1,
  PROGRESSION_ORDER_RPCL = 2,
  PROGRESSION_ORDER_PCRL = 3,
  PROGRESSION_ORDER_CPRL = 4,
  PROGRESSION_ORDER_MAX = 5
};

// COD.
struct CodingStyleDefault {
  bool sop = false;
  bool eph = false;
  ProgressionOrder progression_order = PROGRESSION_ORDER_LRCP;  // the byte as stored
  std::uint16_t n_layers = 0;
  std::uint8_t multi_component_transform = 0;
  std::uint8_t n_decompositions = 0;  // NL
  std::uint8_t xcb = 0, ycb = 0;      // exponents: the bytes read plus 2
  std::uint8_t code_block_style = 0;
  std::uint8_t transformation = 0;
  // Precinct exponents per resolution level (NL + 1 each); empty: precincts of 2^15.
  std::vector<std::uint8_t> PPx, PPy;
};

// SOT.
struct StartOfTile {
  std::uint16_t tile_index = 0;
  std::uint32_t tile_part_size = 0;
  std::uint8_t tile_part_index = 0;
  std::uint8_t n_tile_parts = 0;
};

// PLT.
struct PacketLengthTilePart {
  std::uint8_t index = 0;
  std::vector<std::uint32_t> packet_lengths;
};

struct Tile {
  StartOfTile sot;
  std::vector<CodingStyleDefault> cod;  // the tile-part header's COD: none or one
  std::vector<Buffer> qcd;              // none or one
  std::vector<Buffer> qcc;
  std::vector<PacketLengthTilePart> plt;
  std::vector<Buffer> com;
  std::vector<Packet> packets;  // in code-stream order
  std::int32_t tile_x = 0, tile_y = 0;
  std::int32_t tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0;
};

struct MainHeader {
  ImageSize siz;
  CodingStyleDefault cod;
  Buffer qcd;
  std::vector<Buffer> qcc, crg, com;
  std::uint32_t n_tiles_x = 0, n_tiles_y = 0, n_tiles = 0;
  std::vector<Tile> tiles;
};

// Parses the whole code stream that |reader| covers, from its position 0, into |header|
// (zero-filled); |self| is the object of the log lines. On success the reader stands after
// EOC. PMF_FLOW_ERROR for malformed or unsupported input, PMF_FLOW_UNEXPECTED for EOC before
// the first tile-part and for a missing SOP marker. Whatever the result, the caller releases
// the header with reset_main_header. Refuses tile and subsampling sizes of 0, more than 32
// decomposition levels and more tiles than the bytes left can hold, and position-driven
// packet orders that would visit more precinct positions than the stream's bytes can start
// packets at (256 a byte, reckoned on |budget_bytes| when not 0: a stream decimated from a
// larger one holds fewer bytes for the same positions).
PmfFlowReturn parse_main_header(PmfElement *self, PmfByteReader *reader, MainHeader *header,
                                std::size_t budget_bytes = 0);
void reset_main_header(PmfElement *self, MainHeader *header);

// What the decimation keeps: the first |max_layers| quality layers (0: all) and the
// resolutions 0 to |max_decomposition_levels| (-1: all).
struct DecimationLimits {
  int max_layers = 0;
  int max_decomposition_levels = -1;
};

// Empties, in every tile of a parsed |header|, the packets beyond |limits| (an emptied packet
// has no data and length 1, and keeps its SOP segment and EPH), rebuilds each tile's PLT from
// the packets' written sizes and sets each tile-part length to the tile's written size.
// PMF_FLOW_ERROR for more than one PLT in a tile and for a tile with fewer packets than its
// coding style places.
PmfFlowReturn decimate_main_header(PmfElement *self, MainHeader *header,
                                   const DecimationLimits &limits);

// Appends the code stream of |header|, SOC to EOC, at the position of |writer| (growable).
// Segments come in a fixed order (main header: COD, QCD, QCC, CRG, COM; tile-part header:
// COD, QCD, QCC, PLT, COM); the main QCD is always written. PMF_FLOW_ERROR when the writer
// cannot grow or a PLT does not fit its 16-bit length.
PmfFlowReturn write_main_header(PmfElement *self, PmfByteWriter *writer, const MainHeader &header);

// The number of bytes write_main_header writes for |header|.
guint32 sizeof_main_header(PmfElement *self, const MainHeader &header);

// The coding style of |tile|: its own COD, else the main header's.
const CodingStyleDefault &tile_coding_style(const MainHeader &header, const Tile &tile);

// Walks the packets of one tile. A plain record on the caller's stack; owns nothing.
struct PacketIterator {
  bool (*next)(PacketIterator *it) = nullptr;
  const MainHeader *header = nullptr;
  const Tile *tile = nullptr;
  bool first = false;
  gint64 cur_layer = 0, cur_resolution = 0, cur_component = 0, cur_precinct = 0;
  gint64 cur_x = 0, cur_y = 0;
  gint64 n_layers = 0, n_resolutions = 0, n_components = 0;
  gint64 n_precincts = 0, n_precincts_w = 0, n_precincts_h = 0;
  gint64 tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0;
  gint64 x_step = 0, y_step = 0;
  gint64 tcx0 = 0, tcx1 = 0, tcy0 = 0, tcy1 = 0;
  gint64 trx0 = 0, trx1 = 0, try0 = 0, try1 = 0;
  gint64 tpx0 = 0, tpx1 = 0, tpy0 = 0, tpy1 = 0;
  gint64 yr = 0, xr = 0;
  gint64 two_nl_r = 0, two_ppx = 0, two_ppy = 0;
  gint64 cur_packet = 0;
};

// Fills |it| for |tile| of |header| (|self| is the object of the log lines). PMF_FLOW_ERROR
// for an unknown progression order, a component subsampling factor of 0 or more than 32
// decomposition levels.
PmfFlowReturn init_packet_iterator(PmfElement *self, PacketIterator *it, const MainHeader &header,
                                   const Tile &tile);

bool packet_iterator_next_lrcp(PacketIterator *it);
bool packet_iterator_next_rlcp(PacketIterator *it);
bool packet_iterator_next_rpcl(PacketIterator *it);
bool packet_iterator_next_pcrl(PacketIterator *it);
bool packet_iterator_next_cprl(PacketIterator *it);
// Recomputes the geometry after the resolution or component changed.
void packet_iterator_changed_resolution_or_component(PacketIterator *it);

}  // namespace pmf::jp2kdecimator
