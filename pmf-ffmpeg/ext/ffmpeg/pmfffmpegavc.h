/* H.264 as the encoders give it and as the tree's muxers take it: libavcodec's H.264 encoders
 * write their parameter sets and pictures as start-code separated NAL units (Annex B); the
 * muxers take "avc" caps, an avcC record as "codec_data" and each NAL unit after its 4-byte
 * big-endian length.
 *
 * Threads: the functions touch only what they are given. */
#pragma once

#include <glib.h>

#include <cstddef>
#include <span>
#include <vector>

/* The avcC record of the parameter sets in |annexb| (4-byte NAL lengths); empty when it holds no
 * sequence or no picture parameter set. */
std::vector<guint8> pmf_ffmpeg_avcc_from_annexb(std::span<const guint8> annexb);

/* The NAL units of |annexb|, each after its 4-byte big-endian length instead of its start code;
 * empty when |annexb| does not start with a start code. */
std::vector<guint8> pmf_ffmpeg_lengths_from_annexb(std::span<const guint8> annexb);
