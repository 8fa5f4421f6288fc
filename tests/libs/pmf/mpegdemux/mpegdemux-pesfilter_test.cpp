// The PES filter: packets whole, in pieces, byte by byte and gathered; time stamps of both
// header forms; padding, streams without a header, lost sync and the empty bounded packet.
#include <gtest/gtest.h>
#include <pmf/mpegdemux/mpegdemux-pesfilter.h>

#include <cstring>
#include <string>
#include <vector>

namespace pmf::mpegdemux::test {
namespace {

using Bytes = std::vector<guint8>;

Bytes timestamp(guint8 prefix, gint64 t) {
  return {guint8((prefix << 4) | ((t >> 29) & 0x0E) | 1), guint8(t >> 22),
          guint8(((t >> 14) & 0xFE) | 1), guint8(t >> 7), guint8((t << 1) | 1)};
}

// A PES packet with stream |id|, optional header bytes |header| and |payload|.
Bytes pes(guint8 id, const Bytes &header, const Bytes &payload, int length = -1) {
  const guint len = length >= 0 ? guint(length) : guint(header.size() + payload.size());
  Bytes b = {0, 0, 1, id, guint8(len >> 8), guint8(len)};
  b.insert(b.end(), header.begin(), header.end());
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// MPEG-2 header with a PTS (and a DTS when |dts| >= 0).
Bytes mpeg2_header(gint64 pts, gint64 dts = -1) {
  Bytes h = {0x80, guint8(dts >= 0 ? 0xC0 : 0x80), guint8(dts >= 0 ? 10 : 5)};
  const Bytes p = timestamp(dts >= 0 ? 3 : 2, pts);
  h.insert(h.end(), p.begin(), p.end());
  if (dts >= 0) {
    const Bytes d = timestamp(1, dts);
    h.insert(h.end(), d.begin(), d.end());
  }
  return h;
}

Bytes payload_of(size_t n, guint8 seed = 1) {
  Bytes p(n);
  for (size_t i = 0; i < n; i++)
    p[i] = guint8(seed + i * 7);
  return p;
}

PmfBuffer *to_buffer(const guint8 *data, size_t n) {
  PmfBuffer *b = pmf_buffer_new_and_alloc(n);
  memcpy(PMF_BUFFER_DATA(b), data, n);
  return b;
}

struct Chunk {
  bool first;
  Bytes data;
  gint64 pts;
};

class PesFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pmf_pes_filter_init(&filter_, nullptr, &offset_);
    pmf_pes_filter_set_callbacks(&filter_, on_data, nullptr, this);
  }
  void TearDown() override { pmf_pes_filter_uninit(&filter_); }

  static PmfFlowReturn on_data(PmfPESFilter *filter, gboolean first, PmfBuffer *buffer,
                               gpointer user_data) {
    auto *self = static_cast<PesFilterTest *>(user_data);
    const guint8 *d = PMF_BUFFER_DATA(buffer);
    self->chunks_.push_back({first != FALSE, Bytes(d, d + PMF_BUFFER_SIZE(buffer)), filter->pts});
    pmf_buffer_unref(buffer);
    return self->result_;
  }

  // Pushes |bytes| in pieces of |piece| bytes, processing after each until the filter waits;
  // returns the payload bytes delivered, joined.
  Bytes feed(const Bytes &bytes, size_t piece) {
    for (size_t o = 0; o < bytes.size(); o += piece) {
      PmfFlowReturn ret = pmf_pes_filter_push(
          &filter_, to_buffer(bytes.data() + o, std::min(piece, bytes.size() - o)));
      while (ret == PMF_FLOW_OK || ret == PMF_FLOW_LOST_SYNC) {
        if (pmf_adapter_available(filter_.adapter) == 0)
          break;
        ret = pmf_pes_filter_process(&filter_);
      }
      EXPECT_TRUE(ret == PMF_FLOW_OK || ret == PMF_FLOW_NEED_MORE_DATA || ret == PMF_FLOW_LOST_SYNC)
          << ret;
    }
    Bytes all;
    for (const auto &c : chunks_)
      all.insert(all.end(), c.data.begin(), c.data.end());
    return all;
  }

