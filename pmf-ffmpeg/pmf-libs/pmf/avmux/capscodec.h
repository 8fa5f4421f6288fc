// The codec parameters libavformat's muxers need for the caps of a sink pad: the codec, its
// picture or sound layout, and its private bytes from "codec_data" or "streamheader".
#pragma once

#include <pmf/pmf.h>

extern "C" {
#include <libavcodec/codec_par.h>
}

namespace pmf::avmux {

// Fills |par| (codec type, id, layout, extradata) from |caps|; false when no codec of
// libavformat's fits them. |par| is left to the caller to free either way.
bool codec_parameters_of(const PmfCaps *caps, AVCodecParameters *par);

// Whether libavformat's muxer |format| ("mp4", "mxf") can take streams of |s|, fixed or not:
// false for a media type no codec fits and for a codec the muxer refuses; true where the
// fields left open may still give a codec it takes.
bool muxer_takes(const char *format, const PmfStructure *s);

// The frame rate the caps give as a time base (1/25 for 25/1), or 0/1 when they give none.
AVRational frame_period_of(const PmfCaps *caps);

}  // namespace pmf::avmux
