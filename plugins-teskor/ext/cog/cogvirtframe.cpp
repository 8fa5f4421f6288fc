// Virtual cog frames: the 8-line cache, rendering a chain into a real frame, and the stages
// (crop, edge extension, depth, unpack and pack, resampling and 2:1 reductions, chroma layout,
// colour matrices).
#include "plugins-teskor/ext/cog/cogvirtframe.h"

#include <pmf/cxx/bytecursor.h>
#include <pmf/pmf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <orc/orcfunctions.h>

#include "plugins-teskor/ext/cog/coglinear.h"
#include "plugins-teskor/ext/cog/cogorc.h"

// The generator's tables. Its two 8-bit YCbCr -> RGB tables hold the full coefficients; the
// stages use them with the weights that the kernels apply implicitly taken out (below).
#define cog_ycbcr_to_rgb_matrix_8bit_sdtv cog_ycbcr_to_rgb_matrix_8bit_sdtv_full
#define cog_ycbcr_to_rgb_matrix_8bit_hdtv cog_ycbcr_to_rgb_matrix_8bit_hdtv_full
#include "plugins-teskor/ext/cog/cogtables.c"
#undef cog_ycbcr_to_rgb_matrix_8bit_sdtv
#undef cog_ycbcr_to_rgb_matrix_8bit_hdtv

