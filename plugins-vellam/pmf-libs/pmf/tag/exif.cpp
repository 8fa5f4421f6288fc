// Exif: tag lists to and from TIFF directories.
#include "pmf/tag/exif.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// TIFF field types.
constexpr guint16 kAscii = 2, kLong = 4, kUndefined = 7;

constexpr guint16 kExifPointer = 0x8769, kExifVersion = 0x9000;

// How a tag is held in a field.
enum class Kind { kAscii, kDateTime, kUserComment };

// The fields this library writes and reads, in the order of their tags within each directory.
struct Mapping {
  const gchar *tag;
  guint16 field;
  bool exif_directory;  // in the Exif directory, else in the main one
  Kind kind;
};
constexpr Mapping kMappings[] = {
    {PMF_TAG_DESCRIPTION, 0x010E, false, Kind::kAscii},
    {PMF_TAG_DEVICE_MANUFACTURER, 0x010F, false, Kind::kAscii},
    {PMF_TAG_DEVICE_MODEL, 0x0110, false, Kind::kAscii},
    {PMF_TAG_CREATOR_TOOL, 0x0131, false, Kind::kAscii},
    {PMF_TAG_DATE_TIME_MODIFIED, 0x0132, false, Kind::kDateTime},
    {PMF_TAG_ARTIST, 0x013B, false, Kind::kAscii},
    {PMF_TAG_COPYRIGHT, 0x8298, false, Kind::kAscii},
    {PMF_TAG_DATE_TIME_ORIGINAL, 0x9003, true, Kind::kDateTime},
    {PMF_TAG_COMMENT, 0x9286, true, Kind::kUserComment},
};

// The character code before a user comment in ASCII.
constexpr char kAsciiCode[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};

// An ISO 8601 time (YYYY-MM-DDTHH:MM:SS...) and Exif's (YYYY:MM:DD HH:MM:SS) differ in three
// separators.
constexpr char kIsoPattern[] = "0000-00-00T00:00:00";
constexpr char kExifPattern[] = "0000:00:00 00:00:00";
constexpr std::size_t kTimeLength = sizeof kIsoPattern - 1;

// |text| in the time pattern |from| rewritten in the pattern |to|; empty when it does not fit.
std::string convert_time(const std::string &text, const char *from, const char *to) {
  if (text.size() < kTimeLength)
    return {};
  std::string out = text.substr(0, kTimeLength);
  for (std::size_t i = 0; i < kTimeLength; i++) {
    if (from[i] == '0' ? !g_ascii_isdigit(out[i]) : out[i] != from[i])
      return {};
    if (from[i] != '0')
      out[i] = to[i];
  }
  return out;
}

struct Field {
  guint16 tag;
  guint16 type;
  std::vector<guint8> value;
};

// The field of |m| for its tag in |list|, or false when the list has no value Exif can hold.
bool field_of(const PmfTagList *list, const Mapping &m, Field *field) {
  gchar *text = nullptr;
  if (!pmf_tag_list_get_string(list, m.tag, &text))
    return false;
  std::string value(text);
  g_free(text);
  field->tag = m.field;
  field->type = m.kind == Kind::kUserComment ? kUndefined : kAscii;
  field->value.clear();
  switch (m.kind) {
    case Kind::kAscii:
      for (char c : value)
        if (guchar(c) >= 0x80)
          return false;
      if (value.empty())
        return false;
      break;
    case Kind::kDateTime:
      value = convert_time(value, kIsoPattern, kExifPattern);
      if (value.empty())
        return false;
      break;
    case Kind::kUserComment:
      field->value.assign(kAsciiCode, kAsciiCode + sizeof kAsciiCode);
      field->value.insert(field->value.end(), value.begin(), value.end());
      return true;
  }
  field->value.assign(value.begin(), value.end());
  field->value.push_back(0);
  return true;
}

void put16(std::vector<guint8> &out, guint v) {
  out.push_back(guint8(v >> 8));
  out.push_back(guint8(v));
}

void put32(std::vector<guint8> &out, guint32 v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(guint8(v >> shift));
}

// The size of a directory of |fields| with the values that do not fit in their entries.
guint32 directory_size(const std::vector<Field> &fields) {
  guint32 size = 2 + 12 * guint32(fields.size()) + 4;
  for (const Field &f : fields)
    if (f.value.size() > 4)
      size += guint32(f.value.size() + (f.value.size() & 1));
  return size;
}

// Appends the directory of |fields| (sorted by tag), which begins at |offset| of the TIFF
// structure; no directory follows it.
void write_directory(std::vector<guint8> &out, const std::vector<Field> &fields, guint32 offset) {
  put16(out, guint(fields.size()));
  guint32 values = offset + 2 + 12 * guint32(fields.size()) + 4;
  for (const Field &f : fields) {
    put16(out, f.tag);
    put16(out, f.type);
    put32(out, f.type == kLong ? guint32(f.value.size() / 4) : guint32(f.value.size()));
    if (f.value.size() <= 4) {
      out.insert(out.end(), f.value.begin(), f.value.end());
      out.insert(out.end(), 4 - f.value.size(), 0);
    } else {
      put32(out, values);
      values += guint32(f.value.size() + (f.value.size() & 1));
    }
  }
  put32(out, 0);
  for (const Field &f : fields) {
    if (f.value.size() > 4) {
      out.insert(out.end(), f.value.begin(), f.value.end());
      if (f.value.size() & 1)
        out.push_back(0);
    }
  }
}

