// The MVE 16-bit video encoder. Each 8 x 8 block tries the codings of mve_encodings from the
// cheapest to the dearest, keeping every one better than all cheaper ones and stopping at the
// first exact one. A frame over its byte budget then gives up quality block by block, always
// where the next cheaper coding loses least, until it fits. What the decoder will draw is
// written back into the picture, which is what the next frames' motion searches look at.
#include "plugins-teskor/pmf/mve/mvevideoenc.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "plugins-teskor/pmf/mve/mvevideodec.h"

namespace {

using pmf::mve::motion_displacement;

// The error of a coding that cannot be used for the block.
constexpr guint32 kNotPossible = G_MAXUINT32;

// A block's coding: its error against the source block (sum of squared colour differences),
// its row in mve_encodings, its opcode arguments and the pixels a decoder draws from them.
struct PmfMveApprox {
  guint32 error = kNotPossible;
  int type = 0;
  guint8 data[128];
  guint16 block[64];
};

// The block being coded and the colour quantisations its codings share, each computed at most
// once per block.
struct PmfMveEncoderData {
  PmfMveMux *mve;
  const guint16 *picture;  // the picture being coded: earlier blocks hold what is drawn
  int x, y;                // the block's top-left corner, in pixels
  guint16 q2block[64];
  guint16 q2colors[2];
  guint32 q2error;
  bool q2available;
  guint16 q4block[64];
  guint16 q4colors[4];
  guint32 q4error;
  bool q4available;
};

using ApproxFunction = guint32 (*)(PmfMveEncoderData *enc, const guint16 *src, PmfMveApprox *apx);

struct PmfMveEncoding {
  guint8 opcode;
  guint8 size;
  ApproxFunction approx;
};

int red(guint16 p) {
  return (p >> 10) & 0x1f;
}
int green(guint16 p) {
  return (p >> 5) & 0x1f;
}
int blue(guint16 p) {
  return p & 0x1f;
}
int brightness(guint16 p) {
  return 2 * red(p) + green(p) + blue(p);
}

guint32 colour_error(guint16 a, guint16 b) {
  const int r = red(a) - red(b), g = green(a) - green(b), bl = blue(a) - blue(b);
  return guint32(r * r + g * g + bl * bl);
}

// Field sums of a set of pixels, for their rounded mean colour.
struct ColourSum {
  guint32 r = 0, g = 0, b = 0, n = 0;
  void add(guint16 p) {
    r += guint32(red(p));
    g += guint32(green(p));
    b += guint32(blue(p));
    ++n;
  }
  guint16 mean() const {
    return guint16((((r + n / 2) / n) << 10) | (((g + n / 2) / n) << 5) | ((b + n / 2) / n));
  }
};

// The error of |block| (64 packed pixels) against |src|.
guint32 mve_block_error_packed(const guint16 *src, const guint16 *block) {
  guint32 sum = 0;
  for (int i = 0; i < 64; ++i)
    sum += colour_error(src[i], block[i]);
  return sum;
}

// The error of |src| against the block of |picture| at |px|,|py|; kNotPossible as soon as the
// sum reaches |threshold|.
guint32 mve_block_error(const PmfMveEncoderData *enc, const guint16 *src, const guint16 *picture,
                        int px, int py, guint32 threshold) {
  const int w = enc->mve->width;
  guint32 sum = 0;
  for (int y = 0; y < 8; ++y) {
    const guint16 *row = picture + size_t(py + y) * size_t(w) + size_t(px);
    for (int x = 0; x < 8; ++x)
      sum += colour_error(src[y * 8 + x], row[x]);
    if (sum >= threshold)
      return kNotPossible;
  }
  return sum;
}

void load_block(const guint16 *picture, int w, int px, int py, guint16 *block) {
  for (int y = 0; y < 8; ++y)
    std::memcpy(block + y * 8, picture + size_t(py + y) * size_t(w) + size_t(px),
                8 * sizeof(guint16));
}

void mve_store_block(int w, const guint16 *block, guint16 *picture, int px, int py) {
  for (int y = 0; y < 8; ++y)
    std::memcpy(picture + size_t(py + y) * size_t(w) + size_t(px), block + y * 8,
                8 * sizeof(guint16));
}

bool inside(const PmfMveEncoderData *enc, int px, int py) {
  return px >= 0 && py >= 0 && px <= enc->mve->width - 8 && py <= enc->mve->height - 8;
}

// Whether the block of |reference| at |px|,|py| beats |apx|; it then takes it with the
// argument |code|.
bool mve_try_vector(PmfMveEncoderData *enc, const guint16 *src, const guint16 *reference, int px,
                    int py, guint8 code, PmfMveApprox *apx) {
  const guint32 e = mve_block_error(enc, src, reference, px, py, apx->error);
  if (e >= apx->error)
    return false;
  apx->error = e;
  apx->data[0] = code;
  load_block(reference, enc->mve->width, px, py, apx->block);
  return true;
}

// The best of the 256 motion codes against |reference|, displacements negated or not.
guint32 motion_codes(PmfMveEncoderData *enc, const guint16 *src, const guint16 *reference,
                     bool negate, PmfMveApprox *apx) {
  for (int code = 0; code < 256 && apx->error != 0; ++code) {
    int dx, dy;
    motion_displacement(guint8(code), &dx, &dy);
    if (negate) {
      dx = -dx;
      dy = -dy;
    }
    if (inside(enc, enc->x + dx, enc->y + dy))
      mve_try_vector(enc, src, reference, enc->x + dx, enc->y + dy, guint8(code), apx);
  }
  return apx->error;
}

// The best block of |reference| within |range_lo|..|range_hi| pixels in x and y, row by row.
template <typename Code>
guint32 window_search(PmfMveEncoderData *enc, const guint16 *src, const guint16 *reference,
                      int range_lo, int range_hi, Code code, PmfMveApprox *apx) {
  const int w = enc->mve->width, h = enc->mve->height;
  const int dy0 = std::max(range_lo, -enc->y), dy1 = std::min(range_hi, h - 8 - enc->y);
  const int dx0 = std::max(range_lo, -enc->x), dx1 = std::min(range_hi, w - 8 - enc->x);
  for (int dy = dy0; dy <= dy1; ++dy)
    for (int dx = dx0; dx <= dx1; ++dx) {
      const guint32 e = mve_block_error(enc, src, reference, enc->x + dx, enc->y + dy, apx->error);
      if (e >= apx->error)
        continue;
      apx->error = e;
      code(dx, dy, apx->data);
      load_block(reference, w, enc->x + dx, enc->y + dy, apx->block);
      if (e == 0)
        return 0;
    }
  return apx->error;
}

// The rounded mean colour of the w x h sub-block number |n| of |src|.
void sub_block_origin(int w, int h, int n, int *x0, int *y0) {
  *y0 = h * ((8 - h) * n / (12 - w));
  *x0 = (w * n) % 8;
}

guint16 mve_median_sub(const guint16 *src, int w, int h, int n) {
  int x0, y0;
  sub_block_origin(w, h, n, &x0, &y0);
  ColourSum sum;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      sum.add(src[(y0 + y) * 8 + x0 + x]);
  return sum.mean();
}

// Passes of the quantiser past which it keeps the colours it has (rounded means can cycle).
constexpr int kMaxQuantizePasses = 64;

// Quantises sub-block |n| of size |w| x |h| of |src| to |ncols| colours (2 or 4): writes the
// colours chosen into |scratch| at the sub-block's place and the palette into |cols|; returns
// the error.
guint32 mve_quantize(const guint16 *src, int w, int h, int n, int ncols, guint16 *scratch,
                     guint16 *cols) {
  int x0, y0;
  sub_block_origin(w, h, n, &x0, &y0);
  int positions[64];
  int count = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      positions[count++] = (y0 + y) * 8 + x0 + x;

  const guint16 first = src[positions[0]];
  for (int i = 0; i < ncols; ++i)
    cols[i] = first;
  if (ncols == 4)
    cols[3] = src[positions[count - 1]];
  guint16 darkest = first, brightest = first;
  for (int i = 0; i < count; ++i) {
    const guint16 p = src[positions[i]];
    if (p == darkest || p == brightest)
      continue;
    if (brightness(p) < brightness(darkest))
      darkest = p;
    if (brightness(p) > brightness(brightest))
      brightest = p;
  }
  cols[0] = darkest;
  cols[1] = brightest;

  guint32 previous_counts[4] = {G_MAXUINT32, G_MAXUINT32, G_MAXUINT32, G_MAXUINT32};
  guint32 error = 0;
  for (int pass = 1;; ++pass) {
    ColourSum sums[4];
    guint16 worst[4] = {};
    gint64 worst_error[4] = {-1, -1, -1, -1};
    error = 0;
    for (int i = 0; i < count; ++i) {
      const guint16 p = src[positions[i]];
      int best = 0;
      guint32 best_error = colour_error(p, cols[0]);
      for (int c = 1; c < ncols; ++c) {
        const guint32 e = colour_error(p, cols[c]);
        if (e < best_error) {
          best = c;
          best_error = e;
        }
      }
      scratch[positions[i]] = cols[best];
      error += best_error;
      sums[best].add(p);
      if (gint64(best_error) > worst_error[best]) {
        worst_error[best] = best_error;
        worst[best] = p;
      }
    }
    guint16 next[4];
    for (int c = 0; c < ncols; ++c)
      next[c] = sums[c].n ? sums[c].mean() : cols[c];
    for (int c = 0; c < ncols; ++c) {
      if (sums[c].n)
        continue;
      int from = -1;
      for (int k = 0; k < ncols; ++k)
        if (worst_error[k] >= 0 && (from < 0 || worst_error[k] > worst_error[from]))
          from = k;
      if (from >= 0) {
        next[c] = worst[from];
        worst_error[from] = -1;
      }
    }
    bool changed = false;
    for (int c = 0; c < ncols; ++c)
      changed = changed || next[c] != cols[c] || sums[c].n != previous_counts[c];
    // The pixels in |scratch| are those of |cols|: stop before taking colours no pass used.
    if (!changed || pass == kMaxQuantizePasses)
      break;
    for (int c = 0; c < ncols; ++c) {
      cols[c] = next[c];
      previous_counts[c] = sums[c].n;
    }
  }
  return error;
}

void ensure_q2(PmfMveEncoderData *enc, const guint16 *src) {
  if (!enc->q2available) {
    enc->q2error = mve_quantize(src, 8, 8, 0, 2, enc->q2block, enc->q2colors);
    enc->q2available = true;
  }
}

void ensure_q4(PmfMveEncoderData *enc, const guint16 *src) {
  if (!enc->q4available) {
    enc->q4error = mve_quantize(src, 8, 8, 0, 4, enc->q4block, enc->q4colors);
    enc->q4available = true;
  }
}

// The index of the colour of |cols| nearest to |p|: the lowest on ties.
int nearest(guint16 p, const guint16 *cols, int ncols) {
  int best = 0;
  guint32 best_error = colour_error(p, cols[0]);
  for (int c = 1; c < ncols; ++c) {
    const guint32 e = colour_error(p, cols[c]);
    if (e < best_error) {
      best = c;
      best_error = e;
    }
  }
  return best;
}

// The index of |p| in |cols| (a pixel a quantisation painted).
int index_of(guint16 p, const guint16 *cols, int ncols) {
  for (int c = 0; c < ncols; ++c)
    if (cols[c] == p)
      return c;
  return 0;
}

// Writes opcode arguments in order.
class DataWriter {
 public:
  explicit DataWriter(guint8 *data) : p_(data) {}
  void colour(guint16 c, bool flag = false) {
    c = guint16(c | (flag ? 0x8000 : 0));
    *p_++ = guint8(c & 0xff);
    *p_++ = guint8(c >> 8);
  }
  void bits(guint64 v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      *p_++ = guint8(v >> (8 * i));
  }
  void byte(guint8 b) { *p_++ = b; }

