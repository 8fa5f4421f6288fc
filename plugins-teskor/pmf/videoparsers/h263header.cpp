// The H.263 picture header.
#include "plugins-teskor/pmf/videoparsers/h263header.h"

#include <pmf/base/pmfbitreader.h>

#include <cstring>

namespace pmf::videoparsers {
namespace {

// The sizes of source formats 1 to 5: sub-QCIF, QCIF, CIF, 4CIF, 16CIF.
constexpr gint kFormatSizes[6][2] = {{0, 0},     {128, 96},  {176, 144},
                                     {352, 288}, {704, 576}, {1408, 1152}};

// The pixel aspect ratios of the custom picture format's PAR codes 1 to 5.
constexpr gint kAspectRatios[6][2] = {{0, 0}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}};

// Accepts formats 1 to 5 only and leaves the header untouched otherwise. These sizes all come with
// 12:11 pixels.
bool set_format(H263Header *header, guint format) {
  if (format < 1 || format > 5)
    return false;
  header->width = kFormatSizes[format][0];
  header->height = kFormatSizes[format][1];
  header->par_n = 12;
  header->par_d = 11;
  return true;
}

bool bit(PmfBitReader *reader, guint *value) {
  guint8 v = 0;
  if (!pmf_bit_reader_get_bits_uint8(reader, &v, 1))
    return false;
  *value = v;
  return true;
}

// |value| is written only when all |n| bits were there; |n| may be at most 32.
bool bits(PmfBitReader *reader, guint n, guint *value) {
  guint32 v = 0;
  if (!pmf_bit_reader_get_bits_uint32(reader, &v, n))
    return false;
  *value = v;
  return true;
}

// The optional part of the extended type (OPPTYPE) after its source format.
bool read_optional_modes(PmfBitReader *reader, H263Header *header, bool *custom_clock) {
  // The first of the eleven flags announces a custom picture clock. The other ten stand in the
  // order of kModes, so f[1] switches on kModes[0] and f[5] the deblocking filter.
  guint f[11];
  for (guint &v : f)
    if (!bit(reader, &v))
      return false;
  *custom_clock = f[0];
  constexpr guint kModes[10] = {kH263UnrestrictedVectors, kH263ArithmeticCoding,
                                kH263AdvancedPrediction,  kH263AdvancedIntra,
                                kH263DeblockingFilter,    kH263SliceStructured,
                                kH263ReferenceSelection,  kH263IndependentSegments,
                                kH263AlternativeInterVlc, kH263ModifiedQuant};
  for (guint i = 0; i < 10; i++)
    if (f[i + 1])
      header->modes |= kModes[i];
  guint marker = 0;
  // The flags end with the fixed bits 1000; anything else means this is not a valid header.
  return bits(reader, 4, &marker) && marker == 0x8;
}

}  // namespace

gint h263_find_picture_start(const guint8 *data, guint size, guint from) {
  // Looks at the third byte of a possible start code first. If it is neither 0 nor 0x80 to 0x83,
  // it can be no part of a start code, and the search moves on three bytes, two here and one by
  // the loop. In 47 11 25 00 00 80 it goes from 0 straight to 3 and finds the code there.
  for (guint i = from; i + 2 < size; ++i) {
    const guint8 third = data[i + 2];
    if (third != 0 && (third & 0xFC) != 0x80) {
      i += 2;  // no start code begins at i, i + 1 or i + 2
      continue;
    }
    if (h263_is_picture_start(data + i))
      return gint(i);
  }
  return -1;
}

