/* The elements of the audioparsers module, each a PmfBaseParse subclass whose functions run in
 * the sink pad's streaming thread: "aacparse" (AAC in ADTS, ADIF or raw), "amrparse" (AMR
 * storage files), "ac3parse" (AC-3 and E-AC-3), "dcaparse" (DTS core frames), "flacparse"
 * (FLAC) and "mpegaudioparse" (MPEG-1/2/2.5 layers I-III). */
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