 private:
  guint8 *p_;
};

guint32 finish(const guint16 *src, PmfMveApprox *apx) {
  apx->error = mve_block_error_packed(src, apx->block);
  return apx->error;
}

// The block at the same place in |ref|, when there is such a picture.
guint32 same_place(const PmfMveEncoderData *enc, const guint16 *src, const guint16 *ref,
                   PmfMveApprox *apx) {
  if (!ref)
    return apx->error = kNotPossible;
  load_block(ref, enc->mve->width, enc->x, enc->y, apx->block);
  return finish(src, apx);
}

// Row 0: the block at the same place two pictures back.
guint32 mve_encode_0x1(PmfMveEncoderData *enc, const guint16 *src, PmfMveApprox *apx) {
  return same_place(enc, src, enc->mve->second_last_frame, apx);
}

// Row 1: the block at the same place in the previous picture.
guint32 mve_encode_0x0(PmfMveEncoderData *enc, const guint16 *src, PmfMveApprox *apx) {
  return same_place(enc, src, enc->mve->last_frame, apx);
}

// Row 2: a motion code into the part of this picture already coded.
guint32 mve_encode_0x3(PmfMveEncoderData *enc, const guint16 *src, PmfMveApprox *apx) {
  return motion_codes(enc, src, enc->picture, true, apx);
}

// Row 3: the previous picture within -8..7 pixels, one nibble each.
guint32 mve_encode_0x4(PmfMveEncoderData *enc, const guint16 *src, PmfMveApprox *apx) {
  if (!enc->mve->last_frame)
    return apx->error = kNotPossible;
  return window_search(
      enc, src, enc->mve->last_frame, -8, 7,
      [](int dx, int dy, guint8 *data) { data[0] = guint8((dx + 8) | ((dy + 8) << 4)); }, apx);
}

// Row 4: a motion code into the picture two pictures back.
guint32 mve_encode_0x2(PmfMveEncoderData *enc, const guint16 *src, PmfMveApprox *apx) {
  if (!enc->mve->second_last_frame)
    return apx->error = kNotPossible;
  return motion_codes(enc, src, enc->mve->second_last_frame, false, apx);
}

// Row 5: the block's mean colour.
guint32 mve_encode_0xe(PmfMveEncoderData *, const guint16 *src, PmfMveApprox *apx) {
  const guint16 mean = mve_median_sub(src, 8, 8, 0);
  DataWriter(apx->data).colour(mean);
  std::fill(apx->block, apx->block + 64, mean);
  return finish(src, apx);
}

// Row 6: the previous picture within -128..127 pixels, two signed bytes.
guint32 mve_encode_0x5(PmfMveEncoderData *enc, const guint16 *src, PmfMveApprox *apx) {
  if (!enc->mve->last_frame)
    return apx->error = kNotPossible;
  return window_search(
      enc, src, enc->mve->last_frame, -128, 127,
      [](int dx, int dy, guint8 *data) {
        data[0] = guint8(gint8(dx));
        data[1] = guint8(gint8(dy));
      },
      apx);
}

// Row 7: a checkerboard of the mean colours of the two classes of pixels.
guint32 mve_encode_0xf(PmfMveEncoderData *, const guint16 *src, PmfMveApprox *apx) {
  ColourSum sums[2];
  for (int i = 0; i < 64; ++i)
    sums[((i >> 3) + (i & 7)) & 1].add(src[i]);
  const guint16 c[2] = {sums[0].mean(), sums[1].mean()};
  DataWriter out(apx->data);
  out.colour(c[0]);
  out.colour(c[1]);
  for (int i = 0; i < 64; ++i)
    apx->block[i] = c[((i >> 3) + (i & 7)) & 1];
  return finish(src, apx);
}

// The mean colour of the |w| x |h| pixels of |src| at |x0|,|y0|.
guint16 area_mean(const guint16 *src, int x0, int y0, int w, int h) {
  ColourSum sum;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      sum.add(src[(y0 + y) * 8 + x0 + x]);
  return sum.mean();
}

void paint(guint16 *block, int x0, int y0, int w, int h, guint16 c) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      block[(y0 + y) * 8 + x0 + x] = c;
}

