// The MPEG-1/2 video vocabulary: start codes and their names, the sequence header with its
// sequence extension, the picture header, the start-code scanner, and the packetiser that cuts
// a video elementary stream into sequence-header, GOP and picture blocks.
//
// Plain code over memory and one byte queue, without locks: everything runs in the caller's
// thread (an element's streaming thread). Other modules link it through the static library
// pmfmpegvideoparse_vocabulary.
#pragma once

#include <pmf/base/pmfadapter.h>
#include <pmf/pmf.h>

#include <cstdint>

namespace pmf::mpegvideoparse {

// Start code values, the byte after the 00 00 01 prefix.
inline constexpr guint8 kPictureStartCode = 0x00;
inline constexpr guint8 kSliceStartCodeFirst = 0x01;
inline constexpr guint8 kSliceStartCodeLast = 0xAF;
inline constexpr guint8 kUserDataStartCode = 0xB2;
inline constexpr guint8 kSequenceHeaderCode = 0xB3;
inline constexpr guint8 kSequenceErrorCode = 0xB4;
inline constexpr guint8 kExtensionStartCode = 0xB5;
inline constexpr guint8 kSequenceEndCode = 0xB7;
inline constexpr guint8 kGroupStartCode = 0xB8;
inline constexpr guint8 kProgramEndCode = 0xB9;

// The name of the start code |value| as log lines give it ("Picture Start", "UNKNOWN").
const char *mpeg_util_start_code_name(guint8 value);

// picture_coding_type values of the picture header.
inline constexpr guint8 kPictureTypeI = 1;
inline constexpr guint8 kPictureTypeP = 2;
inline constexpr guint8 kPictureTypeB = 3;
inline constexpr guint8 kPictureTypeD = 4;

// A parsed sequence header.
struct MPEGSeqHdr {
  guint8 mpeg_version = 0;  // 1, or 2 when an extension start code follows the header
  gint par_w = 0;           // pixel aspect ratio
  gint par_h = 0;
  gint width = 0;
  gint height = 0;
  gint fps_n = 0;
  gint fps_d = 0;
  guint bitrate = 0;             // bits per second, 0 when variable
  guint profile = 0;             // escape bit and profile of the sequence extension
  guint level = 0;               // level of the sequence extension
  gboolean progressive = FALSE;  // the sequence extension's progressive_sequence

  bool operator==(const MPEGSeqHdr &) const = default;
};

struct MPEGPictureHdr {
  guint8 pic_type = 0;  // picture_coding_type: 1 I, 2 P, 3 B, 4 D
};

// What a block holds besides the start code that opened it.
enum : guint8 {
  MPEG_BLOCK_FLAG_SEQUENCE = 1,
  MPEG_BLOCK_FLAG_PICTURE = 2,
  MPEG_BLOCK_FLAG_GOP = 4,
};

// One block of the stream: a sequence header, GOP or picture with what follows it up to the
// next of those.
struct MPEGBlockInfo {
  guint8 first_pack_type = 0;             // the start code value that opened it: 0x00, 0xB3 or 0xB8
  guint8 flags = 0;                       // MPEG_BLOCK_FLAG_*
  guint64 offset = 0;                     // stream offset of its start code
  guint32 length = 0;                     // 0 until the block is complete
  PmfClockTime ts = PMF_CLOCK_TIME_NONE;  // time of its picture, none otherwise
};

// Cuts the stream into blocks kept in a ring (growing by 5 slots when full) until taken.
struct MPEGPacketiser {
  PmfAdapter *adapter = nullptr;   // all input not yet taken (owned)
  guint64 adapter_offset = 0;      // stream offset of the queue's head
  guint32 sync_word = 0xFFFFFFFF;  // last bytes scanned, carried across buffers
  guint64 tracked_offset = 0;      // stream offset of the end of the data added so far
  gint n_pictures = 0;             // complete blocks holding a picture
  // Timestamps of the previous and the current input buffer not yet given to a picture.
  PmfClockTime prev_buf_ts = PMF_CLOCK_TIME_NONE;
  PmfClockTime cur_buf_ts = PMF_CLOCK_TIME_NONE;
  guint8 prev_sync_packet = 0xFF;   // value of the last sequence, GOP or picture start code
  gint cur_block_idx = -1;          // slot of the block being built, -1 none
  gint first_block_idx = -1;        // slot of the oldest complete block, -1 none
  gint n_blocks = 0;                // ring size
  MPEGBlockInfo *blocks = nullptr;  // the ring (owned, g_free)
  gint last_block_idx = -1;         // slot of the newest complete block, -1 none
};

// Creates the byte queue and an empty ring, and resets as mpeg_packetiser_flush.
void mpeg_packetiser_init(MPEGPacketiser *p);
// Releases the byte queue and the ring.
void mpeg_packetiser_free(MPEGPacketiser *p);
// Forgets the queued bytes and every block; the ring keeps its size.
void mpeg_packetiser_flush(MPEGPacketiser *p);
// Queues |buf| (transfer full) and cuts it into blocks.
void mpeg_packetiser_add_buf(MPEGPacketiser *p, PmfBuffer *buf);
// Completes the block being built at the end of the data added.
void mpeg_packetiser_handle_eos(MPEGPacketiser *p);
// The oldest complete block (borrowed until the next call), or null. With |buf| given, the
// block's bytes are taken out of the queue as a buffer stamped with the block's ts (transfer
// full); *buf stays null for a block that cannot be taken whole.
MPEGBlockInfo *mpeg_packetiser_get_block(MPEGPacketiser *p, PmfBuffer **buf);
// Drops the oldest complete block.
void mpeg_packetiser_next_block(MPEGPacketiser *p);

// The position of the value byte after the next 00 00 01 in [cur, end), or null. |sync_word|
// holds the last bytes seen and carries a prefix split across calls; it is reset to all ones
// when a start code is found.
const guint8 *mpeg_util_find_start_code(guint32 *sync_word, const guint8 *cur, const guint8 *end);
// True when [data, end) begins with a sequence header (00 00 01 B3) that parses; the sequence
// extension among the start codes after it up to |end| makes it MPEG-2.
bool mpeg_util_parse_sequence_hdr(MPEGSeqHdr *hdr, const guint8 *data, const guint8 *end);
// True when [data, end) begins with a picture header (00 00 01 00) of coding type 1 to 4.
bool mpeg_util_parse_picture_hdr(MPEGPictureHdr *hdr, const guint8 *data, const guint8 *end);

}  // namespace pmf::mpegvideoparse
