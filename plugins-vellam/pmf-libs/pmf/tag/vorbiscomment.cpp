// Vorbis comments: tag lists to and from the comment record.
#include <pmf/tag/vorbiscomment.h>

#include <pmf/tag/musicbrainz.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Converts between tag lists and the binary comment record, with one mapping table serving both
// directions. Writing walks the list's tags through collect_fields into "NAME=value" strings, then
// lays out identification, vendor, field count, fields and framing byte. Reading checks the
// identification, takes the length-prefixed texts with read_text, which moves a shared position
// forward, and passes each usable field to add_field. Both directions call register_tags first, so
// that the tags outside the framework core are known before a list is read or filled.
constexpr char kDefaultVendor[] = "Plumora encoded vorbiscomment";

// How a field's text stands for a tag's value.
enum class Kind { kString, kUint, kDate, kGain, kPeak };

// One row ties a field name to a tag. Reading searches the table by field and writing searches it
// by tag.
struct Mapping {
  const gchar *field;
  const gchar *tag;
  // Must agree with the type of the tag's values: fields_of_tag checks the type it expects for the
  // kind and leaves out a value of another type.
  Kind kind;
};

// The fields this library maps; the first row of a tag is the one it is written as.
constexpr Mapping kMappings[] = {
    {"TITLE", PMF_TAG_TITLE, Kind::kString},
    {"ARTIST", PMF_TAG_ARTIST, Kind::kString},
    {"ALBUM", PMF_TAG_ALBUM, Kind::kString},
    {"DATE", PMF_TAG_DATE, Kind::kDate},
    {"GENRE", PMF_TAG_GENRE, Kind::kString},
    {"COMMENT", PMF_TAG_COMMENT, Kind::kString},
    {"DESCRIPTION", PMF_TAG_DESCRIPTION, Kind::kString},
    {"COPYRIGHT", PMF_TAG_COPYRIGHT, Kind::kString},
    {"CONTACT", PMF_TAG_CONTACT, Kind::kString},
    {"TRACKNUMBER", PMF_TAG_TRACK_NUMBER, Kind::kUint},
    {"TRACKTOTAL", PMF_TAG_TRACK_COUNT, Kind::kUint},
    {"DISCNUMBER", PMF_TAG_ALBUM_VOLUME_NUMBER, Kind::kUint},
    {"DISCTOTAL", PMF_TAG_ALBUM_VOLUME_COUNT, Kind::kUint},
    {"ENCODER", PMF_TAG_ENCODER, Kind::kString},
    {"ENCODER_VERSION", PMF_TAG_ENCODER_VERSION, Kind::kUint},
    {"LANGUAGE", PMF_TAG_LANGUAGE_CODE, Kind::kString},
    {"REPLAYGAIN_TRACK_GAIN", PMF_TAG_TRACK_GAIN, Kind::kGain},
    {"REPLAYGAIN_TRACK_PEAK", PMF_TAG_TRACK_PEAK, Kind::kPeak},
    {"REPLAYGAIN_ALBUM_GAIN", PMF_TAG_ALBUM_GAIN, Kind::kGain},
    {"REPLAYGAIN_ALBUM_PEAK", PMF_TAG_ALBUM_PEAK, Kind::kPeak},
    {"MUSICBRAINZ_TRACKID", PMF_TAG_MUSICBRAINZ_TRACKID, Kind::kString},
    {"MUSICBRAINZ_ARTISTID", PMF_TAG_MUSICBRAINZ_ARTISTID, Kind::kString},
    {"MUSICBRAINZ_ALBUMID", PMF_TAG_MUSICBRAINZ_ALBUMID, Kind::kString},
    {"MUSICBRAINZ_ALBUMARTISTID", PMF_TAG_MUSICBRAINZ_ALBUMARTISTID, Kind::kString},
    {"MUSICBRAINZ_TRMID", PMF_TAG_MUSICBRAINZ_TRMID, Kind::kString},
};

// The tags read and written here that the framework core does not register.
void register_tags() {
  pmf_tag_register_musicbrainz_tags();
  // The reader appends one value of this tag for each field it cannot map, so a list may gather
  // several.
  pmf_tag_register(PMF_TAG_EXTENDED_COMMENT, PMF_TAG_FLAG_META, G_TYPE_STRING, "extended comment",
                   "free text commenting the data in key=value form", pmf_tag_merge_use_first);
}

// NULL means the field is unmapped, which add_field answers by keeping it as an extended comment.
const Mapping *mapping_of_field(const std::string &field) {
  for (const Mapping &m : kMappings)
    if (g_ascii_strcasecmp(m.field, field.c_str()) == 0)
      return &m;
  return nullptr;
}

