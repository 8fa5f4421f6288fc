// AC-3 frame padder: a queue of input bytes parsed frame by frame into IEC 61937 bursts.
#include "plugins-brivet/pmf/iec958/ac3_padder.h"

#include <array>
#include <cstring>

namespace {

// Frame sizes of ATSC A/52: nominal kbit/s, then 16-bit words at 48, 44.1 and 32 kHz.
constexpr guint16 frmsizecod_tbl[38][4] = {
    {32, 64, 69, 96},        {32, 64, 70, 96},        {40, 80, 87, 120},
    {40, 80, 88, 120},       {48, 96, 104, 144},      {48, 96, 105, 144},
    {56, 112, 121, 168},     {56, 112, 122, 168},     {64, 128, 139, 192},
    {64, 128, 140, 192},     {80, 160, 174, 240},     {80, 160, 175, 240},
    {96, 192, 208, 288},     {96, 192, 209, 288},     {112, 224, 243, 336},
    {112, 224, 244, 336},    {128, 256, 278, 384},    {128, 256, 279, 384},
    {160, 320, 348, 480},    {160, 320, 349, 480},    {192, 384, 417, 576},
    {192, 384, 418, 576},    {224, 448, 487, 672},    {224, 448, 488, 672},
    {256, 512, 557, 768},    {256, 512, 558, 768},    {320, 640, 696, 960},
    {320, 640, 697, 960},    {384, 768, 835, 1152},   {384, 768, 836, 1152},
    {448, 896, 975, 1344},   {448, 896, 976, 1344},   {512, 1024, 1114, 1536},
    {512, 1024, 1115, 1536}, {576, 1152, 1253, 1728}, {576, 1152, 1254, 1728},
    {640, 1280, 1393, 1920}, {640, 1280, 1394, 1920},
};

// Indexed by fscod. The -1 stands for the reserved code 3, which ac3p_parse refuses before it
// looks here.
constexpr gint ac3_sample_rates[4] = {48000, 44100, 32000, -1};

// CRC-16, generator x^16 + x^15 + x^2 + 1, most significant bit first.
constexpr std::array<guint16, 256> make_crc_lut() {
  std::array<guint16, 256> t{};
  for (guint i = 0; i < 256; i++) {
    guint16 c = static_cast<guint16>(i << 8);
    // Each entry is the remainder of one byte after eight shifts: for 1, seven shifts give 0x8000
    // and the eighth gives 0x8005.
    for (int b = 0; b < 8; b++)
      c = static_cast<guint16>((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
    t[i] = c;
  }
  return t;
}
constexpr std::array<guint16, 256> ac3_crc_lut = make_crc_lut();

// Run over a stretch that includes its own check word, the result is 0 when the data is intact;
// ac3p_parse tests for just that.
guint16 ac3_crc(const guint8 *data, guint size) {
  guint16 crc = 0;
  for (guint i = 0; i < size; i++)
    crc = static_cast<guint16>((crc << 8) ^ ac3_crc_lut[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

// Parsed bytes stay in the queue until there are more than this many, which saves a memmove at
// every small step of the search.
constexpr gint kCompactAfter = 4096;

// Moves the unparsed bytes (from |keep| on) to the start of the queue.
void compact(ac3_padder *p, gint keep) {
  if (keep <= 0)
    return;
  memmove(p->buffer, p->buffer + keep, p->buffer_end - keep);
  // All three positions move together so that they keep naming the same bytes. frame_start may
  // fall below zero once the search has passed it; state 1 sets it again before it is used.
  p->buffer_end -= keep;
  p->buffer_cur -= keep;
  p->frame_start -= keep;
}

// Gives up the candidate frame: the search goes on after its sync word.
void resync(ac3_padder *p) {
  // Skips only the sync word, not the supposed frame: a chance match may have a real frame
  // starting among the bytes after it.
  p->buffer_cur = p->frame_start + 2;
  p->skipped += 2;
  p->state = 1;
  if (p->buffer_cur > kCompactAfter)
    compact(p, p->buffer_cur);
}

}  // namespace

// Overwrites the buffer pointer without freeing it, so a padder that holds a queue must go through
// ac3p_clear first. The four header bytes are the IEC 61937 sync words Pa and Pb, the same for
// each burst.
void ac3p_init(ac3_padder *padder) {
  g_return_if_fail(padder != NULL);
  memset(padder, 0, sizeof(*padder));
  padder->state = 1;
  padder->frame.header[0] = 0xF8;
  padder->frame.header[1] = 0x72;
  padder->frame.header[2] = 0x4E;
  padder->frame.header[3] = 0x1F;
}

// May be called again on a cleared padder, since the pointer is null by then and g_free accepts
// that. The burst's sync words stay set.
void ac3p_clear(ac3_padder *padder) {
  g_return_if_fail(padder != NULL);
  g_free(padder->buffer);
  padder->buffer = nullptr;
  padder->buffer_end = padder->buffer_size = padder->buffer_cur = padder->frame_start = 0;
  padder->state = 1;
}

void ac3p_push_data(ac3_padder *padder, const guint8 *data, guint size) {
  g_return_if_fail(padder != NULL);
  if (size == 0)
    return;
  if (static_cast<gint64>(padder->buffer_end) + size > padder->buffer_size) {
    padder->buffer_size = padder->buffer_end + static_cast<gint>(size);
    // Growing may move the queue, which is why positions are kept as indices and not as pointers.
    padder->buffer = static_cast<guint8 *>(g_realloc(padder->buffer, padder->buffer_size));
  }
  memcpy(padder->buffer + padder->buffer_end, data, size);
  padder->buffer_end += static_cast<gint>(size);
}

// A state machine that can stop at any byte: AC3P_EVENT_PUSH leaves state and positions as they
// are, and the next call goes on from there. Callers repeat the call until they get that answer,
// as one push may hold several frames.
gint ac3p_parse(ac3_padder *p) {
  g_return_val_if_fail(p != NULL, AC3P_EVENT_PUSH);
  for (;;) {
    switch (p->state) {
      case 1:
        while (p->buffer_cur < p->buffer_end && p->buffer[p->buffer_cur] != 0x0B) {
          p->buffer_cur++;
          p->skipped++;
        }
        if (p->buffer_cur >= p->buffer_end) {
          if (p->buffer_cur > kCompactAfter)
            compact(p, p->buffer_cur);
          return AC3P_EVENT_PUSH;
        }
        p->frame_start = p->buffer_cur++;
        p->frame.sync_byte1 = 0x0B;
        p->state = 2;
        break;
      case 2:
        if (p->buffer_cur >= p->buffer_end)
          return AC3P_EVENT_PUSH;
        if (p->buffer[p->buffer_cur] != 0x77) {
          // The byte goes with the first: the search resumes after it.
          p->buffer_cur++;
          p->skipped += 2;
          p->state = 1;
          break;
        }
        p->frame.sync_byte2 = 0x77;
        p->buffer_cur++;
        p->state = 3;
        break;
      case 3: {
        // Seven bytes reach through acmod, the last field the burst struct names ahead of data.
        if (p->buffer_end - p->frame_start < 7)
          return AC3P_EVENT_PUSH;
        const guint8 *h = p->buffer + p->frame_start;
        memcpy(p->frame.crc1, h + 2, 2);
        p->frame.code = h[4];
        p->frame.bsidmod = h[5];
        p->frame.acmod = h[6];
        const guint fscod = p->frame.code >> 6;
        const guint frmsizecod = p->frame.code & 0x3F;
        if (fscod == 3 || frmsizecod > 37) {
          resync(p);
          break;
        }
        // Column 0 is the bit rate, hence the 1. A code of 0x1C is fscod 0 and frmsizecod 28: 768
        // words, or 1536 bytes, at 48 kHz.
        p->ac3_frame_size = frmsizecod_tbl[frmsizecod][1 + fscod];
        p->rate = static_cast<guint>(ac3_sample_rates[fscod]);
        p->buffer_cur = p->frame_start + 7;
        p->state = 4;
        break;
      }
      case 4: {
        const gint bytes = 2 * static_cast<gint>(p->ac3_frame_size);
        if (p->buffer_end - p->frame_start < bytes)
          return AC3P_EVENT_PUSH;
        const guint8 *f = p->buffer + p->frame_start;
        memcpy(p->frame.data, f + 7, bytes - 7);
        // Zeroes the rest of the burst, where a longer earlier frame may have left bytes. The
        // largest frame in the table, 3840 bytes, fits with room to spare.
        memset(p->frame.data + (bytes - 7), 0, sizeof(p->frame.data) - (bytes - 7));
        const guint size = p->ac3_frame_size;
        // AC-3 has one check over the first 5/8 of the frame and one over all of it, both without
        // the sync word. For 768 words that is 2 * (384 + 96 - 1) = 958 bytes, then 1534.
        const guint first58 = 2 * (size / 2 + size / 8 - 1);
        if (ac3_crc(f + 2, first58) != 0 || ac3_crc(f + 2, 2 * size - 2) != 0) {
          resync(p);
          break;
        }
        // Pc carries bsmod in its high byte and data type 1, AC-3, in its low one. Pd is the
        // frame's length in bits: 768 words give 12288, stored as 30 00.
        p->frame.header[4] = p->frame.bsidmod & 0x07;
        p->frame.header[5] = 0x01;
        const guint bits = size * 16;
        p->frame.header[6] = static_cast<guint8>(bits >> 8);
        p->frame.header[7] = static_cast<guint8>(bits & 0xFF);
        p->skipped = 0;
        p->state = 1;
        p->buffer_cur = p->frame_start + bytes;
        // The frame has been copied into the burst, so its bytes can leave the queue. The burst
        // holds until a later parse call writes over it.
        compact(p, p->buffer_cur);
        return AC3P_EVENT_FRAME;
      }
      default:
        p->state = 1;
        break;
    }
  }
}
