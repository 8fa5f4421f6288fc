// The adapter: the same byte stream and timestamps whatever the push and read sizes, start
// codes found across buffer boundaries, sub-buffers instead of copies, and misuse refused.

#include "tests/support/pmf_case_name.h"
#include "tests/support/pmf_test_bytes.h"
#include "tests/support/pmf_test_log.h"

#include <pmf/base/pmfadapter.h>
#include <pmf/base/pmfbytereader.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using pmf::test::buffer_of_bytes;
using Bytes = std::vector<guint8>;

Bytes make_stream(guint size) {
  Bytes stream(size);
  guint32 state = 12345;
  for (auto &byte : stream) {
    state = state * 1103515245 + 12345;
    byte = static_cast<guint8>(state >> 16);
  }
  return stream;
}

// Owns an adapter for a test.
struct AdapterHolder {
  AdapterHolder() : adapter(pmf_adapter_new()) {}
  ~AdapterHolder() { g_object_unref(adapter); }
  PmfAdapter *adapter;
};

// How a stream is cut into pushed buffers: sizes taken in turn.
struct Cutting {
  const char *name;
  std::vector<guint> sizes;
};

const Cutting kCuttings[] = {
    {"Bytes", {1}},
    {"Odd", {3, 7, 1, 13}},
    {"Packets", {188}},
    {"Large", {4096}},
    {"WithEmpty", {5, 0, 9, 0, 0, 2}},
};

// A pushed buffer: its first byte in the stream and its timestamp.
struct Pushed {
  guint start;
  PmfClockTime timestamp;
};

// Pushes |stream| into |adapter| cut as |cutting| says; every third buffer has no timestamp,
// the others have their start offset in microseconds.
std::vector<Pushed> push_stream(PmfAdapter *adapter, const Bytes &stream, const Cutting &cutting) {
  std::vector<Pushed> pushed;
  guint pos = 0;
  for (std::size_t i = 0; pos < stream.size(); i++) {
    guint size = std::min<guint>(cutting.sizes[i % cutting.sizes.size()], stream.size() - pos);
    PmfClockTime ts = i % 3 == 2 ? PMF_CLOCK_TIME_NONE : pos * PMF_USECOND;
    pushed.push_back({pos, ts});
    pmf_adapter_push(adapter, buffer_of_bytes(stream.data() + pos, size, ts));
    pos += size;
  }
  return pushed;
}

// What prev_timestamp must say as the first queued byte moves forward through the stream.
class ExpectedTimestamp {
 public:
  explicit ExpectedTimestamp(const std::vector<Pushed> &pushed) : pushed_(pushed) {}

  // The timestamp and distance with the first queued byte at |head| (never less than before).
  std::pair<PmfClockTime, guint64> at(guint head) {
    for (; next_ < pushed_.size() && pushed_[next_].start <= head; next_++) {
      if (PMF_CLOCK_TIME_IS_VALID(pushed_[next_].timestamp)) {
        timestamp_ = pushed_[next_].timestamp;
        start_ = pushed_[next_].start;
      }
    }
    return {timestamp_, head - start_};
  }

 private:
  const std::vector<Pushed> &pushed_;
  std::size_t next_ = 0;
  PmfClockTime timestamp_ = PMF_CLOCK_TIME_NONE;
  guint start_ = 0;
};

enum class ReadWith { kTake, kTakeBuffer, kTakeList, kPeekFlush, kCopyFlush, kPeekTakeBuffer };

const char *name_of(ReadWith how) {
  switch (how) {
    case ReadWith::kTake:
      return "Take";
    case ReadWith::kTakeBuffer:
      return "TakeBuffer";
    case ReadWith::kTakeList:
      return "TakeList";
    case ReadWith::kPeekFlush:
      return "PeekFlush";
    case ReadWith::kCopyFlush:
      return "CopyFlush";
    case ReadWith::kPeekTakeBuffer:
      return "PeekTakeBuffer";
  }
  return "";
}