namespace {

// Luma keeps one unit in every row, R one unit of Cr and B two units of Cb (orc_matrix2_11_u8,
// orc_matrix3_100_u8, orc_matrix2_12_u8).
constexpr int kImplicitWeights[12] = {256, 0, 256, 0, 256, 0, 0, 0, 256, 512, 0, 0};

// A colour matrix as three rows of four, one row per output component, with the weights that the
// kernels add on their own already subtracted.
struct KernelMatrix {
  int m[12];
  // Works entry by entry: a full luma weight of 298, for instance, would be stored as 42, because
  // the kernel adds 256 itself.
  explicit KernelMatrix(const int *full) {
    for (int k = 0; k < 12; k++)
      m[k] = full[k] - kImplicitWeights[k];
  }
};

// Built once at start-up and kept for the life of the process, so stages can hold plain pointers
// to their arrays.
const KernelMatrix cog_ycbcr_to_rgb_matrix_8bit_sdtv(cog_ycbcr_to_rgb_matrix_8bit_sdtv_full);
const KernelMatrix cog_ycbcr_to_rgb_matrix_8bit_hdtv(cog_ycbcr_to_rgb_matrix_8bit_hdtv_full);

guint8 *u8(void *p) {
  return static_cast<guint8 *>(p);
}
const guint8 *cu8(const void *p) {
  return static_cast<const guint8 *>(p);
}

// Repeats the edge sample or line outside the picture: with size 8, index -1 becomes 0 and 9
// becomes 7. The size must be at least 1.
int clamp_index(int i, int size) {
  return std::clamp(i, 0, size - 1);
}

// Line i of component c of the source, clamped into range.
const guint8 *src_line(CogFrame *frame, int c, int i) {
  // For a virtual source the pointer leads into its eight-line cache and holds good only until a
  // later fetch reuses that slot. Lines no more than seven apart can be held together, which the
  // multi-line filters below depend on.
  return cu8(cog_virt_frame_get_line(frame->virt_frame1, c,
                                     clamp_index(i, frame->virt_frame1->components[c].height)));
}

// A new virtual stage over vf, taking over the caller's reference.
CogFrame *new_stage(CogFrame *vf, int format, int width, int height, CogFrameRenderFunc render) {
  // The new stage records its source's memory domain.
  CogFrame *frame =
      cog_frame_new_virtual(vf->domain, static_cast<CogFrameFormat>(format), width, height);
  // The reference is consumed on failure as well, so constructors can return the null result
  // without any clean-up.
  if (frame == nullptr) {
    cog_frame_unref(vf);
    return nullptr;
  }
  // From here the stage holds the source, and render functions reach it through virt_frame1.
  frame->virt_frame1 = vf;
  frame->render_line = render;
  return frame;
}

// Line copy for cog_virt_frame_render when its source is a real frame. The length is the source
// component's width in samples times the sample size; 32-bit samples are refused with a warning.
void copy(CogFrame *frame, void *dest, int component, int i) {
  CogFrameData *comp = &frame->components[component];
  const guint8 *src = COG_FRAME_DATA_GET_LINE(comp, i);
  switch (COG_FRAME_FORMAT_DEPTH(comp->format)) {
    case COG_FRAME_FORMAT_DEPTH_U8:
      orc_memcpy(u8(dest), src, comp->width);
      break;
    case COG_FRAME_FORMAT_DEPTH_S16:
      orc_memcpy(u8(dest), src, comp->width * 2);
      break;
    default:
      g_return_if_reached();
  }
}

// --- simple stages ---

void crop_u8(CogFrame *frame, void *dest, int component, int i) {
  // Copies the start of the line for the narrower output width, so the crop keeps the top left
  // part of the picture.
  orc_memcpy(u8(dest), src_line(frame, component, i), frame->components[component].width);
}

// As crop_u8, with two bytes per sample.
void crop_s16(CogFrame *frame, void *dest, int component, int i) {
  orc_memcpy(u8(dest), src_line(frame, component, i), frame->components[component].width * 2);
}

// Extends to the right by repeating the last sample: from 5 to 8 samples, outputs 5, 6 and 7 all
// take source sample 4. Rows below the source come out as its last row, because src_line clamps
// the index.
void edge_extend_u8(CogFrame *frame, void *dest, int component, int i) {
  const CogFrameData &src_comp = frame->virt_frame1->components[component];
  const guint8 *src = src_line(frame, component, i);
  const int sw = src_comp.width, w = frame->components[component].width;
  orc_memcpy(u8(dest), src, sw);
  if (w > sw)
    orc_splat_u8_ns(u8(dest) + sw, src[sw - 1], w - sw);
}

void edge_extend_s16(CogFrame *frame, void *dest, int component, int i) {
  const CogFrameData &src_comp = frame->virt_frame1->components[component];
  const auto *src = reinterpret_cast<const gint16 *>(src_line(frame, component, i));
  const int sw = src_comp.width, w = frame->components[component].width;
  auto *d = static_cast<gint16 *>(dest);
  // The copy counts bytes, hence sw * 2, while the splat below counts 16-bit samples.
  orc_memcpy(u8(dest), cu8(src), sw * 2);
  if (w > sw)
    orc_splat_s16_ns(d + sw, src[sw - 1], w - sw);
}

// The names give the destination type first: this one reads 16-bit samples and writes bytes.
void convert_u8_s16(CogFrame *frame, void *dest, int component, int i) {
  orc_addc_convert_u8_s16(u8(dest), reinterpret_cast<const gint16 *>(src_line(frame, component, i)),
                          frame->components[component].width);
}

// The reverse direction: bytes in, 16-bit samples out.
void convert_s16_u8(CogFrame *frame, void *dest, int component, int i) {
  orc_subc_convert_s16_u8(static_cast<gint16 *>(dest), src_line(frame, component, i),
                          frame->components[component].width);
}

// --- unpack ---

void unpack_yuyv(CogFrame *frame, void *dest, int component, int i) {
  const guint8 *src = src_line(frame, 0, i);
  const int w = frame->width;
  switch (component) {
    case 0:
      orc_unpack_yuyv_y(u8(dest), src, w);
      break;
    case 1:
      // Chroma counts round up: a width of 5 has 3 chroma samples, the last from the half-used
      // macropixel.
      orc_unpack_yuyv_u(u8(dest), src, (w + 1) / 2);
      break;
    default:
      orc_unpack_yuyv_v(u8(dest), src, (w + 1) / 2);
      break;
  }
}

void unpack_uyvy(CogFrame *frame, void *dest, int component, int i) {
  const guint8 *src = src_line(frame, 0, i);
  const int w = frame->width;
  switch (component) {
    case 0:
      orc_unpack_uyvy_y(u8(dest), src, w);
      break;
    case 1:
      // A UYVY macropixel is the four bytes U Y V Y, so U and V can be fetched by the kernels that
      // take byte 0 and byte 2 of each four-byte group.
      cogorc_unpack_axyz_0(u8(dest), src, (w + 1) / 2);
      break;
    default:
      cogorc_unpack_axyz_2(u8(dest), src, (w + 1) / 2);
      break;
  }
}

void unpack_axyz(CogFrame *frame, void *dest, int component, int i) {
  const guint8 *src = src_line(frame, 0, i);
  // param1 holds one hex digit per component, the first component in the highest: 0x2103 reads
  // component 0 from byte 2, 1 from byte 1 and 2 from byte 0. The lowest digit, the alpha or
  // padding byte, is not used.
  const int byte = (frame->param1 >> (12 - 4 * component)) & 0xf;
  const int w = frame->width;
  switch (byte) {
    case 0:
      cogorc_unpack_axyz_0(u8(dest), src, w);
      break;
    case 1:
      cogorc_unpack_axyz_1(u8(dest), src, w);
      break;
    case 2:
      cogorc_unpack_axyz_2(u8(dest), src, w);
      break;
    default:
      cogorc_unpack_axyz_3(u8(dest), src, w);
      break;
  }
}

void unpack_v216(CogFrame *frame, void *dest, int component, int i) {
  const guint8 *src = src_line(frame, 0, i);
  guint8 *d = u8(dest);
  const int w = frame->width;
  // Each pair of pixels takes eight bytes, U Y V Y as little-endian 16-bit samples. Only the high
  // byte of each is kept: luma at 3 and 7, U at 1 and V at 5.
  if (component == 0) {
    for (int x = 0; x < w; x++)
      d[x] = src[4 * x + 3];
  } else {
    const int offset = component == 1 ? 1 : 5;
    for (int j = 0; j < (w + 1) / 2; j++)
      d[j] = src[8 * j + offset];
  }
}

guint32 v210_word(const guint8 *p) {
  return pmf::load_le<guint32>(p);
}

// Fixes the byte order to little-endian on any host; memcpy puts no alignment demand on |p|.
void store_le32(guint8 *p, guint32 v) {
  const guint32 le = GUINT32_TO_LE(v);
  std::memcpy(p, &le, 4);
}

void unpack_v210(CogFrame *frame, void *dest, int component, int i) {
  const guint8 *src = src_line(frame, 0, i);
  guint8 *d = u8(dest);
  const int w = frame->width;
  // Six pixels are stored in 16 bytes: four little-endian words of three 10-bit fields each. |a|
  // is the first pixel of the group and |g| the group number.
  for (int a = 0, g = 0; a < w; a += 6, g++) {
    const guint8 *p = src + 16 * g;
    const guint32 w0 = v210_word(p), w1 = v210_word(p + 4), w2 = v210_word(p + 8),
                  w3 = v210_word(p + 12);
    // Takes 10-bit field k, counted from the low end, and drops its two lowest bits: 940 becomes
    // 235.
    auto field = [](guint32 word, int k) {
      return static_cast<guint8>(((word >> (10 * k)) & 0x3ff) >> 2);
    };
    if (component == 0) {
      // The fields run Cb0 Y0 Cr0, Y1 Cb1 Y2, Cr1 Y3 Cb2, Y4 Cr2 Y5 across the four words;
      // pack_v210 writes the same order.
      const guint8 y[6] = {field(w0, 1), field(w1, 0), field(w1, 2),
                           field(w2, 1), field(w3, 0), field(w3, 2)};
      // The last group may be partly used: with a width of 8 the second group supplies pixels 6
      // and 7 alone, and more would run past the output line.
      for (int k = 0; k < 6 && a + k < w; k++)
        d[a + k] = y[k];
    } else {
      const guint8 cb[3] = {field(w0, 0), field(w1, 1), field(w2, 2)};
      const guint8 cr[3] = {field(w0, 2), field(w2, 0), field(w3, 1)};
      const guint8 *c = component == 1 ? cb : cr;
      // One chroma sample serves two pixels. At width 8 the second group writes just d[3], making
      // the four samples that width has.
      for (int k = 0; k < 3 && a + 2 * k < w; k++)
        d[a / 2 + k] = c[k];
    }
  }
}

// --- pack ---

// The last macropixel of an odd-width line: its one pixel with the luma repeated.
void pack_422_tail(CogFrame *frame, guint8 *d, const guint8 *y, const guint8 *u, const guint8 *v,
                   bool uyvy) {
  const int w = frame->width;
  if ((w & 1) == 0)
    return;
  // For a width of 5 this is byte 8, and the macropixel is made of y[4], u[2] and v[2].
  guint8 *p = d + (w / 2) * 4;
  const guint8 yy = y[w - 1], uu = u[w / 2], vv = v[w / 2];
  if (uyvy) {
    p[0] = uu, p[1] = yy, p[2] = vv, p[3] = yy;
  } else {
    p[0] = yy, p[1] = uu, p[2] = yy, p[3] = vv;
  }
}

void pack_yuyv(CogFrame *frame, void *dest, int, int i) {
  const guint8 *y = src_line(frame, 0, i), *u = src_line(frame, 1, i), *v = src_line(frame, 2, i);
  // The kernel writes w / 2 whole macropixels; pack_422_tail adds the last one when the width is
  // odd.
  orc_pack_yuyv(u8(dest), y, u, v, frame->width / 2);
  pack_422_tail(frame, u8(dest), y, u, v, false);
}

void pack_uyvy(CogFrame *frame, void *dest, int, int i) {
  const guint8 *y = src_line(frame, 0, i), *u = src_line(frame, 1, i), *v = src_line(frame, 2, i);
  orc_pack_uyvy(u8(dest), y, u, v, frame->width / 2);
  pack_422_tail(frame, u8(dest), y, u, v, true);
}

void pack_ayuv(CogFrame *frame, void *dest, int, int i) {
  // Alpha goes first in each group and is a constant 255, so the result is fully opaque.
  orc_pack_x123(u8(dest), src_line(frame, 0, i), src_line(frame, 1, i), src_line(frame, 2, i), 255,
                frame->width);
}

void pack_v216(CogFrame *frame, void *dest, int, int i) {
  const guint8 *y = src_line(frame, 0, i), *u = src_line(frame, 1, i), *v = src_line(frame, 2, i);
  guint8 *d = u8(dest);
  const int w = frame->width;
  // An odd width writes its last macropixel with the last luma sample repeated.
  for (int j = 0; j < (w + 1) / 2; j++) {
    const guint8 y0 = y[2 * j], y1 = y[std::min(2 * j + 1, w - 1)];
    const guint8 s[4] = {u[j], y0, v[j], y1};
    // Writing the byte into both halves widens it to the full 16-bit range (0xAB becomes 0xABAB,
    // 255 becomes 65535), and unpack_v216 gets the same byte back.
    for (int k = 0; k < 4; k++)
      d[8 * j + 2 * k] = d[8 * j + 2 * k + 1] = s[k];
  }
}

void pack_v210(CogFrame *frame, void *dest, int, int i) {
  const guint8 *y = src_line(frame, 0, i), *u = src_line(frame, 1, i), *v = src_line(frame, 2, i);
  guint8 *d = u8(dest);
  const int w = frame->width;
  // Widens 8 bits to 10 by repeating the top two bits at the bottom: 255 becomes 1023 and 128
  // becomes 514. The shift by 2 in unpack_v210 restores the original.
  auto ten = [](guint8 s) { return static_cast<guint32>((s << 2) | (s >> 6)); };
  for (int a = 0, g = 0; a < w; a += 6, g++) {
    guint32 ly[6], lu[3], lv[3];
    // Pixels past the line's end are filled with 0 instead of being read, since the last group is
    // always written whole.
    for (int k = 0; k < 6; k++)
      ly[k] = a + k < w ? ten(y[a + k]) : 0;
    for (int k = 0; k < 3; k++) {
      // The first chroma sample of a group always exists because a < w; the others exist only if
      // their first pixel does. At width 8 the second group takes u[3] and v[3] alone.
      const bool take = k == 0 || a + 2 * k < w;
      lu[k] = take ? ten(u[a / 2 + k]) : 0;
      lv[k] = take ? ten(v[a / 2 + k]) : 0;
    }
    const guint32 words[4] = {
        lu[0] | (ly[0] << 10) | (lv[0] << 20),
        ly[1] | (lu[1] << 10) | (ly[2] << 20),
        lv[1] | (ly[3] << 10) | (lu[2] << 20),
        ly[4] | (lv[2] << 10) | (ly[5] << 20),
    };
    for (int k = 0; k < 4; k++)
      store_le32(d + 16 * g + 4 * k, words[k]);
  }
}

// Writes three bytes a pixel in the order of components 0, 1, 2, with no fourth byte.
void pack_rgb(CogFrame *frame, void *dest, int, int i) {
  const guint8 *r = src_line(frame, 0, i), *g = src_line(frame, 1, i), *b = src_line(frame, 2, i);
  guint8 *d = u8(dest);
  for (int x = 0; x < frame->width; x++) {
    d[3 * x] = r[x];
    d[3 * x + 1] = g[x];
    d[3 * x + 2] = b[x];
  }
}

// Also used for RGBA output: the fourth byte is 255, which reads as opaque alpha there.
void pack_RGBx(CogFrame *frame, void *dest, int, int i) {
  orc_pack_123x(u8(dest), src_line(frame, 0, i), src_line(frame, 1, i), src_line(frame, 2, i), 255,
                frame->width);
}

// Passing components 2, 1, 0 gives the B G R order without a kernel of its own.
void pack_BGRx(CogFrame *frame, void *dest, int, int i) {
  orc_pack_123x(u8(dest), src_line(frame, 2, i), src_line(frame, 1, i), src_line(frame, 0, i), 255,
                frame->width);
}

void pack_xRGB(CogFrame *frame, void *dest, int, int i) {
  orc_pack_x123(u8(dest), src_line(frame, 0, i), src_line(frame, 1, i), src_line(frame, 2, i), 255,
                frame->width);
}

void pack_xBGR(CogFrame *frame, void *dest, int, int i) {
  orc_pack_x123(u8(dest), src_line(frame, 2, i), src_line(frame, 1, i), src_line(frame, 0, i), 255,
                frame->width);
}

// A pack stage changes the layout only; the size stays that of its source.
CogFrame *new_pack(CogFrame *vf, int format, CogFrameRenderFunc render) {
  return new_stage(vf, format, vf->width, vf->height, render);
}

// --- resampling ---

constexpr gint64 kMaxOrcPosition = G_MAXINT32;

void resample_horiz_1tap(CogFrame *frame, void *dest, int component, int i) {
  const guint8 *src = src_line(frame, component, i);
  const int sw = frame->virt_frame1->components[component].width;
  const int w = frame->components[component].width;
  const gint64 step = frame->param1;
  // The kernel steps its position in 32 bits. The step times the width is about the source width
  // times 65536, so a source of 32768 samples already reaches 2^31 and takes the 64-bit loop
  // instead.
  if (step * w <= kMaxOrcPosition) {
    cogorc_resample_horiz_1tap(u8(dest), src, 0, frame->param1, w);
    return;
  }
  guint8 *d = u8(dest);
  for (int j = 0; j < w; j++)
    d[j] = src[clamp_index(static_cast<int>((j * step) >> 16), sw)];
}

// The position tables of a 2-tap horizontal stage, luma's and the chroma components' (which
// share one), in one block the frame owns (virt_priv).
struct LinearTables {
  const pmf::cog::LinearTable *table[2];
};

void resample_horiz_2tap(CogFrame *frame, void *dest, int component, int i) {
  // The tables were built by the constructor, so a line costs no position arithmetic here;
  // components 1 and 2 share the second table.
  const auto *tables = static_cast<const LinearTables *>(frame->virt_priv);
  pmf::cog::linear_resample_line(u8(dest), src_line(frame, component, i),
                                 tables->table[component == 0 ? 0 : 1]);
}

void make_linear_positions(CogFrame *frame, CogFrame *vf) {
  // Rounded up to 16 so that the first table keeps the alignment linear_table_init asks for.
  constexpr gsize kHeader = (sizeof(LinearTables) + 15) & ~gsize(15);
  const gsize sizes[2] = {pmf::cog::linear_table_size(frame->components[0].width),
                          pmf::cog::linear_table_size(frame->components[1].width)};
  auto *block = static_cast<guint8 *>(g_malloc0(kHeader + sizes[0] + sizes[1]));
  auto *tables = reinterpret_cast<LinearTables *>(block);
  guint8 *p = block + kHeader;
  for (int k = 0; k < 2; k++) {
    // Reads the step from param1, which must therefore be set before this function is called.
    tables->table[k] = pmf::cog::linear_table_init(p, vf->components[k].width,
                                                   frame->components[k].width, frame->param1);
    p += sizes[k];
  }
  frame->virt_priv = block;
}

void resample_horiz_4tap(CogFrame *frame, void *dest, int component, int i) {
  const guint8 *src = src_line(frame, component, i);
  const int sw = frame->virt_frame1->components[component].width;
  const int w = frame->components[component].width;
  const gint64 step = frame->param1;
  guint8 *d = u8(dest);
  for (int j = 0; j < w; j++) {
    const gint64 acc = j * step;
    const int x = static_cast<int>(acc >> 16);
    // One set of four taps for each of the 256 fractions; the taps cover samples x - 1 to x + 2.
    const gint8 *taps = cog_resample_table_4tap[(acc >> 8) & 0xff];
    // The taps are scaled by 64, so starting at 32 rounds the shift by 6 to nearest.
    int sum = 32;
    for (int k = 0; k < 4; k++)
      sum += taps[k] * src[clamp_index(x - 1 + k, sw)];
    // Taps are signed, so a sharp edge can push the result below 0 or above 255; the clamp keeps
    // it from wrapping in the byte.
    d[j] = static_cast<guint8>(std::clamp(sum >> 6, 0, 255));
  }
}

void resample_vert_1tap(CogFrame *frame, void *dest, int component, int i) {
  const gint64 acc = static_cast<gint64>(i) * frame->param1;
  orc_memcpy(u8(dest), src_line(frame, component, static_cast<int>(acc >> 8)),
             frame->components[component].width);
}

void resample_vert_2tap(CogFrame *frame, void *dest, int component, int i) {
  const gint64 acc = static_cast<gint64>(i) * frame->param1;
  const int b = static_cast<int>(acc >> 8), f = static_cast<int>(acc & 0xff);
  const int w = frame->components[component].width;
  // On an exact source line the second one would have weight 0, so it is neither fetched nor
  // rendered.
  if (f == 0) {
    orc_memcpy(u8(dest), src_line(frame, component, b), w);
    return;
  }
  const guint8 *s1 = src_line(frame, component, b);
  const guint8 *s2 = src_line(frame, component, b + 1);
  // The weights sum to 256: a fraction of 64 mixes 192 parts of the upper line with 64 of the
  // lower.
  cogorc_combine2_u8(u8(dest), s1, s2, 256 - f, f, w);
}

void resample_vert_4tap(CogFrame *frame, void *dest, int component, int i) {
  const gint64 acc = static_cast<gint64>(i) * frame->param1;
  const int b = static_cast<int>(acc >> 8), f = static_cast<int>(acc & 0xff);
  const gint8 *taps = cog_resample_table_4tap[f];
  const guint8 *s1 = src_line(frame, component, b - 1);
  const guint8 *s2 = src_line(frame, component, b);
  const guint8 *s3 = src_line(frame, component, b + 1);
  const guint8 *s4 = src_line(frame, component, b + 2);
  cogorc_combine4_u8(u8(dest), s1, s2, s3, s4, taps[0], taps[1], taps[2], taps[3],
                     frame->components[component].width);
}

// --- 2:1 reductions ---

void downsample_horiz_halfsite(CogFrame *frame, void *dest, int component, int i) {
  const guint8 *s = src_line(frame, component, i);
  const int sw = frame->virt_frame1->components[component].width;
  guint8 *d = u8(dest);
  for (int l = 0; l < frame->components[component].width; l++) {
    const int x = 2 * l;
    // The taps 6, 26, 26, 6 sum to 64 and lie evenly around the midpoint of samples 2l and 2l + 1.
    // A flat line of 100 gives (6400 + 32) >> 6 = 100.
    const int sum = 6 * s[clamp_index(x - 1, sw)] + 26 * s[clamp_index(x, sw)] +
                    26 * s[clamp_index(x + 1, sw)] + 6 * s[clamp_index(x + 2, sw)] + 32;
    d[l] = static_cast<guint8>(std::clamp(sum >> 6, 0, 255));
  }
}

void downsample_horiz_cosite_3tap(CogFrame *frame, void *dest, int component, int i) {
  const guint8 *s = src_line(frame, component, i);
  const int sw = frame->virt_frame1->components[component].width;
  const int w = frame->components[component].width;
  guint8 *d = u8(dest);
  if (w <= 0)
    return;
  // The filter weighs three samples 1, 2, 1 around sample 2l. For output 0 the left neighbour is
  // sample 0 itself, which gives 3 and 1; a source of one sample is copied.
  d[0] = sw > 1 ? static_cast<guint8>((3 * s[0] + s[1] + 2) >> 2) : s[0];
  // The kernel reads p[2l - 2] ... p[2l + 1] for output l; it serves the outputs whose reads
  // stay inside the line.
  const int n_inside = std::clamp((sw - 2) / 2, 0, w - 1);
  // With 10 source samples and 5 outputs the kernel makes outputs 1 to 4, the last reading samples
  // 7, 8 and 9.
  if (n_inside > 0)
    cogorc_downsample_horiz_cosite_3tap(d + 1, s, s + 2, n_inside);
  // Outputs whose right neighbour lies outside the line. A chroma line of 5 samples reduced to 3
  // leaves output 2, which reads samples 3, 4 and again 4.
  for (int l = n_inside + 1; l < w; l++) {
    d[l] = static_cast<guint8>((s[clamp_index(2 * l - 1, sw)] + 2 * s[clamp_index(2 * l, sw)] +
                                s[clamp_index(2 * l + 1, sw)] + 2) >>
                               2);
  }
}

void downsample_vert_cosite(CogFrame *frame, void *dest, int component, int i) {
  const guint8 *s1 = src_line(frame, component, 2 * i - 1);
  const guint8 *s2 = src_line(frame, component, 2 * i);
  const guint8 *s3 = src_line(frame, component, 2 * i + 1);
  cogorc_downsample_vert_cosite_3tap(u8(dest), s1, s2, s3, frame->components[component].width);
}

// Combines the two source lines that an output line replaces, with no others around them.
void downsample_vert_halfsite_2tap(CogFrame *frame, void *dest, int component, int i) {
  const guint8 *s1 = src_line(frame, component, 2 * i);
  const guint8 *s2 = src_line(frame, component, 2 * i + 1);
  cogorc_downsample_vert_halfsite_2tap(u8(dest), s1, s2, frame->components[component].width);
}

void downsample_vert_halfsite_4tap(CogFrame *frame, void *dest, int component, int i) {
  const guint8 *s1 = src_line(frame, component, 2 * i - 1);
  const guint8 *s2 = src_line(frame, component, 2 * i);
  const guint8 *s3 = src_line(frame, component, 2 * i + 1);
  const guint8 *s4 = src_line(frame, component, 2 * i + 2);
  cogorc_downsample_vert_halfsite_4tap(u8(dest), s1, s2, s3, s4,
                                       frame->components[component].width);
}

// Every set is symmetric and sums to 64, so flat areas keep their value after the shift by 6.
// Other counts give nullptr, which the caller must check.
const int *halfsite_taps(int n_taps) {
  static const int taps4[] = {6, 26, 26, 6};
  static const int taps6[] = {-3, 8, 27, 27, 8, -3};
  static const int taps8[] = {-2, -4, 9, 29, 29, 9, -4, -2};
  static const int taps10[] = {1, -2, -5, 9, 29, 29, 9, -5, -2, 1};
  switch (n_taps) {
    case 4:
      return taps4;
    case 6:
      return taps6;
    case 8:
      return taps8;
    case 10:
      return taps10;
    default:
      return nullptr;
  }
}

// The general filter adds each source line into the sums as soon as it is fetched, so that it
// never holds more lines than the source's cache keeps (10 taps need 10 lines).
void downsample_vert_halfsite(CogFrame *frame, void *dest, int component, int i) {
  const int n_taps = frame->param1;
  const int *taps = halfsite_taps(n_taps);
  // Tested before the sums are allocated, so this early return has nothing to free.
  if (taps == nullptr)
    g_return_if_reached();
  const int w = frame->components[component].width;
  int *sums = g_new(int, MAX(w, 1));
  // Each sum starts at 32, half of 64, to round the final shift to nearest.
  std::fill(sums, sums + w, 32);
  for (int k = 0; k < n_taps; k++) {
    const guint8 *s = src_line(frame, component, 2 * i - (n_taps - 2) / 2 + k);
    for (int x = 0; x < w; x++)
      sums[x] += taps[k] * s[x];
  }
  guint8 *d = u8(dest);
  // The longer filters have negative taps, so sums can leave the byte range near sharp edges.
  for (int x = 0; x < w; x++)
    d[x] = static_cast<guint8>(std::clamp(sums[x] >> 6, 0, 255));
  g_free(sums);
}

// --- chroma layout ---

// Horizontal doubling of a chroma line of an output component of width w: pairs through the
// kernel, then the end rule (the last two samples repeat sample w / 2 - 1) and, at odd widths,
// output w - 3, which the pair loop stops short of.
void upsample_horiz(guint8 *d, const guint8 *s, int w, bool interpolate) {
  if (w < 2) {
    if (w == 1)
      d[0] = s[0];
    return;
  }
  // Leaves out the last pair, because interpolating it would need a chroma sample beyond the ones
  // used here.
  const int pairs = w / 2 - 1;
  if (pairs > 0) {
    if (interpolate)
      cogorc_upsample_horiz_cosite(d, s, s + 1, pairs);
    else
      cogorc_upsample_horiz_cosite_1tap(d, s, pairs);
  }
  // For w = 8 the kernel fills outputs 0 to 5, and 6 and 7 repeat s[3]. For w = 7 it fills 0 to 3,
  // outputs 5 and 6 take s[2], and the line below sets output 4 to s[2].
  d[w - 2] = d[w - 1] = s[w / 2 - 1];
  if (w & 1)
    d[w - 3] = s[(w - 3) / 2];
}

// Luma passes through unchanged; chroma is doubled horizontally, with interpolation between
// neighbours.
void convert_422_444(CogFrame *frame, void *dest, int component, int i) {
  const int w = frame->components[component].width;
  if (component == 0) {
    orc_memcpy(u8(dest), src_line(frame, 0, i), w);
    return;
  }
  upsample_horiz(u8(dest), src_line(frame, component, i), w, true);
}

void convert_420_444_mpeg2(CogFrame *frame, void *dest, int component, int i) {
  const int w = frame->components[component].width;
  if (component == 0) {
    orc_memcpy(u8(dest), src_line(frame, 0, i), w);
    return;
  }
  upsample_horiz(u8(dest), src_line(frame, component, i / 2), w, true);
}

void convert_420_444_jpeg(CogFrame *frame, void *dest, int component, int i) {
  const int w = frame->components[component].width;
  if (component == 0) {
    orc_memcpy(u8(dest), src_line(frame, 0, i), w);
    return;
  }
  // Differs from the mpeg2 version just in repeating each chroma sample rather than interpolating.
  upsample_horiz(u8(dest), src_line(frame, component, i / 2), w, false);
}

void convert_420_422(CogFrame *frame, void *dest, int component, int i) {
  const int w = frame->components[component].width;
  if (component == 0) {
    orc_memcpy(u8(dest), src_line(frame, 0, i), w);
    return;
  }
  if (frame->param1 == 2 && (i & 1) && i < frame->components[component].height - 1) {
    const guint8 *s1 = src_line(frame, component, i / 2);
    const guint8 *s2 = src_line(frame, component, i / 2 + 1);
    cogorc_upsample_vert_avgub(u8(dest), s1, s2, w);
  } else {
    orc_memcpy(u8(dest), src_line(frame, component, i / 2), w);
  }
}

void convert_444_422(CogFrame *frame, void *dest, int component, int i) {
  const int w = frame->components[component].width;
  const guint8 *s = src_line(frame, component, i);
  if (component == 0) {
    orc_memcpy(u8(dest), s, w);
    return;
  }
  const int sw = frame->virt_frame1->components[component].width;
  guint8 *d = u8(dest);
  // The first output blends samples 0 and 1 as 3 to 1; the later ones simply take sample 2l.
  d[0] = sw > 1 ? static_cast<guint8>((3 * s[0] + s[1] + 2) >> 2) : s[0];
  // The kernel reads p[2l] and p[2l + 1] for output l.
  const int n_inside = std::clamp(sw / 2 - 1, 0, w - 1);
  // With 5 source samples and 3 outputs the kernel makes output 1 and the loop below sets output 2
  // to sample 4.
  if (n_inside > 0)
    cogorc_downsample_horiz_cosite_1tap(d + 1, s + 2, n_inside);
  for (int l = n_inside + 1; l < w; l++)
    d[l] = s[clamp_index(2 * l, sw)];
}

void convert_444_420_jpeg(CogFrame *frame, void *dest, int component, int i) {
  const int w = frame->components[component].width;
  if (component == 0) {
    orc_memcpy(u8(dest), src_line(frame, 0, i), w);
    return;
  }
  const int sw = frame->virt_frame1->components[component].width;
  const guint8 *p = src_line(frame, component, 2 * i);
  // With an odd source height the second line of the last pair clamps to the first, which then
  // counts twice.
  const guint8 *q = src_line(frame, component, 2 * i + 1);
  guint8 *d = u8(dest);
  // Whole 2x2 blocks go through the kernel. With 5 source samples and 3 outputs that is two
  // blocks, and the loop averages the last column with itself.
  const int n_inside = std::min(sw / 2, w);
  if (n_inside > 0)
    cogorc_downsample_420_jpeg(d, p, q, n_inside);
  for (int l = n_inside; l < w; l++) {
    const int a = clamp_index(2 * l, sw), b = clamp_index(2 * l + 1, sw);
    d[l] = static_cast<guint8>((p[a] + p[b] + q[a] + q[b] + 2) >> 2);
  }
}

void convert_444_420_mpeg2(CogFrame *frame, void *dest, int component, int i) {
  const int w = frame->components[component].width;
  if (component == 0) {
    orc_memcpy(u8(dest), src_line(frame, 0, i), w);
    return;
  }
  const int sw = frame->virt_frame1->components[component].width;
  const guint8 *p = src_line(frame, component, 2 * i);
  const guint8 *q = src_line(frame, component, 2 * i + 1);
  guint8 *d = u8(dest);
  if (w <= 0)
    return;
  // The general weights are 1, 2, 1 on each of two lines, 8 in all. At the left edge the missing
  // neighbour is sample 0, giving 3 and 1 per line; with one source sample all 4 fall on it.
  d[0] = sw > 1 ? static_cast<guint8>((3 * p[0] + p[1] + 3 * q[0] + q[1] + 4) >> 3)
                : static_cast<guint8>((4 * p[0] + 4 * q[0] + 4) >> 3);
  for (int j = 1; j < w; j++) {
    const int a = clamp_index(2 * j - 1, sw), b = clamp_index(2 * j, sw),
              c = clamp_index(2 * j + 1, sw);
    // Centred on column 2j and midway between the two lines; adding 4 rounds the division by 8.
    d[j] = static_cast<guint8>((p[a] + 2 * p[b] + p[c] + q[a] + 2 * q[b] + q[c] + 4) >> 3);
  }
}

void convert_422_420(CogFrame *frame, void *dest, int component, int i) {
  const int w = frame->components[component].width;
  if (component == 0) {
    orc_memcpy(u8(dest), src_line(frame, 0, i), w);
    return;
  }
  // Horizontal chroma resolution already matches, so two chroma lines are merged into one; at an
  // odd height the last line is paired with itself.
  const guint8 *s1 = src_line(frame, component, 2 * i);
  const guint8 *s2 = src_line(frame, component, 2 * i + 1);
  cogorc_downsample_vert_halfsite_2tap(u8(dest), s1, s2, w);
}

// --- colour matrices ---

const int *matrix_of(CogFrame *frame) {
  // Twelve ints, four per output component: three weights and an offset. The stage only points at
  // the shared table.
  return static_cast<const int *>(frame->virt_priv2);
}

void color_matrix_YCbCr_to_RGB_8bit(CogFrame *frame, void *dest, int component, int i) {
  const int *m = matrix_of(frame);
  const guint8 *y = src_line(frame, 0, i), *cb = src_line(frame, 1, i), *cr = src_line(frame, 2, i);
  const int w = frame->width;
  switch (component) {
    case 0:
      // Row R has no Cb term, so the two-input kernel gets Y and Cr with m[0] and m[2]; B likewise
      // gets Y and Cb. The offsets in the fourth column are not passed to these kernels.
      orc_matrix2_11_u8(u8(dest), y, cr, m[0], m[2], w);
      break;
    case 1:
      orc_matrix3_100_u8(u8(dest), y, cb, cr, m[4], m[5], m[6], w);
      break;
    default:
      orc_matrix2_12_u8(u8(dest), y, cb, m[8], m[9], w);
      break;
  }
}

void color_matrix_YCbCr_to_RGB_6bit(CogFrame *frame, void *dest, int component, int i) {
  const int *m = matrix_of(frame);
  const guint8 *y = src_line(frame, 0, i), *cb = src_line(frame, 1, i), *cr = src_line(frame, 2, i);
  const int w = frame->width;
  switch (component) {
    case 0:
      // Here the table's offset is passed on; the added 32 is half of 64 and rounds the 6-bit
      // scale to nearest.
      orc_matrix2_u8(u8(dest), y, cr, m[0], m[2], m[3] + 32, w);
      break;
    case 1:
      orc_matrix3_u8(u8(dest), y, cb, cr, m[4], m[5], m[6], m[7] + 32, w);
      break;
    default:
      orc_matrix2_u8(u8(dest), y, cb, m[8], m[9], m[11] + 32, w);
      break;
  }
}

void color_matrix_RGB_to_YCbCr(CogFrame *frame, void *dest, int component, int i) {
  // Selects the row of four entries for the component being rendered.
  const int *m = matrix_of(frame) + 4 * component;
  const guint8 *r = src_line(frame, 0, i), *g = src_line(frame, 1, i), *b = src_line(frame, 2, i);
  // The tables' 4096 and 32768 offsets plus 128 for rounding.
  const int offset = component == 0 ? 4224 : 32896;
  // After the shift by 8, 4096 becomes 16 and 32768 becomes 128, the video levels of black luma
  // and neutral chroma.
  orc_matrix3_000_u8(u8(dest), r, g, b, m[0], m[1], m[2], offset, 8, frame->width);
}

void color_matrix_YCbCr_to_YCbCr(CogFrame *frame, void *dest, int component, int i) {
  const int *m = matrix_of(frame) + 4 * component;
  const guint8 *y = src_line(frame, 0, i), *cb = src_line(frame, 1, i), *cr = src_line(frame, 2, i);
  if (component == 0) {
    // This kernel adds one whole unit of luma by itself, so 256 is taken off its weight; the
    // chroma kernel below adds none and gets the weights as they are.
    orc_matrix3_100_offset_u8(u8(dest), y, cb, cr, m[0] - 256, m[1], m[2], m[3], 8, frame->width);
  } else {
    orc_matrix3_000_u8(u8(dest), y, cb, cr, m[0], m[1], m[2], m[3], 8, frame->width);
  }
}

// The kernels read a full width of samples from every source component, so the source must have
// full-size 8-bit chroma; subsampled frames have to be converted first.
CogFrame *new_matrix_stage(CogFrame *vf, CogFrameRenderFunc render, const int *matrix) {
  CogFrame *frame = new_stage(vf, COG_FRAME_FORMAT_U8_444, vf->width, vf->height, render);
  if (frame != nullptr)
    frame->virt_priv2 = const_cast<int *>(matrix);
  return frame;
}

// Resampling steps in 64 bits (a width of 32768 or more times 65536 leaves 32 bits); a step
// that does not fit the stage's parameter is limited to it.
gint32 resample_step(int from, int to, int one) {
  // |one| is the fixed-point unit, 65536 horizontally and 256 vertically: 1920 to 1280 samples
  // gives 98304, or 1.5. MAX avoids a division by zero for an empty target.
  const gint64 step = static_cast<gint64>(from) * one / MAX(to, 1);
  return static_cast<gint32>(std::min<gint64>(step, G_MAXINT32));
}

}  // namespace

