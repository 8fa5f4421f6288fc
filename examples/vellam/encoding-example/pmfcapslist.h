/* What the registry can encode: the coded formats that muxers write and encoders produce, read
 * from the factories' static pad templates (no element is made). Every structure returned
 * names one coded format: range fields are removed, raw formats and "unknown/unknown" left
 * out, lists split. Results are new caps owned by the caller. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* The formats of the muxers of at least rank |minrank|. */
PmfCaps *pmf_caps_list_container_formats(PmfRank minrank);
/* The formats of the video (and image) encoders of at least rank |minrank|. */
PmfCaps *pmf_caps_list_video_encoding_formats(PmfRank minrank);
/* The formats of the audio encoders of at least rank |minrank|. */
PmfCaps *pmf_caps_list_audio_encoding_formats(PmfRank minrank);
/* Of |codecformats| (NULL: what every encoder produces), those that the first of |muxers|
 * (NULL: every muxer) able to write |containerformat| takes on its sink pads; NULL when no
 * muxer writes it. */
PmfCaps *pmf_caps_list_compatible_codecs(const PmfCaps *containerformat, PmfCaps *codecformats,
                                         GList *muxers);

G_END_DECLS
