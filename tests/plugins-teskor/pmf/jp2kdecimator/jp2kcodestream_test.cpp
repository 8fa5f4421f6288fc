// The packet iterator of the code-stream model over tiles built in memory: the packet order of
// each progression order with and without precincts, precinct indices of a tile below the
// first precinct row, and the refused coding styles.
#include "plugins-teskor/pmf/jp2kdecimator/jp2kcodestream.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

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
    if (positions.size() > 1000) break;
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

INSTANTIATE_TEST_SUITE_P(
    Orders, PacketOrderTest,
    ::testing::Values(OrderCase{"LRCP", PROGRESSION_ORDER_LRCP, 0, 1, 2},
                      OrderCase{"RLCP", PROGRESSION_ORDER_RLCP, 1, 0, 2},
                      OrderCase{"RPCL", PROGRESSION_ORDER_RPCL, 1, 2, 0},
                      OrderCase{"PCRL", PROGRESSION_ORDER_PCRL, 2, 1, 0},
                      OrderCase{"CPRL", PROGRESSION_ORDER_CPRL, 2, 1, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// A 64x64 tile, one decomposition level, precincts of 32: resolution 0 (32x32) has one
// precinct, resolution 1 four, visited row by row; the position-driven orders give a
// precinct's layers one after the other.
TEST(PacketIterator, PrecinctsFollowTheProgressionOrder) {
  struct Case {
    ProgressionOrder order;
    std::vector<Position> expected;
  };
  const std::vector<Position> layer0 = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 1}, {0, 1, 0, 2},
                                        {0, 1, 0, 3}};
  std::vector<Position> lrcp = layer0;
  for (const Position &p : layer0) lrcp.emplace_back(1, std::get<1>(p), 0, std::get<3>(p));
  // RLCP: the layer inside the resolution, the precincts inside the layer.
  const std::vector<Position> rlcp = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 1},
                                      {0, 1, 0, 2}, {0, 1, 0, 3}, {1, 1, 0, 0}, {1, 1, 0, 1},
                                      {1, 1, 0, 2}, {1, 1, 0, 3}};
  std::vector<Position> layer_inner;
  for (const Position &p : layer0)
    for (int l = 0; l < 2; ++l) layer_inner.emplace_back(l, std::get<1>(p), 0, std::get<3>(p));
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
  const std::vector<Position> expected = {
      {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 1, 1, 0},  // (0, 0)
      {0, 1, 0, 1}, {0, 1, 1, 1},                              // (32, 0)
      {0, 1, 0, 2}, {0, 1, 1, 2},                              // (0, 32)
      {0, 1, 0, 3}, {0, 1, 1, 3}};                             // (32, 32)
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
  const std::vector<Position> expected = {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 1},
                                          {0, 1, 0, 2}, {0, 1, 0, 3}};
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
      {"progression order 5", [](MainHeader *h) { h->cod.progression_order = ProgressionOrder(5); }},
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

}  // namespace
}  // namespace pmf::jp2kdecimator::test
