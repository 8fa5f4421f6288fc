/* The codecs the ffmpeg module decodes, and the translation between caps and libavcodec: the
 * sink caps of each codec (as the tree's parsers and demuxers give them), the decoder settings a
 * stream's caps carry, and the raw caps of what the decoder gives.
 *
 * Threads: the table is constant; the functions touch only what they are given. */
#pragma once

#include <pmf/audio/multichannel.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

/* One decoder of the module. */
typedef struct {
  enum AVCodecID codec_id;
  const gchar *sink_caps; /* what the element takes */
  guint packet_skip;      /* bytes of container framing before each packet's payload */
  gboolean unframed;      /* input may split or join pictures: libavcodec's parser frames
                           * it, unless its caps say "parsed" */
} PmfFFMpegCodec;

/* The decoders, in registration order, and their count. */
extern const PmfFFMpegCodec pmf_ffmpeg_codecs[];
extern const guint pmf_ffmpeg_n_codecs;

/* The factory name of |decoder|: "ffdec_" and its name, every character other than a letter, a
 * digit or '_' made '_' (newly allocated). */
gchar *pmf_ffmpeg_dec_factory_name(const AVCodec *decoder);

/* Copies what |caps| tell of the stream into |context| before it opens: picture size and frame
 * rate, sample rate and channels, bit rate, block alignment and the "codec_data" header. */
void pmf_ffmpeg_caps_to_context(const PmfCaps *caps, AVCodecContext *context);

/* The raw video format of libav's |pix_fmt|, PMF_VIDEO_FORMAT_UNKNOWN for one not handled. */
PmfVideoFormat pmf_ffmpeg_pix_fmt_to_video_format(enum AVPixelFormat pix_fmt);

/* Raw audio caps for samples of |sample_fmt| (packed or planar; output is interleaved) at |rate|
 * in the channels of |layout|, native endian, with "channel-positions" for more than two
 * channels when the layout names them all; NULL for a format not handled (transfer full). */
PmfCaps *pmf_ffmpeg_audio_caps(enum AVSampleFormat sample_fmt, gint rate,
                               const AVChannelLayout *layout);
