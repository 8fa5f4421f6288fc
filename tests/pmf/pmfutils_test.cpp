// Utilities: exact 64-bit scaling, sequence numbers, timestamps, memory dumps, conversions,
// rounding and byte-order access.

#include "tests/support/pmf_test_log.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using uint128 = unsigned __int128;
// Stands both for a result too large for 64 bits and for a refused call, so a caller cannot tell
// the two apart by the value.
constexpr guint64 kMax = G_MAXUINT64;

// --- scaling -------------------------------------------------------------------------------

struct ScaleCase {
  // The operands of val * num / denom, followed by the quotient rounded down, to the nearest
  // integer and up. For 5 * 1 / 3 these are 1, 2 and 2.
  guint64 val, num, denom;
  guint64 down, nearest, up;
};

// Exact results worked out by hand; results beyond 64 bits saturate.
const ScaleCase kScaleCases[] = {
    {0, 12345, 1, 0, 0, 0},
    {1, 0, 7, 0, 0, 0},
    {1, 1, 1, 1, 1, 1},
    {10, 1, 3, 3, 3, 4},
    {5, 1, 3, 1, 2, 2},
    {1, 1, 2, 0, 1, 1},  // a half rounds up
    {3, 1, 2, 1, 2, 2},
    {48000, 1000000000, 44100, 1088435374, 1088435374, 1088435375},
    {90000, 1000000000, 90000, 1000000000, 1000000000, 1000000000},
    {guint64{1} << 40, guint64{1} << 40, guint64{1} << 30, guint64{1} << 50, guint64{1} << 50,
     guint64{1} << 50},
    {kMax, 1, 1, kMax, kMax, kMax},
    {kMax, kMax, kMax, kMax, kMax, kMax},
    {kMax, 1, 2, 9223372036854775807u, 9223372036854775808u, 9223372036854775808u},
    // 2^64 - 1 = 3 x 6148914691236517205, so two thirds of it are exact.
    {kMax, 2, 3, 12297829382473034410u, 12297829382473034410u, 12297829382473034410u},
    {kMax, kMax - 1, kMax, kMax - 1, kMax - 1, kMax - 1},
    {kMax - 1, kMax, kMax - 1, kMax, kMax, kMax},
    // (2^64 - 1)^2 / (2^64 - 2) = 2^64 + 1/(2^64 - 2): just beyond 64 bits.
    {kMax, kMax, kMax - 1, kMax, kMax, kMax},
    {kMax, 3, 2, kMax, kMax, kMax},
    // 10^18 x 10^18 / 10^9 = 10^27, far beyond.
    {1000000000000000000u, 1000000000000000000u, 1000000000, kMax, kMax, kMax},
    // 10^18 x 3 / 10^9 needs the full product.
    {1000000000000000000u, 3000000000u, 1000000000000u, 3000000000000000u, 3000000000000000u,
     3000000000000000u},
    {7, G_MAXINT, G_MAXINT, 7, 7, 7},
    {kMax, G_MAXINT, G_MAXINT - 1, kMax, kMax, kMax},
    {kMax / 2, 2, 1, kMax - 1, kMax - 1, kMax - 1},
    {1000, 1, G_MAXINT, 0, 0, 1},
};

TEST(PmfUtilScale, MatchesExactResults) {
  for (const ScaleCase &c : kScaleCases) {
    SCOPED_TRACE(testing::Message() << c.val << " * " << c.num << " / " << c.denom);
    EXPECT_EQ(pmf_util_uint64_scale(c.val, c.num, c.denom), c.down);
    EXPECT_EQ(pmf_util_uint64_scale_round(c.val, c.num, c.denom), c.nearest);
    EXPECT_EQ(pmf_util_uint64_scale_ceil(c.val, c.num, c.denom), c.up);
    // The int variants take num and denom as gint, so rows with larger factors are skipped rather
    // than cut short by the cast; val may still be any 64-bit number.
    if (c.num <= G_MAXINT && c.denom <= G_MAXINT) {
      auto num = static_cast<gint>(c.num), denom = static_cast<gint>(c.denom);
      EXPECT_EQ(pmf_util_uint64_scale_int(c.val, num, denom), c.down);
      EXPECT_EQ(pmf_util_uint64_scale_int_round(c.val, num, denom), c.nearest);
      EXPECT_EQ(pmf_util_uint64_scale_int_ceil(c.val, num, denom), c.up);
    }
  }
}

