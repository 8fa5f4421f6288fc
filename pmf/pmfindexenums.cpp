// The enumeration and flags types of the index, for properties and signal arguments.

#include <pmf/pmfindex.h>

#include <pmf/cxx/enumtype.h>

#include <array>

namespace {

// Describes the index's enumerations and flags to the GObject type system, so that properties and
// signals can use them. Each table pairs a C constant with its full name and a short nick, and one
// get_type function hands it to a registration helper together with a static variable for the
// resulting type. The tables have static storage because GObject's static registration keeps a
// pointer to the values instead of copying them.
constexpr std::array<GEnumValue, 4> kCertaintyValues{{
    {PMF_INDEX_UNKNOWN, "PMF_INDEX_UNKNOWN", "unknown"},
    {PMF_INDEX_CERTAIN, "PMF_INDEX_CERTAIN", "certain"},
    {PMF_INDEX_FUZZY, "PMF_INDEX_FUZZY", "fuzzy"},
    {0, nullptr, nullptr},
}};

// The array size counts the closing entry: three values and the terminator make 4.
constexpr std::array<GEnumValue, 4> kEntryTypeValues{{
    {PMF_INDEX_ENTRY_ID, "PMF_INDEX_ENTRY_ID", "id"},
    {PMF_INDEX_ENTRY_ASSOCIATION, "PMF_INDEX_ENTRY_ASSOCIATION", "association"},
    {PMF_INDEX_ENTRY_FORMAT, "PMF_INDEX_ENTRY_FORMAT", "format"},
    {0, nullptr, nullptr},
}};

constexpr std::array<GEnumValue, 4> kLookupMethodValues{{
    {PMF_INDEX_LOOKUP_EXACT, "PMF_INDEX_LOOKUP_EXACT", "exact"},
    {PMF_INDEX_LOOKUP_BEFORE, "PMF_INDEX_LOOKUP_BEFORE", "before"},
    {PMF_INDEX_LOOKUP_AFTER, "PMF_INDEX_LOOKUP_AFTER", "after"},
    {0, nullptr, nullptr},
}};

// GObject finds the end of a table by the null name, not by the number, so a real entry may have
// the value 0 without cutting the table short.
constexpr std::array<GFlagsValue, 5> kAssocFlagsValues{{
    {PMF_ASSOCIATION_FLAG_NONE, "PMF_ASSOCIATION_FLAG_NONE", "none"},
    {PMF_ASSOCIATION_FLAG_KEY_UNIT, "PMF_ASSOCIATION_FLAG_KEY_UNIT", "key-unit"},
    {PMF_ASSOCIATION_FLAG_DELTA_UNIT, "PMF_ASSOCIATION_FLAG_DELTA_UNIT", "delta-unit"},
    {PMF_ASSOCIATION_FLAG_LAST, "PMF_ASSOCIATION_FLAG_LAST", "last"},
    {0, nullptr, nullptr},
}};

constexpr std::array<GEnumValue, 4> kResolverMethodValues{{
    {PMF_INDEX_RESOLVER_CUSTOM, "PMF_INDEX_RESOLVER_CUSTOM", "custom"},
    {PMF_INDEX_RESOLVER_GTYPE, "PMF_INDEX_RESOLVER_GTYPE", "gtype"},
    {PMF_INDEX_RESOLVER_PATH, "PMF_INDEX_RESOLVER_PATH", "path"},
    {0, nullptr, nullptr},
}};

constexpr std::array<GFlagsValue, 4> kIndexFlagsValues{{
    {PMF_INDEX_WRITABLE, "PMF_INDEX_WRITABLE", "writable"},
    {PMF_INDEX_READABLE, "PMF_INDEX_READABLE", "readable"},
    {PMF_INDEX_FLAG_LAST, "PMF_INDEX_FLAG_LAST", "flag-last"},
    {0, nullptr, nullptr},
}};

}  // namespace

// The variable starts at 0 and keeps its contents between calls. Each get_type function needs its
// own, since it stands for one type.
GType pmf_index_certainty_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfIndexCertainty", kCertaintyValues);
}

GType pmf_index_entry_type_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfIndexEntryType", kEntryTypeValues);
}

GType pmf_index_lookup_method_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfIndexLookupMethod", kLookupMethodValues);
}

GType pmf_assoc_flags_get_type(void) {
  static gsize type = 0;
  return pmf::register_flags_once(&type, "PmfAssocFlags", kAssocFlagsValues);
}

GType pmf_index_resolver_method_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfIndexResolverMethod", kResolverMethodValues);
}

GType pmf_index_flags_get_type(void) {
  static gsize type = 0;
  return pmf::register_flags_once(&type, "PmfIndexFlags", kIndexFlagsValues);
}
