// Start-code packetizer: a byte cache with a read head, cut at 00 00 01 xx start codes into
// whole chunks whose lengths come from their headers.
#include "plugins-brivet/pmf/mpegstream/pmfmpegpacketize.h"

#include <pmf/cxx/bytecursor.h>

#include <cstring>

// Buffers of arbitrary size are appended to one cache, and whole chunks are copied out of it from
// a read head that only moves forward until the cache is compacted, regrown or flushed. A read
// first moves the head to a start code, then works out the chunk's length, and asks for more data
// without losing the partial chunk if the cache is too short. The stream position of the first
// cache byte is kept beside the cache, so that position plus head gives the place of the next
// unread byte. After creation or a flush, system streams are skipped up to a pack header.
PmfDebugCategory *pmf_mpegpacketize_debug = nullptr;
#define PMF_CAT_DEFAULT pmf_mpegpacketize_debug

namespace {

constexpr guint kInitialCacheSize = 16384;
constexpr guint kSearchWindow = 4096;

guint unread(const PmfMPEGPacketize *p) {
  return p->cache_tail - p->cache_head;
}

// Moves the head to the next start code; false (keeping at most the 3 bytes that may begin
// one) when the cache holds none.
bool find_start_code(PmfMPEGPacketize *p) {
  while (unread(p) >= 4) {
    // The 3 extra bytes let a code that straddles two windows be found: a full window of 4099
    // bytes tests 4096 start positions, and the head then advances by 4096.
    const guint window = MIN(unread(p), kSearchWindow + 3);
    const guint8 *base = p->cache + p->cache_head;
    for (guint i = 0; i + 3 < window; i++) {
      // A byte above 1 can't be part of 00 00 01, so none of the three positions covering it can
      // match; with the loop's own step, i moves on by 3.
      if (base[i + 2] > 1) {
        i += 2;
        continue;
      }
      if (base[i] == 0 && base[i + 1] == 0 && base[i + 2] == 1) {
        p->cache_head += i;
        p->id = base[i + 3];
        PMF_LOG("packetize: have chunk 0x%02X", p->id);
        return true;
      }
    }
    p->cache_head += window - 3;
  }
  return false;
}

// The caller must have checked that length bytes are unread. The bytes are copied, so the chunk
// stays valid when the cache moves; its offset is taken before the head advances.
PmfBuffer *take_chunk(PmfMPEGPacketize *p, guint length) {
  PmfBuffer *out = pmf_buffer_new_and_alloc(length);
  memcpy(PMF_BUFFER_DATA(out), p->cache + p->cache_head, length);
  PMF_BUFFER_OFFSET(out) = p->cache_byte_pos + p->cache_head;
  p->cache_head += length;
  return out;
}

PmfFlowReturn read_system(PmfMPEGPacketize *p, PmfBuffer **outbuf) {
  for (;;) {
    if (unread(p) <= 4)
      return PMF_FLOW_RESEND;
    if (!find_start_code(p))
      return PMF_FLOW_RESEND;
    const guint8 *c = p->cache + p->cache_head;
    const guint avail = unread(p);
    const guint8 id = p->id;
    // Only a pack header tells MPEG-1 from MPEG-2, and the length rules below depend on that, so
    // other codes are passed over until one is seen.
    if (p->resync && id != 0xBA) {
      p->cache_head += 4;
      continue;
    }
    guint length;
    if (id == 0xBA) {
      if (avail < 12)
        return PMF_FLOW_RESEND;
      PMF_LOG("code %02x", c[4]);
      // The top two bits of the byte after the code are 01 in an MPEG-2 pack. Its 14 bytes leave
      // out any stuffing, which the next search skips.
      if ((c[4] & 0xC0) == 0x40) {
        PMF_LOG("packetize::parse_packhead setting mpeg2");
        p->MPEG2 = TRUE;
        length = 14;
      } else {
        PMF_LOG("packetize::parse_packhead setting mpeg1");
        p->MPEG2 = FALSE;
        length = 12;
      }
      p->resync = FALSE;
    } else if (id == 0xB9) {
      length = 4;
    } else if (id == 0xBB || !p->MPEG2 || (id >= 0xBD && id <= 0xFE)) {
      if (avail < 6)
        return PMF_FLOW_RESEND;
      // The 16-bit length counts the bytes after itself, so the 6 bytes of code and length are
      // added: a field of 2028 makes a 2034-byte chunk.
      length = 6u + pmf::load_be<guint16>(c + 4);
      PMF_LOG("packetize: header_length %d", length - 6);
    } else {
      PMF_WARNING("packetize: ******** unknown id 0x%02X", id);
      p->cache_head += 4;
      continue;
    }
    // Nothing has been consumed yet, so the next call finds the same code again and retries with
    // more data.
    if (avail < length)
      return PMF_FLOW_RESEND;
    *outbuf = take_chunk(p, length);
    return PMF_FLOW_OK;
  }
}

PmfFlowReturn read_video(PmfMPEGPacketize *p, PmfBuffer **outbuf) {
  for (;;) {
    if (!find_start_code(p))
      return PMF_FLOW_RESEND;
    const guint8 *c = p->cache + p->cache_head;
    const guint avail = unread(p);
    guint next = 0;
    // Starts behind the chunk's own code. A chunk ends where the next code begins, so it is held
    // back until that code and its id byte are cached.
    for (guint i = 4; i + 3 < avail + 0 && next == 0; i++) {
      if (c[i] == 0 && c[i + 1] == 0 && c[i + 2] == 1)
        next = i;
    }
    if (next == 0)
      return PMF_FLOW_RESEND;
    if (next == 4) {
      p->cache_head += 4;
      continue;
    }
    *outbuf = take_chunk(p, next);
    return PMF_FLOW_OK;
  }
}

}  // namespace

