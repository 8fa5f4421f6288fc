// "removesilence" between test pads: voice passes untouched, silence is dropped once the
// hysteresis has run out, and the first buffer kept after a drop is flagged DISCONT.
#include "tests/support/pmf_test_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace pmf::removesilence::test {
namespace {

using pmf::test::CheckedElement;

constexpr int kBlock = 160;

std::vector<gint16> block(bool voice, int index) {
  std::vector<gint16> samples(kBlock, 0);
  if (voice)
    for (int i = 0; i < kBlock; ++i)
      samples[i] =
          static_cast<gint16>(20000 * std::sin(2 * G_PI * 100 * (index * kBlock + i) / 8000));
  return samples;
}

TEST(RemoveSilence, DropsSilenceAndMarksTheGap) {
  CheckedElement element("removesilence");
  g_object_set(element.element(), "hysteresis", G_GUINT64_CONSTANT(320), nullptr);
  PmfCaps *caps = pmf_caps_from_string(
      ("audio/x-raw-int, rate=(int)8000, channels=(int)1, width=(int)16, depth=(int)16, "
       "signed=(boolean)true, endianness=(int)" +
       std::to_string(G_BYTE_ORDER))
          .c_str());
  // Ten blocks of voice, twenty of silence, ten of voice.
  std::vector<bool> pattern;
  for (int i = 0; i < 40; ++i)
    pattern.push_back(i < 10 || i >= 30);
  std::vector<std::vector<gint16>> sent;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    sent.push_back(block(pattern[i], static_cast<int>(i)));
    ASSERT_EQ(element.push(reinterpret_cast<const guint8 *>(sent.back().data()), kBlock * 2, caps,
                           i * 20 * PMF_MSECOND, 20 * PMF_MSECOND),
              PMF_FLOW_OK);
  }
  pmf_caps_unref(caps);
  const std::vector<PmfBuffer *> out = element.output();
  // Voice is kept, at most a few blocks of silence are held after it, the rest is dropped.
  ASSERT_GE(out.size(), 20u);
  ASSERT_LT(out.size(), 30u);
  std::size_t discont = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t index = PMF_BUFFER_TIMESTAMP(out[i]) / (20 * PMF_MSECOND);
    EXPECT_EQ(std::memcmp(PMF_BUFFER_DATA(out[i]), sent[index].data(), kBlock * 2), 0) << index;
    if (PMF_BUFFER_IS_DISCONT(out[i])) {
      ++discont;
      EXPECT_TRUE(pattern[index]) << index;
      EXPECT_FALSE(pattern[PMF_BUFFER_TIMESTAMP(out[i - 1]) / (20 * PMF_MSECOND) + 1]);
    }
  }
  EXPECT_EQ(discont, 1u);
  EXPECT_EQ(PMF_BUFFER_TIMESTAMP(out.back()), 39 * 20 * PMF_MSECOND);
}

}  // namespace
}  // namespace pmf::removesilence::test