// Returns the first matching row, so the order of the table decides the field name when a tag has
// several rows.
const Mapping *mapping_of_tag(const gchar *tag) {
  for (const Mapping &m : kMappings)
    if (strcmp(m.tag, tag) == 0)
      return &m;
  return nullptr;
}

// A whole unsigned number filling |text|.
bool parse_uint(const std::string &text, guint *out) {
  // The first character must be a digit because g_ascii_strtoull would also take leading spaces
  // and a sign, and would wrap a negative number round to a large one.
  if (text.empty() || !g_ascii_isdigit(text[0]))
    return false;
  gchar *end = nullptr;
  const guint64 value = g_ascii_strtoull(text.c_str(), &end, 10);
  // "12a" stops before the end and is refused. A number too big for 64 bits comes back as the
  // largest guint64, so the range check refuses it too.
  if (*end != '\0' || value > G_MAXUINT)
    return false;
  *out = static_cast<guint>(value);
  return true;
}

// "YYYY", "YYYY-MM" or "YYYY-MM-DD", possibly followed by a time: the valid date it names.
GDate *parse_date(const std::string &text) {
  // Month and day start at 1 so that missing parts still make a full date: "2004" gives 2004-01-01
  // and "2004-05" gives 2004-05-01.
  guint year = 0, month = 1, day = 1;
  const int n = sscanf(text.c_str(), "%4u-%2u-%2u", &year, &month, &day);
  if (n < 1 || text.size() < 4)
    return nullptr;
  // Checked before g_date_new_dmy, which requires a valid date; "2004-02-30" is dropped here. The
  // field widths in the scan keep day and year within the narrower GDate types.
  if (!g_date_valid_dmy(static_cast<GDateDay>(day), static_cast<GDateMonth>(month),
                        static_cast<GDateYear>(year)))
    return nullptr;
  return g_date_new_dmy(static_cast<GDateDay>(day), static_cast<GDateMonth>(month),
                        static_cast<GDateYear>(year));
}

// Adds the field |name| = |value| (UTF-8) to |list|.
void add_field(PmfTagList *list, const std::string &name, const std::string &value) {
  // Values are added in append mode, so a repeated field does not replace the earlier one by
  // itself. Text that does not parse for its kind adds nothing.
  const Mapping *m = mapping_of_field(name);
  if (m == nullptr) {
    const std::string whole = name + "=" + value;
    pmf_tag_list_add(list, PMF_TAG_MERGE_APPEND, PMF_TAG_EXTENDED_COMMENT, whole.c_str(), nullptr);
    return;
  }
  switch (m->kind) {
    case Kind::kString:
      if (!value.empty())
        pmf_tag_list_add(list, PMF_TAG_MERGE_APPEND, m->tag, value.c_str(), nullptr);
      break;
    case Kind::kUint: {
      // "3/12" carries the count beside the number.
      const std::size_t slash = value.find('/');
      guint number = 0, count = 0;
      // Without a slash, substr takes the whole text. Number and count are parsed independently,
      // so "/12" still yields the count 12 and "3/" the number 3.
      if (parse_uint(value.substr(0, slash), &number))
        pmf_tag_list_add(list, PMF_TAG_MERGE_APPEND, m->tag, number, nullptr);
      if (slash != std::string::npos && parse_uint(value.substr(slash + 1), &count)) {
        // Only the track and disc numbers have a matching count tag. For other numeric fields the
        // part behind the slash is ignored.
        const gchar *count_tag = strcmp(m->tag, PMF_TAG_TRACK_NUMBER) == 0 ? PMF_TAG_TRACK_COUNT
                                 : strcmp(m->tag, PMF_TAG_ALBUM_VOLUME_NUMBER) == 0
                                     ? PMF_TAG_ALBUM_VOLUME_COUNT
                                     : nullptr;
        if (count_tag != nullptr)
          pmf_tag_list_add(list, PMF_TAG_MERGE_APPEND, count_tag, count, nullptr);
      }
      break;
    }
    case Kind::kDate:
      if (GDate *date = parse_date(value)) {
        pmf_tag_list_add(list, PMF_TAG_MERGE_APPEND, m->tag, date, nullptr);
        g_date_free(date);
      }
      break;
    case Kind::kGain:
    case Kind::kPeak: {
      // Gains carry a " dB" behind the number.
      gchar *end = nullptr;
      // Parsing stops at the first character that is no part of a number, so "-7.30 dB" gives
      // -7.3. The ASCII variant expects a point whatever the locale.
      const gdouble number = g_ascii_strtod(value.c_str(), &end);
      if (end != value.c_str())
        pmf_tag_list_add(list, PMF_TAG_MERGE_APPEND, m->tag, number, nullptr);
      break;
    }
  }
}