// Paints 16 areas of |w| x |h| pixels, area i at |origin|(i), each with the colour of |c|
// (|ncols| of them) nearest to the area's mean (the lowest on ties); returns the areas'
// indices, 1 bit each for 2 colours, 2 bits for 4, area 0 lowest.
template <typename Origin>
guint32 nearest_areas(const guint16 *src, const guint16 *c, int ncols, int w, int h, Origin origin,
                      guint16 *block) {
  const int bits = ncols == 2 ? 1 : 2;
  guint32 pattern = 0;
  for (int i = 0; i < 16; ++i) {
    int x0, y0;
    origin(i, &x0, &y0);
    const int which = nearest(area_mean(src, x0, y0, w, h), c, ncols);
    pattern |= guint32(which) << (bits * i);
    paint(block, x0, y0, w, h, c[which]);
  }
  return pattern;
}

// The 2 x 2 cells, row by row.
void cell_origin(int i, int *x0, int *y0) {
  *x0 = (i & 3) * 2;
  *y0 = (i >> 2) * 2;
}

// Row 8: two colours, one per 2 x 2 cell.
guint32 mve_encode_0x7a(PmfMveEncoderData *enc, const guint16 *src, PmfMveApprox *apx) {
  ensure_q2(enc, src);
  const guint16 *c = enc->q2colors;
  const guint32 pattern = nearest_areas(src, c, 2, 2, 2, cell_origin, apx->block);
  DataWriter out(apx->data);
  out.colour(c[0], true);
  out.colour(c[1]);
  out.bits(pattern, 2);
  return finish(src, apx);
}

