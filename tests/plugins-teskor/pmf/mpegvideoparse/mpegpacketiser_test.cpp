// The MPEG-1/2 video vocabulary over memory: the start-code scan against a plain byte-by-byte
// search, sequence and picture headers, and the packetiser's blocks, timestamps and ring.
#include "plugins-teskor/pmf/mpegvideoparse/mpegpacketiser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/plugins-teskor/pmf/mpegvideoparse/mpegvideo_bytes.h"

namespace pmf::mpegvideoparse::test {
namespace {

// The positions of the value bytes of every 00 00 01 in |data|, byte by byte.
std::vector<std::size_t> plain_start_codes(const Bytes &data) {
  std::vector<std::size_t> out;
  // Starting at 3 leaves room for the three prefix bytes, and a prefix that ends the data has no
  // value byte and is not reported. Matches may overlap: 00 00 01 00 00 01 B3 gives positions 3
  // and 6.
  for (std::size_t i = 3; i < data.size(); ++i)
    if (data[i - 3] == 0 && data[i - 2] == 0 && data[i - 1] == 1)
      out.push_back(i);
  return out;
}

TEST(MpegStartCodeScan, FindsWhatAPlainSearchFindsAcrossAnyCut) {
  // The fixed seed gives the same rounds on each run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    // Mostly zeros and ones, so that prefixes and near-prefixes are common, with runs of
    // large bytes for the skipping path.
    Bytes data(1 + random() % 300);
    for (guint8 &b : data) {
      // Four values in ten are 0, two are 1, and the other four spread over 2 to 255.
      const unsigned r = random() % 10;
      b = r < 4 ? 0 : r < 6 ? 1 : guint8(2 + random() % 254);
    }
    const std::vector<std::size_t> expected = plain_start_codes(data);
    // Pieces run from 1 to 17 bytes. Those shorter than a prefix spread it over several calls.
    const std::size_t piece = 1 + random() % 17;
    std::vector<std::size_t> found;
    // The scan keeps its last bytes here, so the variable must outlive the piece loop. All ones
    // cannot be taken for zeros already seen; starting from 0, a first byte of 01 would look like
    // the end of a prefix.
    guint32 sync_word = 0xFFFFFFFF;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      const guint8 *begin = data.data() + at;
      const guint8 *end = data.data() + std::min(at + piece, data.size());
      // Each call resumes at the value byte just found, not behind it, because that byte may
      // itself be the first zero of another prefix. Null means the piece is used up.
      for (const guint8 *cur = begin;
           (cur = mpeg_util_find_start_code(&sync_word, cur, end)) != nullptr;)
        found.push_back(std::size_t(cur - data.data()));
    }
    ASSERT_EQ(found, expected) << "round " << round << " piece " << piece;
  }
}

TEST(MpegStartCodeScan, NamesTheCodes) {
  EXPECT_STREQ(mpeg_util_start_code_name(0x00), "Picture Start");
  EXPECT_STREQ(mpeg_util_start_code_name(0x01), "Slice Start");
  // 0x01 and 0xAF are the two ends of the slice range; both must give the same name.
  EXPECT_STREQ(mpeg_util_start_code_name(0xAF), "Slice Start");
  EXPECT_STREQ(mpeg_util_start_code_name(0xB3), "Sequence Header Start");
  EXPECT_STREQ(mpeg_util_start_code_name(0xB5), "Extnsion Start");
  EXPECT_STREQ(mpeg_util_start_code_name(0xB6), "Reserved");
  EXPECT_STREQ(mpeg_util_start_code_name(0xB8), "Group Start");
  EXPECT_STREQ(mpeg_util_start_code_name(0xBA), "UNKNOWN");
}

