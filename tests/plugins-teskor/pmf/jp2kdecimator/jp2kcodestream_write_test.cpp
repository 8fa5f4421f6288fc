// The decimation and the writer of the code-stream model: PLT values at every byte-count
// threshold, a PLT too big for its length field, emptied packets with their SOP and EPH, and
// the sizes the model gives for what the writer writes.
#include <gtest/gtest.h>

#include <vector>

#include "plugins-teskor/pmf/jp2kdecimator/jp2kcodestream.h"

namespace pmf::jp2kdecimator::test {
namespace {

using Bytes = std::vector<guint8>;

// One 8x8 tile of one component, one layer and no decomposition level, whose packets are
// |packets| and whose PLT, when |plt| is set, lists |plt_values|.
MainHeader one_tile_image(const std::vector<Packet> &packets, bool plt,
                          const std::vector<guint32> &plt_values = {}) {
  MainHeader header;
  header.siz.x = header.siz.y = header.siz.xt = header.siz.yt = 8;
  header.siz.n_components = 1;
  header.siz.components.assign(1, ComponentSize{7, 1, 1});
  header.cod.n_layers = guint16(packets.size());
  header.cod.sop = !packets.empty() && packets[0].sop;
  header.cod.eph = !packets.empty() && packets[0].eph;
  header.n_tiles_x = header.n_tiles_y = header.n_tiles = 1;
  Tile tile;
  tile.tx1 = tile.ty1 = 8;
  tile.packets = packets;
  if (plt)
    tile.plt.push_back(PacketLengthTilePart{0, plt_values});
  header.tiles.push_back(tile);
  return header;
}

Bytes write(const MainHeader &header, PmfFlowReturn expected = PMF_FLOW_OK) {
  PmfByteWriter writer;
  pmf_byte_writer_init(&writer);
  EXPECT_EQ(write_main_header(nullptr, &writer, header), expected);
  Bytes out(writer.parent.data, writer.parent.data + pmf_byte_writer_get_size(&writer));
  pmf_byte_writer_reset(&writer);
  return out;
}

// The first PLT segment of |stream|: its length field and its body after Zplt.
Bytes plt_body(const Bytes &stream, guint *length) {
  for (std::size_t i = 0; i + 4 < stream.size(); ++i) {
    if (stream[i] == 0xFF && stream[i + 1] == 0x58) {
      *length = guint(stream[i + 2] << 8 | stream[i + 3]);
      return Bytes(stream.begin() + i + 5, stream.begin() + i + 2 + *length);
    }
  }
  ADD_FAILURE() << "no PLT";
  return {};
}

TEST(Writer, PltValuesTakeOneByteForEachSevenBits) {
  const struct {
    guint32 value;
    guint bytes;
  } cases[] = {{0, 1},       {127, 1},     {128, 2},       {16383, 2},     {16384, 3},
               {2097151, 3}, {2097152, 4}, {268435455, 4}, {268435456, 5}, {0xFFFFFFFF, 5}};
  for (const auto &c : cases) {
    const MainHeader header = one_tile_image({}, true, {c.value});
    const Bytes stream = write(header);
    EXPECT_EQ(stream.size(), sizeof_main_header(nullptr, header)) << c.value;
    guint length = 0;
    const Bytes body = plt_body(stream, &length);
    EXPECT_EQ(length, 3 + c.bytes) << c.value;
    ASSERT_EQ(body.size(), c.bytes) << c.value;
    guint64 decoded = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
      EXPECT_EQ(bool(body[i] & 0x80), i + 1 < body.size()) << c.value << " byte " << i;
      decoded = decoded << 7 | (body[i] & 0x7f);
    }
    EXPECT_EQ(decoded, c.value);
  }
}

TEST(Writer, RefusesAPltBeyondItsLengthField) {
  // No value starts more than 65530 bytes after the length field: 32764 values of two bytes
  // fit (3 + 65528 bytes), one more does not.
  std::vector<guint32> values(32764, 200);
  EXPECT_EQ(write(one_tile_image({}, true, values)).size(),
            sizeof_main_header(nullptr, one_tile_image({}, true, values)));
  values.push_back(200);
  write(one_tile_image({}, true, values), PMF_FLOW_ERROR);
}

// The tile's packets as the writer puts them after SOD.
Bytes packet_bytes(const Bytes &stream) {
  for (std::size_t i = 0; i + 1 < stream.size(); ++i)
    if (stream[i] == 0xFF && stream[i + 1] == 0x93)
      return Bytes(stream.begin() + i + 2, stream.end() - 2);
  ADD_FAILURE() << "no SOD";
  return {};
}

// Packets of layers beyond the limit are emptied: one zero byte, behind the SOP segment
// they had, followed by EPH when the coding style has it; the PLT and the tile-part length
// follow the new sizes.
TEST(Decimation, EmptiedPacketsKeepTheirSopAndGetEph) {
  const guint8 data[] = {0xC0, 1, 2, 3};
  const struct {
    bool sop, eph;
    Bytes expected;  // the two packets written
  } cases[] = {
      {false, false, {0xC0, 1, 2, 3, 0x00}},
      {true, false, {0xFF, 0x91, 0, 4, 0, 0, 0xC0, 1, 2, 3, 0xFF, 0x91, 0, 4, 0, 1, 0x00}},
      {true,
       true,
       {0xFF, 0x91, 0, 4, 0, 0, 0xC0, 1, 2, 3, 0xFF, 0x91, 0, 4, 0, 1, 0x00, 0xFF, 0x92}},
  };
  for (const auto &c : cases) {
    std::vector<Packet> packets = {Packet{c.sop, c.eph, 0, data, 4},
                                   Packet{c.sop, c.eph, 1, data, 4}};
    MainHeader header = one_tile_image(packets, true, {99, 99});
    ASSERT_EQ(decimate_main_header(nullptr, &header, DecimationLimits{1, -1}), PMF_FLOW_OK);
    const Bytes stream = write(header);
    EXPECT_EQ(packet_bytes(stream), c.expected) << c.sop << c.eph;
    EXPECT_EQ(stream.size(), sizeof_main_header(nullptr, header));
    const std::vector<guint32> &lengths = header.tiles[0].plt[0].packet_lengths;
    EXPECT_EQ(lengths,
              (std::vector<guint32>{c.sop ? 10u : 4u, 1u + (c.sop ? 6 : 0) + (c.eph ? 2 : 0)}));
    // Psot counts from SOT to the tile's last byte: all but SOC, main header and EOC.
    guint psot = 0;
    for (std::size_t i = 0; i + 12 <= stream.size(); ++i)
      if (stream[i] == 0xFF && stream[i + 1] == 0x90)
        psot =
            guint(stream[i + 6] << 24 | stream[i + 7] << 16 | stream[i + 8] << 8 | stream[i + 9]);
    EXPECT_EQ(psot, header.tiles[0].sot.tile_part_size);
    std::size_t sot = 0;
    while (!(stream[sot] == 0xFF && stream[sot + 1] == 0x90))
      ++sot;
    EXPECT_EQ(psot, stream.size() - 2 - sot);
  }
}

TEST(Decimation, RefusesTilesItCannotWalk) {
  const guint8 data[] = {0x80};
  // Two layers placed, one packet stored.
  MainHeader header = one_tile_image({Packet{true, false, 0, data, 1}}, false);
  header.cod.n_layers = 2;
  EXPECT_EQ(decimate_main_header(nullptr, &header, DecimationLimits{1, -1}), PMF_FLOW_ERROR);
  // Two PLT segments in one tile.
  MainHeader two_plt = one_tile_image({Packet{false, false, 0, data, 1}}, true, {1});
  two_plt.tiles[0].plt.push_back(two_plt.tiles[0].plt[0]);
  EXPECT_EQ(decimate_main_header(nullptr, &two_plt, DecimationLimits{1, -1}), PMF_FLOW_ERROR);
}

}  // namespace
}  // namespace pmf::jp2kdecimator::test
