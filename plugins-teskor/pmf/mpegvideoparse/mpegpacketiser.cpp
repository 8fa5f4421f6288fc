// The MPEG-1/2 video vocabulary: start-code scan, sequence and picture headers, and the
// packetiser's ring of blocks.
#include "plugins-teskor/pmf/mpegvideoparse/mpegpacketiser.h"

#include <pmf/base/pmfbytecursor.h>

#include <cstring>
#include <utility>

#include "plugins-teskor/pmf/mpegvideoparse/mpegvideoparse_debug.h"

PMF_DEBUG_CATEGORY(pmf_legacympegvideoparse_debug);
#define PMF_CAT_DEFAULT pmf_legacympegvideoparse_debug

namespace pmf::mpegvideoparse {

namespace {

// The ring grows by this many slots at a time.
constexpr gint kRingStep = 5;

// Frame rates by frame_rate_code; codes past the table are 30000/1001.
constexpr gint kFrameRates[][2] = {{30, 1}, {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                   {30, 1}, {50, 1},       {60000, 1001}, {60, 1}, {30, 1}};

// Completes the block being built, ending it at |offset|.
void complete_current_block(MPEGPacketiser *p, guint64 offset) {
  MPEGBlockInfo *block = &p->blocks[p->cur_block_idx];
  block->length = guint32(offset - block->offset);
  PMF_LOG("Completed block of type 0x%02x @ offset %" G_GUINT64_FORMAT " with size %u",
          block->first_pack_type, block->offset, block->length);
  if (p->first_block_idx == -1)
    p->first_block_idx = p->cur_block_idx;
  p->last_block_idx = p->cur_block_idx;
  if (block->flags & MPEG_BLOCK_FLAG_PICTURE)
    p->n_pictures++;
}

// Completes the current block and opens a new one for the start code |pack_type| at
// |offset|, growing the ring when it is full.
void start_new_block(MPEGPacketiser *p, guint64 offset, guint8 pack_type) {
  gint block_idx;
  if (p->cur_block_idx != -1) {
    complete_current_block(p, offset);
    block_idx = (p->cur_block_idx + 1) % p->n_blocks;
  } else if (p->last_block_idx != -1 && p->first_block_idx != -1) {
    block_idx = (p->last_block_idx + 1) % p->n_blocks;
  } else {
    block_idx = 0;
  }

  // One slot always stays free between the newest and the oldest block, so that the slot
  // after the one filled is never a pending block.
  if (p->n_blocks == 0 ||
      (p->first_block_idx != -1 && (block_idx + 1) % p->n_blocks == p->first_block_idx)) {
    const gint old_n_blocks = p->n_blocks;
    p->n_blocks += kRingStep;
    p->blocks = g_renew(MPEGBlockInfo, p->blocks, p->n_blocks);
    for (gint i = old_n_blocks; i < p->n_blocks; i++)
      p->blocks[i] = MPEGBlockInfo{};
    if (p->first_block_idx != -1 && block_idx < p->first_block_idx) {
      // The ring has wrapped: the pending blocks from the oldest to the old end move up, so
      // that the new slots lie between the newest and the oldest.
      const gint to_move = old_n_blocks - p->first_block_idx;
      PMF_LOG("Moving %d blocks from idx %d to idx %d of %d", to_move, p->first_block_idx,
              p->first_block_idx + kRingStep, p->n_blocks);
      memmove(&p->blocks[p->first_block_idx + kRingStep], &p->blocks[p->first_block_idx],
              sizeof(MPEGBlockInfo) * to_move);
      if (p->last_block_idx >= p->first_block_idx)
        p->last_block_idx += kRingStep;
      p->first_block_idx += kRingStep;
    }
  }

  MPEGBlockInfo *block = &p->blocks[block_idx];
  *block = MPEGBlockInfo{};
  block->first_pack_type = pack_type;
  block->offset = offset;
  switch (pack_type) {
    case kSequenceHeaderCode:
      block->flags = MPEG_BLOCK_FLAG_SEQUENCE;
      break;
    case kGroupStartCode:
      block->flags = MPEG_BLOCK_FLAG_GOP;
      break;
    case kPictureStartCode:
      block->flags = MPEG_BLOCK_FLAG_PICTURE;
      break;
    default:
      break;
  }
  p->cur_block_idx = block_idx;
  PMF_LOG("Started new block in slot %d with first pack 0x%02x @ offset %" G_GUINT64_FORMAT,
          block_idx, pack_type, offset);
}

// Adds the start code |pack_type| at |offset| to the block being built.
void append_to_current_block(MPEGPacketiser *p, guint64 offset, guint8 pack_type) {
  if (p->cur_block_idx == -1)
    return;
  MPEGBlockInfo *block = &p->blocks[p->cur_block_idx];
  (void)offset;  // the length is known once the block is complete
  if (pack_type == kPictureStartCode)
    block->flags |= MPEG_BLOCK_FLAG_PICTURE;
  else if (pack_type == kGroupStartCode)
    block->flags |= MPEG_BLOCK_FLAG_GOP;
}

void handle_picture(MPEGPacketiser *p, guint64 offset) {
  if (p->prev_sync_packet == kGroupStartCode)
    append_to_current_block(p, offset, kPictureStartCode);
  else
    start_new_block(p, offset, kPictureStartCode);
  p->prev_sync_packet = kPictureStartCode;

  // Each input timestamp goes to the first picture that starts in its buffer; a picture whose
  // prefix began in the previous buffer takes that buffer's unused one.
  PmfClockTime ts;
  if (offset < p->tracked_offset || !PMF_CLOCK_TIME_IS_VALID(p->cur_buf_ts)) {
    ts = p->prev_buf_ts;
  } else {
    ts = p->cur_buf_ts;
    p->cur_buf_ts = PMF_CLOCK_TIME_NONE;
  }
  p->prev_buf_ts = PMF_CLOCK_TIME_NONE;
  PMF_LOG("Picture @ offset %" G_GINT64_FORMAT " has ts %" PMF_TIME_FORMAT, gint64(offset),
          PMF_TIME_ARGS(ts));
  if (p->cur_block_idx != -1)
    p->blocks[p->cur_block_idx].ts = ts;
}

}  // namespace

const char *mpeg_util_start_code_name(guint8 value) {
  if (value >= kSliceStartCodeFirst && value <= kSliceStartCodeLast)
    return "Slice Start";
  switch (value) {
    case kPictureStartCode:
      return "Picture Start";
    case 0xB0:
      return "Reserved";
    case 0xB1:
      return "Reserved";
    case kUserDataStartCode:
      return "User Data Start";
    case kSequenceHeaderCode:
      return "Sequence Header Start";
    case kSequenceErrorCode:
      return "Sequence Error";
    case kExtensionStartCode:
      return "Extnsion Start";
    case 0xB6:
      return "Reserved";
    case kSequenceEndCode:
      return "Sequence End";
    case kGroupStartCode:
      return "Group Start";
    case kProgramEndCode:
      return "Program End";
    default:
      return "UNKNOWN";
  }
}

const guint8 *mpeg_util_find_start_code(guint32 *sync_word, const guint8 *cur, const guint8 *end) {
  const guint8 *const begin = cur;
  guint32 code = *sync_word;
  // A prefix carried in from before |begin| completes within its first three bytes.
  for (; cur < end && cur < begin + 3; cur++) {
    if ((code & 0xFFFFFF) == 0x000001) {
      *sync_word = 0xFFFFFFFF;
      return cur;
    }
    code = (code << 8) | *cur;
  }
  if (cur < end) {
    if ((code & 0xFFFFFF) == 0x000001) {
      *sync_word = 0xFFFFFFFF;
      return cur;
    }
    // Every prefix after that ends in a 01 byte with two zero bytes before it, all at or after
    // |begin|; the 01 bytes are rare in coded data, and memchr finds them fast.
    for (const guint8 *one = cur;
         (one = static_cast<const guint8 *>(memchr(one, 0x01, std::size_t(end - one)))) != nullptr;
         one++) {
      if (one[-1] == 0 && one[-2] == 0 && one + 1 < end) {
        *sync_word = 0xFFFFFFFF;
        return one + 1;
      }
    }
    // The last bytes may begin a prefix that the next call completes.
    for (const guint8 *p = MAX(cur, end - 4); p < end; p++)
      code = (code << 8) | *p;
  }
  *sync_word = code;
  return nullptr;
}

bool mpeg_util_parse_sequence_hdr(MPEGSeqHdr *hdr, const guint8 *data, const guint8 *end) {
  if (end - data < 12)
    return false;
  if (pmf::load_be<guint32>(data) != 0x000001B3)
    return false;
  hdr->mpeg_version = 1;

  const guint32 code = pmf::load_be<guint32>(data + 4);
  hdr->width = gint(code >> 20);
  hdr->height = gint((code >> 8) & 0xFFF);
  const guint aspect = (code >> 4) & 0xF;
  const guint rate_code = code & 0xF;

  // The pixel aspect ratio from the display aspect ratio and the picture size.
  switch (aspect) {
    case 2:  // 4:3
      hdr->par_w = hdr->height * 4;
      hdr->par_h = hdr->width * 3;
      break;
    case 3:  // 16:9
      hdr->par_w = hdr->height * 16;
      hdr->par_h = hdr->width * 9;
      break;
    case 4:  // 2.21:1
      hdr->par_w = hdr->height * 221;
      hdr->par_h = hdr->width * 100;
      break;
    default:
      hdr->par_w = 1;
      hdr->par_h = 1;
      break;
  }

  if (rate_code < G_N_ELEMENTS(kFrameRates)) {
    hdr->fps_n = kFrameRates[rate_code][0];
    hdr->fps_d = kFrameRates[rate_code][1];
  } else {
    hdr->fps_n = 30000;
    hdr->fps_d = 1001;
  }

  const guint32 bitrate_value =
      (guint32(data[8]) << 10) | (guint32(data[9]) << 2) | (data[10] >> 6);
  hdr->bitrate = bitrate_value == 0x3FFFF ? 0 : bitrate_value * 400;

  // The quantiser matrices, when loaded, come before the next start code.
  const guint8 *cur = data + 12;
  bool load_non_intra = data[11] & 0x01;
  if (data[11] & 0x02) {
    if (end - data < 76)
      return false;
    load_non_intra = data[75] & 0x01;
    cur = data + 76;
  }
  if (load_non_intra) {
    if (end - cur < 64)
      return false;
    cur += 64;
  }

  // A sequence extension among the start codes that follow makes the stream MPEG-2. A
  // sequence header has one: a repeated one is not applied again (its sizes and rate factors
  // would pile up).
  guint32 sync_word = 0xFFFFFFFF;
  bool have_sequence_extension = false;
  while ((cur = mpeg_util_find_start_code(&sync_word, cur, end)) != nullptr) {
    if (*cur == kExtensionStartCode) {
      hdr->mpeg_version = 2;
      const guint8 *ext = cur + 1;
      if (ext >= end)
        return false;
      if ((ext[0] >> 4) == 1) {  // sequence extension
        if (end - ext < 6)
          return false;
        if (std::exchange(have_sequence_extension, true)) {
          cur++;
          continue;
        }
        hdr->profile = ext[0] & 0x0F;
        hdr->level = ext[1] >> 4;
        hdr->progressive = (ext[1] >> 3) & 0x01;
        const gint horizontal_ext = ((ext[1] & 0x01) << 1) | (ext[2] >> 7);
        const gint vertical_ext = (ext[2] >> 5) & 0x03;
        hdr->width += horizontal_ext * 4096;
        hdr->height += vertical_ext * 4096;
        hdr->fps_n *= ((ext[5] >> 5) & 0x03) + 1;
        hdr->fps_d *= (ext[5] & 0x1F) + 1;
      }
    }
    cur++;
  }
  return true;
}

bool mpeg_util_parse_picture_hdr(MPEGPictureHdr *hdr, const guint8 *data, const guint8 *end) {
  if (end - data < 6)
    return false;
  if (pmf::load_be<guint32>(data) != 0x00000100)
    return false;
  hdr->pic_type = (data[5] >> 3) & 0x07;
  return hdr->pic_type >= kPictureTypeI && hdr->pic_type <= kPictureTypeD;
}

void mpeg_packetiser_init(MPEGPacketiser *p) {
  p->adapter = pmf_adapter_new();
  p->n_blocks = 0;
  p->blocks = nullptr;
  mpeg_packetiser_flush(p);
}

void mpeg_packetiser_free(MPEGPacketiser *p) {
  if (p->adapter)
    g_object_unref(p->adapter);
  p->adapter = nullptr;
  g_free(p->blocks);
  p->blocks = nullptr;
  p->n_blocks = 0;
}

void mpeg_packetiser_flush(MPEGPacketiser *p) {
  if (p->adapter)
    pmf_adapter_clear(p->adapter);
  p->adapter_offset = 0;
  p->sync_word = 0xFFFFFFFF;
  p->tracked_offset = 0;
  p->prev_sync_packet = 0xFF;
  p->cur_block_idx = -1;
  p->first_block_idx = -1;
  p->last_block_idx = -1;
  p->n_pictures = 0;
  p->prev_buf_ts = PMF_CLOCK_TIME_NONE;
  p->cur_buf_ts = PMF_CLOCK_TIME_NONE;
}

void mpeg_packetiser_add_buf(MPEGPacketiser *p, PmfBuffer *buf) {
  const guint8 *data = PMF_BUFFER_DATA(buf);
  const guint size = PMF_BUFFER_SIZE(buf);
  const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buf);
  // The queue keeps the buffer, so its bytes stay valid while they are scanned.
  pmf_adapter_push(p->adapter, buf);

