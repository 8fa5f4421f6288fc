/* The elements of the audioparsers module whose processing is not built yet: "aacparse",
 * "amrparse", "ac3parse", "dcaparse", "flacparse", "mpegaudioparse". Each has its element details
 * and pads; its first state change fails with an error naming it, so that pipelines and
 * auto-pluggers move on to other elements. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

GType pmf_aac_parse_get_type(void);         /* "aacparse" */
GType pmf_amr_parse_get_type(void);         /* "amrparse" */
GType pmf_ac3_parse_get_type(void);         /* "ac3parse" */
GType pmf_dca_parse_get_type(void);         /* "dcaparse" */
GType pmf_flac_parse_get_type(void);        /* "flacparse" */
GType pmf_mpeg_audio_parser_get_type(void); /* "mpegaudioparse" */

G_END_DECLS