// For random operands of every size, the results satisfy the defining inequalities in
// 128-bit arithmetic: down * denom <= val * num < (down + 1) * denom, up is down or down + 1
// as the division is exact or not, and nearest is the closer of the two (halves up).
TEST(PmfUtilScale, SatisfiesTheDefinitionForRandomOperands) {
  // A fixed seed gives the same operands on each run, so a failure can be repeated.
  std::mt19937_64 random(20100610);
  auto operand = [&random]() {
    guint64 value = random();
    // The shift is 0 to 63, never the full width, which would be undefined. A shift of 63 leaves
    // just 0 or 1.
    return value >> (random() % 64);  // spread over all magnitudes
  };
  for (int i = 0; i < 20000; i++) {
    // Setting the lowest bit keeps denom from being zero. It also makes it odd, so an exact half
    // never comes up here; halves are covered by table rows such as 1 * 1 / 2.
    guint64 val = operand(), num = operand(), denom = operand() | 1;
    SCOPED_TRACE(testing::Message() << val << " * " << num << " / " << denom);
    // Two 64-bit factors always fit in 128 bits, so the reference product is exact.
    uint128 product = static_cast<uint128>(val) * num;
    uint128 remainder = product % denom;
    // Judged on the quotient rounded down. A quotient of exactly kMax still counts as fitting,
    // even if rounding it up would not.
    bool fits = product / denom <= kMax;

    guint64 down = pmf_util_uint64_scale(val, num, denom);
    guint64 up = pmf_util_uint64_scale_ceil(val, num, denom);
    guint64 nearest = pmf_util_uint64_scale_round(val, num, denom);
    if (!fits) {
      ASSERT_EQ(down, kMax);
      ASSERT_EQ(up, kMax);
      ASSERT_EQ(nearest, kMax);
      continue;
    }
    ASSERT_LE(static_cast<uint128>(down) * denom, product);
    // Widened before the 1 is added; in 64 bits, a down of kMax would wrap to 0.
    ASSERT_GT((static_cast<uint128>(down) + 1) * denom, product);
    if (down == kMax)
      continue;  // up and nearest may saturate
    ASSERT_EQ(up, remainder == 0 ? down : down + 1);
    // Doubling the remainder avoids halving denom, which would lose its odd bit. For 5 / 3 the
    // remainder is 2, and 4 >= 3 rounds up to 2; for 10 / 3 it is 1, and 2 < 3 stays at 3.
    ASSERT_EQ(nearest, 2 * remainder >= denom ? down + 1 : down);
  }
}

// A refused call logs a critical and returns kMax in all six variants. The int forms refuse
// negative arguments too, as the last two lines show.
TEST(PmfUtilScale, RefusesBadDenominatorsAndNumerators) {
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_util_uint64_scale(10, 1, 0), kMax));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_util_uint64_scale_round(10, 1, 0), kMax));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_util_uint64_scale_ceil(10, 1, 0), kMax));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_util_uint64_scale_int(10, 1, 0), kMax));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_util_uint64_scale_int_round(10, 1, -3), kMax));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_util_uint64_scale_int_ceil(10, -1, 3), kMax));
}

// --- sequence numbers, timestamps ----------------------------------------------------------

TEST(PmfUtilSeqnum, NumbersAreUniqueAcrossThreadsAndNeverZero) {
  constexpr int kThreads = 4, kEach = 5000;
  // Sized before the threads start, so each thread appends only to its own inner vector and no
  // lock is needed.
  std::vector<std::vector<guint32>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    // The index is captured by value because the loop goes on changing t while the threads run.
    threads.emplace_back([&taken, t]() {
      for (int i = 0; i < kEach; i++)
        taken[t].push_back(pmf_util_seqnum_next());
    });
  }
  for (std::thread &thread : threads)
    thread.join();

  std::set<guint32> all;
  for (const auto &numbers : taken) {
    // Numbers taken by one thread must rise in the order taken; between threads no order is
    // expected, only uniqueness.
    for (size_t i = 1; i < numbers.size(); i++) {
      EXPECT_GT(pmf_util_seqnum_compare(numbers[i], numbers[i - 1]), 0);
    }
    all.insert(numbers.begin(), numbers.end());
  }
  // A set drops duplicates, so a number handed out twice would make the size less than 4 * 5000 =
  // 20000.
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
  EXPECT_EQ(all.count(0), 0u);
}