CogFrame *cog_frame_new_virtual(CogMemoryDomain *domain, CogFrameFormat format, int width,
                                int height) {
  // The cache flags and offsets are not set below: the first fetch of a line relies on the new
  // frame having them at zero.
  CogFrame *frame = cog_frame_new();
  frame->domain = domain;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  frame->is_virtual = 1;

  if (COG_FRAME_IS_PACKED(format)) {
    // A packed frame has one component that holds everything; the other two are left as they are.
    const int stride = pmf::cog::packed_line_size(format, width);
    CogFrameData *comp = &frame->components[0];
    comp->format = format;
    comp->stride = stride;
    comp->width = width;
    comp->height = height;
    comp->length = stride * height;
    // Memory for eight lines rather than the whole picture; regions are freed with the frame.
    frame->regions[0] = g_malloc(static_cast<gsize>(stride) * COG_FRAME_CACHE_SIZE);
    return frame;
  }

  const int b = pmf::cog::sample_size(format);
  if (b == 0) {
    // Nothing but the frame itself has been allocated at this point, so a plain g_free is enough.
    g_free(frame);
    g_return_val_if_reached(nullptr);
  }
  const int h_shift = COG_FRAME_FORMAT_H_SHIFT(format);
  const int v_shift = COG_FRAME_FORMAT_V_SHIFT(format);
  for (int c = 0; c < 3; c++) {
    CogFrameData *comp = &frame->components[c];
    comp->format = format;
    comp->h_shift = c == 0 ? 0 : h_shift;
    comp->v_shift = c == 0 ? 0 : v_shift;
    // Rounds up, so that a width of 5 with halved chroma gets 3 chroma samples and the last column
    // keeps its colour.
    comp->width = (width + (1 << comp->h_shift) - 1) >> comp->h_shift;
    comp->height = (height + (1 << comp->v_shift) - 1) >> comp->v_shift;
    // Rounded up to a multiple of 4, so each cached line starts aligned for the kernels: 5 bytes
    // take a stride of 8.
    comp->stride = (b * comp->width + 3) & ~3;
    comp->length = comp->stride * comp->height;
    frame->regions[c] = g_malloc(static_cast<gsize>(comp->stride) * COG_FRAME_CACHE_SIZE);
  }
  return frame;
}

