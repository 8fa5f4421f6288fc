// Fuzz target: the adapter against a plain byte-vector model. The input is a script of
// pushes (of plain buffers, and of neighbouring sub-buffers of one parent), peeks, copies,
// flushes, takes and scans; every answer must match the model, bytes and timestamps alike.

#include "tests/fuzz/fuzz_support.h"
#include "tests/support/pmf_test_bytes.h"

#include <pmf/base/pmfadapter.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace {

// Bounds the steps of one run, so a long input cannot make a script run on; a shorter one ends
// when its bytes run out.
constexpr int kMaxOperations = 512;

// What the adapter must hold: its bytes, the stream offset of the first one, and the
// pushed buffers' starts and timestamps.
struct Model {
  std::deque<guint8> bytes;
  // Counts everything flushed so far, so `end - head` equals `bytes.size()` after every operation.
  guint64 head = 0;  // stream offset of bytes.front()
  guint64 end = 0;   // stream offset after the last pushed byte
  // Recorded only for pushes with a valid timestamp, and kept after the bytes are flushed: an old
  // mark stays the answer until the head reaches a newer one.
  struct Mark {
    guint64 start;
    PmfClockTime timestamp;
  };
  std::vector<Mark> marks;

  // The mark is taken before `end` moves, so it names the offset of the buffer's first byte. An
  // empty buffer with a timestamp still leaves a mark, where the next byte will land.
  void pushed(const guint8 *data, guint size, PmfClockTime timestamp) {
    if (PMF_CLOCK_TIME_IS_VALID(timestamp))
      marks.push_back({end, timestamp});
    bytes.insert(bytes.end(), data, data + size);
    end += size;
  }
  // `size` must not exceed the bytes held; the callers keep to that.
  void flushed(guint size) {
    bytes.erase(bytes.begin(), bytes.begin() + size);
    head += size;
  }
  // Marks are in push order with rising starts, so the last one at or before the head wins, also
  // among equal starts. With marks at 0 and 100 and the head at 130, the answer is the second
  // timestamp and distance 30. With no mark reached, the distance is the head itself.
  std::pair<PmfClockTime, guint64> timestamp() const {
    std::pair<PmfClockTime, guint64> result{PMF_CLOCK_TIME_NONE, head};
    for (const Mark &mark : marks)
      if (mark.start <= head)
        result = {mark.timestamp, head - mark.start};
    return result;
  }
  bool same(const guint8 *data, guint offset, guint size) const {
    return std::equal(data, data + size, bytes.begin() + offset);
  }
  // The whole four-byte word must lie inside the window: offset 5 and size 10 try positions 5 to
  // 11. The `size >= 4` test keeps the unsigned subtraction from wrapping when the window is too
  // short.
  guint scan(guint32 mask, guint32 pattern, guint offset, guint size) const {
    for (guint i = offset; size >= 4 && i <= offset + size - 4; i++) {
      guint32 word =
          (guint32{bytes[i]} << 24) | (bytes[i + 1] << 16) | (bytes[i + 2] << 8) | bytes[i + 3];
      if ((word & mask) == pattern)
        return i;
    }
    return G_MAXUINT;
  }
};

