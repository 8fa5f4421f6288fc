// The movie-recovery record of the ISO muxer family and the rebuilding of a cut file from it.
//
// While a muxer with "moov-recovery-file" writes, the record holds one line per stream (the
// codec parameters and time base) and then one line per packet as it goes to libavformat
// (stream, size, times, flags and a CRC-32 of its bytes). A file cut short before its index
// keeps its media data; the rebuilding walks that data from the start of "mdat", taking at
// each place the next packet of the stream whose recorded size and CRC match the bytes there
// (the muxer keeps each stream's packets in order, so only the next packet of each stream can
// come), and writes the packets it found into a new file with its index. It stops at the first
// place no packet matches: the cut.
#pragma once

#include <glib.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;

namespace pmf::isomp4 {

// The record's first lines for the streams of |format| (after its header was written).
std::string recovery_header(const AVFormatContext *format);
// The record's line for |packet| of |format|.
std::string recovery_packet_line(const AVFormatContext *format, const AVPacket *packet);

struct RecoveryStream {
  int type = 0;  // AVMediaType
  int codec_id = 0;
  guint32 codec_tag = 0;
  int tb_num = 1, tb_den = 1;
  int width = 0, height = 0;
  int sample_rate = 0, channels = 0, frame_size = 0, bits = 0, block_align = 0;
  std::vector<guint8> extradata;
};

struct RecoveryPacket {
  int stream = 0;
  guint32 size = 0;
  gint64 pts = 0, dts = 0, duration = 0;
  int flags = 0;
  guint32 crc = 0;
};

struct Recovery {
  std::string format;  // libavformat's muxer
  std::vector<RecoveryStream> streams;
  std::vector<RecoveryPacket> packets;
};

// Reads a record; false (with |why|) for one that is no record of ours. A last line cut short
// (the muxer stopped while writing it) is left out.
bool read_recovery(const std::string &text, Recovery *recovery, std::string *why);

// Rebuilds the file |broken| into a new file at |output| (with the index first when
// |faststart|); false with |why| when it cannot. |recovered| counts the packets found.
bool recover_movie(const Recovery &recovery, std::span<const std::uint8_t> broken,
                   const std::string &output, bool faststart, guint *recovered, std::string *why);

}  // namespace pmf::isomp4