// Row 9: the mean colour of each quadrant.
guint32 mve_encode_0xd(PmfMveEncoderData *, const guint16 *src, PmfMveApprox *apx) {
  DataWriter out(apx->data);
  for (int n = 0; n < 4; ++n) {
    const guint16 c = mve_median_sub(src, 4, 4, n);
    out.colour(c);
    int x0, y0;
    sub_block_origin(4, 4, n, &x0, &y0);
    paint(apx->block, x0, y0, 4, 4, c);
  }
  return finish(src, apx);
}

// Row 10: two colours, one bit per pixel.
guint32 mve_encode_0x7b(PmfMveEncoderData *enc, const guint16 *src, PmfMveApprox *apx) {
  ensure_q2(enc, src);
  guint64 pattern = 0;
  for (int i = 0; i < 64; ++i)
    pattern |= guint64(index_of(enc->q2block[i], enc->q2colors, 2)) << i;
  DataWriter out(apx->data);
  out.colour(enc->q2colors[0]);
  out.colour(enc->q2colors[1]);
  out.bits(pattern, 8);
  std::memcpy(apx->block, enc->q2block, sizeof apx->block);
  return apx->error = enc->q2error;
}

// The four colours of the block's quantisation with their flags.
void q4_colours(DataWriter *out, const guint16 *c, bool first_flag, bool third_flag) {
  out->colour(c[0], first_flag);
  out->colour(c[1]);
  out->colour(c[2], third_flag);
  out->colour(c[3]);
}