TEST(MpegSequenceHeader, DecodesSizeAspectRateBitrateAndExtension) {
  // One row: the fields to encode and what the parser must read back. The numbers of an expected
  // header stand in the order in which the loop below checks them.
  struct Case {
    const char *name;
    SeqFields fields;
    MPEGSeqHdr expected;
  };
  // Starts from the default fields and applies one change, so a row shows just what differs from
  // 352x288 at 25 frames per second.
  auto with = [](auto change) {
    SeqFields f;
    change(f);
    return f;
  };
  // In the 2.21:1 row the pixel aspect is 221 * 50 to 100 * 100, or 11050:10000, and the reserved
  // rate code 12 reads as 30000/1001. In the dividing row 24000/1001 with a divisor field of 2 has
  // its denominator multiplied by 2 + 1, giving 3003.
  const Case cases[] = {
      {"MPEG-1 square pixels", {}, {1, 1, 1, 352, 288, 25, 1, 1000000, 0, 0, FALSE}},
      {"MPEG-2 720x576 16:9",
       with([](SeqFields &f) {
         // The pixel aspect is the display aspect times height over width, left unreduced: 16 *
         // 576 to 9 * 720 is 9216:6480.
         f.width = 720, f.height = 576, f.aspect = 3, f.extension = true;
         // The header counts in units of 400 bit/s, so 15000 becomes 6000000.
         f.bitrate_value = 15000;
       }),
       {2, 9216, 6480, 720, 576, 25, 1, 6000000, 4, 8, FALSE}},
      {"4:3 NTSC, variable rate",
       with([](SeqFields &f) {
         // 4 * 480 to 3 * 720 gives 1920:2160.
         f.width = 720, f.height = 480, f.aspect = 2, f.rate_code = 4;
         // All 18 bits set mark a variable rate, which the parser reports as 0 rather than as a
         // number of bits.
         f.bitrate_value = 0x3FFFF;
       }),
       {1, 1920, 2160, 720, 480, 30000, 1001, 0, 0, 0, FALSE}},
      {"2.21:1 and a reserved rate code",
       with([](SeqFields &f) { f.width = 100, f.height = 50, f.aspect = 4, f.rate_code = 12; }),
       {1, 11050, 10000, 100, 50, 30000, 1001, 1000000, 0, 0, FALSE}},
      {"extension doubles the rate, widens and is progressive",
       with([](SeqFields &f) {
         // The rate field holds the multiplier less one, so 25 * (1 + 1) is 50. The size
         // extensions sit above the 12 bits of the header: width 1 adds 4096.
         f.extension = true, f.rate_ext_n = 1, f.progressive = true, f.width_ext = 1;
         // Height 2 adds 8192. The byte 0x85 splits into profile 8 and level 5.
         f.height_ext = 2, f.profile_level = 0x85;
       }),
       {2, 1, 1, 352 + 4096, 288 + 8192, 50, 1, 1000000, 8, 5, TRUE}},
      {"extension divides the rate",
       with([](SeqFields &f) { f.extension = true, f.rate_code = 1, f.rate_ext_d = 2; }),
       {2, 1, 1, 352, 288, 24000, 3003, 1000000, 4, 8, FALSE}},
      {"both matrices before the extension",
       with([](SeqFields &f) {
         // Two matrices of 64 bytes move the extension from offset 12 to 140. The intra matrix is
         // also one bit off the byte grid, so the second load flag is the low bit of that matrix's
         // last byte.
         f.intra_matrix = true, f.non_intra_matrix = true, f.extension = true;
       }),
       {2, 1, 1, 352, 288, 25, 1, 1000000, 4, 8, FALSE}},
      {"non-intra matrix only",
       with([](SeqFields &f) { f.non_intra_matrix = true, f.extension = true; }),
       {2, 1, 1, 352, 288, 25, 1, 1000000, 4, 8, FALSE}},
  };
  for (const Case &c : cases) {
    const Bytes data = sequence_header(c.fields);
    MPEGSeqHdr hdr;
    // A refused header leaves nothing worth comparing, so the test stops here and names the case.
    ASSERT_TRUE(mpeg_util_parse_sequence_hdr(&hdr, data.data(), data.data() + data.size()))
        << c.name;
    EXPECT_EQ(hdr.mpeg_version, c.expected.mpeg_version) << c.name;
    EXPECT_EQ(hdr.par_w, c.expected.par_w) << c.name;
    EXPECT_EQ(hdr.par_h, c.expected.par_h) << c.name;
    EXPECT_EQ(hdr.width, c.expected.width) << c.name;
    EXPECT_EQ(hdr.height, c.expected.height) << c.name;
    EXPECT_EQ(hdr.fps_n, c.expected.fps_n) << c.name;
    EXPECT_EQ(hdr.fps_d, c.expected.fps_d) << c.name;
    EXPECT_EQ(hdr.bitrate, c.expected.bitrate) << c.name;
    EXPECT_EQ(hdr.profile, c.expected.profile) << c.name;
    EXPECT_EQ(hdr.level, c.expected.level) << c.name;
    EXPECT_EQ(hdr.progressive, c.expected.progressive) << c.name;
  }
}