// Calls the stage's own function and writes straight to |dest|, bypassing this frame's cache; the
// stages it draws from still use theirs.
void cog_virt_frame_render_line(CogFrame *frame, void *dest, int component, int i) {
  frame->render_line(frame, dest, component, i);
}

void *cog_virt_frame_get_line(CogFrame *frame, int component, int i) {
  CogFrameData *comp = &frame->components[component];
  g_return_val_if_fail(i >= 0, nullptr);
  g_return_val_if_fail(i < comp->height, nullptr);

  // Real frames hold every line, so the address is returned directly and no cache state is
  // involved.
  if (!frame->is_virtual)
    return COG_FRAME_DATA_GET_LINE(comp, i);

  // The cache covers lines offset to offset + 7, separately for each component; a nonzero flag
  // means the slot holds its line.
  gint32 &offset = frame->cache_offset[component];
  gint32 *cached = frame->cached_lines[component];
  if (i < offset) {
    if (i != 0) {
      g_warning("cache failure: %d outside [%d,%d]", i, offset, offset + COG_FRAME_CACHE_SIZE - 1);
    }
    offset = i;
    // All slots belong to the old window, and their flags would otherwise pass off old lines as
    // new ones.
    std::fill(cached, cached + COG_FRAME_CACHE_SIZE, 0);
  }
  if (i > offset + COG_FRAME_CACHE_SIZE - 1) {
    for (int line = offset; line <= i - COG_FRAME_CACHE_SIZE; line++) {
      cached[line & (COG_FRAME_CACHE_SIZE - 1)] = 0;
      // Lines far behind need no more than one pass over the eight slots.
      if (line - offset >= COG_FRAME_CACHE_SIZE)
        break;
    }
    offset = i - COG_FRAME_CACHE_SIZE + 1;
  }
  // The mask works because the cache size is a power of two; any eight consecutive lines fall into
  // eight different slots.
  const int slot = i & (COG_FRAME_CACHE_SIZE - 1);
  guint8 *line = u8(frame->regions[component]) + static_cast<gsize>(slot) * comp->stride;
  if (!cached[slot]) {
    // Rendering may fetch lines from the source stages, which have caches of their own, so the
    // slot being written is not disturbed.
    cog_virt_frame_render_line(frame, line, component, i);
    cached[slot] = 1;
  }
  return line;
}