// Row 11: four colours, one per 2 x 2 cell.
guint32 mve_encode_0x9a(PmfMveEncoderData *enc, const guint16 *src, PmfMveApprox *apx) {
  ensure_q4(enc, src);
  const guint16 *c = enc->q4colors;
  const guint32 pattern = nearest_areas(src, c, 4, 2, 2, cell_origin, apx->block);
  DataWriter out(apx->data);
  q4_colours(&out, c, false, true);
  out.bits(pattern, 4);
  return finish(src, apx);
}

// Rows 12 and 13: four colours, one per horizontal (|w| x |h| = 2 x 1) or vertical (1 x 2)
// pair of pixels, the top half's pairs then the bottom half's.
guint32 four_colour_pairs(PmfMveEncoderData *enc, const guint16 *src, int w, int h,
                          PmfMveApprox *apx) {
  ensure_q4(enc, src);
  const guint16 *c = enc->q4colors;
  DataWriter out(apx->data);
  q4_colours(&out, c, true, w == 1);
  for (int half = 0; half < 2; ++half) {
    const int per_row = 8 / w;
    const auto origin = [&](int i, int *x0, int *y0) {
      *x0 = (i % per_row) * w;
      *y0 = half * 4 + (i / per_row) * h;
    };
    out.bits(nearest_areas(src, c, 4, w, h, origin, apx->block), 4);
  }
  return finish(src, apx);
}

guint32 mve_encode_0x9b(PmfMveEncoderData *enc, const guint16 *src, PmfMveApprox *apx) {
  return four_colour_pairs(enc, src, 2, 1, apx);
}

guint32 mve_encode_0x9c(PmfMveEncoderData *enc, const guint16 *src, PmfMveApprox *apx) {
  return four_colour_pairs(enc, src, 1, 2, apx);
}

