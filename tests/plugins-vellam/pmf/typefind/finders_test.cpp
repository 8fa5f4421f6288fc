// Each finder against small hand-built streams: the right caps win, and how sure the winner is
// follows how much of the stream agrees.
#include "plugins-vellam/pmf/typefind/finders.h"
#include "tests/plugins-vellam/pmf/typefind/fixtures.h"

#include <gtest/gtest.h>

namespace pmf::typefind::test {
namespace {

using namespace std::literals;

struct Case {
  const char *name;
  Bytes data;
  const gchar *caps;
  guint min_probability;
};

std::ostream &operator<<(std::ostream &out, const Case &c) {
  return out << c.name;
}

const std::vector<Case> &cases() {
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
      {"aiff", bytes("FORM") + Bytes{0, 0, 0, 100} + bytes("AIFFCOMM") + filler(92),
       "audio/x-aiff", kMaximum},
      {"aifc", bytes("FORM") + Bytes{0, 0, 0, 100} + bytes("AIFCFVER") + filler(92),
       "audio/x-aiff", kMaximum},
      {"au", bytes(".snd") + Bytes{0, 0, 0, 24, 0, 0, 1, 0, 0, 0, 0, 3, 0, 0, 0x1f, 0x40, 0, 0, 0, 1} +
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
       Bytes{0x1a, 0x45, 0xdf, 0xa3, 0x01, 0, 0, 0, 0, 0, 0, 0x0f, 0x42, 0x86, 0x81, 0x01,
             0x42, 0x82, 0x84} +
           bytes("webm") + Bytes{0x42, 0x87, 0x81, 0x02} + filler(40),
       "video/webm", kMaximum},
      {"mp4", Bytes{0, 0, 0, 0x18} + bytes("ftypisom") + Bytes{0, 0, 2, 0} + bytes("isomiso2") +
                  Bytes{0, 0, 0, 8} + bytes("free"),
       "video/quicktime, variant=(string)iso", kMaximum},
      {"m4a", Bytes{0, 0, 0, 0x14} + bytes("ftypM4A ") + Bytes{0, 0, 0, 0} + bytes("M4A "),
       "audio/x-m4a", kMaximum},
      {"3gp", Bytes{0, 0, 0, 0x14} + bytes("ftyp3gp4") + Bytes{0, 0, 2, 0} + bytes("3gp4"),
       "application/x-3gp", kMaximum},
      {"quicktime_brand", Bytes{0, 0, 0, 0x14} + bytes("ftypqt  ") + Bytes{0, 0, 2, 0} + bytes("qt  "),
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
      {"j2c", Bytes{0, 0, 0, 80} + bytes("jp2c") + Bytes{0xff, 0x4f, 0xff, 0x51, 0x00, 0x29} +
                  filler(60),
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
           Bytes{0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01, 0x0d, 0x01, 0x02, 0x01, 0x01,
                 0x02, 0x04, 0x00} +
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
       bytes("BM") + Bytes{70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 1, 0,
                           0, 0, 1, 0, 24, 0} +
           filler(40),
       "image/bmp", kMaximum},
      {"bmp_os2",
       bytes("BM") + Bytes{38, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 4, 0, 1, 0, 1, 0,
                           24, 0} +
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
       bytes("  <SAMI>\n<HEAD><TITLE>t</TITLE></HEAD>\n<BODY>\n<SYNC Start=0><P>Hi\n</BODY>\n</SAMI>\n"),
       "application/x-subtitle-sami", kMaximum},
      {"plain_text", bytes("Just a few words of text,\nover two lines. Grüße.\n"), "text/plain",
       kMinimum},
  };
  return kCases;
}

class FindType : public ::testing::TestWithParam<Case> {};

TEST_P(FindType, RecognisesTheFormat) {
  const Case &c = GetParam();
  for (bool length_known : {true, false}) {
    SCOPED_TRACE(length_known ? "length known" : "length unknown");
    TypeFound found = find_type(c.data, length_known);
    EXPECT_TRUE(same_caps(found.caps, c.caps))
        << "found \"" << found.caps << "\" by " << (found.finder ? found.finder : "none");
    EXPECT_GE(found.probability, c.min_probability);
  }
}

INSTANTIATE_TEST_SUITE_P(HandBuilt, FindType, ::testing::ValuesIn(cases()),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// How sure a finder is, run on its own.
guint probability_of(void (*find)(Probe &), const Bytes &data, bool length_known = true) {
  MemoryProbe probe(data, length_known);
  find(probe);
  return probe.probability();
}

TEST(FrameSync, MoreFramesInSyncMakeASurerSuggestion) {
  struct Format {
    const char *name;
    void (*find)(Probe &);
    Bytes frame;
  };
  const Format formats[] = {
      {"mpeg audio", find_mpeg_audio, mp3_frame(3)}, {"adts", find_aac_adts, adts_frame(4)},
      {"ac3", find_ac3, ac3_frame()},                {"dts", find_dts, dts_frame()},
      {"mpegts", find_mpeg_ts, ts_packet(188)},
  };
  for (const Format &format : formats) {
    SCOPED_TRACE(format.name);
    // Followed by garbage, so that the chain does not end with the stream.
    Bytes tail = filler(64, 0x11);
    guint one = probability_of(format.find, format.frame + tail);
    guint four = probability_of(format.find, repeat(format.frame, 4) + tail);
    guint many = probability_of(format.find, repeat(format.frame, 20) + tail);
    EXPECT_LE(one, kPossible);
    EXPECT_LT(one, four);
    EXPECT_LT(four, many);
    EXPECT_GE(many, kNearlyCertain);
  }
}

TEST(FrameSync, AChainFoundLaterCountsLessThanOneAtTheStart) {
  Bytes frames = repeat(mp3_frame(3), 8);
  guint at_start = probability_of(find_mpeg_audio, frames);
  guint later = probability_of(find_mpeg_audio, filler(700, 0x11) + frames);
  EXPECT_GE(later, kLikely);
  EXPECT_LT(later, at_start);
}

TEST(FrameSync, AShortStreamOfWholeFramesIsConvincing) {
  // Three frames and nothing else, the length known: the stream ends where the last frame
  // does, which a chance match seldom manages.
  Bytes frames = repeat(mp3_frame(3), 3);
  EXPECT_GT(probability_of(find_mpeg_audio, frames, true),
            probability_of(find_mpeg_audio, frames + filler(10, 0x11), true));
}

TEST(FrameSync, ChangingStreamParametersBreakTheChain) {
  // Layer III frames alternating with layer II ones are not one stream.
  Bytes mixed = repeat(mp3_frame(3) + mp3_frame(2), 5);
  EXPECT_LE(probability_of(find_mpeg_audio, mixed), kPossible);
}

TEST(TransportStream, ASingleLostSyncByteIsNotAStream) {
  Bytes packets = repeat(ts_packet(188), 3) + filler(188, 0x11) + repeat(ts_packet(188), 3);
  EXPECT_EQ(probability_of(find_mpeg_ts, packets), 0u);
}

TEST(Elementary, VideoInsideASystemStreamIsTheSystemStream) {
  // A program stream whose video packet carries a sequence header and pictures.
  Bytes video = mpeg1_video_start() + repeat(mpeg_video_picture(), 5);
  Bytes pack = Bytes{0x00, 0x00, 0x01, 0xba, 0x44, 0x00, 0x04, 0x00,
                     0x04, 0x01, 0x01, 0x89, 0xc3, 0xf8} +
               Bytes{0x00, 0x00, 0x01, 0xe0, static_cast<guint8>(video.size() >> 8),
                     static_cast<guint8>(video.size() & 0xff)} +
               video;
  Bytes stream = repeat(pack, 4);
  EXPECT_EQ(probability_of(find_mpeg_video, stream), 0u);
  EXPECT_EQ(probability_of(find_mpeg4_video, stream), 0u);
  EXPECT_EQ(probability_of(find_h264, stream), 0u);
  TypeFound found = find_type(stream);
  EXPECT_TRUE(same_caps(found.caps, "video/mpeg, systemstream=(boolean)true, mpegversion=(int)2"))
      << found.caps;
}

TEST(Elementary, VideoCodecsAreNotMistakenForEachOther) {
  const Bytes mpeg1 = mpeg1_video_start() + repeat(mpeg_video_picture(), 5);
  const Bytes mpeg4 = mpeg4_video_start() + repeat(mpeg4_video_plane(), 5);
  const Bytes h264 = h264_start() + repeat(h264_slice(), 10);
  EXPECT_EQ(probability_of(find_mpeg4_video, mpeg1), 0u);
  EXPECT_EQ(probability_of(find_h264, mpeg1), 0u);
  EXPECT_EQ(probability_of(find_mpeg_video, mpeg4), 0u);
  EXPECT_EQ(probability_of(find_h264, mpeg4), 0u);
  EXPECT_EQ(probability_of(find_mpeg_video, h264), 0u);
  EXPECT_EQ(probability_of(find_mpeg4_video, h264), 0u);
}

TEST(Text, FormatsWrittenAsTextBeatPlainText) {
  for (const Case &c : cases()) {
    std::string_view caps(c.caps);
    if (caps.starts_with("application/x-subtitle") || caps == "application/sdp" ||
        caps == "image/svg+xml") {
      EXPECT_GT(find_type(c.data).probability, probability_of(find_plain_text, c.data)) << c.name;
    }
  }
}

TEST(Text, BinaryIsNotText) {
  EXPECT_EQ(probability_of(find_plain_text, bytes("text with a \0 zero byte"sv)), 0u);
  EXPECT_EQ(probability_of(find_plain_text, bytes("caf\xc3")), 0u);       // cut at the end
  EXPECT_EQ(probability_of(find_plain_text, bytes("\xff\xfe not UTF-8")), 0u);
  // A window cut from a longer stream may end inside a character.
  Bytes long_text = repeat(bytes("Grüße "), 1000);
  EXPECT_GE(probability_of(find_plain_text, long_text, false), kPossible);
}

}  // namespace
}  // namespace pmf::typefind::test