void cog_virt_frame_render(CogFrame *frame, CogFrame *dest) {
  // The widths must match, but the source may be taller; its surplus lines are then never
  // rendered.
  g_return_if_fail(frame->width == dest->width);
  g_return_if_fail(frame->height >= dest->height);

  for (int c = 0; c < 3; c++) {
    CogFrameData *comp = &dest->components[c];
    // Lines go from top to bottom within each component, the order in which the caches of the
    // chain only slide forward.
    for (int i = 0; i < comp->height; i++) {
      void *line = COG_FRAME_DATA_GET_LINE(comp, i);
      if (frame->is_virtual)
        cog_virt_frame_render_line(frame, line, c, i);
      else
        copy(frame, line, c, i);
    }
  }
}

CogFrame *cog_virt_frame_new_crop(CogFrame *vf, int width, int height) {
  // With nothing to crop no stage is added, and the caller gets back the reference it passed in.
  if (width == vf->width && height == vf->height)
    return vf;
  if (!(width <= vf->width) || !(height <= vf->height)) {
    // The refused source is released all the same: the constructor owns it.
    cog_frame_unref(vf);
    g_return_val_if_fail(width <= vf->width, nullptr);
    g_return_val_if_fail(height <= vf->height, nullptr);
  }
  CogFrameRenderFunc render;
  // There are render functions for 8-bit and 16-bit samples only; another depth releases the
  // source and returns null.
  switch (COG_FRAME_FORMAT_DEPTH(vf->format)) {
    case COG_FRAME_FORMAT_DEPTH_U8:
      render = crop_u8;
      break;
    case COG_FRAME_FORMAT_DEPTH_S16:
      render = crop_s16;
      break;
    default:
      cog_frame_unref(vf);
      g_return_val_if_reached(nullptr);
  }
  return new_stage(vf, vf->format, width, height, render);
}

