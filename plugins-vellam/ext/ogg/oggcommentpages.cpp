// Ogg header pages with the streams' own comment headers, paginated again by libogg.
#include "plugins-vellam/ext/ogg/oggcommentpages.h"

#include <ogg/ogg.h>

#include <cstring>
#include <map>
#include <string>

namespace pmf::ogg {

namespace {

using Bytes = std::vector<guint8>;

struct Page {
  gsize at = 0, size = 0;  // the whole page in the header bytes
  guint32 serial = 0, sequence = 0;
  bool first = false;  // beginning of its stream
  std::vector<guint8> lacing;
  gsize body_at = 0;
};

guint32 le32(const guint8 *p) {
  return guint32(p[0]) | guint32(p[1]) << 8 | guint32(p[2]) << 16 | guint32(p[3]) << 24;
}

// The pages of |data|; empty when it is not pages from end to end.
std::vector<Page> pages_of(const guint8 *data, gsize size) {
  std::vector<Page> pages;
  for (gsize at = 0; at < size;) {
    if (size - at < 27 || memcmp(data + at, "OggS", 4) != 0)
      return {};
    Page page;
    page.at = at;
    page.first = data[at + 5] & 0x02;
    page.serial = le32(data + at + 14);
    page.sequence = le32(data + at + 18);
    const guint segments = data[at + 26];
    if (size - at < 27 + gsize(segments))
      return {};
    page.lacing.assign(data + at + 27, data + at + 27 + segments);
    page.body_at = at + 27 + segments;
    gsize body = 0;
    for (guint8 l : page.lacing)
      body += l;
    if (size - page.body_at < body)
      return {};
    page.size = page.body_at + body - at;
    at += page.size;
    pages.push_back(std::move(page));
  }
  return pages;
}

// Whether the second header of the caps' codec is its comment header.
bool comments_second(const PmfCaps *caps) {
  if (caps == nullptr || pmf_caps_get_size(caps) != 1)
    return false;
  const PmfStructure *s = pmf_caps_get_structure(caps, 0);
  for (const char *name : {"audio/x-vorbis", "video/x-theora", "audio/x-speex", "audio/x-opus"})
    if (pmf_structure_has_name(s, name))
      return true;
  return false;
}

// The second "streamheader" buffer of |caps|, or null.
const PmfBuffer *second_header(const PmfCaps *caps) {
  const GValue *array = pmf_structure_get_value(pmf_caps_get_structure(caps, 0), "streamheader");
  if (array == nullptr || !PMF_VALUE_HOLDS_ARRAY(array) || pmf_value_array_get_size(array) < 2)
    return nullptr;
  const GValue *value = pmf_value_array_get_value(array, 1);
  return PMF_VALUE_HOLDS_BUFFER(value) ? pmf_value_get_buffer(value) : nullptr;
}

// The pages of |stream| after its first (indexes into |pages|) paginated again with |comment|
// as their first packet: one new page for each, or empty when their number would change.
std::vector<Bytes> repaginate(const guint8 *data, const std::vector<Page> &pages,
                              const std::vector<size_t> &stream, const PmfBuffer *comment) {
  // The packets of those pages, whole.
  std::vector<Bytes> packets(1);
  bool open = false;
  for (size_t index : stream) {
    const Page &page = pages[index];
    gsize at = page.body_at;
    for (guint8 l : page.lacing) {
      if (!open && !packets.back().empty())
        packets.emplace_back();
      packets.back().insert(packets.back().end(), data + at, data + at + l);
      at += l;
      open = l == 255;
    }
  }
  if (open || packets.empty())
    return {};
  packets[0].assign(PMF_BUFFER_DATA(comment), PMF_BUFFER_DATA(comment) + PMF_BUFFER_SIZE(comment));

  ogg_stream_state os;
  if (ogg_stream_init(&os, int(pages[stream.front()].serial)) != 0)
    return {};
  os.b_o_s = 1;  // the stream's first page stays the one written
  os.pageno = long(pages[stream.front()].sequence);
  os.packetno = 1;
  for (Bytes &packet : packets) {
    ogg_packet op{};
    op.packet = packet.data();
    op.bytes = long(packet.size());
    op.granulepos = 0;
    op.packetno = os.packetno;
    ogg_stream_packetin(&os, &op);
  }
  std::vector<Bytes> out;
  ogg_page og;
  // Pages break only where 255 segments fill them, as libavformat breaks header pages.
  while (ogg_stream_flush_fill(&os, &og, 255 * 255) != 0) {
    Bytes page(og.header, og.header + og.header_len);
    page.insert(page.end(), og.body, og.body + og.body_len);
    out.push_back(std::move(page));
  }
  ogg_stream_clear(&os);
  if (out.size() != stream.size())
    return {};
  return out;
}

}  // namespace

bool restore_comment_headers(const guint8 *header, gsize size,
                             const std::vector<const PmfCaps *> &caps, GByteArray *out) {
  const std::vector<Page> pages = pages_of(header, size);
  std::vector<guint32> serials;                  // in the order of their first pages
  std::map<guint32, std::vector<size_t>> later;  // each stream's pages after its first
  for (size_t i = 0; i < pages.size(); i++) {
    if (pages[i].first)
      serials.push_back(pages[i].serial);
    else
      later[pages[i].serial].push_back(i);
  }
  std::map<size_t, Bytes> replaced;  // page index -> its new bytes
  for (size_t s = 0; s < serials.size() && s < caps.size(); s++) {
    const std::vector<size_t> &stream = later[serials[s]];
    const PmfBuffer *comment = comments_second(caps[s]) ? second_header(caps[s]) : nullptr;
    if (stream.empty() || comment == nullptr)
      continue;
    std::vector<Bytes> paged = repaginate(header, pages, stream, comment);
    for (size_t k = 0; k < paged.size(); k++)
      replaced[stream[k]] = std::move(paged[k]);
  }
  if (replaced.empty())
    return false;
  for (size_t i = 0; i < pages.size(); i++) {
    const auto at = replaced.find(i);
    if (at != replaced.end())
      g_byte_array_append(out, at->second.data(), guint(at->second.size()));
    else
      g_byte_array_append(out, header + pages[i].at, guint(pages[i].size));
  }
  return true;
}

}  // namespace pmf::ogg