bool h263_parse_header(H263Header *header, const guint8 *data, guint size,
                       const H263Header &previous) {
  PmfBitReader reader;
  pmf_bit_reader_init(&reader, data, size);
  guint psc = 0, tr = 0, marker = 0, zero = 0, ignored = 0, format = 0;
  // The start code is 22 bits, sixteen zeros and then 100000, which reads as 0x20. The low two
  // bits of its third byte already belong to the 8-bit |tr|, which is why h263_is_picture_start
  // masks them out. |header| is reset only after these checks, so |previous| must be a different
  // object; a later failure leaves |header| partly filled.
  if (!bits(&reader, 22, &psc) || psc != 0x20 || !bits(&reader, 8, &tr) || !bit(&reader, &marker) ||
      marker != 1 || !bit(&reader, &zero) || zero != 0 || !bits(&reader, 3, &ignored) ||
      !bits(&reader, 3, &format))
    return false;
  *header = H263Header{};
  // Format 7 announces the extended type. Any other value continues with the short header, where
  // set_format refuses 0 and 6.
  if (format != 7) {
    guint type = 0, umv = 0, sac = 0, ap = 0, pb = 0;
    if (!set_format(header, format) || !bit(&reader, &type) || !bit(&reader, &umv) ||
        !bit(&reader, &sac) || !bit(&reader, &ap) || !bit(&reader, &pb))
      return false;
    // The short header has no clock field, so the default of 30000/1001 stays.
    header->intra = type == 0;
    header->modes = (umv ? kH263UnrestrictedVectors : 0) | (sac ? kH263ArithmeticCoding : 0) |
                    (ap ? kH263AdvancedPrediction : 0) | (pb ? kH263PbFrames : 0);
    return true;
  }

  // The extended type: an update flag, then the optional part when it is 1.
  guint ufep = 0;
  if (!bits(&reader, 3, &ufep) || ufep > 1)
    return false;
  bool custom_clock = false;
  guint plus_format = 0;
  if (ufep == 1) {
    if (!bits(&reader, 3, &plus_format) || !read_optional_modes(&reader, header, &custom_clock))
      return false;
  } else {
    // Without the optional part the header names no size, clock or aspect ratio, so they carry
    // over. A |previous| that was never filled has width 0, which makes the parse fail further
    // down.
    header->width = previous.width;
    header->height = previous.height;
    header->fps_n = previous.fps_n;
    header->fps_d = previous.fps_d;
    header->par_n = previous.par_n;
    header->par_d = previous.par_d;
  }
  guint type = 0, rpr = 0, rru = 0, rounding = 0, end = 0;
  // The three bits after the flags must be 001.
  if (!bits(&reader, 3, &type) || type > 5 || !bit(&reader, &rpr) || !bit(&reader, &rru) ||
      !bit(&reader, &rounding) || !bits(&reader, 3, &end) || end != 1)
    return false;
  header->intra = type == 0 || type == 4;
  if (type == 2)
    header->modes |= kH263PbFrames;
  if (type == 3 || type == 5)
    header->modes |= kH263BPictures;
  if (rpr || rru)
    header->modes |= kH263Resampling;
  // The continuous-presence flag follows when the stream asks for it; this parser takes it as
  // absent, as the header gives no way to tell.
  if (ufep == 0)
    return header->width > 0;

  // Format 6 spells out the size in units of four pixels. The width is stored less one and the
  // height as it is: codes 43 and 36 give 176x144. A height code of 0 is refused, while width code
  // 0 means 4.
  if (plus_format == 6) {
    guint aspect = 0, width_code = 0, one = 0, height_code = 0;
    if (!bits(&reader, 4, &aspect) || !bits(&reader, 9, &width_code) || !bit(&reader, &one) ||
        one != 1 || !bits(&reader, 9, &height_code) || height_code == 0)
      return false;
    header->width = gint(width_code + 1) * 4;
    header->height = gint(height_code) * 4;
    // Code 15 means that the ratio follows as two 8-bit numbers. Codes 1 to 5 select a table entry
    // and the rest are refused.
    if (aspect == 15) {
      guint par_n = 0, par_d = 0;
      if (!bits(&reader, 8, &par_n) || !bits(&reader, 8, &par_d) || par_n == 0 || par_d == 0)
        return false;
      header->par_n = gint(par_n);
      header->par_d = gint(par_d);
    } else if (aspect >= 1 && aspect <= 5) {
      header->par_n = kAspectRatios[aspect][0];
      header->par_d = kAspectRatios[aspect][1];
    } else {
      return false;
    }
  } else if (!set_format(header, plus_format)) {
    return false;
  }
  // The clock fields come after the custom size in the stream, so they can be read only now. The
  // rate is 1800000 / (divisor * (1000 + conversion)): divisor 60 with conversion 1 gives
  // 1800000/60060, which is 30000/1001.
  if (custom_clock) {
    guint conversion = 0, divisor = 0;
    if (!bit(&reader, &conversion) || !bits(&reader, 7, &divisor) || divisor == 0)
      return false;
    header->fps_n = 1800000;
    header->fps_d = gint(divisor) * (1000 + gint(conversion));
  }
  return true;
}

gint h263_profile(guint modes) {
  // One of these modes is enough to rule out every profile known here.
  if (modes & (kH263UnrestrictedVectors | kH263ArithmeticCoding | kH263PbFrames |
               kH263AlternativeInterVlc | kH263Resampling | kH263BPictures))
    return -1;
  const guint interactive = kH263AdvancedIntra | kH263DeblockingFilter | kH263ModifiedQuant;
  if (modes == 0)
    return 0;
  if ((modes & ~interactive) == 0)
    return 1;
  // Must come before the next test, which would also accept advanced prediction alone and answer
  // 3.
  if (modes == kH263AdvancedPrediction)
    return 2;
  if ((modes & ~(interactive | kH263SliceStructured | kH263AdvancedPrediction)) == 0)
    return 3;
  // What is left uses reference selection or independent segments.
  return 4;
}

}  // namespace pmf::videoparsers