TEST(MpegSequenceHeader, ARepeatedSequenceExtensionIsAppliedOnce) {
  SeqFields f;
  f.extension = true, f.rate_ext_n = 1, f.rate_ext_d = 2, f.width_ext = 1;
  Bytes data = sequence_header(f);
  // The extension is the last 10 bytes of the header. With the 40 copies appended below, the
  // parser meets it 41 times.
  const Bytes extension(data.end() - 10, data.end());
  for (int i = 0; i < 40; ++i)
    append(&data, extension);
  MPEGSeqHdr hdr;
  ASSERT_TRUE(mpeg_util_parse_sequence_hdr(&hdr, data.data(), data.data() + data.size()));
  // Applied once, the extension gives 25 * 2 over 1 * 3 and one step of 4096. Applied at each
  // copy, both would keep growing.
  EXPECT_EQ(hdr.width, 352 + 4096);
  EXPECT_EQ(hdr.fps_n, 50);
  EXPECT_EQ(hdr.fps_d, 3);
}

TEST(MpegSequenceHeader, RefusesShortOrForeignData) {
  auto parses = [](const Bytes &data) {
    MPEGSeqHdr hdr;
    return mpeg_util_parse_sequence_hdr(&hdr, data.data(), data.data() + data.size());
  };
  Bytes plain = sequence_header({});
  EXPECT_TRUE(parses(plain));
  // A header without matrices takes 12 bytes, so 11 is one too few.
  EXPECT_FALSE(parses(Bytes(plain.begin(), plain.begin() + 11)));
  Bytes picture_code = plain;
  // The right length with a picture start code in place of 0xB3 must still be refused.
  picture_code[3] = 0x00;
  EXPECT_FALSE(parses(picture_code));

  // A matrix announced but cut short.
  SeqFields intra;
  intra.intra_matrix = true;
  Bytes with_intra = sequence_header(intra);
  EXPECT_TRUE(parses(with_intra));
  // The intra matrix brings the header to 76 bytes; 75 leave its last entry incomplete.
  EXPECT_FALSE(parses(Bytes(with_intra.begin(), with_intra.end() - 1)));
  SeqFields non_intra;
  non_intra.non_intra_matrix = true;
  Bytes with_non_intra = sequence_header(non_intra);
  EXPECT_FALSE(parses(Bytes(with_non_intra.begin(), with_non_intra.end() - 1)));

  // An extension start code with nothing behind it, a sequence extension cut short.
  SeqFields ext;
  ext.extension = true;
  Bytes with_ext = sequence_header(ext);
  EXPECT_TRUE(parses(with_ext));
  // The full data is 22 bytes. Losing one cuts the extension's rate byte.
  EXPECT_FALSE(parses(Bytes(with_ext.begin(), with_ext.end() - 1)));
  // Sixteen bytes are left: the 12 of the header and the bare extension start code.
  EXPECT_FALSE(parses(Bytes(with_ext.begin(), with_ext.end() - 6)));
}

TEST(MpegPictureHeader, ReadsTheCodingType) {
  // These are all the values of the three-bit coding type; 1 to 4 are accepted.
  for (guint type = 0; type < 8; ++type) {
    const Bytes data = picture(type);
    MPEGPictureHdr hdr;
    EXPECT_EQ(mpeg_util_parse_picture_hdr(&hdr, data.data(), data.data() + data.size()),
              type >= 1 && type <= 4)
        << type;
    // The type is stored even when the call returns false.
    EXPECT_EQ(hdr.pic_type, type);
  }
  const Bytes data = picture(1);
  MPEGPictureHdr hdr;
  // The coding type sits in the sixth byte, so five bytes cannot hold it.
  EXPECT_FALSE(mpeg_util_parse_picture_hdr(&hdr, data.data(), data.data() + 5));
}

// Gives each test a packetiser of its own. Tests feed it with add and collect finished blocks with
// take_all; a block is finished by the next block's start code or by the end of stream.
class PacketiserTest : public ::testing::Test {
 protected:
  void SetUp() override { mpeg_packetiser_init(&p_); }
  void TearDown() override { mpeg_packetiser_free(&p_); }