// Reads |size| bytes from the head of |adapter| in the way |how| says, appending them.
void read_unit(PmfAdapter *adapter, ReadWith how, guint size, Bytes *out) {
  switch (how) {
    case ReadWith::kTake: {
      guint8 *data = pmf_adapter_take(adapter, size);
      ASSERT_NE(data, nullptr);
      out->insert(out->end(), data, data + size);
      g_free(data);
      break;
    }
    case ReadWith::kTakeBuffer: {
      PmfBuffer *buffer = pmf_adapter_take_buffer(adapter, size);
      ASSERT_NE(buffer, nullptr);
      ASSERT_EQ(buffer->size, size);
      out->insert(out->end(), buffer->data, buffer->data + size);
      pmf_buffer_unref(buffer);
      break;
    }
    case ReadWith::kTakeList: {
      GList *list = pmf_adapter_take_list(adapter, size);
      guint total = 0;
      for (GList *l = list; l; l = l->next) {
        auto *buffer = static_cast<PmfBuffer *>(l->data);
        EXPECT_GT(buffer->size, 0u);
        out->insert(out->end(), buffer->data, buffer->data + buffer->size);
        total += buffer->size;
      }
      g_list_free_full(list, reinterpret_cast<GDestroyNotify>(pmf_buffer_unref));
      ASSERT_EQ(total, size);
      break;
    }
    case ReadWith::kPeekFlush: {
      const guint8 *data = pmf_adapter_peek(adapter, size);
      ASSERT_NE(data, nullptr);
      out->insert(out->end(), data, data + size);
      pmf_adapter_flush(adapter, size);
      break;
    }
    case ReadWith::kCopyFlush: {
      Bytes unit(size);
      pmf_adapter_copy(adapter, unit.data(), 0, size);
      out->insert(out->end(), unit.begin(), unit.end());
      pmf_adapter_flush(adapter, size);
      break;
    }
    case ReadWith::kPeekTakeBuffer: {
      // A parser's way: look at the unit, then take the same bytes as a buffer.
      const guint8 *data = pmf_adapter_peek(adapter, size);
      ASSERT_NE(data, nullptr);
      const Bytes peeked(data, data + size);
      PmfBuffer *buffer = pmf_adapter_take_buffer(adapter, size);
      ASSERT_NE(buffer, nullptr);
      EXPECT_EQ(Bytes(buffer->data, buffer->data + buffer->size), peeked);
      out->insert(out->end(), buffer->data, buffer->data + buffer->size);
      pmf_buffer_unref(buffer);
      break;
    }
  }
}

using StreamParam = std::tuple<Cutting, ReadWith, guint>;

class AdapterStreamTest : public testing::TestWithParam<StreamParam> {};

