// The decimation of a parsed JPEG 2000 code stream and the writer that serialises the model,
// with the size functions that tell the writer's output size beforehand.
#include "plugins-teskor/pmf/jp2kdecimator/jp2kcodestream.h"

#include <pmf/base/pmfbytewriter.h>

// Edits the parsed model in place and then turns it back into bytes. Decimation walks each tile's
// packets with the packet iterator, strips the data of unwanted ones, and stores fresh packet
// lengths and tile-part lengths in the model. The write functions emit those stored values without
// recomputing them, so decimation has to come before writing. Each write function has a size
// function with the same layout, which serves to reserve room, to fill in PLT entries and
// tile-part lengths, and to tell callers the total. A change to what a segment writes must
// therefore be made in both.
#define PMF_CAT_DEFAULT pmf_jp2k_decimator_debug

namespace pmf::jp2kdecimator {

namespace {

// SOC, SOD, EPH and EOC are written as bare codes; the others are followed by a 2-byte length that
// counts itself but not the marker.
constexpr guint16 MARKER_SOC = 0xFF4F, MARKER_SIZ = 0xFF51, MARKER_COD = 0xFF52,
                  MARKER_PLT = 0xFF58, MARKER_QCD = 0xFF5C, MARKER_QCC = 0xFF5D,
                  MARKER_CRG = 0xFF63, MARKER_COM = 0xFF64, MARKER_SOT = 0xFF90,
                  MARKER_SOP = 0xFF91, MARKER_EPH = 0xFF92, MARKER_SOD = 0xFF93,
                  MARKER_EOC = 0xFFD9;

// A rebuilt PLT's bytes from its length field on, past which no further value is written: the
// segment length must fit its 16-bit field.
constexpr guint kMaxPltBytes = 65530;

// Makes room for |size| bytes at the writer's position; logs and returns from the calling
// step when the writer cannot grow, so that the log names that step.
#define RESERVE_OR_FAIL(self, writer, size)                                   \
  G_STMT_START {                                                              \
    const guint64 reserve_size_ = (size);                                     \
    if (reserve_size_ > G_MAXUINT ||                                          \
        !pmf_byte_writer_ensure_free_space((writer), guint(reserve_size_))) { \
      PMF_ERROR_OBJECT((self), "Could not ensure free space");                \
      return PMF_FLOW_ERROR;                                                  \
    }                                                                         \
  }                                                                           \
  G_STMT_END

// Writes within room reserved before.
void put8(PmfByteWriter *writer, guint8 v) {
  // The result is ignored here and in the two functions below, so a caller that skips
  // RESERVE_OR_FAIL would lose bytes without any error.
  pmf_byte_writer_put_uint8(writer, v);
}
void put16(PmfByteWriter *writer, guint16 v) {
  pmf_byte_writer_put_uint16_be(writer, v);
}
void put32(PmfByteWriter *writer, guint32 v) {
  pmf_byte_writer_put_uint32_be(writer, v);
}

// Bytes of |value| as a PLT entry: 7 bits per byte.
guint plt_value_size(guint32 value) {
  // Each byte carries 7 bits of value, so 127 takes one byte and 128 takes two.
  if (value < 0x80)
    return 1;
  if (value < 0x4000)
    return 2;
  if (value < 0x200000)
    return 3;
  if (value < 0x10000000)
    return 4;
  // Four bytes hold only 28 bits, so the top of the 32-bit range needs a fifth.
  return 5;
}

guint64 sizeof_siz(const ImageSize &siz) {
  // Marker 2 plus the 38 fixed bytes that the length field counts, then 3 bytes per component: 49
  // bytes for three components.
  return 40 + 3 * guint64(siz.n_components);
}

guint64 sizeof_cod(const CodingStyleDefault &cod) {
  // Without precincts: marker 2, length 2, flags 1, and 9 bytes of parameters. With them, one byte
  // is added for each of the NL + 1 resolutions, so NL = 5 gives 20.
  return cod.PPx.empty() ? 14 : 15 + guint64(cod.n_decompositions);
}

guint64 sizeof_marker_buffer(const Buffer &buffer) {
  return 4 + guint64(buffer.length);
}

guint64 sizeof_packet(const Packet &packet) {
  // A packet that still has data carries its EPH inside that data, so the 2 bytes are added only
  // for an emptied one. Emptied with both SOP and EPH, a packet takes 1 + 6 + 2 = 9 bytes.
  return guint64(packet.length) + (packet.sop ? 6 : 0) + (packet.eph && !packet.data ? 2 : 0);
}

guint64 sizeof_plt(const PacketLengthTilePart &plt) {
  // Marker 2, length 2 and index 1 come before the entries.
  guint64 size = 5;
  for (guint32 value : plt.packet_lengths)
    size += plt_value_size(value);
  return size;
}

guint64 sizeof_tile(const Tile &tile) {
  // The SOT segment: marker 2 and the 10 bytes its length field counts.
  guint64 size = 12;
  if (!tile.cod.empty())
    size += sizeof_cod(tile.cod.front());
  if (!tile.qcd.empty())
    size += sizeof_marker_buffer(tile.qcd.front());
  for (const Buffer &buffer : tile.qcc)
    size += sizeof_marker_buffer(buffer);
  for (const Buffer &buffer : tile.com)
    size += sizeof_marker_buffer(buffer);
  for (const PacketLengthTilePart &plt : tile.plt)
    size += sizeof_plt(plt);
  size += 2;
  for (const Packet &packet : tile.packets)
    size += sizeof_packet(packet);
  return size;
}

PmfFlowReturn write_siz(PmfElement *self, PmfByteWriter *writer, const ImageSize &siz) {
  RESERVE_OR_FAIL(self, writer, sizeof_siz(siz));
  put16(writer, MARKER_SIZ);
  put16(writer, guint16(38 + 3 * siz.n_components));
  put16(writer, siz.caps);
  for (guint32 v : {siz.x, siz.y, siz.xo, siz.yo, siz.xt, siz.yt, siz.xto, siz.yto})
    put32(writer, v);
  put16(writer, siz.n_components);
  // The count comes from n_components, so the components vector must hold at least that many
  // entries.
  for (std::size_t i = 0; i < siz.n_components; ++i) {
    const ComponentSize &component = siz.components[i];
    put8(writer, component.s);
    put8(writer, component.xr);
    put8(writer, component.yr);
  }
  return PMF_FLOW_OK;
}

PmfFlowReturn write_cod(PmfElement *self, PmfByteWriter *writer, const CodingStyleDefault &cod) {
  RESERVE_OR_FAIL(self, writer, sizeof_cod(cod));
  const bool precincts = !cod.PPx.empty();
  put16(writer, MARKER_COD);
  put16(writer, guint16(sizeof_cod(cod) - 2));
  put8(writer, guint8((precincts ? 1 : 0) | (cod.sop ? 2 : 0) | (cod.eph ? 4 : 0)));
  put8(writer, cod.progression_order);
  put16(writer, cod.n_layers);
  put8(writer, cod.multi_component_transform);
  put8(writer, cod.n_decompositions);
  // The model keeps the code-block exponents with 2 added; taking it off restores the stored byte.
  put8(writer, guint8(cod.xcb - 2));
  put8(writer, guint8(cod.ycb - 2));
  put8(writer, cod.code_block_style);
  put8(writer, cod.transformation);
  if (precincts) {
    // One byte per resolution, NL included, with PPx in the low four bits and PPy in the high
    // four: PPx 7 and PPy 8 give 0x87.
    for (int r = 0; r <= cod.n_decompositions; ++r)
      put8(writer, guint8(cod.PPx[r] + 16 * cod.PPy[r]));
  }
  return PMF_FLOW_OK;
}

PmfFlowReturn write_marker_buffer(PmfElement *self, PmfByteWriter *writer, guint16 marker,
                                  const Buffer &buffer) {
  RESERVE_OR_FAIL(self, writer, sizeof_marker_buffer(buffer));
  put16(writer, marker);
  put16(writer, guint16(buffer.length + 2));
  if (buffer.length)
    pmf_byte_writer_put_data(writer, buffer.data, buffer.length);
  return PMF_FLOW_OK;
}

PmfFlowReturn write_marker_buffers(PmfElement *self, PmfByteWriter *writer, guint16 marker,
                                   const std::vector<Buffer> &buffers) {
  for (const Buffer &buffer : buffers) {
    const PmfFlowReturn ret = write_marker_buffer(self, writer, marker, buffer);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  return PMF_FLOW_OK;
}

PmfFlowReturn write_plt(PmfElement *self, PmfByteWriter *writer, const PacketLengthTilePart &plt) {
  RESERVE_OR_FAIL(self, writer, sizeof_plt(plt));
  put16(writer, MARKER_PLT);
  // The length is not known until the entries are out, so its place is remembered and a zero holds
  // it.
  const guint length_pos = pmf_byte_writer_get_pos(writer);
  put16(writer, 0);
  put8(writer, plt.index);
  for (guint32 value : plt.packet_lengths) {
    // Checked before each entry, which takes at most 5 bytes: starting from 65530 the segment ends
    // at 65535 at most, the largest value the length field can hold.
    if (pmf_byte_writer_get_pos(writer) - length_pos > kMaxPltBytes) {
      PMF_ERROR_OBJECT(self, "Too big PLT");
      return PMF_FLOW_ERROR;
    }
    // The highest group goes first, and every byte but the last has its top bit set. The value 300
    // becomes 0x82 0x2C.
    for (int group = int(plt_value_size(value)) - 1; group >= 0; --group)
      put8(writer, guint8(((value >> (7 * group)) & 0x7f) | (group ? 0x80 : 0)));
  }
  const guint end = pmf_byte_writer_get_pos(writer);
  pmf_byte_writer_set_pos(writer, length_pos);
  put16(writer, guint16(end - length_pos));
  // Returns to the end of the segment; otherwise the next write would overwrite the entries.
  pmf_byte_writer_set_pos(writer, end);
  return PMF_FLOW_OK;
}

PmfFlowReturn write_packet(PmfElement *self, PmfByteWriter *writer, const Packet &packet) {
  RESERVE_OR_FAIL(self, writer, sizeof_packet(packet));
  if (packet.sop) {
    put16(writer, MARKER_SOP);
    put16(writer, 4);
    put16(writer, packet.seqno);
  }
  if (packet.data) {
    if (packet.length)
      pmf_byte_writer_put_data(writer, packet.data, packet.length);
  } else {
    // A single zero byte is the packet header of an empty packet. It matches the length of 1 that
    // decimation sets, which sizeof_packet counts.
    put8(writer, 0);
    if (packet.eph)
      put16(writer, MARKER_EPH);
  }
  return PMF_FLOW_OK;
}

PmfFlowReturn write_tile(PmfElement *self, PmfByteWriter *writer, const Tile &tile) {
  RESERVE_OR_FAIL(self, writer, 12);
  put16(writer, MARKER_SOT);
  put16(writer, 10);
  put16(writer, tile.sot.tile_index);
  put32(writer, tile.sot.tile_part_size);
  put8(writer, tile.sot.tile_part_index);
  put8(writer, tile.sot.n_tile_parts);

  PmfFlowReturn ret = PMF_FLOW_OK;
  if (!tile.cod.empty())
    ret = write_cod(self, writer, tile.cod.front());
  if (ret == PMF_FLOW_OK && !tile.qcd.empty())
    ret = write_marker_buffer(self, writer, MARKER_QCD, tile.qcd.front());
  if (ret == PMF_FLOW_OK)
    ret = write_marker_buffers(self, writer, MARKER_QCC, tile.qcc);
  for (const PacketLengthTilePart &plt : tile.plt) {
    if (ret != PMF_FLOW_OK)
      break;
    ret = write_plt(self, writer, plt);
  }
  if (ret == PMF_FLOW_OK)
    ret = write_marker_buffers(self, writer, MARKER_COM, tile.com);
  if (ret != PMF_FLOW_OK)
    return ret;

  RESERVE_OR_FAIL(self, writer, 2);
  put16(writer, MARKER_SOD);
  for (const Packet &packet : tile.packets) {
    ret = write_packet(self, writer, packet);
    if (ret != PMF_FLOW_OK)
      return ret;
  }
  return PMF_FLOW_OK;
}

}  // namespace

guint32 sizeof_main_header(PmfElement *, const MainHeader &header) {
  // Summed in 64 bits and capped at the 32-bit maximum on return, so a huge model cannot wrap to a
  // small size.
  guint64 size =
      2 + sizeof_siz(header.siz) + sizeof_cod(header.cod) + sizeof_marker_buffer(header.qcd);
  for (const std::vector<Buffer> *list : {&header.qcc, &header.crg, &header.com})
    for (const Buffer &buffer : *list)
      size += sizeof_marker_buffer(buffer);
  for (const Tile &tile : header.tiles)
    size += sizeof_tile(tile);
  size += 2;
  return guint32(MIN(size, guint64(G_MAXUINT32)));
}

PmfFlowReturn decimate_main_header(PmfElement *self, MainHeader *header,
                                   const DecimationLimits &limits) {
  for (Tile &tile : header->tiles) {
    if (tile.plt.size() > 1) {
      PMF_ERROR_OBJECT(self, "Multiple PLT per tile not supported yet");
      return PMF_FLOW_ERROR;
    }
    // A tile that came without a PLT does not gain one.
    const bool rebuild_plt = tile.plt.size() == 1;
    PacketLengthTilePart plt;

    PacketIterator it;
    if (init_packet_iterator(self, &it, *header, tile) != PMF_FLOW_OK)
      return PMF_FLOW_ERROR;
    auto packet = tile.packets.begin();
    while (it.next(&it)) {
      if (packet == tile.packets.end()) {
        PMF_ERROR_OBJECT(self, "Not enough packets");
        // Tiles handled before a failure stay changed, so after an error the model is partly
        // decimated.
        return PMF_FLOW_ERROR;
      }
      // Layers count from 0 and max_layers is a count, hence >=; the other limit is the highest
      // resolution kept, hence >. With limits 2 and 3, layers 0 and 1 and resolutions 0 to 3 stay.
      if ((limits.max_layers != 0 && it.cur_layer >= limits.max_layers) ||
          (limits.max_decomposition_levels != -1 &&
           it.cur_resolution > limits.max_decomposition_levels)) {
        // The packet keeps its place in the sequence, so the layer and resolution counts in the
        // COD still describe the stream.
        packet->data = nullptr;
        packet->length = 1;
      }
      // Taken after the packet may have been emptied, so the entry is its new size, with any SOP
      // segment included.
      if (rebuild_plt)
        plt.packet_lengths.push_back(guint32(sizeof_packet(*packet)));
      ++packet;
    }
    if (rebuild_plt)
      tile.plt.front() = std::move(plt);
    // Must follow the PLT replacement, because the size of the new PLT is part of the tile-part
    // length.
    tile.sot.tile_part_size = guint32(MIN(sizeof_tile(tile), guint64(G_MAXUINT32)));
  }
  return PMF_FLOW_OK;
}

PmfFlowReturn write_main_header(PmfElement *self, PmfByteWriter *writer, const MainHeader &header) {
  // Room is reserved piece by piece, so on an error the writer may already hold the beginning of
  // the stream.
  RESERVE_OR_FAIL(self, writer, 2);
  put16(writer, MARKER_SOC);
  PmfFlowReturn ret = write_siz(self, writer, header.siz);
  if (ret == PMF_FLOW_OK)
    ret = write_cod(self, writer, header.cod);
  if (ret == PMF_FLOW_OK)
    ret = write_marker_buffer(self, writer, MARKER_QCD, header.qcd);
  if (ret == PMF_FLOW_OK)
    ret = write_marker_buffers(self, writer, MARKER_QCC, header.qcc);
  if (ret == PMF_FLOW_OK)
    ret = write_marker_buffers(self, writer, MARKER_CRG, header.crg);
  if (ret == PMF_FLOW_OK)
    ret = write_marker_buffers(self, writer, MARKER_COM, header.com);
  for (const Tile &tile : header.tiles) {
    if (ret != PMF_FLOW_OK)
      break;
    ret = write_tile(self, writer, tile);
  }
  if (ret != PMF_FLOW_OK)
    return ret;
  RESERVE_OR_FAIL(self, writer, 2);
  put16(writer, MARKER_EOC);
  return PMF_FLOW_OK;
}

}  // namespace pmf::jp2kdecimator
