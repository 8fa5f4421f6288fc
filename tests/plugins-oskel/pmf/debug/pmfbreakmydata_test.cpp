// breakmydata between test pads: nothing changes with probability 0; otherwise only bytes
// past "skip" (counted over the whole stream) change, to "set-to"; random values repeat with
// the seed.
#include "tests/support/pmf_test_harness.h"

#include <pmf/pmf.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pmf::debug::test {
namespace {

using Bytes = std::vector<guint8>;

// Two buffers of 64 bytes, 0x00..0x7F, none of them 0xAA or 0xFF.
Bytes input() {
  Bytes bytes(128);
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = static_cast<guint8>(i);
  return bytes;
}

// What breakmydata with |properties| ("name", value pairs, NULL-terminated) makes of input(),
// pushed in two buffers.
Bytes run(const char *first_property, ...) {
  pmf::test::CheckedElement h("breakmydata");
  va_list args;
  va_start(args, first_property);
  g_object_set_valist(G_OBJECT(h.element()), first_property, args);
  va_end(args);
  const Bytes in = input();
  EXPECT_EQ(h.push(in.data(), 64), PMF_FLOW_OK);
  EXPECT_EQ(h.push(in.data() + 64, 64), PMF_FLOW_OK);
  Bytes out;
  for (PmfBuffer *buffer : h.output())
    out.insert(out.end(), PMF_BUFFER_DATA(buffer),
               PMF_BUFFER_DATA(buffer) + PMF_BUFFER_SIZE(buffer));
  return out;
}

TEST(BreakMyData, ProbabilityZeroLeavesTheDataAlone) {
  EXPECT_EQ(run("probability", 0.0, "set-to", 0xFF, nullptr), input());
}

struct ChangeCase {
  double probability;
  guint skip;
  gint set_to;
};

class BreakMyDataChanges : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(BreakMyDataChanges, OnlyBytesPastSkipChangeToSetTo) {
  const ChangeCase c = GetParam();
  const Bytes in = input();
  const Bytes out =
      run("probability", c.probability, "skip", c.skip, "set-to", c.set_to, "seed", 7u, nullptr);
  ASSERT_EQ(out.size(), in.size());
  size_t changed = 0;
  for (size_t i = 0; i < in.size(); i++) {
    if (out[i] == in[i])
      continue;
    changed++;
    EXPECT_GE(i, c.skip) << i;
    EXPECT_EQ(out[i], c.set_to) << i;
  }
  if (c.probability == 1.0)
    EXPECT_EQ(changed, in.size() - c.skip);
  else
    EXPECT_GT(changed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BreakMyDataChanges,
                         ::testing::Values(ChangeCase{1.0, 0, 0xAA},
                                           // skip reaches into the second buffer
                                           ChangeCase{1.0, 70, 0xFF}, ChangeCase{0.5, 10, 0xAA}));

TEST(BreakMyData, RandomValuesRepeatWithTheSeed) {
  const Bytes first = run("probability", 1.0, "seed", 42u, nullptr);
  EXPECT_EQ(run("probability", 1.0, "seed", 42u, nullptr), first);
  EXPECT_NE(run("probability", 1.0, "seed", 43u, nullptr), first);
  EXPECT_NE(first, input());
}

}  // namespace
}  // namespace pmf::debug::test
