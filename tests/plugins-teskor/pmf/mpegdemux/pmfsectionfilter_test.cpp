// The section filter: a section in one payload, over three, continuity breaks and the length
// limit.
#include "plugins-teskor/pmf/mpegdemux/pmfsectionfilter.h"
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pmf::mpegdemux::test {
namespace {

using Bytes = std::vector<guint8>;

// The tests pass the result straight to pmf_section_filter_push and never unref it themselves.
PmfBuffer *buffer_of(const Bytes &b) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(b.size());
  memcpy(PMF_BUFFER_DATA(buffer), b.data(), b.size());
  return buffer;
}

// Builds length + 3 bytes, because the length field counts only what follows the three header
// bytes. Its upper bits share s[1] with the 0xB0 flags: section(397) has length 0x18D, giving 0xB1
// and 0x8D. A length above 0xFFF would spill into those flags.
Bytes section(guint length) {
  Bytes s(length + 3, 0x5A);
  s[0] = 0x02;
  s[1] = guint8(0xB0 | (length >> 8));
  s[2] = guint8(length);
  return s;
}

class SectionFilterTest : public ::testing::Test {
 protected:
  void SetUp() override { pmf_section_filter_init(&filter_); }
  void TearDown() override { pmf_section_filter_uninit(&filter_); }
  PmfSectionFilter filter_{};
};

TEST_F(SectionFilterTest, WholeSectionWithStuffing) {
  Bytes pat = section(17);  // 20 bytes
  // 183 is a 184-byte packet payload less its pointer field. The 163 bytes of 0xFF after the
  // section must not stop it from completing.
  pat.resize(183, 0xFF);
  EXPECT_TRUE(pmf_section_filter_push(&filter_, TRUE, 0, buffer_of(pat)));
  EXPECT_EQ(filter_.section_length, 17);
}

TEST_F(SectionFilterTest, SectionOverThreePayloads) {
  // Splits as 184 + 184 + 32 bytes, so only the third push can report a complete section.
  const Bytes s = section(397);  // 400 bytes
  EXPECT_FALSE(
      pmf_section_filter_push(&filter_, TRUE, 3, buffer_of(Bytes(s.begin(), s.begin() + 184))));
  EXPECT_FALSE(pmf_section_filter_push(&filter_, FALSE, 4,
                                       buffer_of(Bytes(s.begin() + 184, s.begin() + 368))));
  EXPECT_TRUE(
      pmf_section_filter_push(&filter_, FALSE, 5, buffer_of(Bytes(s.begin() + 368, s.end()))));
  Bytes got(400);
  pmf_adapter_copy(filter_.adapter, got.data(), 0, 400);
  EXPECT_EQ(got, s);
}

// The continuity counter has four bits, so 0 directly follows 15 and the section's remaining 116
// bytes still join the first 184.
TEST_F(SectionFilterTest, CounterWrapsAfterFifteen) {
  const Bytes s = section(297);
  EXPECT_FALSE(
      pmf_section_filter_push(&filter_, TRUE, 15, buffer_of(Bytes(s.begin(), s.begin() + 184))));
  EXPECT_TRUE(
      pmf_section_filter_push(&filter_, FALSE, 0, buffer_of(Bytes(s.begin() + 184, s.end()))));
}

TEST_F(SectionFilterTest, ContinuityBreakLosesTheSection) {
  const Bytes s = section(397);
  EXPECT_FALSE(
      pmf_section_filter_push(&filter_, TRUE, 3, buffer_of(Bytes(s.begin(), s.begin() + 184))));
  // Counter 5 after 3 means packet 4 was lost, so the bytes already collected are dropped too.
  EXPECT_FALSE(pmf_section_filter_push(&filter_, FALSE, 5,
                                       buffer_of(Bytes(s.begin() + 184, s.begin() + 368))));
  EXPECT_EQ(pmf_adapter_available(filter_.adapter), 0u);
  // Although 6 follows 5, a continuation cannot revive the section without a new start.
  EXPECT_FALSE(
      pmf_section_filter_push(&filter_, FALSE, 6, buffer_of(Bytes(s.begin() + 368, s.end()))));
}

TEST_F(SectionFilterTest, TooLongSectionIsRefused) {
  // With its header this section takes 4097 bytes, while 4093 below gives exactly 4096, the
  // largest accepted. That second push also shows that a refusal leaves the filter ready for a new
  // start.
  EXPECT_FALSE(pmf_section_filter_push(&filter_, TRUE, 0, buffer_of(section(4094))));
  EXPECT_EQ(pmf_adapter_available(filter_.adapter), 0u);
  EXPECT_TRUE(pmf_section_filter_push(&filter_, TRUE, 1, buffer_of(section(4093))));
}

}  // namespace
}  // namespace pmf::mpegdemux::test