  int firsts() const {
    int n = 0;
    for (const auto &c : chunks_)
      n += c.first;
    return n;
  }

  PmfPESFilter filter_{};
  guint64 offset_ = 0;
  std::vector<Chunk> chunks_;
  PmfFlowReturn result_ = PMF_FLOW_OK;
};

TEST_F(PesFilterTest, AudioPacketWithPtsInOneBuffer) {
  const Bytes payload = payload_of(100);
  const Bytes packet = pes(0xC0, mpeg2_header(123456789), payload);
  EXPECT_EQ(pmf_pes_filter_push(&filter_, to_buffer(packet.data(), packet.size())), PMF_FLOW_OK);
  ASSERT_EQ(chunks_.size(), 1u);
  EXPECT_TRUE(chunks_[0].first);
  EXPECT_EQ(chunks_[0].data, payload);
  EXPECT_EQ(filter_.pts, 123456789);
  EXPECT_EQ(filter_.dts, -1);
  EXPECT_EQ(filter_.state, STATE_HEADER_PARSE);
  EXPECT_EQ(offset_, packet.size());
}

// Three packets (video with PTS and DTS, audio, private 1 with an MPEG-1 header) back to
// back, fed whole, in three pieces each, byte by byte and gathered: the same payload comes
// out, each packet's first chunk flagged once.
struct Feeding {
  const char *name;
  size_t piece;  // 0: a third of a packet
  bool gather;
};

class PesFilterFeeding : public PesFilterTest, public ::testing::WithParamInterface<Feeding> {};

TEST_P(PesFilterFeeding, SamePayloadHoweverCut) {
  const Feeding f = GetParam();
  filter_.gather_pes = f.gather;
  const Bytes v = payload_of(300, 3), a = payload_of(200, 5), p = payload_of(50, 9);
  Bytes stream = pes(0xE0, mpeg2_header(900000, 896400), v);
  const size_t first_size = stream.size();
  const Bytes mpeg1 = {0xFF, 0xFF, 0x0F};  // stuffing, then "no time stamps"
  for (const Bytes &b : {pes(0xC0, mpeg2_header(901000), a), pes(0xBD, mpeg1, p)})
    stream.insert(stream.end(), b.begin(), b.end());
  const Bytes out = feed(stream, f.piece != 0 ? f.piece : first_size / 3 + 1);
  Bytes expected = v;
  expected.insert(expected.end(), a.begin(), a.end());
  expected.insert(expected.end(), p.begin(), p.end());
  EXPECT_EQ(out, expected);
  EXPECT_EQ(firsts(), 3);
  if (f.gather) {
    EXPECT_EQ(chunks_.size(), 3u);
  }
  if (f.piece == 0 && !f.gather) {
    EXPECT_GT(chunks_.size(), 3u);
    EXPECT_FALSE(chunks_[1].first) << "the rest of a packet comes with first unset";
  }
  EXPECT_EQ(chunks_.front().pts, 900000);
  EXPECT_EQ(offset_, stream.size());
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, PesFilterFeeding,
    ::testing::Values(Feeding{"Whole", 100000, false}, Feeding{"ThreePieces", 0, false},
                      Feeding{"ByteByByte", 1, false}, Feeding{"Gathered", 0, true},
                      Feeding{"GatheredByteByByte", 1, true}, Feeding{"Odd", 7, false}),
    [](const ::testing::TestParamInfo<Feeding> &p) { return std::string(p.param.name); });

TEST_F(PesFilterTest, UnboundedVideoDeliversEverythingAvailable) {
  const Bytes payload = payload_of(500);
  const Bytes packet = pes(0xE0, mpeg2_header(0), payload, 0);
  feed(packet, 200);
  Bytes more = payload_of(300, 77);
  feed(more, 300);
  EXPECT_EQ(filter_.state, STATE_DATA_PUSH);
  EXPECT_TRUE(filter_.unbounded_packet);
  Bytes all;
  for (const auto &c : chunks_)
    all.insert(all.end(), c.data.begin(), c.data.end());
  Bytes expected = payload;
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(all, expected);
}

TEST_F(PesFilterTest, PaddingIsSkippedAndTheNextPacketFound) {
  Bytes stream = pes(0xBE, {}, Bytes(2000, 0xFF));
  const Bytes after = payload_of(40);
  const Bytes next = pes(0xC0, mpeg2_header(5), after);
  stream.insert(stream.end(), next.begin(), next.end());
  // Pieces that end inside the padding and carry the next header in the same buffer.
  EXPECT_EQ(feed(stream, 700), after);
  EXPECT_EQ(chunks_.size(), 1u);
}

TEST_F(PesFilterTest, PrivateStream2HasNoHeader) {
  const Bytes payload = {0x80, 0x81, 0x82, 0x0F};
  filter_.pts = 42;
  EXPECT_EQ(feed(pes(0xBF, {}, payload), 1000), payload);
  EXPECT_EQ(filter_.pts, 42) << "no time stamps read";
}

TEST_F(PesFilterTest, ClearedMarkerBitLosesSync) {
  Bytes packet = pes(0xC0, mpeg2_header(1000), payload_of(10));
  packet[6 + 3 + 4] &= 0xFE;  // the PTS's last marker bit
  EXPECT_EQ(pmf_pes_filter_push(&filter_, to_buffer(packet.data(), packet.size())),
            PMF_FLOW_LOST_SYNC);
  EXPECT_EQ(offset_, 4u);
  EXPECT_EQ(pmf_adapter_available(filter_.adapter), packet.size() - 4);
  EXPECT_TRUE(chunks_.empty());
}

TEST_F(PesFilterTest, Mpeg1NoTimeStampsByte) {
  const Bytes payload = payload_of(20);
  EXPECT_EQ(feed(pes(0xC0, {0x0F}, payload), 100), payload);
  EXPECT_EQ(filter_.pts, -1);
}

TEST_F(PesFilterTest, Mpeg1StdAndPtsAndDts) {
  Bytes header = {0x40, 0x20};
  const Bytes p = timestamp(3, 8000), d = timestamp(1, 7000);
  header.insert(header.end(), p.begin(), p.end());
  header.insert(header.end(), d.begin(), d.end());
  const Bytes payload = payload_of(33);
  EXPECT_EQ(feed(pes(0xE0, header, payload), 5), payload);
  EXPECT_EQ(filter_.pts, 8000);
  EXPECT_EQ(filter_.dts, 7000);
}

TEST_F(PesFilterTest, GarbageIsDroppedFourBytesAtATime) {
  Bytes stream = {1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes payload = payload_of(12);
  const Bytes packet = pes(0xC0, {0x0F}, payload);
  stream.insert(stream.end(), packet.begin(), packet.end());
  EXPECT_EQ(feed(stream, stream.size()), payload);
  EXPECT_EQ(offset_, stream.size());
}

// A bounded packet of length 0 on an audio stream is empty: it goes, and the packet behind it
// is read (it used to stall the filter for good).
TEST_F(PesFilterTest, EmptyBoundedPacketDoesNotStall) {
  Bytes stream = pes(0xC0, {}, {}, 0);
  const Bytes payload = payload_of(9);
  const Bytes next = pes(0xC0, {0x0F}, payload);
  stream.insert(stream.end(), next.begin(), next.end());
  EXPECT_EQ(feed(stream, stream.size()), payload);
  EXPECT_EQ(offset_, stream.size());
}

// Data pushed while a packet is in progress counts against its length: the next header in the
// same buffer is parsed, not delivered as payload.
TEST_F(PesFilterTest, PushInDataStateStopsAtThePacketEnd) {
  const Bytes a = payload_of(100), b = payload_of(30, 50);
  Bytes stream = pes(0xC0, mpeg2_header(1), a);
  const Bytes second = pes(0xC0, mpeg2_header(2), b);
  stream.insert(stream.end(), second.begin(), second.end());
  const size_t cut = 40;
  EXPECT_EQ(pmf_pes_filter_push(&filter_, to_buffer(stream.data(), cut)), PMF_FLOW_OK);
  EXPECT_EQ(filter_.state, STATE_DATA_PUSH);
  EXPECT_EQ(pmf_pes_filter_push(&filter_, to_buffer(stream.data() + cut, stream.size() - cut)),
            PMF_FLOW_OK);
  ASSERT_EQ(chunks_.size(), 3u);
  Bytes first_packet = chunks_[0].data;
  first_packet.insert(first_packet.end(), chunks_[1].data.begin(), chunks_[1].data.end());
  EXPECT_EQ(first_packet, a);
  EXPECT_TRUE(chunks_[2].first);
  EXPECT_EQ(chunks_[2].data, b);
  EXPECT_EQ(chunks_[2].pts, 2);
}

TEST_F(PesFilterTest, CallbackErrorsComeBackAndFlushResets) {
  result_ = PMF_FLOW_NOT_LINKED;
  const Bytes packet = pes(0xC0, {0x0F}, payload_of(10));
  EXPECT_EQ(pmf_pes_filter_push(&filter_, to_buffer(packet.data(), 8)), PMF_FLOW_NOT_LINKED);
  pmf_pes_filter_flush(&filter_);
  EXPECT_EQ(filter_.state, STATE_HEADER_PARSE);
  EXPECT_EQ(offset_, G_MAXUINT64);
  EXPECT_EQ(pmf_adapter_available(filter_.adapter), 0u);
  EXPECT_EQ(pmf_pes_filter_drain(&filter_), PMF_FLOW_OK);
}

// The DVD demuxer's behaviour: streams without a header and scrambled packets are skipped.
TEST(PesFilterVariant, DvdSkipsHeaderlessAndScrambled) {
  PmfPESFilterVariant dvd = pmf_pes_filter_variant_default;
  dvd.unbounded_fd = FALSE;
  dvd.skip_headerless = TRUE;
  dvd.skip_scrambled = TRUE;
  dvd.parse_extension = FALSE;
  dvd.empty_packet_lost_sync = TRUE;
  PmfPESFilter filter{};
  pmf_pes_filter_init_variant(&filter, nullptr, nullptr, &dvd);
  int calls = 0;
  pmf_pes_filter_set_callbacks(
      &filter,
      [](PmfPESFilter *, gboolean, PmfBuffer *b, gpointer n) {
        ++*static_cast<int *>(n);
        pmf_buffer_unref(b);
        return PMF_FLOW_OK;
      },
      nullptr, &calls);
  Bytes scrambled = mpeg2_header(1);
  scrambled[0] |= 0x10;
  for (const Bytes &packet : {pes(0xBF, {}, payload_of(20)), pes(0xC0, scrambled, payload_of(9))}) {
    EXPECT_EQ(pmf_pes_filter_push(&filter, to_buffer(packet.data(), packet.size())), PMF_FLOW_OK);
    EXPECT_EQ(filter.state, STATE_HEADER_PARSE);
  }
  EXPECT_EQ(calls, 0);
  const Bytes empty = pes(0xC0, {}, {}, 0);
  EXPECT_EQ(pmf_pes_filter_push(&filter, to_buffer(empty.data(), empty.size())),
            PMF_FLOW_LOST_SYNC);
  pmf_pes_filter_uninit(&filter);
}

}  // namespace
}  // namespace pmf::mpegdemux::test