PmfMPEGPacketize *pmf_mpeg_packetize_new(PmfMPEGPacketizeType type) {
  if (pmf_mpegpacketize_debug == nullptr)
    PMF_DEBUG_CATEGORY_INIT(pmf_mpegpacketize_debug, "mpegpacketize", 0,
                            "MPEG parser element packetizer");
  auto *p = g_new0(PmfMPEGPacketize, 1);
  p->type = type;
  p->cache_size = kInitialCacheSize;
  p->cache = static_cast<guint8 *>(g_malloc(p->cache_size));
  p->resync = TRUE;
  return p;
}

void pmf_mpeg_packetize_destroy(PmfMPEGPacketize *packetize) {
  g_return_if_fail(packetize != NULL);
  g_free(packetize->cache);
  g_free(packetize);
}

void pmf_mpeg_packetize_put(PmfMPEGPacketize *p, PmfBuffer *buffer) {
  g_return_if_fail(p != NULL);
  g_return_if_fail(buffer != NULL);
  const guint size = PMF_BUFFER_SIZE(buffer);
  // Only an untouched or flushed cache takes its position from the buffer; later the position is
  // carried forward by counting bytes.
  if (p->cache_head == 0 && p->cache_tail == 0 && PMF_BUFFER_OFFSET_IS_VALID(buffer)) {
    p->cache_byte_pos = PMF_BUFFER_OFFSET(buffer);
    PMF_DEBUG("cache byte position now %" G_GUINT64_FORMAT, p->cache_byte_pos);
  }
  const guint left = unread(p);
  // Summed in 64 bits so that it can't wrap. With 100 bytes left and 20000 arriving, 16384 doubles
  // once to 32768.
  if (static_cast<guint64>(left) + size > p->cache_size) {
    guint64 new_size = p->cache_size;
    while (new_size < static_cast<guint64>(left) + size)
      new_size *= 2;
    if (new_size > G_MAXUINT / 2) {
      PMF_WARNING("packetize: cache would grow past %u bytes, dropping it", G_MAXUINT / 2);
      pmf_mpeg_packetize_flush_cache(p);
      pmf_buffer_unref(buffer);
      return;
    }
    auto *cache = static_cast<guint8 *>(g_malloc(new_size));
    memcpy(cache, p->cache + p->cache_head, left);
    g_free(p->cache);
    p->cache = cache;
    p->cache_size = static_cast<guint>(new_size);
    p->cache_byte_pos += p->cache_head;
    p->cache_head = 0;
    p->cache_tail = left;
  } else if (p->cache_tail + size > p->cache_size) {
    // The two ranges may overlap, hence memmove. Adding the old head to the byte position before
    // clearing it keeps the reported stream position unchanged.
    memmove(p->cache, p->cache + p->cache_head, left);
    p->cache_byte_pos += p->cache_head;
    p->cache_head = 0;
    p->cache_tail = left;
  }
  if (size > 0)
    memcpy(p->cache + p->cache_tail, PMF_BUFFER_DATA(buffer), size);
  p->cache_tail += size;
  pmf_buffer_unref(buffer);
}

PmfFlowReturn pmf_mpeg_packetize_read(PmfMPEGPacketize *packetize, PmfBuffer **outbuf) {
  g_return_val_if_fail(packetize != NULL, PMF_FLOW_ERROR);
  g_return_val_if_fail(outbuf != NULL, PMF_FLOW_ERROR);
  *outbuf = nullptr;
  return packetize->type == PMF_MPEG_PACKETIZE_SYSTEM ? read_system(packetize, outbuf)
                                                      : read_video(packetize, outbuf);
}

guint64 pmf_mpeg_packetize_tell(PmfMPEGPacketize *packetize) {
  g_return_val_if_fail(packetize != NULL, 0);
  return packetize->cache_byte_pos + packetize->cache_head;
}

void pmf_mpeg_packetize_flush_cache(PmfMPEGPacketize *packetize) {
  g_return_if_fail(packetize != NULL);
  // The dropped bytes still count as passed, so this must come before the tail is cleared.
  packetize->cache_byte_pos += packetize->cache_tail;
  packetize->cache_head = packetize->cache_tail = 0;
  packetize->resync = TRUE;
  PMF_DEBUG("flushed packetize cache");
}
