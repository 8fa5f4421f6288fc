// The table of known query types: the standard ones, then those registered at run time.

#include <pmf/pmfquery.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/pmfnicktable_private.h>

namespace {

// Answers look-ups of query types by value or nick from one table, which starts with the standard
// rows and grows through pmf_query_type_register. The public functions check their string
// arguments and pass the work to that table. The GType is built separately, straight from the
// standard rows, so types registered at run time are not among its enum values.
struct StandardQueryType {
  PmfQueryType value;
  const gchar *value_name;
  const gchar *nick;
  const gchar *description;
};

constexpr StandardQueryType kStandardQueryTypes[] = {
    {PMF_QUERY_NONE, "PMF_QUERY_NONE", "none", "Invalid query type"},
    {PMF_QUERY_POSITION, "PMF_QUERY_POSITION", "position", "Current position"},
    {PMF_QUERY_DURATION, "PMF_QUERY_DURATION", "duration", "Total duration"},
    {PMF_QUERY_LATENCY, "PMF_QUERY_LATENCY", "latency", "Latency"},
    {PMF_QUERY_JITTER, "PMF_QUERY_JITTER", "jitter", "Jitter"},
    {PMF_QUERY_RATE, "PMF_QUERY_RATE", "rate", "Configured rate 1000000 = 1"},
    {PMF_QUERY_SEEKING, "PMF_QUERY_SEEKING", "seeking", "Seeking capabilities and parameters"},
    {PMF_QUERY_SEGMENT, "PMF_QUERY_SEGMENT", "segment", "currently configured segment"},
    {PMF_QUERY_CONVERT, "PMF_QUERY_CONVERT", "convert", "Converting between formats"},
    {PMF_QUERY_FORMATS, "PMF_QUERY_FORMATS", "formats", "Supported formats for conversion"},
    {PMF_QUERY_BUFFERING, "PMF_QUERY_BUFFERING", "buffering", "Buffering status"},
    {PMF_QUERY_CUSTOM, "PMF_QUERY_CUSTOM", "custom", "Custom query"},
    {PMF_QUERY_URI, "PMF_QUERY_URI", "uri", "URI of the source or sink"},
};
// A row added or moved above has to keep this check true, or the file does not compile.
static_assert(pmf::detail::numbered_in_order(kStandardQueryTypes));

using QueryTypeTable = pmf::detail::NickTable<PmfQueryTypeDefinition>;

// Built on first use and kept for the life of the process: definitions handed out must
// outlive every caller.
QueryTypeTable &query_type_table() {
  // C++ runs this initialiser once even when several threads arrive together. The table is never
  // deleted, so code running at process exit can still use it.
  static QueryTypeTable *table = new QueryTypeTable(kStandardQueryTypes);
  return *table;
}

}  // namespace

GType pmf_query_type_get_type(void) {
  // GLib's static enum registration keeps a pointer to the value array, hence the static storage.
  static constexpr auto values = pmf::detail::enum_values(kStandardQueryTypes);
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfQueryType", values);
}

// Both strings are required; a NULL one logs a critical and yields PMF_QUERY_NONE.
PmfQueryType pmf_query_type_register(const gchar *nick, const gchar *description) {
  g_return_val_if_fail(nick != nullptr, PMF_QUERY_NONE);
  g_return_val_if_fail(description != nullptr, PMF_QUERY_NONE);
  return query_type_table().register_nick(nick, description);
}

PmfQueryType pmf_query_type_get_by_nick(const gchar *nick) {
  g_return_val_if_fail(nick != nullptr, PMF_QUERY_NONE);
  return query_type_table().value_of_nick(nick);
}

const gchar *pmf_query_type_get_name(PmfQueryType type) {
  return query_type_table().nick_of(type);
}

GQuark pmf_query_type_to_quark(PmfQueryType type) {
  return query_type_table().quark_of(type);
}

const PmfQueryTypeDefinition *pmf_query_type_get_details(PmfQueryType type) {
  return query_type_table().by_value(type);
}

PmfIterator *pmf_query_type_iterate_definitions(void) {
  return query_type_table().iterate();
}

// Looks only at the caller's array, not at the table. The array must end with a zero entry, as no
// length is passed.
gboolean pmf_query_types_contains(const PmfQueryType *types, PmfQueryType type) {
  return pmf::detail::zero_terminated_contains(types, type);
}