  // Copies |data| into a new buffer and hands it over; the test keeps no reference. Without |ts|
  // the buffer is marked as having no time.
  void add(const Bytes &data, PmfClockTime ts = PMF_CLOCK_TIME_NONE) {
    PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(data.size()));
    memcpy(PMF_BUFFER_DATA(buffer), data.data(), data.size());
    PMF_BUFFER_TIMESTAMP(buffer) = ts;
    mpeg_packetiser_add_buf(&p_, buffer);
  }

  // A copy of one block, still valid after the packetiser has moved on and the buffer is released.
  struct Taken {
    guint8 first_pack_type;
    guint8 flags;
    Bytes bytes;
    PmfClockTime ts;
  };

  // Takes every complete block with its bytes.
  std::vector<Taken> take_all() {
    std::vector<Taken> out;
    PmfBuffer *buffer = nullptr;
    // get_block does not remove the block, so next_block must follow each call or the loop would
    // see the same block again. Null ends the loop; a block still being built is not returned.
    while (MPEGBlockInfo *block = mpeg_packetiser_get_block(&p_, &buffer)) {
      Taken taken{block->first_pack_type, block->flags, {}, PMF_CLOCK_TIME_NONE};
      if (buffer) {
        taken.bytes.assign(PMF_BUFFER_DATA(buffer),
                           PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
        taken.ts = PMF_BUFFER_TIMESTAMP(buffer);
        // The buffer belongs to the caller and is released once its bytes and time are copied.
        pmf_buffer_unref(buffer);
      }
      out.push_back(std::move(taken));
      mpeg_packetiser_next_block(&p_);
    }
    return out;
  }

  MPEGPacketiser p_;
};

TEST_F(PacketiserTest, CutsSequenceGopAndPictureBlocksWithTheirBytes) {
  const Bytes seq = sequence_header({});
  const Bytes gop = gop_header();
  const Bytes i_picture = picture(1), p_picture = picture(2, 33);
  Bytes stream;
  for (const Bytes *part : {&seq, &gop, &i_picture, &p_picture})
    append(&stream, *part);

  // Cut one byte at a time, so that every prefix is split somewhere.
  for (std::size_t i = 0; i < stream.size(); ++i)
    add(Bytes{stream[i]});
  // Nothing follows the last picture, so the end of stream has to close its block.
  mpeg_packetiser_handle_eos(&p_);
  // The count is of pictures, not blocks: the sequence block is left out, and it falls to 0 once
  // the pictures are taken.
  EXPECT_EQ(p_.n_pictures, 2);
  std::vector<Taken> blocks = take_all();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].first_pack_type, 0xB3);
  EXPECT_EQ(blocks[0].flags, MPEG_BLOCK_FLAG_SEQUENCE);
  EXPECT_EQ(blocks[0].bytes, seq);
  // The GOP header and the picture after it make one block.
  Bytes gop_and_picture = gop;
  append(&gop_and_picture, i_picture);
  EXPECT_EQ(blocks[1].first_pack_type, 0xB8);
  EXPECT_EQ(blocks[1].flags, MPEG_BLOCK_FLAG_GOP | MPEG_BLOCK_FLAG_PICTURE);
  EXPECT_EQ(blocks[1].bytes, gop_and_picture);
  EXPECT_EQ(blocks[2].first_pack_type, 0x00);
  EXPECT_EQ(blocks[2].flags, MPEG_BLOCK_FLAG_PICTURE);
  EXPECT_EQ(blocks[2].bytes, p_picture);
  EXPECT_EQ(p_.n_pictures, 0);
}