// The pattern of the |w| x |h| sub-block |n| of a quantised block: |bits| bits per pixel, row
// by row, least significant first.
guint64 sub_pattern(const guint16 *scratch, const guint16 *cols, int ncols, int w, int h, int n) {
  int x0, y0;
  sub_block_origin(w, h, n, &x0, &y0);
  const int bits = ncols == 2 ? 1 : 2;
  guint64 pattern = 0;
  int shift = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, shift += bits)
      pattern |= guint64(index_of(scratch[(y0 + y) * 8 + x0 + x], cols, ncols)) << shift;
  return pattern;
}

// Rows 14, 15, 19 and 20: |ncols| colours (2 or 4) for each half, |w| x |h| = 8 x 4 top and
// bottom, 4 x 8 left and right. The first colour of the top or left half carries the flag, and
// the first of the bottom half does too.
guint32 halves(const guint16 *src, int w, int h, int ncols, PmfMveApprox *apx) {
  DataWriter out(apx->data);
  const bool top_bottom = w == 8;
  for (int n = 0; n < 2; ++n) {
    guint16 cols[4];
    mve_quantize(src, w, h, n, ncols, apx->block, cols);
    for (int i = 0; i < ncols; ++i)
      out.colour(cols[i], i == 0 && (n == 0 || top_bottom));
    out.bits(sub_pattern(apx->block, cols, ncols, w, h, n), ncols * 2);
  }
  return finish(src, apx);
}

guint32 mve_encode_0x8a(PmfMveEncoderData *, const guint16 *src, PmfMveApprox *apx) {
  return halves(src, 8, 4, 2, apx);
}

guint32 mve_encode_0x8b(PmfMveEncoderData *, const guint16 *src, PmfMveApprox *apx) {
  return halves(src, 4, 8, 2, apx);
}

// Rows 16 and 21: |ncols| colours (2 or 4) for each quadrant, in the order top-left,
// bottom-left, top-right, bottom-right.
guint32 quadrants(const guint16 *src, int ncols, PmfMveApprox *apx) {
  DataWriter out(apx->data);
  for (int n : {0, 2, 1, 3}) {
    guint16 cols[4];
    mve_quantize(src, 4, 4, n, ncols, apx->block, cols);
    for (int i = 0; i < ncols; ++i)
      out.colour(cols[i]);
    out.bits(sub_pattern(apx->block, cols, ncols, 4, 4, n), ncols);
  }
  return finish(src, apx);
}

guint32 mve_encode_0x8c(PmfMveEncoderData *, const guint16 *src, PmfMveApprox *apx) {
  return quadrants(src, 2, apx);
}

// Row 17: four colours, 2 bits per pixel.
guint32 mve_encode_0x9d(PmfMveEncoderData *enc, const guint16 *src, PmfMveApprox *apx) {
  ensure_q4(enc, src);
  DataWriter out(apx->data);
  q4_colours(&out, enc->q4colors, false, false);
  const guint64 pattern = sub_pattern(enc->q4block, enc->q4colors, 4, 8, 4, 0);
  const guint64 rest = sub_pattern(enc->q4block, enc->q4colors, 4, 8, 4, 1);
  out.bits(pattern, 8);
  out.bits(rest, 8);
  std::memcpy(apx->block, enc->q4block, sizeof apx->block);
  return apx->error = enc->q4error;
}

// Row 18: the mean of each 2 x 2 cell.
guint32 mve_encode_0xc(PmfMveEncoderData *, const guint16 *src, PmfMveApprox *apx) {
  DataWriter out(apx->data);
  for (int cell = 0; cell < 16; ++cell) {
    const int x0 = (cell & 3) * 2, y0 = (cell >> 2) * 2;
    const guint16 c = area_mean(src, x0, y0, 2, 2);
    out.colour(c);
    paint(apx->block, x0, y0, 2, 2, c);
  }
  return finish(src, apx);
}

guint32 mve_encode_0xaa(PmfMveEncoderData *, const guint16 *src, PmfMveApprox *apx) {
  return halves(src, 8, 4, 4, apx);
}

guint32 mve_encode_0xab(PmfMveEncoderData *, const guint16 *src, PmfMveApprox *apx) {
  return halves(src, 4, 8, 4, apx);
}

guint32 mve_encode_0xac(PmfMveEncoderData *, const guint16 *src, PmfMveApprox *apx) {
  return quadrants(src, 4, apx);
}

