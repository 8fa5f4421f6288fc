// The Vorbis header parsers of the Ogg demuxer: hand-made headers for the block sizes and the
// mode walk, refusals of damaged headers, and files of oggenc and ffmpeg whose every audio
// packet gets the block size libvorbis gives it.
#include <gtest/gtest.h>
#include <vorbis/codec.h>

#include <cstdio>
#include <string>
#include <vector>

#include "plugins-vellam/ext/ogg/vorbisparse.h"

namespace pmf::ogg::test {
namespace {

ogg_packet packet_of(std::vector<guint8> &bytes) {
  ogg_packet op = {};
  op.packet = bytes.data();
  op.bytes = long(bytes.size());
  return op;
}

// Writes bits least significant first, as Vorbis packs them.
struct BitWriter {
  std::vector<guint8> bytes;
  int bit = 0;
  void put(guint32 value, int count) {
    for (int i = 0; i < count; i++) {
      if (bit == 0)
        bytes.push_back(0);
      bytes.back() |= ((value >> i) & 1) << bit;
      bit = (bit + 1) % 8;
    }
  }
};

// The end of a setup header: |filler| bits of earlier configuration set to 1, the mode count
// less one, then per mode its flag, window 0, transform 0 and mapping, then the framing bit.
std::vector<guint8> setup_tail(const std::vector<std::pair<int, int>> &modes, int filler = 64) {
  BitWriter w;
  w.put(0xffffffff, 32);
  w.put(0xffffffff, filler - 32);
  w.put(guint32(modes.size() - 1), 6);
  for (const auto &[flag, mapping] : modes) {
    w.put(guint32(flag), 1);
    w.put(0, 16);
    w.put(0, 16);
    w.put(guint32(mapping), 8);
  }
  w.put(1, 1);
  return w.bytes;
}

TEST(VorbisParseTest, IdentificationBlockSizes) {
  std::vector<guint8> id(30, 0);
  id[28] = 0xB8;
  ogg_packet op = packet_of(id);
  PmfOggStream pad = {};
  ASSERT_TRUE(parse_vorbis_header_packet(&pad, &op));
  EXPECT_EQ(pad.short_size, 256);
  EXPECT_EQ(pad.long_size, 2048);
  EXPECT_EQ(pad.nln_increments[0], 1024);
  EXPECT_EQ(pad.nln_increments[1], 576);
  EXPECT_EQ(pad.nln_increments[2], 1472);
  EXPECT_EQ(pad.nln_increments[3], 1024);
  EXPECT_EQ(pad.nsn_increment, 128);
  // Shorter than the header: refused, nothing written.
  std::vector<guint8> short_id(29, 0xB8);
  op = packet_of(short_id);
  PmfOggStream untouched = {};
  EXPECT_FALSE(parse_vorbis_header_packet(&untouched, &op));
  EXPECT_EQ(untouched.long_size, 0);
}

TEST(VorbisParseTest, SetupModes) {
  const struct {
    std::vector<std::pair<int, int>> modes;
    int log2;
  } cases[] = {
      {{{0, 0}, {1, 1}}, 1},
      {{{1, 0}}, 0},
      {{{0, 0}, {1, 0}, {1, 2}}, 2},  // mappings of 0 make the walk go too far at first
      {{{1, 1}, {0, 0}, {0, 3}, {1, 0}, {1, 4}}, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.modes.size());
    std::vector<guint8> setup = setup_tail(c.modes);
    ogg_packet op = packet_of(setup);
    PmfOggStream pad = {};
    ASSERT_TRUE(parse_vorbis_setup_packet(&pad, &op));
    EXPECT_EQ(pad.vorbis_log2_num_modes, c.log2);
    for (size_t i = 0; i < c.modes.size(); i++)
      EXPECT_EQ(pad.vorbis_mode_sizes[i], c.modes[i].first) << i;
  }
}

// Damaged setup headers are refused inside the packet: all zeros, a walk reaching the start,
// and more modes than Vorbis allows.
TEST(VorbisParseTest, SetupRefusals) {
  std::vector<guint8> zeros(64, 0);
  std::vector<guint8> empty;
  std::vector<guint8> framing_only = {0x01};
  std::vector<guint8> no_room = setup_tail({{1, 0}}, 32);
  no_room.erase(no_room.begin(), no_room.begin() + 4);
  std::vector<std::pair<int, int>> many(70, {1, 1});
  std::vector<guint8> too_many = setup_tail(many);
  for (std::vector<guint8> *bytes : {&zeros, &empty, &framing_only, &no_room, &too_many}) {
    ogg_packet op = packet_of(*bytes);
    PmfOggStream pad = {};
    pad.vorbis_log2_num_modes = -7;
    EXPECT_FALSE(parse_vorbis_setup_packet(&pad, &op)) << bytes->size();
    EXPECT_EQ(pad.vorbis_log2_num_modes, -7);
  }
}

// Every audio packet of a file: the block size from the parsed modes equals libvorbis's.
void check_file(const std::string &path) {
  FILE *file = fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr) << path;
  ogg_sync_state sync;
  ogg_stream_state stream;
  ogg_sync_init(&sync);
  bool stream_ready = false;
  vorbis_info info;
  vorbis_comment comment;
  vorbis_info_init(&info);
  vorbis_comment_init(&comment);
  PmfOggStream pad = {};
  int packets = 0, checked = 0;
  for (;;) {
    char *buffer = ogg_sync_buffer(&sync, 4096);
    const size_t got = fread(buffer, 1, 4096, file);
    ogg_sync_wrote(&sync, long(got));
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
      if (!stream_ready) {
        ogg_stream_init(&stream, ogg_page_serialno(&page));
        stream_ready = true;
      }
      ogg_stream_pagein(&stream, &page);
      ogg_packet op;
      while (ogg_stream_packetout(&stream, &op) == 1) {
        if (packets < 3) {
          ASSERT_EQ(vorbis_synthesis_headerin(&info, &comment, &op), 0);
          if (packets == 0) {
            ASSERT_TRUE(parse_vorbis_header_packet(&pad, &op));
          }
          if (packets == 2) {
            ASSERT_TRUE(parse_vorbis_setup_packet(&pad, &op));
          }
        } else if (op.bytes > 0) {
          const int mode = (op.packet[0] >> 1) & ((1 << pad.vorbis_log2_num_modes) - 1);
          const int ours = pad.vorbis_mode_sizes[mode] ? pad.long_size : pad.short_size;
          ASSERT_EQ(ours, vorbis_packet_blocksize(&info, &op)) << "packet " << packets;
          checked++;
        }
        packets++;
      }
    }
    if (got == 0)
      break;
  }
  EXPECT_GT(checked, 10);
  if (stream_ready)
    ogg_stream_clear(&stream);
  ogg_sync_clear(&sync);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  fclose(file);
}

TEST(VorbisParseTest, EncodedFilesMatchLibvorbis) {
  for (const char *name :
       {"oggenc-q-1-44100-2.ogg", "oggenc-q3-44100-2.ogg", "oggenc-q10-44100-2.ogg",
        "oggenc-q2-8000-1.ogg", "oggenc-q5-22050-1.ogg", "oggenc-q4-48000-2.ogg",
        "ffmpeg-44100-2.ogg", "ffmpeg-libvorbis-22050-1.ogg"}) {
    SCOPED_TRACE(name);
    check_file(std::string(PMF_VORBIS_MEDIA_DIR) + "/" + name);
  }
}

}  // namespace
}  // namespace pmf::ogg::test
