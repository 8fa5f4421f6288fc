// The table of RTP channel orders and its lookups.

#include "plugins-oskel/pmf/rtp/pmfrtpchannels.h"

#include <algorithm>
#include <span>

namespace {

// Maps between the channel layouts of multichannel audio and the order names used in RTP caps. The
// lookups scan one static table from the top and return a pointer to the first fitting row, so the
// order of the rows is part of the behaviour: named rows stand before the nameless default of the
// same channel count. Nothing here is changed at run time; the one allocation is the array that
// pmf_rtp_channels_create_default hands to its caller.
constexpr PmfAudioChannelPosition M = PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO;
constexpr PmfAudioChannelPosition FL = PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
constexpr PmfAudioChannelPosition FR = PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
constexpr PmfAudioChannelPosition FC = PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER;
constexpr PmfAudioChannelPosition LFE = PMF_AUDIO_CHANNEL_POSITION_LFE;
constexpr PmfAudioChannelPosition SL = PMF_AUDIO_CHANNEL_POSITION_SIDE_LEFT;
constexpr PmfAudioChannelPosition SR = PMF_AUDIO_CHANNEL_POSITION_SIDE_RIGHT;
constexpr PmfAudioChannelPosition RL = PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT;
constexpr PmfAudioChannelPosition RR = PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT;

constexpr PmfAudioChannelPosition kLRLsRs[] = {FL, FR, SL, SR};
constexpr PmfAudioChannelPosition kLRCS[] = {FL, FR, FC, LFE};
constexpr PmfAudioChannelPosition kLRLsRsC[] = {FL, FR, SL, SR, FC};
constexpr PmfAudioChannelPosition kLRLsRsCS[] = {FL, FR, SL, SR, FC, LFE};
constexpr PmfAudioChannelPosition kLmixRmixTWoQ1Q2[] = {FL, FR, FC, LFE, SL, SR};
// Three named orders share this array, so a lookup by these eight positions gives the first of
// them, "DV.LRCWoLsRsLmixRmix".
constexpr PmfAudioChannelPosition kEight[] = {FL, FR, FC, LFE, SL, SR, RL, RR};
constexpr PmfAudioChannelPosition kMono[] = {M};
constexpr PmfAudioChannelPosition kStereo[] = {FL, FR};
constexpr PmfAudioChannelPosition kThree[] = {FL, FR, FC};
// Unlike kLRCS, the default for four channels has the centre between left and right. A lookup by
// position therefore tells the two apart.
constexpr PmfAudioChannelPosition kFour[] = {FL, FC, FR, LFE};
constexpr PmfAudioChannelPosition kFive[] = {FL, FR, FC, SL, SR};
constexpr PmfAudioChannelPosition kSix[] = {SL, FL, FC, SR, FR, LFE};

// Named orders first, then the default order of each count; the end mark closes the table.
constexpr PmfRTPChannelOrder channel_orders[] = {
    {"DV.LRLsRs", 4, kLRLsRs},
    {"DV.LRCS", 4, kLRCS},
    {"DV.LRCWo", 4, kLRCS},
    {"DV.LRLsRsC", 5, kLRLsRsC},
    {"DV.LRLsRsCS", 6, kLRLsRsCS},
    {"DV.LmixRmixTWoQ1Q2", 6, kLmixRmixTWoQ1Q2},
    {"DV.LRCWoLsRsLmixRmix", 8, kEight},
    {"DV.LRCWoLs1Rs1Ls2Rs2", 8, kEight},
    {"DV.LRCWoLsRsLcRc", 8, kEight},
    {nullptr, 1, kMono},
    {nullptr, 2, kStereo},
    {nullptr, 3, kThree},
    {nullptr, 4, kFour},
    {nullptr, 5, kFive},
    {nullptr, 6, kSix},
    {nullptr, 0, nullptr},
};

// The rows before the end mark.
constexpr std::span<const PmfRTPChannelOrder> rows() {
  // The end mark has to stay out: its count is 0 and its positions are null, so a lookup for 0
  // channels would otherwise match it and return a row without positions.
  return std::span<const PmfRTPChannelOrder>(channel_orders, std::size(channel_orders) - 1);
}

}  // namespace

const PmfRTPChannelOrder *pmf_rtp_channels_get_by_pos(gint channels,
                                                      const PmfAudioChannelPosition *pos) {
  g_return_val_if_fail(pos != NULL, nullptr);
  // The count is compared first, so |pos| is read only for rows of the same length and must hold
  // |channels| entries. The positions FL, FR, FC, LFE give "DV.LRCS", never "DV.LRCWo", which has
  // the same array further down.
  for (const PmfRTPChannelOrder &row : rows())
    if (row.channels == channels && std::equal(row.pos, row.pos + channels, pos))
      return &row;
  return nullptr;
}

const PmfRTPChannelOrder *pmf_rtp_channels_get_by_order(gint channels, const gchar *order) {
  for (const PmfRTPChannelOrder &row : rows()) {
    if (row.channels != channels)
      continue;
    // A nameless row accepts whatever name is asked for. With 4 channels an unknown name passes
    // the three DV rows and ends at kFour, while NULL stops at once at "DV.LRLsRs". With 8
    // channels there is no nameless row, so an unknown name gives NULL.
    if (!row.name || !order || g_ascii_strcasecmp(row.name, order) == 0)
      return &row;
  }
  return nullptr;
}

const PmfRTPChannelOrder *pmf_rtp_channels_get_by_index(gint channels, guint idx) {
  guint seen = 0;
  // The counter moves on only for rows of the right count. For 4 channels, index 0 is "DV.LRLsRs",
  // 3 is the default order and 4 gives NULL.
  for (const PmfRTPChannelOrder &row : rows())
    if (row.channels == channels && seen++ == idx)
      return &row;
  return nullptr;
}

PmfAudioChannelPosition *pmf_rtp_channels_create_default(gint channels) {
  // A count of zero or less is refused before it can reach the allocation as a size.
  g_return_val_if_fail(channels > 0, nullptr);
  PmfAudioChannelPosition *pos = g_new(PmfAudioChannelPosition, channels);
  std::fill(pos, pos + channels, PMF_AUDIO_CHANNEL_POSITION_NONE);
  return pos;
}