// Row 22: the pixels as they are.
guint32 mve_encode_0xb(PmfMveEncoderData *, const guint16 *src, PmfMveApprox *apx) {
  DataWriter out(apx->data);
  for (int i = 0; i < 64; ++i)
    out.colour(src[i]);
  std::memcpy(apx->block, src, sizeof apx->block);
  return apx->error = 0;
}

// The codings in the order they are tried: by size, then by how well they usually do. The
// "rows" named above are indices into this table.
constexpr PmfMveEncoding mve_encodings[] = {
    {0x1, 0, mve_encode_0x1},   {0x0, 0, mve_encode_0x0},   {0x3, 1, mve_encode_0x3},
    {0x4, 1, mve_encode_0x4},   {0x2, 1, mve_encode_0x2},   {0xE, 2, mve_encode_0xe},
    {0x5, 2, mve_encode_0x5},   {0xF, 4, mve_encode_0xf},   {0x7, 6, mve_encode_0x7a},
    {0xD, 8, mve_encode_0xd},   {0x7, 12, mve_encode_0x7b}, {0x9, 12, mve_encode_0x9a},
    {0x9, 16, mve_encode_0x9b}, {0x9, 16, mve_encode_0x9c}, {0x8, 16, mve_encode_0x8a},
    {0x8, 16, mve_encode_0x8b}, {0x8, 24, mve_encode_0x8c}, {0x9, 24, mve_encode_0x9d},
    {0xC, 32, mve_encode_0xc},  {0xA, 32, mve_encode_0xaa}, {0xA, 32, mve_encode_0xab},
    {0xA, 48, mve_encode_0xac}, {0xB, 128, mve_encode_0xb},
};
constexpr int kIntraCopyRow = 2;  // opcode 0x3: copies from this picture

bool skipped_when_quick(int row) {
  return row == 2 || row == 4 || row == 6;
}

// The checkerboard (opcode 0xF) is never chosen: players that follow the original decoder
// (libavcodec's Interplay decoder among them) read 0xF in a 16-bit picture as a copy from two
// pictures back, so such a block would show something else there. A checkerboard costs 12
// bytes instead as two colours per pixel.
constexpr int kCheckerboardRow = 7;

// A block's solutions, cheapest first: the last is the one in use.
using Solutions = std::vector<PmfMveApprox>;

// The key the lossy pass orders blocks by: the error of the solution the block would fall
// back to, or "last" for a block that has none.
guint64 fallback_key(const Solutions &s) {
  return s.size() > 1 ? s[s.size() - 2].error : G_MAXUINT64;
}

// Gives up quality until |*total| fits |max_data|; false when it cannot.
bool lossy_pass(std::vector<Solutions> *solutions, guint32 *total, guint32 max_data) {
  std::set<std::pair<guint64, size_t>> order;
  for (size_t k = 0; k < solutions->size(); ++k)
    order.emplace(fallback_key((*solutions)[k]), k);
  while (*total > max_data) {
    if (order.empty())
      return false;
    const auto first = *order.begin();
    Solutions &s = (*solutions)[first.second];
    if (s.size() < 2)
      return false;
    order.erase(order.begin());
    *total -= guint32(mve_encodings[s.back().type].size - mve_encodings[s[s.size() - 2].type].size);
    s.pop_back();
    if (s.size() > 1)
      order.emplace(fallback_key(s), first.second);
  }
  return true;
}

// Codes the block at |enc|'s place anew with opcode 0x3 against the picture as drawn so far,
// when the pixels its copy was chosen for were given up by the lossy pass; takes a cheaper
// kept solution instead when that now does better.
void recode_intra_copy(PmfMveEncoderData *enc, const guint16 *src, Solutions *s) {
  PmfMveApprox copy;
  copy.type = kIntraCopyRow;
  mve_encode_0x3(enc, src, &copy);
  // Solutions are kept in falling error: the cheaper one just before does best of the rest.
  if (s->size() > 1 && (*s)[s->size() - 2].error <= copy.error)
    s->pop_back();
  else
    s->back() = copy;
}

}  // namespace

