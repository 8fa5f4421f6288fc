// The fill kernels of the video test source: each writes exactly the bytes its plain backup
// writes, for every length from 0 to 67 and destinations off the vector alignment, and touches
// nothing past the n elements.
#include "plugins-vellam/pmf/videotestsrc/videotestsrcorc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace pmf::videotestsrc::test {
namespace {

template <typename T>
struct Kernel {
  const char *name;
  void (*splat)(T *, int, int);
  void (*backup)(OrcExecutor *);
  int value;
};

// Runs |kernel| and its backup into two copies of one guarded array, at every length and
// element offset, and compares them byte for byte.
template <typename T>
void expect_kernel_equals_backup(const Kernel<T> &kernel) {
  constexpr int kMaxLength = 67;
  constexpr int kOffsets = 4;  // elements past a 16-byte boundary
  constexpr std::uint8_t kGuard = 0xa5;
  for (int offset = 0; offset < kOffsets; ++offset) {
    for (int n = 0; n <= kMaxLength; ++n) {
      alignas(16) T fast[kMaxLength + kOffsets + 1];
      alignas(16) T slow[kMaxLength + kOffsets + 1];
      std::memset(fast, kGuard, sizeof fast);
      std::memset(slow, kGuard, sizeof slow);
      kernel.splat(fast + offset, kernel.value, n);
      OrcExecutor ex{};
      ex.n = n;
      ex.arrays[ORC_VAR_D1] = slow + offset;
      ex.params[ORC_VAR_P1] = kernel.value;
      kernel.backup(&ex);
      ASSERT_EQ(std::memcmp(fast, slow, sizeof fast), 0)
          << kernel.name << " n " << n << " offset " << offset;
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(slow[offset + i], static_cast<T>(kernel.value)) << kernel.name << " " << i;
      }
      const auto *bytes = reinterpret_cast<const std::uint8_t *>(slow);
      for (std::size_t b = sizeof(T) * (offset + n); b < sizeof slow; ++b) {
        ASSERT_EQ(bytes[b], kGuard) << kernel.name << " n " << n << " byte " << b;
      }
    }
  }
}

class VideoTestSrcOrcTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { pmf_videotestsrc_orc_init(); }
};

TEST_F(VideoTestSrcOrcTest, EveryKernelWritesWhatItsBackupWrites) {
  expect_kernel_equals_backup<guint8>(
      {"pmf_orc_splat_u8", pmf_orc_splat_u8, _backup_pmf_orc_splat_u8, 0xeb});
  expect_kernel_equals_backup<gint16>(
      {"pmf_orc_splat_s16", pmf_orc_splat_s16, _backup_pmf_orc_splat_s16, -12345});
  expect_kernel_equals_backup<guint16>(
      {"pmf_orc_splat_u16", pmf_orc_splat_u16, _backup_pmf_orc_splat_u16, 0xfedc});
  expect_kernel_equals_backup<guint32>({"pmf_orc_splat_u32", pmf_orc_splat_u32,
                                        _backup_pmf_orc_splat_u32, static_cast<int>(0x80ff1080u)});
}

// The parameter keeps only the low bits of the element size.
TEST_F(VideoTestSrcOrcTest, TheValueIsCutToTheElementSize) {
  guint8 bytes[5] = {};
  pmf_orc_splat_u8(bytes, 0x1234, 4);
  EXPECT_EQ(bytes[0], 0x34);
  EXPECT_EQ(bytes[3], 0x34);
  EXPECT_EQ(bytes[4], 0);
  guint16 words[3] = {};
  pmf_orc_splat_u16(words, 0x12345678, 2);
  EXPECT_EQ(words[1], 0x5678);
  EXPECT_EQ(words[2], 0);
}

}  // namespace
}  // namespace pmf::videotestsrc::test