// The size is checked ahead of the bytes, since the comparison reads `size` bytes of the buffer.
// The caller keeps its reference.
void check_buffer(const Model &model, PmfBuffer *buffer, guint offset, guint size) {
  PMF_FUZZ_CHECK(buffer != nullptr && buffer->size == size);
  PMF_FUZZ_CHECK(model.same(buffer->data, offset, size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  pmf::fuzz::init();
  pmf::fuzz::Input input(data, size);
  PmfAdapter *adapter = pmf_adapter_new();
  Model model;

  for (int op = 0; op < kMaxOperations && !input.empty(); op++) {
    guint available = model.bytes.size();
    PMF_FUZZ_CHECK(pmf_adapter_available(adapter) == available);
    // Only an upper bound, because the model does not track how the adapter splits its bytes into
    // buffers.
    PMF_FUZZ_CHECK(pmf_adapter_available_fast(adapter) <= available);
    guint64 distance = 0;
    auto [ts, expected_distance] = model.timestamp();
    PMF_FUZZ_CHECK(pmf_adapter_prev_timestamp(adapter, &distance) == ts);
    PMF_FUZZ_CHECK(distance == expected_distance);

    switch (input.u8() % 10) {
      case 0: {  // a plain buffer, with or without a timestamp
        std::size_t got = 0;
        const guint8 *bytes = input.bytes(input.below(300), &got);
        // The stamp grows with the step number, so a timestamp from the wrong push shows up.
        PmfClockTime stamp = input.u8() & 1 ? op * PMF_MSECOND : PMF_CLOCK_TIME_NONE;
        pmf_adapter_push(adapter, pmf::test::buffer_of_bytes(bytes, got, stamp));
        model.pushed(bytes, got, stamp);
        break;
      }
      case 1: {  // one parent pushed as neighbouring sub-buffers
        std::size_t got = 0;
        const guint8 *bytes = input.bytes(input.below(600), &got);
        PmfBuffer *parent = pmf::test::buffer_of_bytes(bytes, got, PMF_CLOCK_TIME_NONE);
        guint pos = 0;
        while (pos < got) {
          // At least one byte each time, so the loop ends; with 100 bytes and `pos` 90 the part is
          // at most 10.
          guint part = std::min<guint>(1 + input.below(64), got - pos);
          PmfBuffer *sub = pmf_buffer_create_sub(parent, pos, part);
          if (input.u8() & 1) {
            sub = pmf_buffer_make_metadata_writable(sub);
            sub->timestamp = (op + pos) * PMF_USECOND;
          }
          // The model reads the timestamp before the push, which hands the sub-buffer over.
          model.pushed(bytes + pos, part, sub->timestamp);
          pmf_adapter_push(adapter, sub);
          pos += part;
        }
        pmf_buffer_unref(parent);
        break;
      }
      case 2: {
        // Reaches past what is held, so that refusal is tested too: with 10 bytes available, 11 or
        // more must give null.
        guint n = 1 + input.below(available + 8);
        const guint8 *peeked = pmf_adapter_peek(adapter, n);
        PMF_FUZZ_CHECK((peeked != nullptr) == (n <= available));
        if (peeked)
          PMF_FUZZ_CHECK(model.same(peeked, 0, n));
        break;
      }
      case 3: {
        if (available == 0)
          break;
        guint offset = input.below(available);
        guint n = input.below(available - offset + 1);
        std::vector<guint8> dest(n);
        pmf_adapter_copy(adapter, dest.data(), offset, n);
        PMF_FUZZ_CHECK(model.same(dest.data(), offset, n));
        break;
      }
      case 4: {
        guint n = input.below(available + 1);
        pmf_adapter_flush(adapter, n);
        model.flushed(n);
        break;
      }
      case 5: {
        guint n = 1 + input.below(available + 8);
        guint8 *taken = pmf_adapter_take(adapter, n);
        PMF_FUZZ_CHECK((taken != nullptr) == (n <= available));
        if (taken) {
          // Compared before the model drops these bytes from its front.
          PMF_FUZZ_CHECK(model.same(taken, 0, n));
          model.flushed(n);
        }
        g_free(taken);
        break;
      }
      case 6: {
        guint n = 1 + input.below(available + 8);
        PmfBuffer *taken = pmf_adapter_take_buffer(adapter, n);
        PMF_FUZZ_CHECK((taken != nullptr) == (n <= available));
        if (taken) {
          check_buffer(model, taken, 0, n);
          model.flushed(n);
          pmf_buffer_unref(taken);
        }
        break;
      }
      case 7: {
        guint n = input.below(available + 1);
        GList *list = pmf_adapter_take_list(adapter, n);
        guint offset = 0;
        for (GList *l = list; l; l = l->next) {
          auto *buffer = static_cast<PmfBuffer *>(l->data);
          PMF_FUZZ_CHECK(buffer->size > 0);
          // The model is flushed only after the loop, so offsets count from the old front.
          check_buffer(model, buffer, offset, buffer->size);
          offset += buffer->size;
        }
        PMF_FUZZ_CHECK(offset == n);
        g_list_free_full(list, reinterpret_cast<GDestroyNotify>(pmf_buffer_unref));
        model.flushed(n);
        break;
      }
      case 8: {
        if (available == 0)
          break;
        guint32 mask = input.u32() | 0xff000000;
        // Pattern bits outside the mask could never match, as the scan compares the masked word
        // with the whole pattern.
        guint32 pattern = input.u32() & mask;
        // Mostly look for start codes, which random bytes would rarely hold.
        if (input.u8() & 1) {
          mask = 0xffffff00;
          pattern = 0x00000100;
        }
        guint offset = input.below(available);
        // May be below 4, where the scan must find nothing.
        guint n = input.below(available - offset + 1);
        guint32 word = 0;
        guint found = pmf_adapter_masked_scan_uint32_peek(adapter, mask, pattern, offset, n, &word);
        PMF_FUZZ_CHECK(found == model.scan(mask, pattern, offset, n));
        if (found != G_MAXUINT) {
          guint8 expected[4];
          pmf_adapter_copy(adapter, expected, found, 4);
          PMF_FUZZ_CHECK(word == ((guint32{expected[0]} << 24) | (expected[1] << 16) |
                                  (expected[2] << 8) | expected[3]));
        }
        break;
      }
      case 9:
        pmf_adapter_clear(adapter);
        // A cleared adapter must also forget its timestamps and count distance from zero again.
        model = Model{};
        break;
    }
  }
  g_object_unref(adapter);
  return 0;
}
