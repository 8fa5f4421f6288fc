// The ADIF header that opens an ADIF AAC file: its length and the stream it describes.
#pragma once

#include <glib.h>

namespace pmf::audioparsers {

struct AdifHeader {
  gint object_type = 0;  // AudioSpecificConfig object type
  gint rate_index = 0;
  gint rate = 0;
  gint channels = 0;
  guint bitrate = 0;  // bits per second
};

// Reads the header at |data| ("ADIF" and the first program configuration element); false
// when the bytes are no ADIF header or are cut short.
bool adif_header_parse(const guint8 *data, guint size, AdifHeader *header);

}  // namespace pmf::audioparsers