// Reads the little-endian 32-bit length and the text behind it at |*pos|.
bool read_text(const guint8 *data, gsize size, gsize *pos, std::string *out) {
  // Needs *pos <= size on entry and keeps it so on return. Comparing with the bytes left, rather
  // than adding to *pos, means a huge length cannot overflow the check. After a failure *pos may
  // already stand behind the length, so callers give up on the record.
  if (size - *pos < 4)
    return false;
  const guint32 length = PMF_READ_UINT32_LE(data + *pos);
  *pos += 4;
  if (size - *pos < length)
    return false;
  out->assign(reinterpret_cast<const char *>(data + *pos), length);
  *pos += length;
  return true;
}

// The texts of the fields of |tag| in |list|.
void fields_of_tag(const PmfTagList *list, const gchar *tag, std::vector<std::string> *fields) {
  const guint n = pmf_tag_list_get_tag_size(list, tag);
  if (strcmp(tag, PMF_TAG_EXTENDED_COMMENT) == 0) {
    for (guint i = 0; i < n; i++) {
      const gchar *text = nullptr;
      // Only text with a non-empty name before '=' is written, the same rule the reader applies to
      // incoming fields.
      if (pmf_tag_list_peek_string_index(list, tag, i, &text) && strchr(text, '=') != nullptr &&
          text[0] != '=')
        fields->emplace_back(text);
    }
    return;
  }
  const Mapping *m = mapping_of_tag(tag);
  if (m == nullptr)
    return;
  // Each value becomes a field of its own, so a tag with two artists gives two ARTIST fields.
  for (guint i = 0; i < n; i++) {
    const GValue *v = pmf_tag_list_get_value_index(list, tag, i);
    gchar *text = nullptr;
    switch (m->kind) {
      case Kind::kString:
        if (G_VALUE_HOLDS_STRING(v) && g_value_get_string(v) != nullptr)
          text = g_strdup(g_value_get_string(v));
        break;
      case Kind::kUint:
        if (G_VALUE_HOLDS_UINT(v))
          text = g_strdup_printf("%u", g_value_get_uint(v));
        break;
      case Kind::kDate:
        if (G_VALUE_HOLDS(v, PMF_TYPE_DATE)) {
          const auto *date = static_cast<const GDate *>(g_value_get_boxed(v));
          if (date != nullptr && g_date_valid(date))
            text = g_strdup_printf("%04u-%02u-%02u", static_cast<guint>(g_date_get_year(date)),
                                   static_cast<guint>(g_date_get_month(date)),
                                   static_cast<guint>(g_date_get_day(date)));
        }
        break;
      case Kind::kGain:
      case Kind::kPeak:
        if (G_VALUE_HOLDS_DOUBLE(v)) {
          gchar number[G_ASCII_DTOSTR_BUF_SIZE];
          // Formatted without regard to locale so the decimal separator stays a point: a gain of
          // -7.3 becomes "-7.30 dB", a peak of 0.5 becomes "0.50000000".
          g_ascii_formatd(number, sizeof number, m->kind == Kind::kGain ? "%.2f" : "%.8f",
                          g_value_get_double(v));
          text = g_strconcat(number, m->kind == Kind::kGain ? " dB" : "", nullptr);
        }
        break;
    }
    if (text != nullptr)
      fields->push_back(std::string(m->field) + "=" + text);
    g_free(text);
  }
}

// Callback for pmf_tag_list_foreach; user_data must point to the vector of strings that gathers
// the fields.
void collect_fields(const PmfTagList *list, const gchar *tag, gpointer user_data) {
  fields_of_tag(list, tag, static_cast<std::vector<std::string> *>(user_data));
}

void append_text(std::vector<guint8> *out, const std::string &text) {
  const guint32 length = static_cast<guint32>(text.size());
  // Low byte first, as read_text expects: a length of 300 is written as 2C 01 00 00.
  for (int shift = 0; shift < 32; shift += 8)
    out->push_back(static_cast<guint8>(length >> shift));
  out->insert(out->end(), text.begin(), text.end());
}

}  // namespace

