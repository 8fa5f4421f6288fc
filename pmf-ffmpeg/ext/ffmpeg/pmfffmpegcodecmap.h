/* The codecs the ffmpeg module wraps, and the translation between caps and libavcodec: the
 * coded caps of each codec (as the tree's parsers and demuxers give them and its muxers take
 * them), the decoder settings a stream's caps carry, and the raw caps of what a decoder gives
 * or an encoder takes.
 *
 * Threads: the table is constant; the functions touch only what they are given. */
#pragma once

#include <pmf/audio/multichannel.h>
#include <pmf/pmf.h>
#include <pmf/video/video.h>

#include "pmf-ffmpeg/ext/ffmpeg/pmfffmpegutils.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

/* libav's text for the error code |error|. */
struct PmfFFMpegErrorText {
  explicit PmfFFMpegErrorText(int error) { av_strerror(error, text, sizeof text); }
  char text[AV_ERROR_MAX_STRING_SIZE];
};

/* One codec the module has caps for. */
typedef struct {
  enum AVCodecID codec_id;
  const gchar *caps;        /* the coded media: what a decoder takes, an encoder gives */
  guint packet_skip;        /* bytes of container framing before each packet's payload */
  gboolean unframed;        /* input may split or join pictures: libavcodec's parser frames it,
                             * unless its caps say "parsed" */
  gboolean decoded_by_tree; /* another element of the tree decodes it, at its own rank */
} PmfFFMpegCodec;

/* What a codec element's type is made for: its codec row and libavcodec's decoder or encoder. */
typedef struct {
  const PmfFFMpegCodec *codec;
  const AVCodec *av_codec;
} PmfFFMpegClassData;

/* The element type |type_name| derived from |parent| for |av_codec| of |codec|, registered on
 * first use with class and instance records of |class_size| and |instance_size| bytes set up by
 * |class_init| (given the PmfFFMpegClassData) and |instance_init|. */
GType pmf_ffmpeg_codec_type(GType parent, const gchar *type_name, guint16 class_size,
                            GClassInitFunc class_init, guint16 instance_size,
                            GInstanceInitFunc instance_init, const PmfFFMpegCodec *codec,
                            const AVCodec *av_codec);

/* The codecs, in registration order, and their count. */
extern const PmfFFMpegCodec pmf_ffmpeg_codecs[];
extern const guint pmf_ffmpeg_n_codecs;

/* The row of |codec_id|, NULL when the framework has no caps for it. */
const PmfFFMpegCodec *pmf_ffmpeg_codec_find(enum AVCodecID codec_id);

/* A codec's media as the DVD demuxer cuts it out of private stream 1: caps of its own, bytes of
 * the DVD header before each packet's payload, frames that run across packets (libavcodec's
 * parser frames them). */
typedef struct {
  enum AVCodecID codec_id;
  const gchar *caps;
  guint packet_skip;
} PmfFFMpegPrivateForm;

/* The private stream form of |codec_id| whose media type is |media|, NULL when there is none. */
const PmfFFMpegPrivateForm *pmf_ffmpeg_private_form_find(enum AVCodecID codec_id,
                                                         const gchar *media);

/* What a decoder of |codec| takes: its coded media and its private stream forms. */
PmfCaps *pmf_ffmpeg_codec_sink_caps(const PmfFFMpegCodec *codec);

/* The factory name of |codec|: |prefix| ("ffdec_", "ffenc_") and its name, every character
 * other than a letter, a digit or '_' made '_' (newly allocated). */
gchar *pmf_ffmpeg_factory_name(const gchar *prefix, const AVCodec *codec);

/* Whether the module wraps |codec|: one that needs no device or outside hardware and that
 * libavcodec does not mark experimental. */
gboolean pmf_ffmpeg_codec_is_wrapped(const AVCodec *codec);

/* Copies what |caps| tell of the stream into |context| before it opens: picture size and frame
 * rate, sample rate and channels, bit rate, block alignment and the codec's private bytes, from
 * "codec_data" or else joined from the "streamheader" buffers. */
void pmf_ffmpeg_caps_to_context(const PmfCaps *caps, AVCodecContext *context);

/* The raw video format of libav's |pix_fmt|, PMF_VIDEO_FORMAT_UNKNOWN for one not handled. */
PmfVideoFormat pmf_ffmpeg_pix_fmt_to_video_format(enum AVPixelFormat pix_fmt);

/* The offset of plane |plane| of a |width| x |height| picture of |format| in the video library's
 * layout, |planes| being libav's plane count of the format: a packed format's one plane starts
 * the picture whatever its first component is. */
int pmf_ffmpeg_plane_offset(PmfVideoFormat format, int planes, int plane, int width, int height);

/* Lays out a picture of |format| (|pix_fmt| in libav) at |data| in |picture|: as
 * pmf_ffmpeg_avpicture_fill does where that agrees with the video library's layout, else (odd
 * heights of subsampled formats, formats it does not lay out) by the video library's offsets
 * and strides. */
void pmf_ffmpeg_layout_picture(PmfVideoFormat format, enum AVPixelFormat pix_fmt, int width,
                               int height, guint8 *data, PmfAVPicture *picture);

/* The libav sample format of interleaved raw audio |caps|, AV_SAMPLE_FMT_NONE when they
 * describe none (other-endian samples, widths libav has no format for). */
enum AVSampleFormat pmf_ffmpeg_caps_to_sample_fmt(const PmfCaps *caps);

/* Raw audio caps for samples of |sample_fmt| (packed or planar; output is interleaved) at |rate|
 * in the channels of |layout|, native endian, with "channel-positions" for more than two
 * channels when the layout names them all; NULL for a format not handled (transfer full). */
PmfCaps *pmf_ffmpeg_audio_caps(enum AVSampleFormat sample_fmt, gint rate,
                               const AVChannelLayout *layout);