PmfFlowReturn mve_encode_frame16(PmfMveMux *mve, guint16 *frame, guint16 max_data) {
  pmf_mve_debug_init();
  const int w = mve->width, h = mve->height;
  const int blocks_x = w / 8, blocks_y = h / 8;
  const size_t blocks = size_t(blocks_x) * size_t(blocks_y);
  const size_t pixels = size_t(w) * size_t(h);
  // Bit 15 of a colour is the decoder's variant flag, never part of a pixel.
  for (size_t i = 0; i < pixels; ++i)
    frame[i] &= 0x7fff;
  const std::vector<guint16> source(frame, frame + pixels);

  PmfMveEncoderData enc{};
  enc.mve = mve;
  enc.picture = frame;
  std::vector<Solutions> solutions(blocks);
  guint32 total = 2;
  guint16 src[64];
  for (size_t k = 0; k < blocks; ++k) {
    enc.x = int(k % size_t(blocks_x)) * 8;
    enc.y = int(k / size_t(blocks_x)) * 8;
    enc.q2available = enc.q4available = false;
    load_block(source.data(), w, enc.x, enc.y, src);
    Solutions &s = solutions[k];
    guint32 best = kNotPossible;
    for (int row = 0; row < int(G_N_ELEMENTS(mve_encodings)); ++row) {
      if (row == kCheckerboardRow || (mve->quick_encoding && skipped_when_quick(row)))
        continue;
      PmfMveApprox apx;
      apx.type = row;
      const guint32 e = mve_encodings[row].approx(&enc, src, &apx);
      if (e >= best)
        continue;
      best = e;
      s.push_back(apx);
      if (e == 0)
        break;
    }
    total += mve_encodings[s.back().type].size;
    // Later blocks' copies from this picture see what the decoder will have drawn here.
    mve_store_block(w, s.back().block, frame, enc.x, enc.y);
  }
  PMF_CAT_DEBUG(pmf_mve_debug, "encoded frame %u in %u bytes (lossless)", mve->video_frames + 1,
                total);

  bool degraded = false;
  if (total > max_data) {
    if (!lossy_pass(&solutions, &total, max_data)) {
      PMF_CAT_ERROR(pmf_mve_debug, "unable to compress frame to less than %d bytes", int(total));
      std::copy(source.begin(), source.end(), frame);
      return PMF_FLOW_ERROR;
    }
    degraded = true;
    PMF_CAT_DEBUG(pmf_mve_debug, "compressed frame %u to %u bytes (lossy)", mve->video_frames + 1,
                  total);
  }

  if (!mve->chunk_video)
    mve->chunk_video = g_byte_array_new();
  if (!mve->chunk_code_map)
    mve->chunk_code_map = static_cast<guint8 *>(g_malloc0((blocks + 1) / 2));
  std::memset(mve->chunk_code_map, 0, (blocks + 1) / 2);
  GByteArray *chunk = mve->chunk_video;
  g_byte_array_set_size(chunk, 2);
  std::vector<guint8> motion;
  for (size_t k = 0; k < blocks; ++k) {
    enc.x = int(k % size_t(blocks_x)) * 8;
    enc.y = int(k / size_t(blocks_x)) * 8;
    Solutions &s = solutions[k];
    // A copy from this picture chosen when the blocks it copies held other pixels is chosen
    // again from what the decoder will have drawn there: blocks are final up to this one.
    if (degraded && s.back().type == kIntraCopyRow) {
      load_block(source.data(), w, enc.x, enc.y, src);
      recode_intra_copy(&enc, src, &s);
    }
    const PmfMveApprox &chosen = s.back();
    const PmfMveEncoding &coding = mve_encodings[chosen.type];
    if (coding.opcode >= 0x2 && coding.opcode <= 0x4)
      motion.insert(motion.end(), chosen.data, chosen.data + coding.size);
    else
      g_byte_array_append(chunk, chosen.data, coding.size);
    mve->chunk_code_map[k / 2] |= guint8(coding.opcode << ((k & 1) ? 4 : 0));
    mve_store_block(w, chosen.block, frame, enc.x, enc.y);
  }
  chunk->data[0] = guint8(chunk->len & 0xff);
  chunk->data[1] = guint8(chunk->len >> 8);
  g_byte_array_append(chunk, motion.data(), guint(motion.size()));
  return PMF_FLOW_OK;
}