PmfBuffer *pmf_tag_list_to_vorbiscomment_buffer(const PmfTagList *list, const guint8 *id_data,
                                                guint id_data_length, const gchar *vendor_string) {
  g_return_val_if_fail(list != nullptr, nullptr);
  g_return_val_if_fail(id_data != nullptr || id_data_length == 0, nullptr);
  register_tags();

  // Fields are gathered before any output because their count stands ahead of them in the record.
  std::vector<std::string> fields;
  pmf_tag_list_foreach(list, collect_fields, &fields);

  // A list without writable fields still makes a full record: with no identification and vendor
  // "ab" it is 02 00 00 00, the two letters, four zero bytes and the framing byte, 11 bytes in
  // all.
  std::vector<guint8> out(id_data, id_data + id_data_length);
  append_text(&out, vendor_string != nullptr ? vendor_string : kDefaultVendor);
  const guint32 count = static_cast<guint32>(fields.size());
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<guint8>(count >> shift));
  for (const std::string &field : fields)
    append_text(&out, field);
  out.push_back(1);  // framing bit

  PmfBuffer *buffer = pmf_buffer_new_and_alloc(static_cast<guint>(out.size()));
  memcpy(PMF_BUFFER_DATA(buffer), out.data(), out.size());
  return buffer;
}

PmfTagList *pmf_tag_list_from_vorbiscomment(const guint8 *data, gsize size, const guint8 *id_data,
                                            guint id_data_length, gchar **vendor_string) {
  g_return_val_if_fail(data != nullptr || size == 0, nullptr);
  g_return_val_if_fail(id_data != nullptr || id_data_length == 0, nullptr);
  register_tags();

  // The size test comes first so that memcmp stays inside the data; with no identification the
  // compare is skipped, since both pointers may then be NULL.
  if (size < id_data_length || (id_data_length > 0 && memcmp(data, id_data, id_data_length) != 0))
    return nullptr;
  gsize pos = id_data_length;
  std::string vendor;
  // On success read_text leaves pos at or below size, so the subtraction cannot wrap.
  if (!read_text(data, size, &pos, &vendor) || size - pos < 4)
    return nullptr;
  const guint32 count = PMF_READ_UINT32_LE(data + pos);
  pos += 4;

  PmfTagList *list = pmf_tag_list_new();
  // The count comes from the data and is not used to reserve memory. A count larger than the
  // fields present ends at the first failed read, which discards the list and fails the whole
  // call.
  for (guint32 i = 0; i < count; i++) {
    std::string field;
    if (!read_text(data, size, &pos, &field)) {
      pmf_tag_list_free(list);
      return nullptr;
    }
    const std::size_t equals = field.find('=');
    // A skipped field does not end the loop, as read_text has already moved pos behind it. An
    // empty name is skipped too.
    if (equals == std::string::npos || equals == 0 ||
        !g_utf8_validate(field.data(), static_cast<gssize>(field.size()), nullptr) ||
        field.find('\0') != std::string::npos)
      continue;
    // Split at the first '=', so "COMMENT=a=b" keeps the value "a=b".
    add_field(list, field.substr(0, equals), field.substr(equals + 1));
  }
  // Set only once all fields have been read, so the failing returns above leave the caller's
  // pointer alone. A vendor that is not UTF-8 is reported as NULL while the tags are still
  // returned.
  if (vendor_string != nullptr)
    *vendor_string = g_utf8_validate(vendor.data(), static_cast<gssize>(vendor.size()), nullptr)
                         ? g_strndup(vendor.data(), vendor.size())
                         : nullptr;
  return list;
}

PmfTagList *pmf_tag_list_from_vorbiscomment_buffer(const PmfBuffer *buffer, const guint8 *id_data,
                                                   guint id_data_length, gchar **vendor_string) {
  g_return_val_if_fail(buffer != nullptr, nullptr);
  return pmf_tag_list_from_vorbiscomment(PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer), id_data,
                                         id_data_length, vendor_string);
}

PmfTagList *pmf_tag_list_from_comment_header(const PmfBuffer *buffer, const guint8 *id_data,
                                             guint id_data_length, const gchar *codec_tag,
                                             const gchar *codec) {
  g_return_val_if_fail(buffer != nullptr && codec_tag != nullptr && codec != nullptr, nullptr);
  // Must start as NULL, because a failed read leaves it untouched and it is tested and freed
  // below.
  gchar *vendor = nullptr;
  PmfTagList *tags =
      pmf_tag_list_from_vorbiscomment_buffer(buffer, id_data, id_data_length, &vendor);
  if (!tags)
    tags = pmf_tag_list_new();
  // Added after the record's tags and in replace mode, so the caller's codec overrides a value
  // from the record; likewise the vendor string below replaces what an ENCODER field supplied.
  pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, codec_tag, codec, nullptr);
  if (vendor)
    pmf_tag_list_add(tags, PMF_TAG_MERGE_REPLACE, PMF_TAG_ENCODER, vendor, nullptr);
  g_free(vendor);
  return tags;
}