// Reads a TIFF structure of either byte order, every offset checked against its size.
class TiffReader {
 public:
  TiffReader(const guint8 *data, guint size) : data_(data), size_(size) {}

  // The offset of the main directory, or 0 when the header is not TIFF's.
  guint32 header() {
    if (size_ < 8)
      return 0;
    if (data_[0] == 'I' && data_[1] == 'I')
      little_ = true;
    else if (data_[0] != 'M' || data_[1] != 'M')
      return 0;
    return u16(2) == 42 ? u32(4) : 0;
  }

  // Calls |take|(tag, type, count, value offset) for each entry of the directory at |offset|.
  template <typename Take>
  void directory(guint32 offset, Take take) {
    if (offset < 8 || guint64(offset) + 2 > size_)
      return;
    const guint count = u16(offset);
    for (guint i = 0; i < count; i++) {
      const guint64 entry = guint64(offset) + 2 + 12ull * i;
      if (entry + 12 > size_)
        return;
      const guint32 n = u32(guint32(entry) + 4);
      const guint16 type = u16(guint32(entry) + 2);
      const guint64 bytes = type == kLong ? 4ull * n : n;
      const guint64 at = bytes <= 4 ? entry + 8 : u32(guint32(entry) + 8);
      if (at + bytes <= size_)
        take(u16(guint32(entry)), type, n, guint32(at));
    }
  }

  const guint8 *at(guint32 offset) const { return data_ + offset; }
  guint32 u32(guint32 at) const {
    const guint8 *p = data_ + at;
    return little_ ? guint32(p[3]) << 24 | guint32(p[2]) << 16 | guint32(p[1]) << 8 | p[0]
                   : guint32(p[0]) << 24 | guint32(p[1]) << 16 | guint32(p[2]) << 8 | p[3];
  }

 private:
  guint16 u16(guint32 at) const {
    const guint8 *p = data_ + at;
    return little_ ? guint16(p[1] << 8 | p[0]) : guint16(p[0] << 8 | p[1]);
  }

  const guint8 *data_;
  guint size_;
  bool little_ = false;
};

// Adds the tag the field |tag| of the directory holds to |list|.
void read_field(PmfTagList *list, bool exif_directory, guint16 tag, guint16 type, guint32 count,
                const guint8 *value) {
  for (const Mapping &m : kMappings) {
    if (m.field != tag || m.exif_directory != exif_directory)
      continue;
    std::string text;
    if (m.kind == Kind::kUserComment) {
      if (type != kUndefined || count < sizeof kAsciiCode ||
          memcmp(value, kAsciiCode, sizeof kAsciiCode) != 0)
        return;
      text.assign(reinterpret_cast<const char *>(value) + sizeof kAsciiCode,
                  count - sizeof kAsciiCode);
    } else {
      if (type != kAscii)
        return;
      text.assign(reinterpret_cast<const char *>(value),
                  strnlen(reinterpret_cast<const char *>(value), count));
      if (m.kind == Kind::kDateTime)
        text = convert_time(text, kExifPattern, kIsoPattern);
    }
    text.resize(strnlen(text.c_str(), text.size()));
    if (!text.empty() && g_utf8_validate(text.c_str(), gssize(text.size()), nullptr))
      pmf_tag_list_add(list, PMF_TAG_MERGE_REPLACE, m.tag, text.c_str(), NULL);
    return;
  }
}

}  // namespace

PmfBuffer *pmf_tag_list_to_exif_buffer_with_tiff_header(const PmfTagList *list) {
  g_return_val_if_fail(list != nullptr, nullptr);
  std::vector<Field> main_fields, exif_fields;
  for (const Mapping &m : kMappings) {
    Field field;
    if (field_of(list, m, &field))
      (m.exif_directory ? exif_fields : main_fields).push_back(field);
  }
  if (main_fields.empty() && exif_fields.empty())
    return nullptr;
  // TIFF header, the main directory at 8, the Exif directory after it.
  if (!exif_fields.empty()) {
    exif_fields.insert(exif_fields.begin(), {kExifVersion, kUndefined, {'0', '2', '3', '0'}});
    main_fields.push_back({kExifPointer, kLong, {}});
    put32(main_fields.back().value, 8 + directory_size(main_fields));
  }
  std::vector<guint8> out = {'M', 'M', 0x00, 0x2A, 0, 0, 0, 8};
  write_directory(out, main_fields, 8);
  if (!exif_fields.empty())
    write_directory(out, exif_fields, 8 + directory_size(main_fields));

  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(out.size()));
  memcpy(PMF_BUFFER_DATA(buffer), out.data(), out.size());
  return buffer;
}

PmfTagList *pmf_tag_list_from_exif_buffer_with_tiff_header(const guint8 *data, guint size) {
  g_return_val_if_fail(data != nullptr || size == 0, nullptr);
  TiffReader reader(data, size);
  const guint32 main_directory = reader.header();
  if (main_directory == 0)
    return nullptr;
  PmfTagList *list = pmf_tag_list_new();
  guint32 exif_directory = 0;
  reader.directory(main_directory, [&](guint16 tag, guint16 type, guint32 count, guint32 at) {
    if (tag == kExifPointer && type == kLong && count == 1)
      exif_directory = reader.u32(at);
    else
      read_field(list, false, tag, type, count, reader.at(at));
  });
  if (exif_directory != main_directory)
    reader.directory(exif_directory, [&](guint16 tag, guint16 type, guint32 count, guint32 at) {
      read_field(list, true, tag, type, count, reader.at(at));
    });
  return list;
}
