// The channel orders of multichannel RTP audio and the FNV-1 hash of the rtp module.
#include "plugins-oskel/pmf/rtp/pmfrtpchannels.h"

#include <gtest/gtest.h>

#include <vector>

#include "plugins-oskel/pmf/rtp/fnv1hash.h"
#include "tests/support/pmf_test_log.h"

namespace pmf::rtp::test {
namespace {

// Checks a table of channel orders through its three lookups (by name, by index, by positions) and
// the hash through known results. Rows are grouped by channel count, and a lookup only considers
// rows of the count it is given. This helper copies a row's positions, as many as its channels, so
// that whole orders can be compared; the row must not be null.
std::vector<PmfAudioChannelPosition> positions(const PmfRTPChannelOrder *order) {
  return std::vector<PmfAudioChannelPosition>(order->pos, order->pos + order->channels);
}

TEST(RtpChannelsTest, LookupsByNameIndexAndPositions) {
  // The lookup ignores case, while the row keeps its own spelling.
  const PmfRTPChannelOrder *lrcwo = pmf_rtp_channels_get_by_order(4, "dv.lrcwo");
  ASSERT_NE(lrcwo, nullptr);
  EXPECT_STREQ(lrcwo->name, "DV.LRCWo");

  // An unknown name falls back to the default order of its count.
  const PmfRTPChannelOrder *fallback = pmf_rtp_channels_get_by_order(4, "no.such.order");
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->name, nullptr);
  EXPECT_EQ(positions(fallback),
            (std::vector<PmfAudioChannelPosition>{
                PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT, PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER,
                PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT, PMF_AUDIO_CHANNEL_POSITION_LFE}));
  // The fallback works only within a channel count: there is no row for 7, so even a name known
  // for 4 channels gives null.
  EXPECT_EQ(pmf_rtp_channels_get_by_order(7, "DV.LRCWo"), nullptr);
  EXPECT_EQ(pmf_rtp_channels_get_by_order(7, nullptr), nullptr);
  ASSERT_NE(pmf_rtp_channels_get_by_order(8, nullptr), nullptr);
  // A default row can have a name, so a null name is no test for the default.
  EXPECT_STREQ(pmf_rtp_channels_get_by_order(8, nullptr)->name, "DV.LRCWoLsRsLmixRmix");

  ASSERT_NE(pmf_rtp_channels_get_by_index(8, 2), nullptr);
  EXPECT_STREQ(pmf_rtp_channels_get_by_index(8, 2)->name, "DV.LRCWoLsRsLcRc");
  // The index counts from 0 within the rows for 8 channels; 2 is the last one, and 3 gives null
  // instead of running into other rows.
  EXPECT_EQ(pmf_rtp_channels_get_by_index(8, 3), nullptr);
  EXPECT_EQ(pmf_rtp_channels_get_by_index(1, 0)->pos[0], PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO);

  // The same positions in two rows: the first row wins.
  const PmfRTPChannelOrder *by_pos = pmf_rtp_channels_get_by_pos(4, lrcwo->pos);
  ASSERT_NE(by_pos, nullptr);
  EXPECT_STREQ(by_pos->name, "DV.LRCS");
  const PmfAudioChannelPosition six[] = {
      PMF_AUDIO_CHANNEL_POSITION_SIDE_LEFT,    PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
      PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER, PMF_AUDIO_CHANNEL_POSITION_SIDE_RIGHT,
      PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,  PMF_AUDIO_CHANNEL_POSITION_LFE};
  ASSERT_NE(pmf_rtp_channels_get_by_pos(6, six), nullptr);
  EXPECT_EQ(pmf_rtp_channels_get_by_pos(6, six)->name, nullptr);
  // The count is part of the match, so the same array taken as 5 channels finds nothing.
  EXPECT_EQ(pmf_rtp_channels_get_by_pos(5, six), nullptr);
}

TEST(RtpChannelsTest, DefaultPositionsAndRefusals) {
  // The caller owns the array and releases it with g_free.
  PmfAudioChannelPosition *pos = pmf_rtp_channels_create_default(3);
  ASSERT_NE(pos, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pos[i], PMF_AUDIO_CHANNEL_POSITION_NONE);
  }
  g_free(pos);

  // A zero count or null positions break a precondition: the call logs a critical and returns
  // null.
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_rtp_channels_create_default(0), nullptr));
  PMF_EXPECT_CRITICAL(EXPECT_EQ(pmf_rtp_channels_get_by_pos(2, nullptr), nullptr));
}

TEST(Fnv1HashTest, KnownValues) {
  EXPECT_EQ(fnv1_hash_32_new(), 0x811C9DC5u);
  // Zero bytes leave the hash as it was, and a null pointer is accepted with that length.
  EXPECT_EQ(fnv1_hash_32_update(fnv1_hash_32_new(), nullptr, 0), 0x811C9DC5u);
  // Folds the top byte into the low 24 bits by exclusive or: 0x81 ^ 0x1C9DC5 = 0x1C9D44.
  EXPECT_EQ(fnv1_hash_32_to_24(0x811C9DC5u), 0x1C9D44u);
  // FNV-1 (not FNV-1a) of "a" and of "foobar", from the published test vectors.
  const guchar a[] = {'a'};
  // FNV-1 multiplies first and then mixes in the byte: the product ends in 0x1F, and 0x1F ^ 0x61
  // gives the final 0x7E.
  EXPECT_EQ(fnv1_hash_32_update(fnv1_hash_32_new(), a, 1), 0x050C5D7Eu);
  const guchar foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  EXPECT_EQ(fnv1_hash_32_update(fnv1_hash_32_new(), foobar, 6), 0x31F0B262u);
  // Updating in two steps is updating once.
  EXPECT_EQ(fnv1_hash_32_update(fnv1_hash_32_update(fnv1_hash_32_new(), foobar, 2), foobar + 2, 4),
            0x31F0B262u);
}

}  // namespace
}  // namespace pmf::rtp::test
