// Exif: tag lists written as TIFF directories.
#include "pmf/tag/exif.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// TIFF field types.
constexpr guint16 kAscii = 2, kLong = 4, kUndefined = 7;

struct Field {
  guint16 tag;
  guint16 type;
  std::vector<guint8> value;  // for a LONG, filled in when the layout is known
};

// An ASCII field of the string tag |tag| of |list|, when it has one that is ASCII.
void add_ascii(std::vector<Field> &fields, const PmfTagList *list, const gchar *tag,
               guint16 field_tag) {
  gchar *text = nullptr;
  if (!pmf_tag_list_get_string(list, tag, &text))
    return;
  bool ascii = *text != '\0';
  for (const gchar *c = text; *c; c++)
    ascii = ascii && guchar(*c) < 0x80;
  if (ascii)
    fields.push_back({field_tag, kAscii, std::vector<guint8>(text, text + strlen(text) + 1)});
  g_free(text);
}

// An Exif date ("YYYY:MM:DD HH:MM:SS") from the ISO 8601 time in |tag| of |list|.
void add_date_time(std::vector<Field> &fields, const PmfTagList *list, const gchar *tag,
                   guint16 field_tag) {
  gchar *text = nullptr;
  if (!pmf_tag_list_get_string(list, tag, &text))
    return;
  std::string iso(text);
  g_free(text);
  // YYYY-MM-DDTHH:MM:SS
  static const char kPattern[] = "0000-00-00T00:00:00";
  if (iso.size() < sizeof kPattern - 1)
    return;
  std::string exif = iso.substr(0, sizeof kPattern - 1);
  for (std::size_t i = 0; i < exif.size(); i++) {
    if (kPattern[i] == '0' ? !g_ascii_isdigit(exif[i]) : exif[i] != kPattern[i])
      return;
  }
  exif[4] = exif[7] = ':';
  exif[10] = ' ';
  std::vector<guint8> value(exif.begin(), exif.end());
  value.push_back(0);
  fields.push_back({field_tag, kAscii, value});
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

}  // namespace

PmfBuffer *pmf_tag_list_to_exif_buffer_with_tiff_header(const PmfTagList *list) {
  g_return_val_if_fail(list != nullptr, nullptr);
  std::vector<Field> main_fields, exif_fields;
  add_ascii(main_fields, list, PMF_TAG_DESCRIPTION, 0x010E);
  add_ascii(main_fields, list, PMF_TAG_DEVICE_MANUFACTURER, 0x010F);
  add_ascii(main_fields, list, PMF_TAG_DEVICE_MODEL, 0x0110);
  add_ascii(main_fields, list, PMF_TAG_CREATOR_TOOL, 0x0131);
  add_date_time(main_fields, list, PMF_TAG_DATE_TIME_MODIFIED, 0x0132);
  add_ascii(main_fields, list, PMF_TAG_ARTIST, 0x013B);
  add_ascii(main_fields, list, PMF_TAG_COPYRIGHT, 0x8298);

  add_date_time(exif_fields, list, PMF_TAG_DATE_TIME_ORIGINAL, 0x9003);
  gchar *comment = nullptr;
  if (pmf_tag_list_get_string(list, PMF_TAG_COMMENT, &comment)) {
    static const char kCharacterCode[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
    std::vector<guint8> value(kCharacterCode, kCharacterCode + 8);
    value.insert(value.end(), comment, comment + strlen(comment));
    exif_fields.push_back({0x9286, kUndefined, value});
    g_free(comment);
  }
  if (main_fields.empty() && exif_fields.empty())
    return nullptr;
  if (!exif_fields.empty()) {
    exif_fields.insert(exif_fields.begin(), {0x9000, kUndefined, {'0', '2', '3', '0'}});
    main_fields.push_back({0x8769, kLong, {0, 0, 0, 0}});
  }

  // TIFF header, the main directory at 8, the Exif directory after it.
  const guint32 exif_offset = 8 + directory_size(main_fields);
  if (!exif_fields.empty()) {
    std::vector<guint8> &pointer = main_fields.back().value;
    pointer.clear();
    put32(pointer, exif_offset);
  }
  std::vector<guint8> out = {'M', 'M', 0x00, 0x2A, 0, 0, 0, 8};
  write_directory(out, main_fields, 8);
  if (!exif_fields.empty())
    write_directory(out, exif_fields, exif_offset);

  PmfBuffer *buffer = pmf_buffer_new_and_alloc(guint(out.size()));
  memcpy(PMF_BUFFER_DATA(buffer), out.data(), out.size());
  return buffer;
}
