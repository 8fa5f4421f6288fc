// H.264 preparation: the parameter sets of the avcC record cached in byte-stream form, each
// NAL length prefix replaced by a 4-byte start code.
#include "plugins-teskor/pmf/mpegtsmux/mpegtsmux_h264.h"

#include <pmf/cxx/bytecursor.h>

#include <cstring>
#include <vector>

PmfDebugCategory *pmf_mpegtsmux_debug = nullptr;
#define PMF_CAT_DEFAULT pmf_mpegtsmux_debug

namespace {

constexpr guint8 kStartCode[4] = {0, 0, 0, 1};
constexpr PmfClockTime kResyncInterval = PMF_SECOND;

struct PrivDataH264 {
  PmfBuffer *last_codec_data = nullptr;  // compared by identity, not referenced
  PmfClockTime last_resync_ts = PMF_CLOCK_TIME_NONE;
  PmfBuffer *cached_es = nullptr;
  guint8 nal_length_size = 0;
};

// Appends |count| parameter sets (16-bit length, bytes) as start code and bytes.
void read_sets(pmf::ByteCursor &c, guint count, std::vector<guint8> &out) {
  for (guint i = 0; i < count && c.remaining() >= 2; i++) {
    const guint len = c.u16_be();
    if (!c.has(len))
      break;
    const auto set = c.rest().first(len);
    c.skip(len);
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), set.begin(), set.end());
  }
}

void build_cache(PrivDataH264 *h264, PmfBuffer *codec_data) {
  pmf::ByteCursor c(PMF_BUFFER_DATA(codec_data), PMF_BUFFER_SIZE(codec_data));
  std::vector<guint8> es;
  if (c.remaining() >= 6) {
    c.skip(4);
    h264->nal_length_size = (c.u8() & 0x03) + 1;
    PMF_DEBUG("NAL length will be coded on %u bytes", h264->nal_length_size);
    read_sets(c, c.u8() & 0x1F, es);
    if (c.remaining() >= 1)
      read_sets(c, c.u8(), es);
  }
  h264->cached_es = pmf_buffer_new_and_alloc(es.size());
  if (!es.empty())
    memcpy(PMF_BUFFER_DATA(h264->cached_es), es.data(), es.size());
  PMF_DEBUG("generated a %zu bytes SPS/PPS header", es.size());
}

}  // namespace

PmfBuffer *mpegtsmux_prepare_h264(PmfBuffer *buf, MpegTsPadData *data, MpegTsMux *) {
  g_return_val_if_fail(buf != NULL && data != NULL, nullptr);
  PMF_DEBUG("Preparing H264 buffer for output");
  if (data->prepare_data == nullptr) {
    data->prepare_data = new PrivDataH264();
    data->free_func = mpegtsmux_free_h264;
  }
  auto *h264 = static_cast<PrivDataH264 *>(data->prepare_data);

  bool changed = false;
  if (h264->last_codec_data != data->codec_data) {
    if (h264->cached_es)
      pmf_buffer_unref(h264->cached_es);
    h264->cached_es = nullptr;
    changed = true;
  }
  if (h264->cached_es == nullptr && data->codec_data != nullptr) {
    build_cache(h264, data->codec_data);
    h264->last_codec_data = data->codec_data;
  }

  const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buf);
  const bool resync =
      changed || (PMF_CLOCK_TIME_IS_VALID(h264->last_resync_ts) && PMF_CLOCK_TIME_IS_VALID(ts) &&
                  ts > h264->last_resync_ts + kResyncInterval);
  const guint8 *in = PMF_BUFFER_DATA(buf);
  const guint in_size = PMF_BUFFER_SIZE(buf);
  const guint prefix = h264->nal_length_size;

  // Walks the NAL units once to size the output: each prefix becomes a 4-byte start code.
  // Lengths of 1 to 4 bytes are read (3 is valid in an avcC record too); a unit running past
  // the input keeps what the input holds.
  std::vector<std::pair<guint, guint>> units;  // offset, size
  guint64 out_size = resync && h264->cached_es ? PMF_BUFFER_SIZE(h264->cached_es) : 0;
  if (prefix < 1 || prefix > 4) {
    PMF_WARNING("unsupported NAL length size %u", prefix);
  } else {
    for (guint pos = 0; in_size - pos > prefix;) {
      guint len = 0;
      for (guint i = 0; i < prefix; i++)
        len = (len << 8) | in[pos + i];
      pos += prefix;
      len = MIN(len, in_size - pos);
      units.emplace_back(pos, len);
      out_size += 4 + len;
      pos += len;
    }
  }

  PmfBuffer *out = pmf_buffer_new_and_alloc(static_cast<guint>(out_size));
  pmf_buffer_copy_metadata(out, buf, PMF_BUFFER_COPY_ALL);
  guint8 *o = PMF_BUFFER_DATA(out);
  if (resync && h264->cached_es && PMF_BUFFER_SIZE(h264->cached_es) > 0) {
    PMF_DEBUG("prepending SPS/PPS information to that packet");
    memcpy(o, PMF_BUFFER_DATA(h264->cached_es), PMF_BUFFER_SIZE(h264->cached_es));
    o += PMF_BUFFER_SIZE(h264->cached_es);
  }
  if (resync)
    h264->last_resync_ts = ts;
  for (auto [offset, len] : units) {
    memcpy(o, kStartCode, 4);
    memcpy(o + 4, in + offset, len);
    o += 4 + len;
  }
  return out;
}

void mpegtsmux_free_h264(gpointer prepare_data) {
  auto *h264 = static_cast<PrivDataH264 *>(prepare_data);
  if (h264 == nullptr)
    return;
  if (h264->cached_es)
    pmf_buffer_unref(h264->cached_es);
  delete h264;
}
