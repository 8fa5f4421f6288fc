// The fill kernel of the box element: threads making the first call together build its
// program once and all get their arrays filled; it writes what its backup writes at every
// length from 0 to 67 and off the vector alignment, and nothing past the n elements.
#include "plugins-oskel/pmf/videobox/videoboxorc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace pmf::videobox::test {
namespace {

// The first case of the program, so that the build happens here.
TEST(VideoBoxOrc, ConcurrentFirstCallsBuildTheProgramOnce) {
  if (splat_program_builds() != 0)
    GTEST_SKIP() << "an earlier case built the program";
  constexpr int kThreads = 8;
  constexpr int kLength = 1000;
  std::vector<std::vector<guint32>> arrays(kThreads, std::vector<guint32>(kLength));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&arrays, t] { orc_splat_u32(arrays[t].data(), 0x10000 + t, kLength); });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(splat_program_builds(), 1);
  for (int t = 0; t < kThreads; ++t)
    for (guint32 value : arrays[t]) {
      ASSERT_EQ(value, static_cast<guint32>(0x10000 + t)) << t;
    }
  orc_splat_u32(arrays[0].data(), 7, 1);
  EXPECT_EQ(splat_program_builds(), 1);
}

TEST(VideoBoxOrc, WritesWhatItsBackupWrites) {
  constexpr int kMaxLength = 67;
  constexpr int kOffsets = 4;  // elements past a 16-byte boundary
  constexpr std::uint8_t kGuard = 0x5a;
  const int value = static_cast<int>(0xff108080u);
  for (int offset = 0; offset < kOffsets; ++offset) {
    for (int n = 0; n <= kMaxLength; ++n) {
      alignas(16) guint32 fast[kMaxLength + kOffsets + 1];
      alignas(16) guint32 slow[kMaxLength + kOffsets + 1];
      std::memset(fast, kGuard, sizeof fast);
      std::memset(slow, kGuard, sizeof slow);
      orc_splat_u32(fast + offset, value, n);
      OrcExecutor ex{};
      ex.n = n;
      ex.arrays[ORC_VAR_D1] = slow + offset;
      ex.params[ORC_VAR_P1] = value;
      _backup_orc_splat_u32(&ex);
      ASSERT_EQ(std::memcmp(fast, slow, sizeof fast), 0) << "n " << n << " offset " << offset;
      for (int i = 0; i < kMaxLength + kOffsets + 1; ++i) {
        const bool filled = i >= offset && i < offset + n;
        ASSERT_EQ(slow[i] == static_cast<guint32>(value), filled) << "n " << n << " at " << i;
      }
    }
  }
}

}  // namespace
}  // namespace pmf::videobox::test