CogFrame *cog_virt_frame_new_edgeextend(CogFrame *vf, int width, int height) {
  // As with cropping, an unchanged size returns the source itself.
  if (width == vf->width && height == vf->height)
    return vf;
  if (!(width >= vf->width) || !(height >= vf->height)) {
    // The refused source is released all the same: the constructor owns it.
    cog_frame_unref(vf);
    g_return_val_if_fail(width >= vf->width, nullptr);
    g_return_val_if_fail(height >= vf->height, nullptr);
  }
  CogFrameRenderFunc render;
  // The same two depths as for cropping, and the same release of the source for any other.
  switch (COG_FRAME_FORMAT_DEPTH(vf->format)) {
    case COG_FRAME_FORMAT_DEPTH_U8:
      render = edge_extend_u8;
      break;
    case COG_FRAME_FORMAT_DEPTH_S16:
      render = edge_extend_s16;
      break;
    default:
      cog_frame_unref(vf);
      g_return_val_if_reached(nullptr);
  }
  return new_stage(vf, vf->format, width, height, render);
}

CogFrame *cog_virt_frame_new_convert_u8(CogFrame *vf) {
  // The low two bits hold the chroma layout and survive, while the depth becomes 8 bits: S16_420
  // (0x07) turns into U8_420 (0x03).
  return new_stage(vf, vf->format & 3, vf->width, vf->height, convert_u8_s16);
}

