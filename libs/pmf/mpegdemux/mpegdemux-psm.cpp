// The program stream map's elementary stream entries.
#include <pmf/cxx/bytecursor.h>
#include <pmf/mpegdemux/mpegdemux-psm.h>

#include <algorithm>

namespace pmf::mpegdemux {

// Walks a program stream map held in memory and reports each elementary stream entry to the sink.
// Lengths that overrun the map are clamped, and the sink is called only once the whole map is in
// hand.
HeaderResult parse_psm(std::span<const guint8> data, PsmSink &sink, guint *length) {
  if (data.size() < 6)
    return HeaderResult::kNeedMore;
  const guint psm_length = pmf::load_be<guint16>(data.data() + 4);
  if (psm_length > kMaxPsmLength)
    return HeaderResult::kLostSync;
  // The length field does not count the 4-byte start code and its own 2 bytes: a field of 14 makes
  // a map of 20.
  const guint total = psm_length + 6;
  if (data.size() < total)
    return HeaderResult::kNeedMore;
  *length = total;
  // Shorter than its fixed fields (version, info and map lengths, CRC): nothing to map.
  if (total < 16)
    return HeaderResult::kOk;
  const guint8 *d = data.data();
  guint info_length = pmf::load_be<guint16>(d + 8);
  // Leaves room for the entry map's length and the CRC: with a total of 20, info is at most 4.
  if (info_length >= total - 15)
    info_length = total - 16;
  guint es_map_length = pmf::load_be<guint16>(d + 10 + info_length);
  es_map_length = std::min(es_map_length, total - 16 - info_length);
  pmf::ByteCursor map(std::span<const guint8>(d + 12 + info_length, es_map_length));
  while (map.has(4)) {
    const guint8 type = map.u8();
    const guint8 id = map.u8();
    const guint es_info = std::min<guint>(map.u16_be(), guint(map.remaining()));
    sink.entry(type, id, es_info);
    map.skip(es_info);
  }
  return HeaderResult::kOk;
}

}  // namespace pmf::mpegdemux
