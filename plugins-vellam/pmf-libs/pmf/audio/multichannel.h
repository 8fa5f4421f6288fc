/* Channel positions of multi-channel raw audio.
 *
 * Caps of raw audio with more than two channels say where each channel plays in the field
 * "channel-positions": an array with one PmfAudioChannelPosition per channel, in the order of
 * the channels in a frame. Mono and stereo caps need no such field: one channel is
 * front-mono, two are front-left and front-right.
 *
 * A layout is valid when every position is a known one, no position appears twice, either
 * every channel or none has the position none, and front-mono is not mixed with the front
 * left and right positions. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

typedef enum {
  PMF_AUDIO_CHANNEL_POSITION_INVALID = -1,
  PMF_AUDIO_CHANNEL_POSITION_FRONT_MONO = 0,
  PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT = 1,
  PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT = 2,
  PMF_AUDIO_CHANNEL_POSITION_REAR_CENTER = 3,
  PMF_AUDIO_CHANNEL_POSITION_REAR_LEFT = 4,
  PMF_AUDIO_CHANNEL_POSITION_REAR_RIGHT = 5,
  PMF_AUDIO_CHANNEL_POSITION_LFE = 6,
  PMF_AUDIO_CHANNEL_POSITION_FRONT_CENTER = 7,
  PMF_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER = 8,
  PMF_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER = 9,
  PMF_AUDIO_CHANNEL_POSITION_SIDE_LEFT = 10,
  PMF_AUDIO_CHANNEL_POSITION_SIDE_RIGHT = 11,
  /* the channel has no position: it is one of several unpositioned channels */
  PMF_AUDIO_CHANNEL_POSITION_NONE = 12,
  /* the number of positions, not a position */
  PMF_AUDIO_CHANNEL_POSITION_NUM = 13
} PmfAudioChannelPosition;

/* The enumeration type "PmfAudioChannelPosition", with the nicks ("front-left", ...) under
 * which positions are written in caps. Registering it lets caps strings with positions be
 * parsed and printed by name. */
#define PMF_TYPE_AUDIO_CHANNEL_POSITION (pmf_audio_channel_position_get_type())
GType pmf_audio_channel_position_get_type(void);

/* The positions of the channels that |str| (raw-audio caps) describes, as a newly allocated
 * array of "channels" entries (free with g_free): from "channel-positions", or the mono and
 * stereo defaults without that field. NULL, with a warning, when the structure has no
 * channel count or its positions do not fit it or are not a valid layout; NULL without a
 * warning for more than two channels without positions. */
PmfAudioChannelPosition *pmf_audio_get_channel_positions(PmfStructure *str);

/* Sets "channel-positions" of |str| to the first "channels" entries of |pos|, which must be
 * a valid layout. */
void pmf_audio_set_channel_positions(PmfStructure *str, const PmfAudioChannelPosition *pos);

/* Whether the |channels| positions of |pos| make a valid layout (see above). */
gboolean pmf_audio_check_channel_positions(const PmfAudioChannelPosition *pos, guint channels);

G_END_DECLS