// Order is judged by the shorter way round the 32-bit circle: from 4294967295 to 1 takes two steps
// forward, so the numerically larger one is the earlier.
TEST(PmfUtilSeqnum, CompareWorksAcrossTheWrap) {
  EXPECT_LT(pmf_util_seqnum_compare(1, 2), 0);
  EXPECT_GT(pmf_util_seqnum_compare(2, 1), 0);
  EXPECT_EQ(pmf_util_seqnum_compare(7, 7), 0);
  EXPECT_LT(pmf_util_seqnum_compare(G_MAXUINT32, 1), 0);
  EXPECT_GT(pmf_util_seqnum_compare(1, G_MAXUINT32), 0);
}

TEST(PmfUtilTimestamp, IsMonotonicNanoseconds) {
  PmfClockTime first = pmf_util_get_timestamp();
  // Read between the two timestamps, so the difference checked below is the short time between
  // neighbouring calls. The limit of one second leaves room for a slow machine.
  gint64 glib_us = g_get_monotonic_time();
  PmfClockTime second = pmf_util_get_timestamp();
  EXPECT_LE(first, second);
  // Both read the system's monotonic clock: the same time in other units.
  EXPECT_LT(std::llabs(static_cast<long long>(second / PMF_USECOND) - glib_us), 1000000);
}

// --- memory dump ---------------------------------------------------------------------------

std::string *captured_output = nullptr;

// A GLib print handler gets no user data, so the text reaches the caller through the
// captured_output global, which must point at a string while this is installed.
void capture_print(const gchar *text) {
  captured_output->append(text);
}

// Returns what pmf_util_dump_mem prints. The global is set before the handler goes in and cleared
// after the old handler is back, as capture_print uses the pointer unchecked. GLib's handler is
// process-wide, so only one dump may run at a time.
std::string dump(const guchar *mem, guint size) {
  std::string output;
  captured_output = &output;
  GPrintFunc previous = g_set_print_handler(capture_print);
  pmf_util_dump_mem(mem, size);
  g_set_print_handler(previous);
  captured_output = nullptr;
  return output;
}

TEST(PmfUtilDumpMem, PrintsOffsetHexAndText) {
  // The literal is split after \xff because a hex escape takes in all hex digits that follow, and
  // would swallow "0123".
  const guchar data[] =
      "Hello, world!\n\x01\xff"
      "0123";
  // Twenty bytes make one full row of 16 and one of 4. The short row is padded so that its text
  // column lines up, and bytes that cannot be printed, 0xff among them, show as dots.
  EXPECT_EQ(dump(data, 20),
            "00000000: 48 65 6c 6c 6f 2c 20 77 6f 72 6c 64 21 0a 01 ff  Hello, world!...\n"
            "00000010: 30 31 32 33                                      0123\n");
  EXPECT_EQ(dump(data, 0), "");
  // Size 0 must print nothing and must not touch the pointer.
  EXPECT_EQ(dump(nullptr, 0), "");
}

// --- conversions, rounding, byte order -----------------------------------------------------

TEST(PmfUtilConvert, DoublesSaturateAtTheEndsOfTheRange) {
  // Doubles just below 2^64 are 2048 apart, so this is 2^64 - 2048 = 18446744073709549568, the
  // largest input that converts without saturating.
  const double largest_below_2_64 = std::nextafter(18446744073709551616.0, 0.0);
  EXPECT_EQ(pmf_util_gdouble_to_guint64(0.0), 0u);
  EXPECT_EQ(pmf_util_gdouble_to_guint64(2.9), 2u);
  EXPECT_EQ(pmf_util_gdouble_to_guint64(-1.0), 0u);
  EXPECT_EQ(pmf_util_gdouble_to_guint64(std::nan("")), 0u);
  EXPECT_EQ(pmf_util_gdouble_to_guint64(largest_below_2_64), 18446744073709549568u);
  EXPECT_EQ(pmf_util_gdouble_to_guint64(18446744073709551616.0), kMax);
  EXPECT_EQ(pmf_util_gdouble_to_guint64(std::numeric_limits<double>::infinity()), kMax);
  // This is 2^63 + 2048, beyond the signed 64-bit range, so a conversion that went through gint64
  // would get it wrong.
  EXPECT_EQ(pmf_util_gdouble_to_guint64(9223372036854777856.0), 9223372036854777856u);
  // 2^64 - 1 has no exact double and rounds up to 2^64; converted back, that saturates to kMax
  // again.
  EXPECT_EQ(pmf_util_guint64_to_gdouble(kMax), 18446744073709551616.0);
  EXPECT_EQ(pmf_util_guint64_to_gdouble(9223372036854775808u), 9223372036854775808.0);
}

