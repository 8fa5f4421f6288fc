// The module's type finders. Each looks at the start of a stream through a Probe and suggests
// the caps it recognises, with a probability that says how sure it is.
#pragma once

#include "plugins-vellam/pmf/typefind/probe.h"

namespace pmf::typefind {

// MPEG systems
void find_mpeg_ts(Probe &probe);
void find_mpeg_ps(Probe &probe);
// Video elementary streams
void find_mpeg_video(Probe &probe);
void find_mpeg4_video(Probe &probe);
void find_h264(Probe &probe);
// Audio elementary streams
void find_mpeg_audio(Probe &probe);
void find_aac_adts(Probe &probe);
void find_aac_adif(Probe &probe);
void find_ac3(Probe &probe);
void find_dts(Probe &probe);
// Audio files
void find_tta(Probe &probe);
void find_musepack(Probe &probe);
void find_flac(Probe &probe);
void find_aiff(Probe &probe);
void find_au(Probe &probe);
// RIFF files
void find_wav(Probe &probe);
void find_avi(Probe &probe);
void find_cdxa(Probe &probe);
void find_riff_midi(Probe &probe);
// Containers
void find_ogg(Probe &probe);
void find_matroska(Probe &probe);
void find_webm(Probe &probe);
void find_quicktime(Probe &probe);
void find_asf(Probe &probe);
void find_flv(Probe &probe);
void find_mxf(Probe &probe);
void find_ivf(Probe &probe);
void find_mve(Probe &probe);
void find_dv(Probe &probe);
// Images
void find_jpeg(Probe &probe);
void find_png(Probe &probe);
void find_gif(Probe &probe);
void find_bmp(Probe &probe);
void find_jp2(Probe &probe);
void find_jpc(Probe &probe);
void find_j2c(Probe &probe);
void find_svg(Probe &probe);
// Game music and MIDI
void find_nsf(Probe &probe);
void find_gym(Probe &probe);
void find_vgm(Probe &probe);
void find_spc(Probe &probe);
void find_midi(Probe &probe);
// Text
void find_sdp(Probe &probe);
void find_subrip(Probe &probe);
void find_mpl2(Probe &probe);
void find_sami(Probe &probe);
void find_plain_text(Probe &probe);

}  // namespace pmf::typefind
