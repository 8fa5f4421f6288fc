// The ADIF header and its first program configuration element, through the bit reader.
#include "plugins-oskel/pmf/audioparsers/aacadif.h"

#include <pmf/base/pmfbitreader.h>

#include <cstring>

#include "libs/pmf/codecs/adtsheader.h"

namespace pmf::audioparsers {

namespace {

guint32 bits(PmfBitReader *reader, guint n, bool *ok) {
  guint32 value = 0;
  if (!pmf_bit_reader_get_bits_uint32(reader, &value, n))
    *ok = false;
  return value;
}

}  // namespace

bool adif_header_parse(const guint8 *data, guint size, AdifHeader *header) {
  if (size < 4 || memcmp(data, "ADIF", 4) != 0)
    return false;
  PmfBitReader reader;
  pmf_bit_reader_init(&reader, data + 4, size - 4);
  bool ok = true;
  if (bits(&reader, 1, &ok))  // copyright_id_present
    pmf_bit_reader_skip(&reader, 72);
  pmf_bit_reader_skip(&reader, 2);  // original_copy, home
  const guint32 bitstream_type = bits(&reader, 1, &ok);
  header->bitrate = bits(&reader, 23, &ok);
  bits(&reader, 4, &ok);  // program configuration elements - 1; the first describes all
  if (bitstream_type == 0)
    pmf_bit_reader_skip(&reader, 20);  // adif_buffer_fullness
  // program_config_element()
  pmf_bit_reader_skip(&reader, 4);  // element_instance_tag
  header->object_type = gint(bits(&reader, 2, &ok)) + 1;
  header->rate_index = gint(bits(&reader, 4, &ok));
  const guint32 front = bits(&reader, 4, &ok), side = bits(&reader, 4, &ok),
                back = bits(&reader, 4, &ok), lfe = bits(&reader, 2, &ok);
  pmf_bit_reader_skip(&reader, 3 + 4);  // assoc data, valid cc elements
  for (guint i = 0; i < 3; ++i)         // mono, stereo and matrix mixdown
    if (bits(&reader, 1, &ok))
      pmf_bit_reader_skip(&reader, i == 2 ? 3 : 4);
  gint channels = gint(lfe);
  for (guint32 i = 0; i < front + side + back; ++i) {
    channels += bits(&reader, 1, &ok) ? 2 : 1;  // is_cpe
    pmf_bit_reader_skip(&reader, 4);            // tag select
  }
  header->channels = channels;
  header->rate = pmf::codecs::aac_sample_rate(guint(header->rate_index));
  return ok && header->rate > 0 && channels > 0;
}

}  // namespace pmf::audioparsers