CogFrame *cog_virt_frame_new_convert_s16(CogFrame *vf) {
  // Sets the 16-bit depth and keeps the chroma layout, so 0x03 becomes 0x07.
  return new_stage(vf, (vf->format & 3) | 4, vf->width, vf->height, convert_s16_u8);
}

CogFrame *cog_virt_frame_new_unpack(CogFrame *vf) {
  // Planar frames are already in the form later stages read and are passed through, so callers
  // need not check first.
  if (!COG_FRAME_IS_PACKED(vf->format))
    return vf;
  int format = COG_FRAME_FORMAT_U8_444;
  CogFrameRenderFunc render = unpack_axyz;
  int param = 0;
  switch (vf->format) {
    case COG_FRAME_FORMAT_YUYV:
      format = COG_FRAME_FORMAT_U8_422;
      render = unpack_yuyv;
      break;
    case COG_FRAME_FORMAT_UYVY:
      format = COG_FRAME_FORMAT_U8_422;
      render = unpack_uyvy;
      break;
    case COG_FRAME_FORMAT_v216:
      format = COG_FRAME_FORMAT_U8_422;
      render = unpack_v216;
      break;
    case COG_FRAME_FORMAT_v210:
      format = COG_FRAME_FORMAT_U8_422;
      render = unpack_v210;
      break;
    case COG_FRAME_FORMAT_AYUV:
    case COG_FRAME_FORMAT_xRGB:
    case COG_FRAME_FORMAT_ARGB:
      // Skips the leading alpha or padding byte: the components come from bytes 1, 2 and 3.
      param = 0x1230;
      break;
    case COG_FRAME_FORMAT_RGBx:
    case COG_FRAME_FORMAT_RGBA:
      param = 0x0123;
      break;
    case COG_FRAME_FORMAT_BGRx:
    case COG_FRAME_FORMAT_BGRA:
      // Reverses the stored B G R, so that component 0 is R as with every other RGB order.
      param = 0x2103;
      break;
    case COG_FRAME_FORMAT_xBGR:
    case COG_FRAME_FORMAT_ABGR:
      param = 0x3210;
      break;
    // Packed codes without an unpack function, such as three-byte RGB, release the source and
    // return null.
    default:
      cog_frame_unref(vf);
      g_return_val_if_reached(nullptr);
  }
  CogFrame *frame = new_stage(vf, format, vf->width, vf->height, render);
  if (frame != nullptr)
    frame->param1 = param;
  return frame;
}

// Here and for UYVY, v216 and v210 the source must have its chroma halved horizontally, since the
// renderer reads one U and one V for two pixels.
CogFrame *cog_virt_frame_new_pack_YUY2(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_YUYV, pack_yuyv);
}
CogFrame *cog_virt_frame_new_pack_UYVY(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_UYVY, pack_uyvy);
}
// This and the RGB packers below read all three components at full width.
CogFrame *cog_virt_frame_new_pack_AYUV(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_AYUV, pack_ayuv);
}
CogFrame *cog_virt_frame_new_pack_v216(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_v216, pack_v216);
}
CogFrame *cog_virt_frame_new_pack_v210(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_v210, pack_v210);
}
CogFrame *cog_virt_frame_new_pack_RGB(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_RGB, pack_rgb);
}
CogFrame *cog_virt_frame_new_pack_RGBx(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_RGBx, pack_RGBx);
}
CogFrame *cog_virt_frame_new_pack_xRGB(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_xRGB, pack_xRGB);
}
CogFrame *cog_virt_frame_new_pack_BGRx(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_BGRx, pack_BGRx);
}
CogFrame *cog_virt_frame_new_pack_xBGR(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_xBGR, pack_xBGR);
}
// The formats with alpha share the renderers of their padded twins, whose filler of 255 makes
// every pixel opaque. Alpha of an unpacked source is not carried through.
CogFrame *cog_virt_frame_new_pack_RGBA(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_RGBA, pack_RGBx);
}
CogFrame *cog_virt_frame_new_pack_ARGB(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_ARGB, pack_xRGB);
}
CogFrame *cog_virt_frame_new_pack_BGRA(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_BGRA, pack_BGRx);
}
CogFrame *cog_virt_frame_new_pack_ABGR(CogFrame *vf) {
  return new_pack(vf, COG_FRAME_FORMAT_ABGR, pack_xBGR);
}

