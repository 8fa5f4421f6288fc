// The table of known formats: the standard ones, then those registered at run time.

#include <pmf/pmfformat.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/pmfnicktable_private.h>

namespace {

// Answers questions about formats from one process-wide table that starts with the standard rows
// and grows by registration. The public functions check their nick arguments and leave the lookup
// to that table. The GEnum type is built apart from it, straight from the standard rows, so
// formats registered later never show up there.
struct StandardFormat {
  PmfFormat value;
  const gchar *value_name;
  const gchar *nick;
  const gchar *description;
};

constexpr StandardFormat kStandardFormats[] = {
    {PMF_FORMAT_UNDEFINED, "PMF_FORMAT_UNDEFINED", "undefined", "Undefined format"},
    {PMF_FORMAT_DEFAULT, "PMF_FORMAT_DEFAULT", "default", "Default format for the media type"},
    {PMF_FORMAT_BYTES, "PMF_FORMAT_BYTES", "bytes", "Bytes"},
    {PMF_FORMAT_TIME, "PMF_FORMAT_TIME", "time", "Time"},
    {PMF_FORMAT_BUFFERS, "PMF_FORMAT_BUFFERS", "buffers", "Buffers"},
    {PMF_FORMAT_PERCENT, "PMF_FORMAT_PERCENT", "percent", "Percent"},
};
// A new standard row must keep its place in the numbering: time, for instance, is value 3 and sits
// at index 3.
static_assert(pmf::detail::numbered_in_order(kStandardFormats));

using FormatTable = pmf::detail::NickTable<PmfFormatDefinition>;

// Built on first use and kept for the life of the process: definitions handed out must
// outlive every caller, including those running from exit handlers.
FormatTable &format_table() {
  // Only a pointer is static, so no destructor runs at exit, and C++ initialises it once even if
  // several threads arrive together.
  static FormatTable *table = new FormatTable(kStandardFormats);
  return *table;
}

}  // namespace

GType pmf_format_get_type(void) {
  static constexpr auto values = pmf::detail::enum_values(kStandardFormats);
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfFormat", values);
}

PmfFormat pmf_format_register(const gchar *nick, const gchar *description) {
  g_return_val_if_fail(nick != nullptr, PMF_FORMAT_UNDEFINED);
  g_return_val_if_fail(description != nullptr, PMF_FORMAT_UNDEFINED);
  return format_table().register_nick(nick, description);
}

PmfFormat pmf_format_get_by_nick(const gchar *nick) {
  // PMF_FORMAT_UNDEFINED is an ambiguous answer: a NULL nick, an unknown nick and "undefined"
  // itself all give it.
  g_return_val_if_fail(nick != nullptr, PMF_FORMAT_UNDEFINED);
  return format_table().value_of_nick(nick);
}

const gchar *pmf_format_get_name(PmfFormat format) {
  return format_table().nick_of(format);
}

GQuark pmf_format_to_quark(PmfFormat format) {
  return format_table().quark_of(format);
}

const PmfFormatDefinition *pmf_format_get_details(PmfFormat format) {
  return format_table().by_value(format);
}

PmfIterator *pmf_format_iterate_definitions(void) {
  return format_table().iterate();
}

gboolean pmf_formats_contains(const PmfFormat *formats, PmfFormat format) {
  // PMF_FORMAT_UNDEFINED is 0 and so ends the array; it cannot be listed as a member.
  return pmf::detail::zero_terminated_contains(formats, format);
}
