/*
 * Assembles short media streams byte by byte and pairs each with caps and a least probability. The
 * builders return independent vectors, so joining and repeating them disturbs no shared buffer.
 * Header fields carry values a format parser can follow, above all the lengths that lead from one
 * frame to the next, while payloads are mostly constant fill. The table at the end joins these
 * pieces into whole streams once and hands out the same list afterwards.
 */
#include "tests/plugins-vellam/pmf/typefind/fixtures.h"

#include <pmf/pmfutils.h>

#include <ostream>

namespace pmf::typefind::test {

// Copies the characters as raw bytes, so an escape such as \x89 ends up as 0x89 whether or not
// char is signed. A literal's closing zero is not part of its view: "fLaC" gives four bytes.
Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Takes |a| by value and appends to that copy: neither operand changes, adding a vector to itself
// works, and a chain of temporaries passes its left side along by moving it.
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Copies follow each other without a gap, so a frame's own length leads exactly to the sync bytes
// of the next copy. A count of zero gives an empty stream.
Bytes repeat(const Bytes &data, guint count) {
  Bytes out;
  for (guint i = 0; i < count; i++)
    out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes filler(guint count, guint8 fill) {
  // The parentheses matter: braces would ask for a list of two elements instead of |count| equal
  // bytes.
  return Bytes(count, fill);
}

Bytes mp3_frame(guint layer) {
  // MPEG-1, no CRC; bit-rate index 9 at 44.1 kHz: layer III 128 kbit/s (417 bytes), layer II
  // 160 kbit/s (522 bytes); layer I bit-rate index 4 is 128 kbit/s (12 * 128000 / 44100 words
  // of 4 bytes: 136 bytes).
  switch (layer) {
    // Bits 2 and 1 of the second byte number the layers backwards: 0xff has 11 for layer I, 0xfd
    // has 10 for layer II and 0xfb has 01 for layer III.
    case 1:
      return Bytes{0xff, 0xff, 0x40, 0x00} + filler(136 - 4);
    case 2:
      return Bytes{0xff, 0xfd, 0x90, 0x00} + filler(522 - 4);
    // Any number other than 1 and 2 gives layer III.
    default:
      return Bytes{0xff, 0xfb, 0x90, 0x00} + filler(417 - 4);
  }
}

// The size is spread over four bytes of seven bits each, which keeps their top bits clear so that
// they cannot imitate an MPEG sync. It leaves out the ten-byte header: 3000 is 23 * 128 + 56,
// stored as 0, 0, 0x17, 0x38, and the whole tag takes 3010 bytes. From 2^28 on, the upper bits
// would be lost.
Bytes id3v2_tag(guint size) {
  return Bytes{'I',
               'D',
               '3',
               4,
               0,
               0,
               static_cast<guint8>((size >> 21) & 0x7f),
               static_cast<guint8>((size >> 14) & 0x7f),
               static_cast<guint8>((size >> 7) & 0x7f),
               static_cast<guint8>(size & 0x7f)} +
         filler(size);
}

Bytes ts_packet(guint size) {
  // PID 0x100, payload only, continuity counter 0.
  Bytes packet = Bytes{0x47, 0x01, 0x00, 0x10} + filler(184, 0xff);
  // The four extra bytes go in front, so in a repeated stream the sync byte 0x47 first appears at
  // offset 4 and then every 192 bytes.
  if (size == 192)
    return filler(4) + packet;
  // Extra bytes trail the packet: none for 188, 16 for 204, 20 for 208. The subtraction is
  // unsigned, so |size| must be at least 188.
  return packet + filler(size - 188);
}

// The byte after the pack start code tells the versions apart: it begins with bits 01 for MPEG-2
// (0x44) and 0010 for MPEG-1 (0x21). The headers are 14 and 12 bytes long, so a pack takes 2068 or
// 2066 bytes. Any version other than 2 gives MPEG-1.
Bytes ps_pack(guint mpegversion) {
  Bytes pack = mpegversion == 2
                   ? Bytes{0x00, 0x00, 0x01, 0xba, 0x44, 0x00, 0x04,
                           0x00, 0x04, 0x01, 0x01, 0x89, 0xc3, 0xf8}
                   : Bytes{0x00, 0x00, 0x01, 0xba, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1b, 0x91};
  // Being a compile-time constant lets the length bytes stand in a braced list, where a run-time
  // guint would be a narrowing error.
  constexpr guint kPayload = 2048;
  // The length is big-endian and counts what follows these six bytes: 2048 is 0x0800, written as
  // 0x08, 0x00.
  Bytes packet{0x00, 0x00, 0x01, 0xe0, kPayload >> 8, kPayload & 0xff};
  // Fill of 0xff cannot form the start-code prefix 00 00 01, so the next prefix a reader meets is
  // the one that follows the payload.
  return pack + packet + filler(kPayload, 0xff);
}

Bytes adts_frame(guint mpegversion) {
  // The 13-bit length includes the seven header bytes, so 249 bytes of fill follow. Split over
  // three bytes, 256 gives 256 >> 11 = 0, 256 >> 3 = 0x20 and 256 & 7 = 0.
  constexpr guint kLength = 256;
  // Sync, version bit (set for MPEG-2), layer 0, no CRC; LC profile, 44.1 kHz (index 4),
  // two channels, then the frame length and a full buffer.
  guint8 version = mpegversion == 2 ? 0x08 : 0x00;
  // The length shares its outer bytes with other fields: 0x80 holds the low bits of the channel
  // count, and 0x1f with 0xfc the eleven set bits of buffer fullness. The fourth to sixth bytes
  // thus come out as 0x80, 0x20, 0x1f.
  return Bytes{0xff,
               static_cast<guint8>(0xf1 | version),
               0x50,
               static_cast<guint8>(0x80 | (kLength >> 11)),
               static_cast<guint8>((kLength >> 3) & 0xff),
               static_cast<guint8>(((kLength & 7) << 5) | 0x1f),
               0xfc} +
         filler(kLength - 7);
}

// The two zero bytes after the sync word stand where the checksum goes; none is computed. Words
// are 16 bits, so 128 of them make 256 bytes, six of them written out here.
Bytes ac3_frame() {
  // 48 kHz, frame-size code 8 (64 kbit/s: 128 words), bit-stream id 8.
  return Bytes{0x0b, 0x77, 0x00, 0x00, 0x08, 0x40} + filler(256 - 6);
}

// The frame size is stored less one: 1023 fills the 14 bits from the low two bits of 0x3c through
// 0x3f to the upper half of 0xf0. The frame is first built with big-endian words, its sync being
// 7f fe 80 01.
Bytes dts_frame(bool little_endian) {
  // Normal frame, 15 blocks of 32 samples, frame size 1024, stereo, 48 kHz.
  Bytes frame =
      Bytes{0x7f, 0xfe, 0x80, 0x01, 0xfc, 0x3c, 0x3f, 0xf0, 0xb4, 0x00} + filler(1024 - 10);
  // Swapping the bytes of each 16-bit word turns the sync into fe 7f 01 80 and moves the other
  // fields with it.
  if (little_endian) {
    // Testing i + 1 keeps the swap inside the vector even for an odd size.
    for (size_t i = 0; i + 1 < frame.size(); i += 2)
      std::swap(frame[i], frame[i + 1]);
  }
  return frame;
}

// Width and height are 12 bits each, packed into three bytes: 14 00 f0 reads as 0x140 = 320 and
// 0x0f0 = 240. In the next byte, 0x13, the upper half is the aspect code and the lower half the
// frame-rate code. The MPEG-2 case reuses this start and appends an extension (start code 0xb5).
Bytes mpeg1_video_start() {
  // Sequence header: 320x240, square pixels, 25 frames/s, bit rate, marker, buffer size;
  // then a group of pictures.
  return Bytes{0x00, 0x00, 0x01, 0xb3, 0x14, 0x00, 0xf0, 0x13, 0xff, 0xff, 0xe0, 0x18} +
         Bytes{0x00, 0x00, 0x01, 0xb8, 0x00, 0x08, 0x00, 0x00};
}

Bytes mpeg_video_picture() {
  // A picture header, then two slices of zero-free filler.
  Bytes slice_data = filler(200, 0x55);
  // The last byte of each slice start code is its row, so the two slices count 1, 2. The picture
  // header marks an intra picture, which needs no earlier one.
  return Bytes{0x00, 0x00, 0x01, 0x00, 0x00, 0x0f, 0xff, 0xf8} + Bytes{0x00, 0x00, 0x01, 0x01} +
         slice_data + Bytes{0x00, 0x00, 0x01, 0x02} + slice_data;
}

// The layers go from the outermost inwards. The bytes 00 00 01 00 open a video object here but a
// picture in mpeg_video_picture(), so that code alone does not tell the two formats apart.
Bytes mpeg4_video_start() {
  // Visual object sequence (simple profile), visual object, video object, video object layer.
  return Bytes{0x00, 0x00, 0x01, 0xb0, 0x01} + Bytes{0x00, 0x00, 0x01, 0xb5, 0x09} +
         Bytes{0x00, 0x00, 0x01, 0x00} +
         Bytes{0x00, 0x00, 0x01, 0x20, 0x00, 0x84, 0x40, 0x06, 0x68, 0x50, 0x20, 0xf0, 0xa2, 0x1f};
}

Bytes mpeg4_video_plane() {
  // The top two bits after the 0xb6 start code are the coding type, 00 for an intra plane. The
  // fill has no zero byte and so cannot contain a start code.
  return Bytes{0x00, 0x00, 0x01, 0xb6, 0x10, 0x60, 0x41} + filler(300, 0x5a);
}

// The low five bits of the byte after each start code give the unit type: 0x67 is 7, 0x68 is 8 and
// 0x65 is 5. The parameter sets come before the slice because a decoder needs them to read it.
Bytes h264_start() {
  // Baseline sequence parameter set, picture parameter set, IDR slice.
  return Bytes{0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xc0, 0x1e, 0xd9, 0x01, 0x40, 0x7b, 0x20} +
         Bytes{0x00, 0x00, 0x00, 0x01, 0x68, 0xcb, 0x83, 0xcb, 0x20} +
         Bytes{0x00, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84} + filler(400, 0x3c);
}

// The unit type is 0x41 & 0x1f = 1, a slice of a non-IDR picture. It brings no parameter sets, so
// it belongs after h264_start().
Bytes h264_slice() {
  return Bytes{0x00, 0x00, 0x00, 0x01, 0x41, 0x9a, 0x21} + filler(300, 0x3c);
}

Bytes dv_frame(bool pal) {
  // Header block, two subcode blocks, three video auxiliary blocks, an audio block and the
  // first video block; the rest of each 80-byte block zero.
  struct Block {
    // The top three bits are the section type: 0x1f, 0x3f, 0x5f, 0x7f and 0x9f give 0 to 4.
    guint8 id0;
    // Counts blocks within their section, starting again from 0 in each.
    guint8 number;
  };
  constexpr Block kBlocks[] = {{0x1f, 0}, {0x3f, 0}, {0x3f, 1}, {0x5f, 0},
                               {0x5f, 1}, {0x5f, 2}, {0x7f, 0}, {0x9f, 0}};
  Bytes frame;
  for (const Block &block : kBlocks) {
    Bytes b = Bytes{block.id0, 0x07, block.number} + filler(77);
    frame = frame + b;
  }
  // This is the first byte after the header block's three ID bytes. Its top bit selects the
  // 50-field system, and it is the only byte in which the PAL and NTSC results differ.
  frame[3] = pal ? 0x80 : 0x00;
  // The eight blocks above take 640 bytes; zeros extend them to 12000, the 150 blocks of one DIF
  // sequence.
  return frame + filler(150 * 80 - frame.size());
}

// GoogleTest uses this to print a test parameter; without it a failure would show a dump of the
// object's bytes instead of the name.
std::ostream &operator<<(std::ostream &out, const Case &c) {
  return out << c.name;
}

// The table is a function-local static, built on the first call. That makes it usable while tests
// are being registered, before main, whatever order the source files are initialised in.
const std::vector<Case> &hand_built_cases() {
  // Names also become test names, so they must be unique and keep to letters, digits and
  // underscores. Some streams put data ahead of the first frame: ts_joined_mid_packet has its
  // first sync at offset 100, and the two tags of mp3_behind_two_id3v2_tags take 110 + 60 = 170
  // bytes. In subrip the byte-order mark is a literal of its own, since a hex escape would
  // otherwise swallow the digit 1 after it.
  static const std::vector<Case> kCases = {
      {"ts188", repeat(ts_packet(188), 20),
       "video/mpegts, systemstream=(boolean)true, packetsize=(int)188", kNearlyCertain},
      {"ts192", repeat(ts_packet(192), 20),
       "video/mpegts, systemstream=(boolean)true, packetsize=(int)192", kNearlyCertain},
      {"ts204", repeat(ts_packet(204), 20),
       "video/mpegts, systemstream=(boolean)true, packetsize=(int)204", kNearlyCertain},
      {"ts208", repeat(ts_packet(208), 20),
       "video/mpegts, systemstream=(boolean)true, packetsize=(int)208", kNearlyCertain},
      {"ts_joined_mid_packet", filler(100, 0xff) + repeat(ts_packet(188), 20),
       "video/mpegts, systemstream=(boolean)true, packetsize=(int)188", kLikely},
      {"ps_mpeg2", repeat(ps_pack(2), 8) + Bytes{0x00, 0x00, 0x01, 0xb9},
       "video/mpeg, systemstream=(boolean)true, mpegversion=(int)2", kNearlyCertain},
      {"ps_mpeg1", repeat(ps_pack(1), 8),
       "video/mpeg, systemstream=(boolean)true, mpegversion=(int)1", kNearlyCertain},
      {"mpeg1_video", mpeg1_video_start() + repeat(mpeg_video_picture(), 5),
       "video/mpeg, systemstream=(boolean)false, mpegversion=(int)1", kNearlyCertain},
      {"mpeg2_video",
       mpeg1_video_start() + Bytes{0x00, 0x00, 0x01, 0xb5, 0x14, 0x8a, 0x00, 0x01, 0x00, 0x00} +
           repeat(mpeg_video_picture(), 5),
       "video/mpeg, systemstream=(boolean)false, mpegversion=(int)2", kNearlyCertain},
      {"mpeg4_video", mpeg4_video_start() + repeat(mpeg4_video_plane(), 5),
       "video/mpeg, systemstream=(boolean)false, mpegversion=(int)4", kNearlyCertain},
      {"h264", h264_start() + repeat(h264_slice(), 10),
       "video/x-h264, stream-format=(string)byte-stream", kNearlyCertain},
      {"mp3", repeat(mp3_frame(3), 8), "audio/mpeg, mpegversion=(int)1, layer=(int)3",
       kNearlyCertain},
      {"mp2", repeat(mp3_frame(2), 8), "audio/mpeg, mpegversion=(int)1, layer=(int)2",
       kNearlyCertain},
      {"mp1", repeat(mp3_frame(1), 8), "audio/mpeg, mpegversion=(int)1, layer=(int)1",
       kNearlyCertain},
      {"mp3_behind_id3v2", id3v2_tag(3000) + repeat(mp3_frame(3), 8),
       "audio/mpeg, mpegversion=(int)1, layer=(int)3", kNearlyCertain},
      {"mp3_behind_two_id3v2_tags", id3v2_tag(100) + id3v2_tag(50) + repeat(mp3_frame(3), 8),
       "audio/mpeg, mpegversion=(int)1, layer=(int)3", kNearlyCertain},
      {"adts_mpeg4", repeat(adts_frame(4), 8),
       "audio/mpeg, mpegversion=(int)4, stream-format=(string)adts", kNearlyCertain},
      {"adts_mpeg2", repeat(adts_frame(2), 8),
       "audio/mpeg, mpegversion=(int)2, stream-format=(string)adts", kNearlyCertain},
      {"adif", bytes("ADIF") + filler(200),
       "audio/mpeg, mpegversion=(int)4, stream-format=(string)adif", kLikely},
      {"ac3", repeat(ac3_frame(), 8), "audio/x-ac3", kNearlyCertain},
      {"dts_big_endian", repeat(dts_frame(false), 6), "audio/x-dts", kNearlyCertain},
      {"dts_little_endian", repeat(dts_frame(true), 6), "audio/x-dts", kNearlyCertain},
      {"tta_without_crc",
       bytes("TTA1") + Bytes{1, 0, 2, 0, 16, 0, 0x44, 0xac, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0} +
           filler(100),
       "audio/x-ttafile", kLikely},
      {"musepack7", bytes("MP+\x17") + filler(100), "audio/x-musepack, streamversion=(int)7",
       kMaximum},
      {"musepack8", bytes("MPCKSH") + filler(100), "audio/x-musepack, streamversion=(int)8",
       kMaximum},
      {"flac", bytes("fLaC") + Bytes{0x80, 0, 0, 34} + filler(34), "audio/x-flac", kMaximum},
      {"aiff", bytes("FORM") + Bytes{0, 0, 0, 100} + bytes("AIFFCOMM") + filler(92), "audio/x-aiff",
       kMaximum},
      {"aifc", bytes("FORM") + Bytes{0, 0, 0, 100} + bytes("AIFCFVER") + filler(92), "audio/x-aiff",
       kMaximum},
      {"au",
       bytes(".snd") + Bytes{0, 0, 0, 24, 0, 0, 1, 0, 0, 0, 0, 3, 0, 0, 0x1f, 0x40, 0, 0, 0, 1} +
           filler(256),
       "audio/x-au", kMaximum},
      {"au_little_endian",
       bytes("dns.") + Bytes{24, 0, 0, 0, 0, 1, 0, 0, 3, 0, 0, 0, 0x40, 0x1f, 0, 0, 1, 0, 0, 0} +
           filler(256),
       "audio/x-au", kMaximum},
      {"wav", bytes("RIFF") + Bytes{36, 0, 0, 0} + bytes("WAVEfmt ") + filler(28), "audio/x-wav",
       kMaximum},
      {"avi", bytes("RIFF") + Bytes{36, 0, 0, 0} + bytes("AVI LIST") + filler(28),
       "video/x-msvideo", kMaximum},
      {"vmnc_in_avi",
       bytes("RIFF") + Bytes{200, 0, 0, 0} + bytes("AVI LIST") + Bytes{120, 0, 0, 0} +
           bytes("hdrlavih") + filler(64) + bytes("LISTstrlstrh") + filler(4) + bytes("vidsVMnc") +
           filler(100),
       "video/x-msvideo", kMaximum},
      {"cdxa", bytes("RIFF") + Bytes{36, 0, 0, 0} + bytes("CDXAfmt ") + filler(28), "video/x-cdxa",
       kMaximum},
      {"riff_midi", bytes("RIFF") + Bytes{36, 0, 0, 0} + bytes("RMIDdata") + filler(28),
       "audio/riff-midi", kMaximum},
      {"ogg", bytes("OggS") + Bytes{0, 2} + filler(60), "application/ogg", kMaximum},
      {"matroska",
       Bytes{0x1a, 0x45, 0xdf, 0xa3, 0x93, 0x42, 0x86, 0x81, 0x01, 0x42, 0x82, 0x88} +
           bytes("matroska") + Bytes{0x42, 0x87, 0x81, 0x04} + filler(40),
       "video/x-matroska", kMaximum},
      {"webm",
       Bytes{0x1a, 0x45, 0xdf, 0xa3, 0x01, 0, 0, 0, 0, 0, 0, 0x0f, 0x42, 0x86, 0x81, 0x01, 0x42,
             0x82, 0x84} +
           bytes("webm") + Bytes{0x42, 0x87, 0x81, 0x02} + filler(40),
       "video/webm", kMaximum},
      {"mp4",
       Bytes{0, 0, 0, 0x18} + bytes("ftypisom") + Bytes{0, 0, 2, 0} + bytes("isomiso2") +
           Bytes{0, 0, 0, 8} + bytes("free"),
       "video/quicktime, variant=(string)iso", kMaximum},
      {"m4a", Bytes{0, 0, 0, 0x14} + bytes("ftypM4A ") + Bytes{0, 0, 0, 0} + bytes("M4A "),
       "audio/x-m4a", kMaximum},
      {"3gp", Bytes{0, 0, 0, 0x14} + bytes("ftyp3gp4") + Bytes{0, 0, 2, 0} + bytes("3gp4"),
       "application/x-3gp", kMaximum},
      {"quicktime_brand",
       Bytes{0, 0, 0, 0x14} + bytes("ftypqt  ") + Bytes{0, 0, 2, 0} + bytes("qt  "),
       "video/quicktime", kMaximum},
      {"quicktime_without_ftyp",
       Bytes{0, 0, 0, 8} + bytes("wide") + Bytes{0, 0, 0, 16} + bytes("mdat") + filler(8) +
           Bytes{0, 0, 0, 8} + bytes("moov"),
       "video/quicktime", kMaximum},
      {"mj2",
       Bytes{0, 0, 0, 0x0c} + bytes("jP  ") + Bytes{0x0d, 0x0a, 0x87, 0x0a, 0, 0, 0, 0x14} +
           bytes("ftypmjp2") + Bytes{0, 0, 0, 0} + bytes("mjp2"),
       "video/mj2", kMaximum},
      {"jp2",
       Bytes{0, 0, 0, 0x0c} + bytes("jP  ") + Bytes{0x0d, 0x0a, 0x87, 0x0a, 0, 0, 0, 0x14} +
           bytes("ftypjp2 ") + Bytes{0, 0, 0, 0} + bytes("jp2 "),
       "image/jp2", kMaximum},
      {"jpc", Bytes{0xff, 0x4f, 0xff, 0x51, 0x00, 0x29} + filler(60), "image/x-jpc", kMaximum},
      {"j2c",
       Bytes{0, 0, 0, 80} + bytes("jp2c") + Bytes{0xff, 0x4f, 0xff, 0x51, 0x00, 0x29} + filler(60),
       "image/x-j2c", kMaximum},
      {"asf",
       Bytes{0x30, 0x26, 0xb2, 0x75, 0x8e, 0x66, 0xcf, 0x11, 0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62,
             0xce, 0x6c} +
           filler(100),
       "video/x-ms-asf", kMaximum},
      {"flv", bytes("FLV") + Bytes{1, 5, 0, 0, 0, 9, 0, 0, 0, 0} + filler(20), "video/x-flv",
       kMaximum},
      {"mxf_with_run_in",
       filler(1000, 0x20) +
           Bytes{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01, 0x02,
                 0x04, 0x00} +
           filler(100),
       "application/mxf", kNearlyCertain},
      {"ivf", bytes("DKIF") + Bytes{0, 0, 32, 0} + bytes("VP80") + filler(24), "video/x-ivf",
       kMaximum},
      {"mve", bytes("Interplay MVE File\x1a") + Bytes{0, 0x1a, 0, 0, 1, 0x33, 0x11} + filler(40),
       "video/x-mve", kMaximum},
      {"dv_pal", dv_frame(true), "video/x-dv, systemstream=(boolean)true, format=(string)PAL",
       kMaximum},
      {"dv_ntsc", dv_frame(false), "video/x-dv, systemstream=(boolean)true, format=(string)NTSC",
       kMaximum},
      {"jpeg_jfif", Bytes{0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10} + bytes("JFIF") + filler(100),
       "image/jpeg", kMaximum},
      {"jpeg_bare",
       Bytes{0xff, 0xd8, 0xff, 0xdb, 0x00, 0x04, 0x00, 0x00, 0xff, 0xc0, 0x00, 0x11} + filler(60),
       "image/jpeg", kMaximum},
      {"png", bytes("\x89PNG\r\n\x1a\n") + Bytes{0, 0, 0, 13} + bytes("IHDR") + filler(17),
       "image/png", kMaximum},
      {"gif87", bytes("GIF87a") + filler(30), "image/gif", kMaximum},
      {"gif89", bytes("GIF89a") + filler(30), "image/gif", kMaximum},
      {"bmp",
       bytes("BM") + Bytes{70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0,
                           0,  0, 4, 0, 0, 0, 1, 0, 0,  0, 1, 0, 24, 0} +
           filler(40),
       "image/bmp", kMaximum},
      {"bmp_os2",
       bytes("BM") +
           Bytes{38, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 4, 0, 1, 0, 1, 0, 24, 0} +
           filler(40),
       "image/bmp", kMaximum},
      {"svg",
       bytes("<?xml version=\"1.0\"?>\n<!-- drawing -->\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
             "width=\"10\" height=\"10\"/>\n"),
       "image/svg+xml", kMaximum},
      {"nsf", bytes("NESM\x1a\x01") + filler(120), "audio/x-nsf", kMaximum},
      {"gym", bytes("GYMX") + filler(420), "audio/x-gym", kMaximum},
      {"vgm", bytes("Vgm ") + filler(60), "audio/x-vgm", kMaximum},
      {"spc", bytes("SNES-SPC700 Sound File Data v0.30\x1a\x1a") + filler(200), "audio/x-spc",
       kMaximum},
      {"midi", bytes("MThd") + Bytes{0, 0, 0, 6, 0, 1, 0, 2, 0, 96} + bytes("MTrk") + filler(8),
       "audio/midi", kMaximum},
      {"sdp",
       bytes("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=Session\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
             "m=audio 5004 RTP/AVP 96\r\n"),
       "application/sdp", kMaximum},
      {"subrip",
       bytes("\xef\xbb\xbf"
             "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n\r\n2\r\n00:00:03,000 --> "
             "00:00:04,000\r\nWorld\r\n"),
       "application/x-subtitle", kMaximum},
      {"mpl2", bytes("[10][25]Hello\n[30][45]World|second line\n[50][60]/Italic\n"),
       "application/x-subtitle-mpl2", kNearlyCertain},
      {"sami",
       bytes("  <SAMI>\n<HEAD><TITLE>t</TITLE></HEAD>\n<BODY>\n<SYNC "
             "Start=0><P>Hi\n</BODY>\n</SAMI>\n"),
       "application/x-subtitle-sami", kMaximum},
      {"plain_text", bytes("Just a few words of text,\nover two lines. Grüße.\n"), "text/plain",
       kMinimum},
  };
  return kCases;
}

}  // namespace pmf::typefind::test
