// Ogg files cut into packets with libogg and written back from packets, as a demuxer and a muxer
// would: for tests of the elements of Ogg streams (Vorbis, Theora, Speex) before the tree has an
// Ogg demuxer.
#pragma once

#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <pmf/pmf.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pmf_test_bytes.h"

namespace pmf::test {

struct Packet {
  std::vector<guint8> data;
  gint64 granulepos;  // -1 unless the packet ends its page
};

// The packets of the first logical stream of the Ogg file at |path|.
inline std::vector<Packet> read_ogg_packets(const std::string &path) {
  const std::vector<guint8> file = read_file(path);
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char *space = ogg_sync_buffer(&sync, long(file.size()));
  std::copy(file.begin(), file.end(), space);
  ogg_sync_wrote(&sync, long(file.size()));
  ogg_stream_state stream;
  bool started = false;
  std::vector<Packet> packets;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!started) {
      ogg_stream_init(&stream, ogg_page_serialno(&page));
      started = true;
    }
    if (ogg_page_serialno(&page) != stream.serialno)
      continue;
    ogg_stream_pagein(&stream, &page);
    ogg_packet op;
    while (ogg_stream_packetout(&stream, &op) == 1)
      packets.push_back(
          {std::vector<guint8>(op.packet, op.packet + op.bytes), gint64(op.granulepos)});
  }
  if (started)
    ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  return packets;
}

// Writes |packets| (the first |headers| are headers, each on a page of its own) as an Ogg file at
// |path|, with the granule positions given.
inline void write_ogg_packets(const std::string &path, const std::vector<Packet> &packets,
                              std::size_t headers = 3) {
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1234);
  std::ofstream out(path, std::ios::binary);
  ogg_page page;
  for (std::size_t i = 0; i < packets.size(); i++) {
    ogg_packet op{};
    op.packet = const_cast<unsigned char *>(packets[i].data.data());
    op.bytes = long(packets[i].data.size());
    op.b_o_s = i == 0;
    op.e_o_s = i + 1 == packets.size();
    op.granulepos = i < headers ? 0 : packets[i].granulepos;
    op.packetno = ogg_int64_t(i);
    ogg_stream_packetin(&stream, &op);
    // The headers end their pages, as the Vorbis and Theora mappings want.
    while (i < headers ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
      out.write(reinterpret_cast<const char *>(page.header), page.header_len);
      out.write(reinterpret_cast<const char *>(page.body), page.body_len);
    }
  }
  while (ogg_stream_flush(&stream, &page)) {
    out.write(reinterpret_cast<const char *>(page.header), page.header_len);
    out.write(reinterpret_cast<const char *>(page.body), page.body_len);
  }
  ogg_stream_clear(&stream);
}

// A buffer of |packet| as a demuxer hands it: the granule position in the end offset.
inline PmfBuffer *buffer_of_packet(const Packet &packet) {
  PmfBuffer *buffer =
      buffer_of_bytes(packet.data.data(), guint(packet.data.size()), PMF_CLOCK_TIME_NONE);
  PMF_BUFFER_OFFSET_END(buffer) =
      packet.granulepos >= 0 ? guint64(packet.granulepos) : PMF_BUFFER_OFFSET_NONE;
  return buffer;
}

}  // namespace pmf::test
