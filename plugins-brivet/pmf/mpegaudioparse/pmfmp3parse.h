/* mp3parse: frames an MPEG audio elementary stream, timestamps the frames, posts tags about
 * the stream and makes a byte-oriented upstream seekable in time. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

#define PMF_TYPE_MP3PARSE (pmf_mp3parse_get_type())
GType pmf_mp3parse_get_type(void);

/* The channel modes of the "channel-mode" tag. */
typedef enum {
  PMF_MP3_CHANNEL_MODE_UNKNOWN = -1,
  PMF_MP3_CHANNEL_MODE_STEREO = 0,
  PMF_MP3_CHANNEL_MODE_JOINT_STEREO = 1,
  PMF_MP3_CHANNEL_MODE_DUAL_CHANNEL = 2,
  PMF_MP3_CHANNEL_MODE_MONO = 3
} PmfMp3ChannelMode;

#define PMF_TYPE_MP3_CHANNEL_MODE (pmf_mp3_channel_mode_get_type())
GType pmf_mp3_channel_mode_get_type(void);

G_END_DECLS
