// Building blocks of the table readers.
#include "plugins-teskor/pmf/mpegdemux/mpegtsfields_private.h"

#include <cmath>

#include "plugins-teskor/pmf/mpegdemux/mpegtspacketizer_private.h"
#include "plugins-teskor/pmf/mpegdemux/mpegtstext.h"

// Turns the raw bytes of table sections into typed fields on a PmfStructure. The plain setters
// write one field each, while StructureList gathers values and hands them over in one go, after
// which it is spent. DescriptorLoop parses a loop once and answers lookups by tag, and the payload
// cursors it returns can feed the BCD reader. Structures passed in as children change owner, so
// callers must not touch them afterwards.
#define PMF_CAT_DEFAULT mpegts_packetizer_debug

namespace pmf::mpegdemux {

void mpegts_read_section_header(MpegTSPacketizerSection *section, bool versioned) {
  const guint8 *data = PMF_BUFFER_DATA(section->buffer);
  section->table_id = data[0];
  section->section_length = ((data[1] & 0x0F) << 8) | data[2];
  if (versioned) {
    // Byte 5 holds the version in bits 1 to 5 and the indicator in bit 0, so 0xC3 gives version 1
    // and indicator 1.
    section->version_number = (data[5] >> 1) & 0x1F;
    section->current_next_indicator = data[5] & 0x01;
  }
}

void mpegts_set_uint(PmfStructure *structure, const gchar *field, guint value) {
  pmf_structure_set(structure, field, G_TYPE_UINT, value, NULL);
}

void mpegts_set_int(PmfStructure *structure, const gchar *field, gint value) {
  pmf_structure_set(structure, field, G_TYPE_INT, value, NULL);
}

void mpegts_set_boolean(PmfStructure *structure, const gchar *field, bool value) {
  pmf_structure_set(structure, field, G_TYPE_BOOLEAN, gboolean(value), NULL);
}

void mpegts_set_string(PmfStructure *structure, const gchar *field, const gchar *value) {
  pmf_structure_set(structure, field, G_TYPE_STRING, value, NULL);
}

void mpegts_set_text(PmfStructure *structure, const gchar *field, const guint8 *text,
                     guint length) {
  gchar *utf8 = get_encoding_and_convert(reinterpret_cast<const gchar *>(text), length);
  mpegts_set_string(structure, field, utf8);
  g_free(utf8);
}

void mpegts_set_structure(PmfStructure *structure, const gchar *field, PmfStructure *child) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, PMF_TYPE_STRUCTURE);
  g_value_take_boxed(&value, child);
  pmf_structure_take_value(structure, field, &value);
}

StructureList::StructureList() {
  g_value_init(&list_, PMF_TYPE_LIST);
}

StructureList::~StructureList() {
  // After set_on the value has no type, and unsetting it then would be an error.
  if (G_IS_VALUE(&list_))
    g_value_unset(&list_);
}

void StructureList::append(PmfStructure *child) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, PMF_TYPE_STRUCTURE);
  g_value_take_boxed(&value, child);
  pmf_value_list_append_value(&list_, &value);
  g_value_unset(&value);
}

void StructureList::append_uint(guint number) {
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_UINT);
  g_value_set_uint(&value, number);
  pmf_value_list_append_value(&list_, &value);
}

void StructureList::set_on(PmfStructure *structure, const gchar *field) {
  pmf_structure_take_value(structure, field, &list_);
  // The contents now belong to the structure; without this reset the destructor would free them a
  // second time.
  list_ = G_VALUE_INIT;
}

bool mpegts_set_descriptors(PmfStructure *structure, const guint8 *start, const guint8 *end) {
  GValue array = G_VALUE_INIT;
  g_value_init(&array, PMF_TYPE_ARRAY);
  const guint8 *pos = start;
  while (pos < end) {
    // The two-byte test comes first so that pos[1] is not read past the end. In a 10-byte loop, a
    // descriptor at 6 may have length 2 but not 3, as 6 + 2 + 3 is 11.
    if (end - pos < 2 || pos + 2 + pos[1] > end) {
      PMF_WARNING_RATELIMITED("invalid descriptor length %d now at %d max %d",
                              end - pos < 2 ? 0 : pos[1], static_cast<gint>(pos - start),
                              static_cast<gint>(end - start));
      g_value_unset(&array);
      return false;
    }
    GValue bytes = G_VALUE_INIT;
    g_value_init(&bytes, G_TYPE_GSTRING);
    // Each string keeps the tag and length bytes, so a payload of 3 gives 5 bytes; the explicit
    // length lets zero bytes through.
    g_value_take_boxed(&bytes, g_string_new_len(reinterpret_cast<const gchar *>(pos), 2 + pos[1]));
    pmf_value_array_append_value(&array, &bytes);
    g_value_unset(&bytes);
    pos += 2 + pos[1];
  }
  pmf_structure_take_value(structure, "descriptors", &array);
  return true;
}

