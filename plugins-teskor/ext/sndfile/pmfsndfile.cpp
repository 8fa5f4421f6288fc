// The sndfile module's shared pieces: format enumerations from the library's lists, sample
// layouts and fixation.
#include "plugins-teskor/ext/sndfile/pmfsndfile.h"

#include <cctype>
#include <cstring>

namespace pmf::sndfile {

namespace {

std::string replace_outside(std::string text, const char *allowed) {
  for (char &c : text)
    if (!std::strchr(allowed, c))
      c = '-';
  return text;
}

// One enumeration value per entry the library lists under |count_command| and
// |info_command|; the table (and its strings) stays for the life of the process, as GLib
// keeps it.
GEnumValue *library_values(int count_command, int info_command, bool major) {
  int count = 0;
  sf_command(NULL, count_command, &count, sizeof(count));
  if (count < 0)
    count = 0;
  // The extra zeroed entry ends the table, as GLib requires of enumeration values.
  GEnumValue *values = g_new0(GEnumValue, count + 1);
  int filled = 0;
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info = {};
    // The format field goes in as the index in the library's list and comes back as the format
    // code, which becomes the enumeration value.
    info.format = i;
    // Skipped entries leave no gap, because |filled| advances only for stored ones; a zeroed entry
    // in the middle would end the table early.
    if (sf_command(NULL, info_command, &info, sizeof(info)) != 0 || !info.name)
      continue;
    GEnumValue &value = values[filled];
    value.value = info.format;
    value.value_name = g_strdup(info.name);
    std::string nick;
    if (major) {
      const char *previous = filled ? values[filled - 1].value_nick : NULL;
      nick = major_nick(info.extension ? info.extension : "", previous, info.name);
    } else {
      nick = minor_nick(info.name);
    }
    value.value_nick = g_strdup(nick.c_str());
    ++filled;
  }
  return values;
}

GType register_library_enum(gsize *type_id, const char *name, int count_command, int info_command,
                            bool major) {
  // One thread registers the type while others wait here; |type_id| must be a static that starts
  // at 0, since g_once_init_leave publishes a nonzero value exactly once.
  if (g_once_init_enter(type_id)) {
    // A second copy of this code in the process (the module beside a program that links the
    // shared pieces itself) finds the type the first registered.
    GType type = g_type_from_name(name);
    if (!type)
      type = g_enum_register_static(name, library_values(count_command, info_command, major));
    g_once_init_leave(type_id, type);
  }
  return GType(*type_id);
}

}  // namespace

// Containers next to each other in the list may share an extension, so a repeat gets its name
// added to stay distinct: after "wav", the name "WAVEX (Microsoft)" gives "wav-WAVEX--Microsoft-".
// Letter case is kept, unlike in minor_nick.
std::string major_nick(const char *extension, const char *previous_nick, const char *name) {
  if (!previous_nick || std::strcmp(extension, previous_nick) != 0)
    return extension;
  return replace_outside(std::string(previous_nick) + "-" + name,
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-");
}

// "Signed 16 bit PCM" becomes "signed-16-bit-pcm". Lower-casing comes first because the allowed
// set has no capitals, which would otherwise turn into dashes.
std::string minor_nick(const char *name) {
  std::string nick(name);
  for (char &c : nick)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return replace_outside(nick, "abcdefghijklmnopqrstuvwxyz0123456789-");
}

// |sample_bytes| is written as soon as a width is found, even if the layout is then refused, so it
// means something only when the result is not kNone. Any name other than "audio/x-raw-int" is
// treated as float and needs a width of 32.
SampleLayout layout_of(const PmfStructure *s, gint *sample_bytes) {
  gint width = 0;
  if (!s || !pmf_structure_get_int(s, "width", &width))
    return SampleLayout::kNone;
  *sample_bytes = width / 8;
  if (pmf_structure_has_name(s, "audio/x-raw-int")) {
    if (width == 16)
      return SampleLayout::kInt16;
    if (width == 32)
      return SampleLayout::kInt32;
    return SampleLayout::kNone;
  }
  return width == 32 ? SampleLayout::kFloat : SampleLayout::kNone;
}

void fixate_sample_fields(PmfStructure *s) {
  // Width is settled first because depth follows it, rounded up to whole bytes: 16 stays 16, and
  // 20 would give 24.
  pmf_structure_fixate_field_nearest_int(s, "width", 16);
  gint width = 16;
  pmf_structure_get_int(s, "width", &width);
  // Optional fields are fixated only where present, so that none is added to a structure that
  // lacks it, such as a float one.
  if (pmf_structure_has_field(s, "depth"))
    pmf_structure_fixate_field_nearest_int(s, "depth", (width + 7) & ~7);
  if (pmf_structure_has_field(s, "signed"))
    pmf_structure_fixate_field_boolean(s, "signed", TRUE);
  if (pmf_structure_has_field(s, "endianness"))
    pmf_structure_fixate_field_nearest_int(s, "endianness", 1234);
}

void close_file(PmfElement *element, SNDFILE *file, const char *location) {
  PMF_INFO_OBJECT(element, "Closing file %s", location);
  // The handle is gone after this call, so the error text has to come from the returned code and
  // not from the file.
  const int err = sf_close(file);
  if (err != 0)
    PMF_ELEMENT_ERROR(element, RESOURCE, CLOSE, ("Could not close file file \"%s\".", location),
                      ("soundfile error: %s", sf_error_number(err)));
}

// The caller holds the object lock. |file| is only tested, to refuse a change while it is open; a
// null string in |value| clears the location, and the next start of the source then fails with
// NOT_FOUND.
void set_location(gchar **location, const SNDFILE *file, const GValue *value,
                  const char *element_name) {
  if (file) {
    g_warning("Changing the `location' property on %s when a file is open not supported.",
              element_name);
    return;
  }
  g_free(*location);
  *location = g_value_dup_string(value);
}

}  // namespace pmf::sndfile

GType pmf_sf_major_types_get_type(void) {
  static gsize type_id = 0;
  return pmf::sndfile::register_library_enum(
      &type_id, "PmfSndfileMajorTypes", SFC_GET_FORMAT_MAJOR_COUNT, SFC_GET_FORMAT_MAJOR, true);
}

GType pmf_sf_minor_types_get_type(void) {
  static gsize type_id = 0;
  return pmf::sndfile::register_library_enum(&type_id, "PmfSndfileMinorTypes",
                                             SFC_GET_FORMAT_SUBTYPE_COUNT, SFC_GET_FORMAT_SUBTYPE,
                                             false);
}
