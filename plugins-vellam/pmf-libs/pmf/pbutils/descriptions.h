/* Descriptions for people of formats, elements and URI protocols, as shown when something
 * is missing ("MPEG-1 Layer 3 (MP3) decoder", "HTTP protocol source").
 *
 * Every function returns a new, translated string (g_free it). Formats the library does not
 * know are described by their media type. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* The format of the first structure of |caps|, as "H.264" or "Vorbis". */
gchar *pmf_pb_utils_get_codec_description(const PmfCaps *caps);
gchar *pmf_pb_utils_get_decoder_description(const PmfCaps *caps);
gchar *pmf_pb_utils_get_encoder_description(const PmfCaps *caps);
/* An element of the factory |factory_name|. */
gchar *pmf_pb_utils_get_element_description(const gchar *factory_name);
/* Sources and sinks of URIs of |protocol| ("http", "dvd", ...). */
gchar *pmf_pb_utils_get_source_description(const gchar *protocol);
gchar *pmf_pb_utils_get_sink_description(const gchar *protocol);

G_END_DECLS