TEST(PmfUtilRound, RoundsToPowersOfTwo) {
  EXPECT_EQ(PMF_ROUND_UP_2(5), 6);
  EXPECT_EQ(PMF_ROUND_UP_4(5), 8);
  EXPECT_EQ(PMF_ROUND_UP_4(8), 8);
  EXPECT_EQ(PMF_ROUND_UP_8(0), 0);
  EXPECT_EQ(PMF_ROUND_UP_16(17), 32);
  EXPECT_EQ(PMF_ROUND_UP_32(33), 64);
  EXPECT_EQ(PMF_ROUND_UP_64(1), 64);
  // 321 lies between 2 * 128 = 256 and 3 * 128 = 384, which are the results down and up. A value
  // that is already a multiple, such as 8 or 0, stays as it is.
  EXPECT_EQ(PMF_ROUND_UP_N(321, 128), 384);
  EXPECT_EQ(PMF_ROUND_DOWN_2(5), 4);
  EXPECT_EQ(PMF_ROUND_DOWN_4(7), 4);
  EXPECT_EQ(PMF_ROUND_DOWN_8(8), 8);
  EXPECT_EQ(PMF_ROUND_DOWN_16(31), 16);
  EXPECT_EQ(PMF_ROUND_DOWN_32(31), 0);
  EXPECT_EQ(PMF_ROUND_DOWN_64(130), 128);
  EXPECT_EQ(PMF_ROUND_DOWN_N(321, 128), 256);
}

TEST(PmfUtilByteOrder, ReadsAndWritesUnalignedValues) {
  const guint8 bytes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xf9};
  const guint8 *p = bytes + 1;  // deliberately unaligned
  EXPECT_EQ(PMF_READ_UINT8(p), 0x01u);
  EXPECT_EQ(PMF_READ_UINT16_BE(p), 0x0102u);
  EXPECT_EQ(PMF_READ_UINT16_LE(p), 0x0201u);
  EXPECT_EQ(PMF_READ_UINT24_BE(p), 0x010203u);
  EXPECT_EQ(PMF_READ_UINT24_LE(p), 0x030201u);
  EXPECT_EQ(PMF_READ_UINT32_BE(p), 0x01020304u);
  EXPECT_EQ(PMF_READ_UINT32_LE(p), 0x04030201u);
  // Starting at index 2, the eight bytes end exactly at the last element. That byte, 0xf9, has its
  // top bit set, so a sign extended by mistake would spoil the result.
  EXPECT_EQ(PMF_READ_UINT64_BE(p + 1), 0x02030405060708f9u);
  EXPECT_EQ(PMF_READ_UINT64_LE(p + 1), 0xf908070605040302u);

  // One byte longer at each end than the value, which takes up out[1] to out[8].
  guint8 out[10] = {};
  PMF_WRITE_UINT64_BE(out + 1, 0x02030405060708f9u);
  EXPECT_EQ(PMF_READ_UINT64_BE(out + 1), 0x02030405060708f9u);
  EXPECT_EQ(out[1], 0x02);
  EXPECT_EQ(out[8], 0xf9);
  PMF_WRITE_UINT64_LE(out + 1, 0x02030405060708f9u);
  EXPECT_EQ(out[1], 0xf9);
  EXPECT_EQ(PMF_READ_UINT64_LE(out + 1), 0x02030405060708f9u);

  // The 0xee filler marks the neighbours: a 24-bit write at index 1 may change only indexes 1 to
  // 3.
  guint8 small[5] = {0xee, 0xee, 0xee, 0xee, 0xee};
  PMF_WRITE_UINT24_BE(small + 1, 0xabcdefu);
  EXPECT_EQ(small[0], 0xee);
  EXPECT_EQ(small[1], 0xab);
  EXPECT_EQ(small[3], 0xef);
  EXPECT_EQ(small[4], 0xee);  // nothing written past the value
  PMF_WRITE_UINT24_LE(small + 1, 0xabcdefu);
  EXPECT_EQ(PMF_READ_UINT24_LE(small + 1), 0xabcdefu);
  // Written in one order and read in the other, so the bytes must come back swapped: 0x12, 0x34
  // reads as 0x3412. A reader and writer sharing the same mistake could pass a check that used one
  // order for both.
  PMF_WRITE_UINT16_BE(small, 0x1234);
  EXPECT_EQ(PMF_READ_UINT16_LE(small), 0x3412u);
  PMF_WRITE_UINT32_LE(small, 0xdeadbeefu);
  EXPECT_EQ(PMF_READ_UINT32_BE(small), 0xefbeaddeu);
  PMF_WRITE_UINT8(small + 4, 0x7f);
  EXPECT_EQ(small[4], 0x7f);
}

}  // namespace
