// Descriptor loops: counting, the bytes kept, and lookups by tag and position.
#include "plugins-teskor/pmf/mpegdemux/mpegdemux-mpegdesc.h"
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/pmf_test_log.h"

namespace {

using Bytes = std::vector<guint8>;

// Parses hand-written descriptor loops, each entry a tag byte, a length byte and that many payload
// bytes, and checks the record that comes back. Lookups return pointers into the record's data, so
// they are valid only until the record is freed.
TEST(MpegDescriptor, FindsByTagAndPosition) {
  // The entries take 6, 3 and 6 bytes, so they start at offsets 0, 6 and 9 and end at 15.
  const Bytes loop = {0x0A, 4, 'e', 'n', 'g', 0, 0x52, 1, 7, 0x0A, 4, 'f', 'r', 'a', 0};
  PmfMPEGDescriptor *desc = pmf_mpeg_descriptor_parse(loop.data(), loop.size());
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(pmf_mpeg_descriptor_n_desc(desc), 3u);
  EXPECT_EQ(desc->data_length, 15u);
  EXPECT_EQ(pmf_mpeg_descriptor_find(desc, 0x0A), desc->data);
  EXPECT_EQ(pmf_mpeg_descriptor_find(desc, 0x48), nullptr);

  GArray *all = pmf_mpeg_descriptor_find_all(desc, 0x0A);
  ASSERT_EQ(all->len, 2u);
  EXPECT_EQ(g_array_index(all, guint8 *, 0), desc->data);
  EXPECT_EQ(g_array_index(all, guint8 *, 1), desc->data + 9);
  // Frees only the array of pointers; the descriptors they point to stay with the record.
  g_array_free(all, TRUE);
  all = pmf_mpeg_descriptor_find_all(desc, 0x48);
  EXPECT_EQ(all->len, 0u);
  g_array_free(all, TRUE);

  EXPECT_EQ(pmf_mpeg_descriptor_nth(desc, 2), desc->data + 9);
  EXPECT_EQ(pmf_mpeg_descriptor_nth(desc, 3), nullptr);
  pmf_mpeg_descriptor_free(desc);
}

TEST(MpegDescriptor, KeepsLongLoops) {
  Bytes loop;
  // Thirty entries of 10 bytes make 300, more than a one-byte length could hold; the last starts
  // at 29 * 10 = 290.
  for (int i = 0; i < 30; i++) {
    loop.insert(loop.end(), {guint8(0x80 + i), 8});
    loop.insert(loop.end(), 8, guint8(i));
  }
  PmfMPEGDescriptor *desc = pmf_mpeg_descriptor_parse(loop.data(), loop.size());
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->data_length, 300u);
  EXPECT_EQ(pmf_mpeg_descriptor_find(desc, 0x80 + 29), desc->data + 290);
  pmf_mpeg_descriptor_free(desc);
}

TEST(MpegDescriptor, DropsWhatDoesNotFit) {
  struct Case {
    Bytes loop;
    guint n_desc;  // 0: no record
  } cases[] = {
      {{0x0A, 2, 1, 2, 0x52, 5, 1}, 1},  // the last descriptor claims more than remains
      {{0x0A, 2, 1, 2, 0x52}, 1},        // a stray byte after the loop
      {{0x0A}, 0},
      {{0x0A, 9, 1, 2}, 0},
      {{}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.loop.size());
    // An empty vector may give a null pointer, which the parser refuses with a critical message,
    // so the empty case passes a non-null pointer with length 0.
    PmfMPEGDescriptor *desc = pmf_mpeg_descriptor_parse(
        c.loop.data() ? c.loop.data() : (const guint8 *)"", c.loop.size());
    if (c.n_desc == 0) {
      EXPECT_EQ(desc, nullptr);
      continue;
    }
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(pmf_mpeg_descriptor_n_desc(desc), c.n_desc);
    // In both cases that give a record, only the first entry is whole: 2 header bytes and 2 of
    // payload.
    EXPECT_EQ(desc->data_length, 4u);
    pmf_mpeg_descriptor_free(desc);
  }
}

TEST(MpegDescriptor, RefusesNullArguments) {
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_mpeg_descriptor_parse(nullptr, 4), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_mpeg_descriptor_n_desc(nullptr), 0u));
  PMF_EXPECT_CRITICAL(pmf_mpeg_descriptor_free(nullptr));
}

}  // namespace