DescriptorLoop::DescriptorLoop(const guint8 *data, guint size)
    : desc_(size > 0 ? pmf_mpeg_descriptor_parse(data, size) : nullptr) {}

DescriptorLoop::~DescriptorLoop() {
  if (desc_ != nullptr)
    pmf_mpeg_descriptor_free(desc_);
}

const guint8 *DescriptorLoop::find(guint8 tag, guint min_length) const {
  for (const guint8 *desc : find_all(tag)) {
    if (DESC_LENGTH(desc) >= min_length)
      return desc;
  }
  return nullptr;
}

std::vector<const guint8 *> DescriptorLoop::find_all(guint8 tag) const {
  std::vector<const guint8 *> found;
  if (desc_ == nullptr)
    return found;
  for (guint i = 0; i < desc_->n_desc; i++) {
    const guint8 *desc = pmf_mpeg_descriptor_nth(desc_, i);
    if (DESC_TAG(desc) == tag)
      found.push_back(desc);
  }
  return found;
}

std::optional<pmf::ByteCursor> DescriptorLoop::payload(guint8 tag, guint min_length) const {
  const guint8 *desc = find(tag, min_length);
  if (desc == nullptr)
    return std::nullopt;
  return pmf::ByteCursor(desc + 2, DESC_LENGTH(desc));
}

guint mpegts_bcd(pmf::ByteCursor &cursor, guint digits) {
  std::span<const guint8> bytes = cursor.bytes((digits + 1) / 2);
  return bytes.empty() ? 0 : mpegts_bcd(bytes.data(), digits);
}

guint mpegts_bcd(const guint8 *data, guint digits) {
  guint value = 0;
  for (guint i = 0; i < digits; i++) {
    const guint8 byte = data[i / 2];
    // The high half of a byte comes first: 12 75 with four digits runs through 1, 12, 127 and
    // 1275. Halves above 9 are not rejected, so 1A reads as 20.
    value = value * 10 + ((i % 2 == 0) ? byte >> 4 : byte & 0x0F);
  }
  return value;
}

void mpegts_set_utc_time(PmfStructure *structure, const guint8 *time) {
  const guint mjd = (time[0] << 8) | time[1];
  guint year = 1900, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // All ones leaves year 1900 and zeros elsewhere, and the time bytes go unread.
  if (mjd != 0xFFFF) {
    // Day 49273 gives y 93, m 11 and k 0, hence day 13 of month 10 in 1993; the truncation of each
    // product to an integer is part of the formula.
    const gint y = gint((mjd - 15078.2) / 365.25);
    const gint m = gint((mjd - 14956.1 - gint(y * 365.25)) / 30.6001);
    // The formula counts January and February as months 14 and 15 of the year before, so k moves
    // them on: m 14 becomes month 1 of the next year.
    const gint k = (m == 14 || m == 15) ? 1 : 0;
    day = guint(gint(mjd) - 14956 - gint(y * 365.25) - gint(m * 30.6001));
    year = guint(y + k + 1900);
    month = guint(m - 1 - 12 * k);
    hour = mpegts_bcd(time + 2, 2);
    minute = mpegts_bcd(time + 3, 2);
    second = mpegts_bcd(time + 4, 2);
  }
  mpegts_set_uint(structure, "year", year);
  mpegts_set_uint(structure, "month", month);
  mpegts_set_uint(structure, "day", day);
  mpegts_set_uint(structure, "hour", hour);
  mpegts_set_uint(structure, "minute", minute);
  mpegts_set_uint(structure, "second", second);
}

}  // namespace pmf::mpegdemux
