/* Channel orders of multichannel RTP audio: named orders of the DV formats and the default
 * order per channel count, with lookups by positions, by name and by index. The rows are
 * static; callers never free them. */
#pragma once

#include <pmf/audio/multichannel.h>

G_BEGIN_DECLS

typedef struct {
  const gchar *name; /* NULL for the default order of its channel count */
  gint channels;
  const PmfAudioChannelPosition *pos; /* |channels| positions */
} PmfRTPChannelOrder;

/* The first row of |channels| channels whose positions equal |pos|, or NULL. */
const PmfRTPChannelOrder *pmf_rtp_channels_get_by_pos(gint channels,
                                                      const PmfAudioChannelPosition *pos);
/* The first row of |channels| channels that has no name or whose name is |order| (ASCII case
 * ignored), or any row of that count when |order| is NULL; NULL when there is none. */
const PmfRTPChannelOrder *pmf_rtp_channels_get_by_order(gint channels, const gchar *order);
/* The |idx|-th row (from 0) of |channels| channels, or NULL. */
const PmfRTPChannelOrder *pmf_rtp_channels_get_by_index(gint channels, guint idx);
/* A new array (g_free) of |channels| positions, all PMF_AUDIO_CHANNEL_POSITION_NONE. */
PmfAudioChannelPosition *pmf_rtp_channels_create_default(gint channels);

G_END_DECLS