  if (PMF_CLOCK_TIME_IS_VALID(p->cur_buf_ts))
    p->prev_buf_ts = p->cur_buf_ts;
  p->cur_buf_ts = ts;

  const guint8 *end = data + size;
  const guint8 *cur = data;
  while ((cur = mpeg_util_find_start_code(&p->sync_word, cur, end)) != nullptr) {
    // The prefix may have begun in the previous buffer.
    const guint64 offset = p->tracked_offset + guint64(cur - data) - 3;
    const guint8 pack_type = *cur;
    PMF_LOG("offset %" G_GUINT64_FORMAT ", pack_type %2x", offset, pack_type);
    switch (pack_type) {
      case kPictureStartCode:
        handle_picture(p, offset);
        break;
      case kSequenceHeaderCode:
      case kGroupStartCode:
        start_new_block(p, offset, pack_type);
        p->prev_sync_packet = pack_type;
        break;
      default:
        append_to_current_block(p, offset, pack_type);
        break;
    }
    // The value byte goes through the scanner like any other.
  }
  p->tracked_offset += size;
}

void mpeg_packetiser_handle_eos(MPEGPacketiser *p) {
  if (p->tracked_offset == 0 || p->cur_block_idx == -1)
    return;
  complete_current_block(p, p->tracked_offset);
  p->cur_block_idx = -1;
}

MPEGBlockInfo *mpeg_packetiser_get_block(MPEGPacketiser *p, PmfBuffer **buf) {
  if (buf)
    *buf = nullptr;
  if (p->first_block_idx == -1)
    return nullptr;
  MPEGBlockInfo *block = &p->blocks[p->first_block_idx];
  if (buf && block->length != 0 && block->offset >= p->adapter_offset &&
      block->offset - p->adapter_offset <= pmf_adapter_available(p->adapter) &&
      block->length <= pmf_adapter_available(p->adapter) - (block->offset - p->adapter_offset)) {
    pmf_adapter_flush(p->adapter, guint(block->offset - p->adapter_offset));
    p->adapter_offset = block->offset;
    PmfBuffer *out =
        pmf_buffer_make_metadata_writable(pmf_adapter_take_buffer(p->adapter, block->length));
    PMF_BUFFER_TIMESTAMP(out) = block->ts;
    p->adapter_offset += block->length;
    *buf = out;
  } else if (buf) {
    PMF_DEBUG(
        "we have a block but do not meet all conditions buf: %p block length: %d "
        "adapter offset %" G_GUINT64_FORMAT " block offset %" G_GUINT64_FORMAT,
        static_cast<void *>(buf), block->length, p->adapter_offset, block->offset);
  }
  return block;
}

void mpeg_packetiser_next_block(MPEGPacketiser *p) {
  if (p->first_block_idx == -1)
    return;
  MPEGBlockInfo *block = &p->blocks[p->first_block_idx];
  if (block->flags & MPEG_BLOCK_FLAG_PICTURE)
    p->n_pictures--;
  if (p->first_block_idx == p->last_block_idx) {
    // That was the last complete one: the next slot is the block being built, or free.
    p->first_block_idx = -1;
    p->last_block_idx = -1;
  } else {
    p->first_block_idx = (p->first_block_idx + 1) % p->n_blocks;
  }
}

}  // namespace pmf::mpegvideoparse