// Whatever the push sizes, the read sizes and the way of reading: the bytes read are the
// stream, the adapter counts what is left, and the head timestamp and distance follow the
// pushed buffers.
TEST_P(AdapterStreamTest, GivesBackTheStreamWithItsTimestamps) {
  const auto &[cutting, how, unit] = GetParam();
  const Bytes stream = make_stream(5003);
  AdapterHolder holder;
  PmfAdapter *adapter = holder.adapter;
  std::vector<Pushed> pushed = push_stream(adapter, stream, cutting);
  ASSERT_EQ(pmf_adapter_available(adapter), stream.size());

  Bytes out;
  ExpectedTimestamp expected(pushed);
  while (pmf_adapter_available(adapter) > 0) {
    guint head = out.size();
    guint64 distance = 0;
    PmfClockTime ts = pmf_adapter_prev_timestamp(adapter, &distance);
    auto [expected_ts, expected_distance] = expected.at(head);
    ASSERT_EQ(ts, expected_ts) << "at " << head;
    ASSERT_EQ(distance, expected_distance) << "at " << head;

    guint size = std::min<guint>(unit, pmf_adapter_available(adapter));
    read_unit(adapter, how, size, &out);
    ASSERT_EQ(pmf_adapter_available(adapter), stream.size() - out.size());
  }
  EXPECT_EQ(out, stream);
  EXPECT_EQ(pmf_adapter_available_fast(adapter), 0u);
  EXPECT_EQ(pmf_adapter_take(adapter, 1), nullptr);
  EXPECT_EQ(pmf_adapter_take_buffer(adapter, 1), nullptr);
  EXPECT_EQ(pmf_adapter_peek(adapter, 1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cuttings, AdapterStreamTest,
                         testing::Combine(testing::ValuesIn(kCuttings),
                                          testing::Values(ReadWith::kTake, ReadWith::kTakeBuffer,
                                                          ReadWith::kTakeList, ReadWith::kPeekFlush,
                                                          ReadWith::kCopyFlush,
                                                          ReadWith::kPeekTakeBuffer),
                                          testing::Values(1u, 4u, 188u, 1000u)),
                         [](const testing::TestParamInfo<StreamParam> &param_info) {
                           return std::string(std::get<0>(param_info.param).name) +
                                  name_of(std::get<1>(param_info.param)) +
                                  std::to_string(std::get<2>(param_info.param));
                         });

// Start codes 00 00 01 xx planted so that some straddle buffer boundaries.
class AdapterScanTest : public testing::TestWithParam<Cutting> {};

TEST_P(AdapterScanTest, FindsStartCodesAcrossBuffers) {
  Bytes stream(600, 0xff);
  const guint codes[] = {0, 5, 186, 375, 401, 596};
  for (guint at : codes) {
    stream[at] = 0x00;
    stream[at + 1] = 0x00;
    stream[at + 2] = 0x01;
    stream[at + 3] = static_cast<guint8>(0xb0 + (at & 0xf));
  }
  AdapterHolder holder;
  push_stream(holder.adapter, stream, GetParam());

  // Every code is found, in order, by scanning on from just after the previous one; the
  // answer is the same as a scan of the stream in one piece.
  PmfByteReader whole = PMF_BYTE_READER_INIT(stream.data(), stream.size());
  std::vector<guint> found;
  guint from = 0;
  for (;;) {
    guint32 word = 0;
    guint at = pmf_adapter_masked_scan_uint32_peek(holder.adapter, 0xffffff00, 0x00000100, from,
                                                   stream.size() - from, &word);
    EXPECT_EQ(at, pmf_byte_reader_masked_scan_uint32(&whole, 0xffffff00, 0x00000100, from,
                                                     stream.size() - from));
    if (at == G_MAXUINT)
      break;
    EXPECT_EQ(word, 0x00000100u | stream[at + 3]);
    found.push_back(at);
    from = at + 1;
  }
  EXPECT_EQ(found, std::vector<guint>(std::begin(codes), std::end(codes)));

  // A range that ends inside a code does not find it; nothing was taken.
  EXPECT_EQ(pmf_adapter_masked_scan_uint32(holder.adapter, 0xffffffff, 0x000001b1, 190, 214),
            G_MAXUINT);
  EXPECT_EQ(pmf_adapter_masked_scan_uint32(holder.adapter, 0xffffffff, 0x000001b1, 190, 215), 401u);
  EXPECT_EQ(pmf_adapter_available(holder.adapter), stream.size());

  // After flushing into the middle of a code, offsets count from the new head.
  pmf_adapter_flush(holder.adapter, 187);
  EXPECT_EQ(pmf_adapter_masked_scan_uint32(holder.adapter, 0xffffff00, 0x00000100, 0, 413), 188u);
  EXPECT_EQ(pmf_adapter_masked_scan_uint32(holder.adapter, 0xffffff00, 0x00000100, 189, 224), 214u);
}

INSTANTIATE_TEST_SUITE_P(Cuttings, AdapterScanTest, testing::ValuesIn(kCuttings),
                         pmf::test::CaseName());

TEST(AdapterTest, PeeksInPlaceWhenTheHeadHoldsTheBytes) {
  AdapterHolder holder;
  const Bytes stream = make_stream(10);
  PmfBuffer *first = buffer_of_bytes(stream.data(), 6, PMF_CLOCK_TIME_NONE);
  guint8 *first_data = first->data;
  pmf_adapter_push(holder.adapter, first);
  pmf_adapter_push(holder.adapter, buffer_of_bytes(stream.data() + 6, 4, PMF_CLOCK_TIME_NONE));

  EXPECT_EQ(pmf_adapter_available_fast(holder.adapter), 6u);
  EXPECT_EQ(pmf_adapter_peek(holder.adapter, 6), first_data);
  pmf_adapter_flush(holder.adapter, 2);
  EXPECT_EQ(pmf_adapter_peek(holder.adapter, 4), first_data + 2);

  // Across the boundary the bytes are assembled; then they can be peeked without copying.
  const guint8 *assembled = pmf_adapter_peek(holder.adapter, 7);
  ASSERT_NE(assembled, nullptr);
  EXPECT_EQ(Bytes(assembled, assembled + 7), Bytes(stream.begin() + 2, stream.begin() + 9));
  EXPECT_EQ(pmf_adapter_available_fast(holder.adapter), 7u);
  EXPECT_EQ(pmf_adapter_peek(holder.adapter, 9), nullptr);
  pmf_adapter_flush(holder.adapter, 1);
  EXPECT_EQ(pmf_adapter_available_fast(holder.adapter), 3u);
}

// A buffer over |size| bytes at |data|, which it does not own, as a source cutting one block
// into pieces makes them.
PmfBuffer *wrapping(const guint8 *data, guint size) {
  PmfBuffer *buffer = pmf_buffer_new();
  PMF_BUFFER_DATA(buffer) = const_cast<guint8 *>(data);
  PMF_BUFFER_SIZE(buffer) = size;
  return buffer;
}

TEST(AdapterTest, PeeksInPlaceAcrossPiecesOfOneBlock) {
  AdapterHolder holder;
  const Bytes stream = make_stream(20);
  // Pieces that follow each other in memory, an empty one between them; the last one lies
  // elsewhere.
  const Bytes elsewhere(stream.begin() + 16, stream.end());
  pmf_adapter_push(holder.adapter, wrapping(stream.data(), 6));
  pmf_adapter_push(holder.adapter, wrapping(nullptr, 0));
  pmf_adapter_push(holder.adapter, wrapping(stream.data() + 6, 4));
  pmf_adapter_push(holder.adapter, wrapping(stream.data() + 10, 6));
  pmf_adapter_push(holder.adapter, wrapping(elsewhere.data(), 4));

  pmf_adapter_flush(holder.adapter, 2);
  EXPECT_EQ(pmf_adapter_peek(holder.adapter, 14), stream.data() + 2);
  // A short unit that spans pieces is copied; the rest still reads in place.
  PmfBuffer *unit = pmf_adapter_take_buffer(holder.adapter, 6);
  EXPECT_EQ(Bytes(unit->data, unit->data + 6), Bytes(stream.begin() + 2, stream.begin() + 8));
  pmf_buffer_unref(unit);
  EXPECT_EQ(pmf_adapter_peek(holder.adapter, 8), stream.data() + 8);

  // Bytes that reach the piece lying elsewhere are assembled.
  const guint8 *assembled = pmf_adapter_peek(holder.adapter, 10);
  ASSERT_NE(assembled, nullptr);
  EXPECT_NE(assembled, stream.data() + 8);
  EXPECT_EQ(Bytes(assembled, assembled + 10), Bytes(stream.begin() + 8, stream.begin() + 18));
}

TEST(AdapterTest, ALongUnitReadInPlaceKeepsThePiecesItLiesIn) {
  AdapterHolder holder;
  const Bytes stream = make_stream(4096);
  // The first piece owns the block, the second only reads its end.
  auto *block = static_cast<guint8 *>(g_memdup2(stream.data(), stream.size()));
  PmfBuffer *owner = wrapping(block, 3000);
  PMF_BUFFER_MALLOCDATA(owner) = block;
  PMF_BUFFER_TIMESTAMP(owner) = 7 * PMF_SECOND;
  pmf_adapter_push(holder.adapter, owner);
  pmf_adapter_push(holder.adapter, wrapping(block + 3000, 1096));

  pmf_adapter_flush(holder.adapter, 1000);
  PmfBuffer *unit = pmf_adapter_take_buffer(holder.adapter, 2500);
  EXPECT_EQ(unit->data, block + 1000);
  EXPECT_FALSE(PMF_BUFFER_TIMESTAMP_IS_VALID(unit));
  // Nobody writes to the pieces' memory through it.
  EXPECT_FALSE(pmf_buffer_is_writable(unit));
  pmf_adapter_clear(holder.adapter);
  // The block is still there to read (the sanitizers see any use after its release).
  EXPECT_EQ(Bytes(unit->data, unit->data + 2500),
            Bytes(stream.begin() + 1000, stream.begin() + 3500));
  pmf_buffer_unref(unit);
}

TEST(AdapterTest, TakesSubBuffersOfOneMemoryWithoutCopying) {
  AdapterHolder holder;
  const Bytes stream = make_stream(100);
  PmfBuffer *parent = buffer_of_bytes(stream.data(), stream.size(), 5 * PMF_SECOND);
  // The parent arrives in three pieces, as a demuxer would push them.
  pmf_adapter_push(holder.adapter, pmf_buffer_create_sub(parent, 0, 30));
  pmf_adapter_push(holder.adapter, pmf_buffer_create_sub(parent, 30, 30));
  pmf_adapter_push(holder.adapter, pmf_buffer_create_sub(parent, 60, 40));

  PmfBuffer *unit = pmf_adapter_take_buffer(holder.adapter, 70);
  EXPECT_EQ(unit->data, parent->data);
  EXPECT_EQ(unit->size, 70u);
  EXPECT_EQ(unit->timestamp, 5 * PMF_SECOND);
  pmf_buffer_unref(unit);

  // The rest starts inside a pushed buffer: still shared memory, no timestamp of its own.
  unit = pmf_adapter_take_buffer(holder.adapter, 30);
  EXPECT_EQ(unit->data, parent->data + 70);
  EXPECT_FALSE(PMF_BUFFER_TIMESTAMP_IS_VALID(unit));
  pmf_buffer_unref(unit);
  pmf_buffer_unref(parent);
}

TEST(AdapterTest, CopiesWhatLiesInSeveralMemories) {
  AdapterHolder holder;
  const Bytes stream = make_stream(8);
  pmf_adapter_push(holder.adapter, buffer_of_bytes(stream.data(), 3, 2 * PMF_SECOND));
  pmf_adapter_push(holder.adapter, buffer_of_bytes(stream.data() + 3, 5, 3 * PMF_SECOND));
  PmfBuffer *unit = pmf_adapter_take_buffer(holder.adapter, 6);
  EXPECT_EQ(Bytes(unit->data, unit->data + 6), Bytes(stream.begin(), stream.begin() + 6));
  EXPECT_EQ(unit->timestamp, 2 * PMF_SECOND);
  pmf_buffer_unref(unit);

  guint64 distance = 0;
  EXPECT_EQ(pmf_adapter_prev_timestamp(holder.adapter, &distance), 3 * PMF_SECOND);
  EXPECT_EQ(distance, 3u);
}

// A parser peeks ever more of a queue that grows under it, and at a queue that lost its head.
TEST(AdapterTest, PeeksAGrowingQueueWhole) {
  AdapterHolder holder;
  const Bytes stream = make_stream(4000);
  guint pushed = 0, flushed = 0;
  for (guint piece : {100u, 7u, 900u, 1u, 1500u, 492u, 1000u}) {
    pmf_adapter_push(holder.adapter, buffer_of_bytes(stream.data() + pushed, piece, 0));
    pushed += piece;
    if (pushed > 2000 && flushed == 0) {
      pmf_adapter_flush(holder.adapter, 1001);
      flushed = 1001;
    }
    for (guint size : {pushed - flushed, (pushed - flushed) / 2}) {
      const guint8 *seen = pmf_adapter_peek(holder.adapter, size);
      ASSERT_NE(seen, nullptr);
      EXPECT_EQ(Bytes(seen, seen + size),
                Bytes(stream.begin() + flushed, stream.begin() + flushed + size));
    }
  }
}

TEST(AdapterTest, EmptyBuffersCarryTheirTimestampToTheirPlace) {
  AdapterHolder holder;
  const Bytes stream = make_stream(8);
  // Into an empty adapter: the timestamp holds for the next byte at once.
  pmf_adapter_push(holder.adapter, buffer_of_bytes(nullptr, 0, 1 * PMF_SECOND));
  EXPECT_EQ(pmf_adapter_prev_timestamp(holder.adapter, nullptr), 1 * PMF_SECOND);
  pmf_adapter_push(holder.adapter, buffer_of_bytes(stream.data(), 4, PMF_CLOCK_TIME_NONE));
  // Behind queued bytes: it holds once those are gone.
  pmf_adapter_push(holder.adapter, buffer_of_bytes(nullptr, 0, 2 * PMF_SECOND));
  pmf_adapter_push(holder.adapter, buffer_of_bytes(stream.data() + 4, 4, PMF_CLOCK_TIME_NONE));
  EXPECT_EQ(pmf_adapter_available(holder.adapter), 8u);

  guint64 distance = 0;
  pmf_adapter_flush(holder.adapter, 3);
  EXPECT_EQ(pmf_adapter_prev_timestamp(holder.adapter, &distance), 1 * PMF_SECOND);
  EXPECT_EQ(distance, 3u);
  pmf_adapter_flush(holder.adapter, 2);
  EXPECT_EQ(pmf_adapter_prev_timestamp(holder.adapter, &distance), 2 * PMF_SECOND);
  EXPECT_EQ(distance, 1u);
  PmfBuffer *rest = pmf_adapter_take_buffer(holder.adapter, 3);
  EXPECT_EQ(Bytes(rest->data, rest->data + 3), Bytes(stream.begin() + 5, stream.end()));
  pmf_buffer_unref(rest);
}

TEST(AdapterTest, ClearForgetsBytesAndTimestamp) {
  AdapterHolder holder;
  const Bytes stream = make_stream(16);
  pmf_adapter_push(holder.adapter, buffer_of_bytes(stream.data(), 16, 7 * PMF_SECOND));
  ASSERT_NE(pmf_adapter_peek(holder.adapter, 16), nullptr);
  pmf_adapter_clear(holder.adapter);
  guint64 distance = 1;
  EXPECT_EQ(pmf_adapter_prev_timestamp(holder.adapter, &distance), PMF_CLOCK_TIME_NONE);
  EXPECT_EQ(distance, 0u);
  EXPECT_EQ(pmf_adapter_available(holder.adapter), 0u);
  EXPECT_EQ(pmf_adapter_available_fast(holder.adapter), 0u);
  EXPECT_EQ(pmf_adapter_take_list(holder.adapter, 0), nullptr);

  // The adapter goes on working: no stale assembled bytes come back.
  pmf_adapter_push(holder.adapter, buffer_of_bytes(stream.data() + 8, 8, PMF_CLOCK_TIME_NONE));
  const guint8 *data = pmf_adapter_peek(holder.adapter, 8);
  EXPECT_EQ(Bytes(data, data + 8), Bytes(stream.begin() + 8, stream.end()));
  EXPECT_EQ(pmf_adapter_prev_timestamp(holder.adapter, &distance), PMF_CLOCK_TIME_NONE);
}

TEST(AdapterTest, RefusesRangesBeyondTheQueuedBytes) {
  AdapterHolder holder;
  const Bytes stream = make_stream(10);
  pmf_adapter_push(holder.adapter, buffer_of_bytes(stream.data(), 10, PMF_CLOCK_TIME_NONE));
  guint8 dest[16] = {};

  PMF_EXPECT_CRITICAL(pmf_adapter_flush(holder.adapter, 11));
  PMF_EXPECT_CRITICAL(pmf_adapter_copy(holder.adapter, dest, 8, 3));
  PMF_EXPECT_CRITICAL(pmf_adapter_copy(holder.adapter, dest, 1, G_MAXUINT));
  const guint8 *peeked = nullptr;
  PMF_EXPECT_CRITICAL(peeked = pmf_adapter_peek(holder.adapter, 0));
  EXPECT_EQ(peeked, nullptr);
  guint at = 0;
  PMF_EXPECT_CRITICAL(at = pmf_adapter_masked_scan_uint32(holder.adapter, ~0u, 0, 4, 7));
  EXPECT_EQ(at, G_MAXUINT);
  PMF_EXPECT_CRITICAL(at = pmf_adapter_masked_scan_uint32(holder.adapter, 0xff, 0x100, 0, 10));
  EXPECT_EQ(at, G_MAXUINT);
  PMF_EXPECT_CRITICAL(pmf_adapter_push(holder.adapter, nullptr));
  // Nothing was taken or dropped by the refused calls.
  EXPECT_EQ(pmf_adapter_available(holder.adapter), 10u);
  EXPECT_EQ(pmf_adapter_take_list(holder.adapter, 11), nullptr);
  pmf_adapter_copy(holder.adapter, dest, 0, 10);
  EXPECT_EQ(Bytes(dest, dest + 10), stream);
}

}  // namespace
