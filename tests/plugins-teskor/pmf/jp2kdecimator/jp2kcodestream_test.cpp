// The code-stream model: the packet iterator over tiles built in memory (the packet order of
// each progression order with and without precincts, precinct indices of a tile below the
// first precinct row, the refused coding styles), and the parser on streams opj_compress
// writes in every progression order with SOP, EPH, PLT, tiles and precincts, and on
// hand-built streams with hostile sizes.
#include "plugins-teskor/pmf/jp2kdecimator/jp2kcodestream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/pmf_test_program.h"
#include "tests/support/pmf_test_tempdir.h"

namespace pmf::jp2kdecimator::test {
namespace {

// (layer, resolution, component, precinct) of a packet.
using Position = std::tuple<int, int, int, int>;

// An image of one tile covering |width| x |height| from the origin, with |components|
// unsubsampled components, |layers| layers, |nl| decomposition levels and, when |pp| is not
// negative, precincts of 2^pp at every resolution.
MainHeader image(std::uint32_t width, std::uint32_t height, int components, int layers, int nl,
                 int pp, ProgressionOrder order) {
  MainHeader header;
  header.siz.x = width;
  header.siz.y = height;
  header.siz.xt = width;
  header.siz.yt = height;
  header.siz.n_components = std::uint16_t(components);
  header.siz.components.assign(components, ComponentSize{7, 1, 1});
  header.cod.n_layers = std::uint16_t(layers);
  header.cod.n_decompositions = std::uint8_t(nl);
  header.cod.progression_order = order;
  if (pp >= 0) {
    header.cod.PPx.assign(nl + 1, std::uint8_t(pp));
    header.cod.PPy.assign(nl + 1, std::uint8_t(pp));
  }
  header.n_tiles_x = header.n_tiles_y = header.n_tiles = 1;
  Tile tile;
  tile.tx1 = std::int32_t(width);
  tile.ty1 = std::int32_t(height);
  header.tiles.push_back(tile);
  return header;
}

std::vector<Position> walk(const MainHeader &header, const Tile &tile) {
  PacketIterator it;
  EXPECT_EQ(init_packet_iterator(nullptr, &it, header, tile), PMF_FLOW_OK);
  std::vector<Position> positions;
  while (it.next(&it)) {
    EXPECT_EQ(it.cur_packet, gint64(positions.size()));
    positions.emplace_back(int(it.cur_layer), int(it.cur_resolution), int(it.cur_component),
                           int(it.cur_precinct));
    if (positions.size() > 1000)
      break;
  }
  return positions;
}

struct OrderCase {
  const char *name;
  ProgressionOrder order;
  // Nesting of (layer, resolution, component), outermost first, as indices into the tuple.
  int outer, middle, inner;
};

class PacketOrderTest : public ::testing::TestWithParam<OrderCase> {};

// Without precinct arrays and in a tile smaller than 2^15 each way there is one precinct per
// resolution and component: every order yields each (layer, resolution, component) once, in
// its nesting.
TEST_P(PacketOrderTest, OnePrecinctPerResolutionAndComponent) {
  const OrderCase &param = GetParam();
  const MainHeader header = image(100, 60, 2, 2, 2, -1, param.order);
  std::vector<Position> expected;
  const int counts[3] = {2, 3, 2};  // layers, resolutions, components
  for (int a = 0; a < counts[param.outer]; ++a)
    for (int b = 0; b < counts[param.middle]; ++b)
      for (int c = 0; c < counts[param.inner]; ++c) {
        int v[3];
        v[param.outer] = a;
        v[param.middle] = b;
        v[param.inner] = c;
        expected.emplace_back(v[0], v[1], v[2], 0);
      }
  EXPECT_EQ(walk(header, header.tiles[0]), expected);
}

INSTANTIATE_TEST_SUITE_P(Orders, PacketOrderTest,
                         ::testing::Values(OrderCase{"LRCP", PROGRESSION_ORDER_LRCP, 0, 1, 2},
                                           OrderCase{"RLCP", PROGRESSION_ORDER_RLCP, 1, 0, 2},
                                           OrderCase{"RPCL", PROGRESSION_ORDER_RPCL, 1, 2, 0},
                                           OrderCase{"PCRL", PROGRESSION_ORDER_PCRL, 2, 1, 0},
                                           OrderCase{"CPRL", PROGRESSION_ORDER_CPRL, 2, 1, 0}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// A 64x64 tile, one decomposition level, precincts of 32: resolution 0 (32x32) has one
// precinct, resolution 1 four, visited row by row; the position-driven orders give a
// precinct's layers one after the other.
TEST(PacketIterator, PrecinctsFollowTheProgressionOrder) {
  struct Case {
    ProgressionOrder order;
    std::vector<Position> expected;
  };
  const std::vector<Position> layer0 = {
      {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 1}, {0, 1, 0, 2}, {0, 1, 0, 3}};
  std::vector<Position> lrcp = layer0;
  for (const Position &p : layer0)
    lrcp.emplace_back(1, std::get<1>(p), 0, std::get<3>(p));
  // RLCP: the layer inside the resolution, the precincts inside the layer.
  const std::vector<Position> rlcp = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 1},
                                      {0, 1, 0, 2}, {0, 1, 0, 3}, {1, 1, 0, 0}, {1, 1, 0, 1},
                                      {1, 1, 0, 2}, {1, 1, 0, 3}};
  std::vector<Position> layer_inner;
  for (const Position &p : layer0)
    for (int l = 0; l < 2; ++l)
      layer_inner.emplace_back(l, std::get<1>(p), 0, std::get<3>(p));
  const Case cases[] = {{PROGRESSION_ORDER_LRCP, lrcp},
                        {PROGRESSION_ORDER_RLCP, rlcp},
                        {PROGRESSION_ORDER_RPCL, layer_inner},
                        {PROGRESSION_ORDER_PCRL, layer_inner},
                        {PROGRESSION_ORDER_CPRL, layer_inner}};
  for (const Case &c : cases) {
    const MainHeader header = image(64, 64, 1, 2, 1, 5, c.order);
    EXPECT_EQ(walk(header, header.tiles[0]), c.expected) << "order " << int(c.order);
  }
}

// In PCRL the position is outermost: the resolution-1 precinct at (32, 0) comes before the
// one at (0, 32), and with two components each position gives both.
TEST(PacketIterator, PositionDrivenOrdersVisitPrecinctsByPosition) {
  const MainHeader header = image(64, 64, 2, 1, 1, 5, PROGRESSION_ORDER_PCRL);
  const std::vector<Position> expected = {{0, 0, 0, 0}, {0, 1, 0, 0},
                                          {0, 0, 1, 0}, {0, 1, 1, 0},   // (0, 0)
                                          {0, 1, 0, 1}, {0, 1, 1, 1},   // (32, 0)
                                          {0, 1, 0, 2}, {0, 1, 1, 2},   // (0, 32)
                                          {0, 1, 0, 3}, {0, 1, 1, 3}};  // (32, 32)
  EXPECT_EQ(walk(header, header.tiles[0]), expected);
}

// The second tile row starts on the third precinct row of resolution 1: its precincts count
// from the tile's own first row.
TEST(PacketIterator, PrecinctIndicesCountFromTheTilesFirstRow) {
  MainHeader header = image(64, 128, 1, 1, 1, 5, PROGRESSION_ORDER_RPCL);
  header.siz.yt = 64;
  Tile second;
  second.tx1 = 64;
  second.ty0 = 64;
  second.ty1 = 128;
  const std::vector<Position> expected = {
      {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 1}, {0, 1, 0, 2}, {0, 1, 0, 3}};
  EXPECT_EQ(walk(header, second), expected);
}

// A resolution without precincts (a tile one grid point wide at an odd offset) still gives
// one packet per layer in the layer-driven orders.
TEST(PacketIterator, EmptyResolutionStillYieldsAPacketInLayerOrders) {
  MainHeader header = image(2, 8, 1, 1, 1, -1, PROGRESSION_ORDER_LRCP);
  Tile tile;
  tile.tx0 = 1;
  tile.tx1 = 2;
  tile.ty1 = 8;
  PacketIterator it;
  ASSERT_EQ(init_packet_iterator(nullptr, &it, header, tile), PMF_FLOW_OK);
  ASSERT_TRUE(it.next(&it));
  EXPECT_EQ(it.n_precincts, 0);
  EXPECT_EQ(walk(header, tile), (std::vector<Position>{{0, 0, 0, 0}, {0, 1, 0, 0}}));
}

TEST(PacketIterator, RefusesWhatItCannotWalk) {
  struct Case {
    const char *name;
    void (*spoil)(MainHeader *);
  };
  const Case cases[] = {
      {"progression order 5",
       [](MainHeader *h) { h->cod.progression_order = ProgressionOrder(5); }},
      {"33 decomposition levels",
       [](MainHeader *h) {
         h->cod.n_decompositions = 33;
         h->cod.PPx.clear();
         h->cod.PPy.clear();
       }},
      {"XRsiz 0", [](MainHeader *h) { h->siz.components[1].xr = 0; }},
      {"YRsiz 0", [](MainHeader *h) { h->siz.components[0].yr = 0; }},
      {"precinct exponent 16", [](MainHeader *h) { h->cod.PPy[1] = 16; }},
  };
  for (const Case &c : cases) {
    MainHeader header = image(64, 64, 2, 1, 2, 5, PROGRESSION_ORDER_RPCL);
    c.spoil(&header);
    PacketIterator it;
    EXPECT_EQ(init_packet_iterator(nullptr, &it, header, header.tiles[0]), PMF_FLOW_ERROR)
        << c.name;
  }
  // 32 levels are walked in 64 bits.
  MainHeader deep = image(64, 64, 1, 1, 32, -1, PROGRESSION_ORDER_PCRL);
  EXPECT_EQ(walk(deep, deep.tiles[0]).size(), 33u);
}

using Bytes = std::vector<guint8>;

// A 96x80 RGB picture with some detail, as a binary PPM.
std::string write_picture(const pmf::test::TempDir &dir) {
  const std::string path = dir.path("in.ppm");
  std::ofstream out(path, std::ios::binary);
  out << "P6\n96 80\n255\n";
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 96; ++x)
      out << char(x * 2 + y) << char((x ^ y) * 3) << char(y * 3 - x);
  return path;
}

Bytes encode(const std::vector<std::string> &options) {
  pmf::test::TempDir dir;
  std::vector<std::string> argv = {PMF_TEST_OPJ_COMPRESS,
                                   "-i",
                                   write_picture(dir),
                                   "-o",
                                   dir.path("out.j2k"),
                                   "-n",
                                   "3",
                                   "-r",
                                   "40,10,1"};
  argv.insert(argv.end(), options.begin(), options.end());
  pmf::test::ProgramRun run = pmf::test::run_program(argv, {});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::ifstream in(dir.path("out.j2k"), std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct StreamCase {
  const char *name;
  std::vector<std::string> options;
  ProgressionOrder order;
  bool sop, plt;
  guint32 tiles;
};

class ParserStreamTest : public ::testing::TestWithParam<StreamCase> {};

// Every packet the iterator places is found where the stream has it: the parse ends on EOC,
// SOP sequence numbers count the packets of each tile, and with a PLT the packets fill each
// tile-part exactly.
TEST_P(ParserStreamTest, ParsesEveryPacketOfTheEncodersStream) {
  const StreamCase &param = GetParam();
  const Bytes stream = encode(param.options);
  ASSERT_GT(stream.size(), 100u);
  PmfByteReader reader = PMF_BYTE_READER_INIT(stream.data(), stream.size());
  MainHeader header;
  ASSERT_EQ(parse_main_header(nullptr, &reader, &header), PMF_FLOW_OK);
  EXPECT_EQ(pmf_byte_reader_get_pos(&reader), stream.size());
  EXPECT_EQ(header.cod.progression_order, param.order);
  EXPECT_EQ(header.cod.n_layers, 3);
  EXPECT_EQ(header.cod.n_decompositions, 2);
  EXPECT_EQ(header.siz.n_components, 3);
  ASSERT_EQ(header.n_tiles, param.tiles);
  std::size_t packets = 0;
  for (const Tile &tile : header.tiles) {
    ASSERT_FALSE(tile.packets.empty());
    EXPECT_EQ(tile.plt.size(), param.plt ? 1u : 0u);
    guint64 bytes = 0;
    for (std::size_t i = 0; i < tile.packets.size(); ++i) {
      const Packet &packet = tile.packets[i];
      EXPECT_EQ(packet.sop, param.sop);
      if (param.sop) {
        EXPECT_EQ(packet.seqno, guint16(i)) << "packet " << i;
      }
      EXPECT_GE(packet.data, stream.data());
      EXPECT_LE(packet.data + packet.length, stream.data() + stream.size());
      bytes += packet.length + (packet.sop ? 6 : 0);
    }
    if (param.plt) {
      guint64 listed = 0;
      for (guint32 n : tile.plt.front().packet_lengths)
        listed += n;
      EXPECT_EQ(bytes, listed);
      EXPECT_EQ(tile.packets.size(), tile.plt.front().packet_lengths.size());
    }
    packets += tile.packets.size();
  }
  // Without precincts: one packet per layer, resolution and component of every tile.
  if (std::find(param.options.begin(), param.options.end(), "-c") == param.options.end()) {
    EXPECT_EQ(packets, 3u * 3u * 3u * param.tiles);
  }
  reset_main_header(nullptr, &header);
  EXPECT_EQ(header.n_tiles, 0u);
  EXPECT_TRUE(header.tiles.empty());
}

const std::vector<std::string> kPrecincts = {"-c", "[16,16],[16,16],[8,8]"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, ParserStreamTest,
    ::testing::Values(
        StreamCase{"LRCP_SOP", {"-p", "LRCP", "-SOP"}, PROGRESSION_ORDER_LRCP, true, false, 1},
        StreamCase{
            "RLCP_SOP_EPH", {"-p", "RLCP", "-SOP", "-EPH"}, PROGRESSION_ORDER_RLCP, true, false, 1},
        StreamCase{"RPCL_PLT", {"-p", "RPCL", "-PLT"}, PROGRESSION_ORDER_RPCL, false, true, 1},
        StreamCase{
            "PCRL_SOP_PLT", {"-p", "PCRL", "-SOP", "-PLT"}, PROGRESSION_ORDER_PCRL, true, true, 1},
        StreamCase{"CPRL_SOP_tiles",
                   {"-p", "CPRL", "-SOP", "-t", "40,32"},
                   PROGRESSION_ORDER_CPRL,
                   true,
                   false,
                   9},
        StreamCase{"LRCP_PLT_precincts", with({"-p", "LRCP", "-PLT"}, kPrecincts),
                   PROGRESSION_ORDER_LRCP, false, true, 1},
        StreamCase{"RPCL_SOP_EPH_precincts", with({"-p", "RPCL", "-SOP", "-EPH"}, kPrecincts),
                   PROGRESSION_ORDER_RPCL, true, false, 1},
        StreamCase{"PCRL_SOP_precincts_tiles",
                   with({"-p", "PCRL", "-SOP", "-t", "48,48"}, kPrecincts), PROGRESSION_ORDER_PCRL,
                   true, false, 4},
        StreamCase{"CPRL_PLT_precincts", with({"-p", "CPRL", "-PLT"}, kPrecincts),
                   PROGRESSION_ORDER_CPRL, false, true, 1}),
    [](const auto &param_info) { return std::string(param_info.param.name); });

void put16(Bytes *out, guint32 v) {
  out->push_back(guint8(v >> 8));
  out->push_back(guint8(v));
}
void put32(Bytes *out, guint32 v) {
  put16(out, v >> 16);
  put16(out, v & 0xffff);
}

// SOC, a SIZ of one component and a COD with |nl| levels and SOP.
Bytes main_header(guint32 width, guint32 height, guint32 xt, guint32 yt, guint8 xr, int nl) {
  Bytes out;
  put16(&out, 0xFF4F);
  put16(&out, 0xFF51);
  put16(&out, 41);
  put16(&out, 0);
  put32(&out, width);
  put32(&out, height);
  put32(&out, 0);
  put32(&out, 0);
  put32(&out, xt);
  put32(&out, yt);
  put32(&out, 0);
  put32(&out, 0);
  put16(&out, 1);
  out.insert(out.end(), {7, xr, 1});
  put16(&out, 0xFF52);
  put16(&out, 12);
  out.insert(out.end(), {2, 0});  // SOP, LRCP
  put16(&out, 1);
  out.insert(out.end(), {0, guint8(nl), 4, 4, 0, 1});
  return out;
}

// One tile-part with a single packet behind SOP, then EOC.
Bytes one_tile(Bytes stream) {
  put16(&stream, 0xFF90);
  put16(&stream, 10);
  put16(&stream, 0);
  put32(&stream, 0);
  stream.insert(stream.end(), {0, 1});
  put16(&stream, 0xFF93);
  put16(&stream, 0xFF91);
  put16(&stream, 4);
  put16(&stream, 0);
  stream.insert(stream.end(), {0x80, 0x00});
  put16(&stream, 0xFFD9);
  return stream;
}

PmfFlowReturn parse(const Bytes &stream, MainHeader *header) {
  PmfByteReader reader = PMF_BYTE_READER_INIT(stream.data(), stream.size());
  return parse_main_header(nullptr, &reader, header);
}

TEST(Parser, HandBuiltStreamParses) {
  MainHeader header;
  ASSERT_EQ(parse(one_tile(main_header(8, 8, 8, 8, 1, 0)), &header), PMF_FLOW_OK);
  ASSERT_EQ(header.tiles.size(), 1u);
  ASSERT_EQ(header.tiles[0].packets.size(), 1u);
  EXPECT_EQ(header.tiles[0].packets[0].length, 2u);
}

// Sizes that would divide by zero, shift past the word or allocate without bound.
TEST(Parser, RefusesHostileSizes) {
  struct Case {
    const char *name;
    Bytes stream;
  };
  const Case cases[] = {
      {"XTsiz 0", one_tile(main_header(8, 8, 0, 8, 1, 0))},
      {"YTsiz 0", one_tile(main_header(8, 8, 8, 0, 1, 0))},
      {"XRsiz 0", one_tile(main_header(8, 8, 8, 8, 0, 0))},
      {"33 levels", one_tile(main_header(8, 8, 8, 8, 1, 33))},
      // 2^32 - 1 tiles of one grid point announced by a stream of 80 bytes.
      {"tile count", one_tile(main_header(0xffffffffu, 1, 1, 1, 1, 0))},
  };
  for (const Case &c : cases) {
    MainHeader header;
    EXPECT_EQ(parse(c.stream, &header), PMF_FLOW_ERROR) << c.name;
    EXPECT_LE(header.tiles.size(), 1u) << c.name;
  }
}

// A tile-part COD without layers is refused rather than walked.
TEST(Parser, RefusesTileCodingStyleWithoutLayers) {
  Bytes stream = main_header(8, 8, 8, 8, 1, 0);
  put16(&stream, 0xFF90);
  put16(&stream, 10);
  put16(&stream, 0);
  put32(&stream, 0);
  stream.insert(stream.end(), {0, 1});
  put16(&stream, 0xFF52);
  put16(&stream, 12);
  stream.insert(stream.end(), {2, 0, 0, 0, 0, 0, 4, 4, 0, 1});
  put16(&stream, 0xFF93);
  put16(&stream, 0xFFD9);
  MainHeader header;
  EXPECT_EQ(parse(stream, &header), PMF_FLOW_ERROR);
}

// A one-tile stream of |size| x |size| whose COD asks for SOP and precincts, RPCL, one layer,
// no decomposition and precincts of 1x1.
Bytes one_point_precincts(guint32 size) {
  Bytes stream = main_header(size, size, size, size, 1, 0);
  stream.resize(stream.size() - 14);
  put16(&stream, 0xFF52);
  put16(&stream, 13);
  stream.insert(stream.end(), {3, 2});
  put16(&stream, 1);
  stream.insert(stream.end(), {0, 0, 4, 4, 0, 1, 0x00});
  return one_tile(stream);
}

// A position-driven order over a huge tile with one-point precincts would visit ~2^60
// positions: refused at once instead of looping.
TEST(Parser, RefusesTilesWithTooManyPrecinctPositions) {
  MainHeader header;
  EXPECT_EQ(parse(one_point_precincts(1u << 30), &header), PMF_FLOW_ERROR);
  ASSERT_EQ(header.cod.PPx.size(), 1u);
  EXPECT_EQ(header.cod.progression_order, PROGRESSION_ORDER_RPCL);
}

// A stream of a hundred bytes whose geometry (3000 x 3000 one-point precincts) asks for nine
// million positions: refused before walking them, not walked until its second packet is found
// missing.
TEST(Parser, RefusesMorePositionsThanTheStreamCanHold) {
  MainHeader header;
  EXPECT_EQ(parse(one_point_precincts(3000), &header), PMF_FLOW_ERROR);
  ASSERT_EQ(header.tiles.size(), 1u);
  EXPECT_TRUE(header.tiles[0].packets.empty());
}

TEST(Parser, StreamEdges) {
  MainHeader header;
  Bytes soc_eoc = {0xFF, 0x4F, 0xFF, 0xD9};
  EXPECT_EQ(parse(soc_eoc, &header), PMF_FLOW_UNEXPECTED);
  MainHeader second;
  Bytes soc_sot = {0xFF, 0x4F, 0xFF, 0x90};
  EXPECT_EQ(parse(soc_sot, &second), PMF_FLOW_ERROR);
  // Bytes after EOC are ignored.
  Bytes trailing = one_tile(main_header(8, 8, 8, 8, 1, 0));
  trailing.insert(trailing.end(), {1, 2, 3});
  MainHeader third;
  EXPECT_EQ(parse(trailing, &third), PMF_FLOW_OK);
}

}  // namespace
}  // namespace pmf::jp2kdecimator::test