TEST_F(PacketiserTest, GivesEachInputTimestampToTheFirstPictureStartingInItsBuffer) {
  // Buffer 1: two pictures; the first takes its time, the second none. Buffer 2 ends with
  // the first two bytes of a prefix; buffer 3 holds the rest of that picture and another.
  Bytes one = picture(1);
  append(&one, picture(2));
  const Bytes split = picture(2);
  Bytes two = picture(3);
  // The buffer ends in 00 00, which could still turn out to be slice data until buffer 3 brings
  // the 01.
  two.insert(two.end(), split.begin(), split.begin() + 2);
  Bytes three(split.begin() + 2, split.end());
  append(&three, picture(3));
  add(one, 1 * PMF_SECOND);
  add(two, 2 * PMF_SECOND);
  add(three, 3 * PMF_SECOND);
  mpeg_packetiser_handle_eos(&p_);

  std::vector<Taken> blocks = take_all();
  // Five pictures make five blocks: the slice start codes inside them do not open new ones.
  ASSERT_EQ(blocks.size(), 5u);
  EXPECT_EQ(blocks[0].ts, 1 * PMF_SECOND);
  EXPECT_EQ(blocks[1].ts, PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(blocks[2].ts, 2 * PMF_SECOND);
  // Its prefix began in buffer 2, whose time was used already; buffer 3's time is left for
  // the picture that starts in buffer 3.
  EXPECT_EQ(blocks[3].ts, PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(blocks[3].bytes, split);
  EXPECT_EQ(blocks[4].ts, 3 * PMF_SECOND);
}

TEST_F(PacketiserTest, PictureWithASplitPrefixTakesTheUnusedTimeOfTheBufferItBeganIn) {
  const Bytes first = picture(1);
  Bytes one = sequence_header({});
  one.insert(one.end(), first.begin(), first.begin() + 1);
  // The sequence block takes no time, so 5 seconds is still unused when the picture's first zero
  // arrives at the end of this buffer.
  add(one, 5 * PMF_SECOND);
  add(Bytes(first.begin() + 1, first.end()), 6 * PMF_SECOND);
  // This picture's start code closes the block before it. It stays unfinished itself, hence two
  // blocks below.
  add(picture(2), 7 * PMF_SECOND);
  std::vector<Taken> blocks = take_all();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].first_pack_type, 0xB3);
  EXPECT_EQ(blocks[0].ts, PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(blocks[1].ts, 5 * PMF_SECOND);
  EXPECT_EQ(blocks[1].bytes, first);
}

TEST_F(PacketiserTest, RingGrowsKeepingBlockOrderAlsoAfterItWrapped) {
  // Each picture's slice length tells it apart; blocks are taken a few at a time, so that
  // the ring wraps before it has to grow.
  std::vector<Bytes> pictures;
  for (std::size_t i = 0; i < 40; ++i)
    pictures.push_back(picture(1 + i % 3, 10 + i));
  std::vector<Bytes> taken;
  std::size_t next = 0;
  // The batches add up to the 40 pictures; the larger ones put more blocks in the ring than the
  // small ones before them.
  for (std::size_t batch : {3, 2, 3, 9, 1, 12, 4, 6}) {
    for (std::size_t i = 0; i < batch && next < pictures.size(); ++i)
      add(pictures[next++]);
    // Take all complete ones but two, so that pending blocks straddle the ring's end.
    for (int pending = p_.n_pictures; pending > 2; --pending) {
      PmfBuffer *buffer = nullptr;
      ASSERT_NE(mpeg_packetiser_get_block(&p_, &buffer), nullptr);
      ASSERT_NE(buffer, nullptr);
      taken.emplace_back(PMF_BUFFER_DATA(buffer),
                         PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
      pmf_buffer_unref(buffer);
      mpeg_packetiser_next_block(&p_);
    }
  }
  // Closes the last picture, so that take_all gets it together with those left waiting.
  mpeg_packetiser_handle_eos(&p_);
  for (Taken &rest : take_all())
    taken.push_back(rest.bytes);
  // Everything has been taken by now, so this is the ring's capacity and not the number of blocks
  // waiting.
  EXPECT_GT(p_.n_blocks, 5);
  ASSERT_EQ(taken.size(), pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(taken[i], pictures[i]) << i;
  }
}

TEST_F(PacketiserTest, APictureCodeWhoseValueBeginsTheNextPrefixIsAShortBlock) {
  // 00 00 01 00 | 00 01 B3: the picture code's value byte is the first byte of the next
  // prefix, so the picture block holds just its own prefix.
  const Bytes seq = sequence_header({});
  // The first prefix is at 0 to 2 and the second at 3 to 5. The first block ends where the second
  // prefix begins, which leaves it 3 bytes.
  Bytes stream = {0x00, 0x00, 0x01, 0x00, 0x00, 0x01};
  append(&stream, Bytes(seq.begin() + 3, seq.end()));
  // Closes the sequence block and stays pending.
  append(&stream, picture(1));
  add(stream);
  std::vector<Taken> blocks = take_all();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].bytes, (Bytes{0x00, 0x00, 0x01}));
  EXPECT_EQ(blocks[1].first_pack_type, 0xB3);
}

TEST_F(PacketiserTest, FlushForgetsBlocksAndQueuedBytes) {
  add(picture(1));
  add(picture(2));
  // Asking without a buffer pointer looks at the block and leaves it in place, so the flush has
  // something to forget.
  ASSERT_NE(mpeg_packetiser_get_block(&p_, nullptr), nullptr);
  mpeg_packetiser_flush(&p_);
  EXPECT_EQ(mpeg_packetiser_get_block(&p_, nullptr), nullptr);
  EXPECT_EQ(pmf_adapter_available(p_.adapter), 0u);
  // A new stream starts at offset 0 again.
  add(picture(3));
  // Its start code closes the picture before it. Had the old offset survived the flush, the bytes
  // compared below would be the wrong ones.
  add(picture(1));
  std::vector<Taken> blocks = take_all();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].bytes, picture(3));
}

}  // namespace
}  // namespace pmf::mpegvideoparse::test