CogFrame *cog_virt_frame_new_horiz_resample(CogFrame *vf, int width, int n_taps) {
  // Any count other than 1 or 2 selects the 4-tap filter.
  CogFrameRenderFunc render = n_taps == 1   ? resample_horiz_1tap
                              : n_taps == 2 ? resample_horiz_2tap
                                            : resample_horiz_4tap;
  // Computed before new_stage, which takes over |vf| and releases it on failure.
  const gint32 step = resample_step(vf->width, width, 65536);
  CogFrame *frame = new_stage(vf, vf->format, width, vf->height, render);
  if (frame == nullptr)
    return nullptr;
  frame->param1 = step;
  // Must follow the assignment of param1, which the position tables are computed from.
  if (render == resample_horiz_2tap)
    make_linear_positions(frame, vf);
  return frame;
}

CogFrame *cog_virt_frame_new_vert_resample(CogFrame *vf, int height, int n_taps) {
  CogFrameRenderFunc render = n_taps == 1   ? resample_vert_1tap
                              : n_taps == 2 ? resample_vert_2tap
                                            : resample_vert_4tap;
  // In units of 1/256 line, unlike the horizontal step: 720 to 480 lines gives 384.
  const gint32 step = resample_step(vf->height, height, 256);
  CogFrame *frame = new_stage(vf, vf->format, vf->width, height, render);
  if (frame != nullptr)
    frame->param1 = step;
  return frame;
}

CogFrame *cog_virt_frame_new_horiz_downsample(CogFrame *vf, int n_taps) {
  CogFrameRenderFunc render;
  switch (n_taps) {
    case 3:
      render = downsample_horiz_cosite_3tap;
      break;
    // These counts select the filter centred between samples, while 3 selects the one centred on
    // the even sample.
    case 4:
    case 6:
    case 8:
    case 10:
      render = downsample_horiz_halfsite;
      break;
    default:
      cog_frame_unref(vf);
      g_return_val_if_reached(nullptr);
  }
  // The halved width rounds down, so a source 5 wide gives 2 and the last column has no output of
  // its own.
  CogFrame *frame = new_stage(vf, vf->format, vf->width / 2, vf->height, render);
  if (frame != nullptr)
    frame->param1 = n_taps;
  return frame;
}

CogFrame *cog_virt_frame_new_vert_downsample(CogFrame *vf, int n_taps) {
  CogFrameRenderFunc render;
  switch (n_taps) {
    case 3:
      render = downsample_vert_cosite;
      break;
    case 4:
      render = downsample_vert_halfsite_4tap;
      break;
    case 2:
      render = downsample_vert_halfsite_2tap;
      break;
    // The general filter knows 6, 8 and 10 taps beyond the cases above; another count is noticed
    // only when a line is rendered.
    default:
      render = downsample_vert_halfsite;
      break;
  }
  CogFrame *frame = new_stage(vf, vf->format, vf->width, vf->height / 2, render);
  // downsample_vert_halfsite reads its tap count from here; the fixed filters ignore it.
  if (frame != nullptr)
    frame->param1 = n_taps;
  return frame;
}

CogFrame *cog_virt_frame_new_subsample(CogFrame *vf, CogFrameFormat format,
                                       CogChromaSite chroma_site, int n_taps) {
  // Nothing to convert, so the source is handed back without a new stage.
  if (vf->format == format)
    return vf;
  // Any site other than MPEG-2, the unknown one included, uses the JPEG variants. The site matters
  // only between 4:4:4 and 4:2:0.
  const bool mpeg2 = chroma_site == COG_CHROMA_SITE_MPEG2;
  CogFrameRenderFunc render = nullptr;
  const int from = vf->format, to = format;
  if (from == COG_FRAME_FORMAT_U8_422 && to == COG_FRAME_FORMAT_U8_420) {
    render = convert_422_420;
  } else if (from == COG_FRAME_FORMAT_U8_444 && to == COG_FRAME_FORMAT_U8_420) {
    render = mpeg2 ? convert_444_420_mpeg2 : convert_444_420_jpeg;
  } else if (from == COG_FRAME_FORMAT_U8_444 && to == COG_FRAME_FORMAT_U8_422) {
    render = convert_444_422;
  } else if (from == COG_FRAME_FORMAT_U8_420 && to == COG_FRAME_FORMAT_U8_422) {
    render = convert_420_422;
  } else if (from == COG_FRAME_FORMAT_U8_420 && to == COG_FRAME_FORMAT_U8_444) {
    render = mpeg2 ? convert_420_444_mpeg2 : convert_420_444_jpeg;
  } else if (from == COG_FRAME_FORMAT_U8_422 && to == COG_FRAME_FORMAT_U8_444) {
    render = convert_422_444;
  } else {
    PMF_ERROR("trying to subsample from %d to %d", from, to);
    cog_frame_unref(vf);
    g_return_val_if_reached(nullptr);
  }
  CogFrame *frame = new_stage(vf, format, vf->width, vf->height, render);
  // Among these converters only convert_420_422 reads the tap count, where 2 turns on vertical
  // averaging.
  if (frame != nullptr)
    frame->param1 = n_taps;
  return frame;
}

CogFrame *cog_virt_frame_new_color_matrix_YCbCr_to_RGB(CogFrame *vf, CogColorMatrix color_matrix,
                                                       int bits) {
  const bool hdtv = color_matrix == COG_COLOR_MATRIX_HDTV;
  // More than 6 bits uses the reduced matrices, whose missing weights the 8-bit kernels add;
  // otherwise the 6-bit tables are used unchanged. Any matrix other than HDTV is treated as SDTV.
  if (bits > 6) {
    return new_matrix_stage(
        vf, color_matrix_YCbCr_to_RGB_8bit,
        hdtv ? cog_ycbcr_to_rgb_matrix_8bit_hdtv.m : cog_ycbcr_to_rgb_matrix_8bit_sdtv.m);
  }
  return new_matrix_stage(
      vf, color_matrix_YCbCr_to_RGB_6bit,
      hdtv ? cog_ycbcr_to_rgb_matrix_6bit_hdtv : cog_ycbcr_to_rgb_matrix_6bit_sdtv);
}

// Expects R, G and B as components 0, 1 and 2, the order cog_virt_frame_new_unpack produces.
CogFrame *cog_virt_frame_new_color_matrix_RGB_to_YCbCr(CogFrame *vf, CogColorMatrix color_matrix) {
  return new_matrix_stage(vf, color_matrix_RGB_to_YCbCr,
                          color_matrix == COG_COLOR_MATRIX_HDTV
                              ? cog_rgb_to_ycbcr_matrix_8bit_hdtv
                              : cog_rgb_to_ycbcr_matrix_8bit_sdtv);
}

CogFrame *cog_virt_frame_new_color_matrix_YCbCr_to_YCbCr(CogFrame *vf,
                                                         CogColorMatrix in_color_matrix,
                                                         CogColorMatrix out_color_matrix) {
  // Equal matrices need no stage, and the source comes back unchanged.
  if (in_color_matrix == out_color_matrix)
    return vf;
  // The direction follows from the input matrix alone.
  return new_matrix_stage(vf, color_matrix_YCbCr_to_YCbCr,
                          in_color_matrix == COG_COLOR_MATRIX_HDTV
                              ? cog_ycbcr_hdtv_to_ycbcr_sdtv_matrix_8bit
                              : cog_ycbcr_sdtv_to_ycbcr_hdtv_matrix_8bit);
}
