// The table of known formats: the standard ones, then those registered at run time.

#include "pmf/pmfformat.h"

#include "pmf/cxx/lock.h"
#include "pmf/pmfiterator.h"

#include <array>
#include <deque>

namespace {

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
constexpr std::size_t kStandardFormatCount = G_N_ELEMENTS(kStandardFormats);

// The standard formats are numbered from 0 and registered ones get the next numbers, so a
// format's value is its index in the table.
constexpr bool standard_formats_are_numbered_in_order() {
  for (std::size_t index = 0; index < kStandardFormatCount; index++) {
    if (static_cast<std::size_t>(kStandardFormats[index].value) != index)
      return false;
  }
  return true;
}
static_assert(standard_formats_are_numbered_in_order());

// The values of the GEnum type, zero-terminated.
constexpr std::array<GEnumValue, kStandardFormatCount + 1> standard_enum_values() {
  std::array<GEnumValue, kStandardFormatCount + 1> values{};
  for (std::size_t index = 0; index < kStandardFormatCount; index++) {
    const StandardFormat &format = kStandardFormats[index];
    values[index] = {format.value, format.value_name, format.nick};
  }
  return values;
}

class FormatTable {
 public:
  FormatTable() {
    g_mutex_init(&lock_);
    for (const StandardFormat &format : kStandardFormats)
      append(format.nick, format.description);
  }
  FormatTable(const FormatTable &) = delete;
  FormatTable &operator=(const FormatTable &) = delete;
  ~FormatTable() { g_mutex_clear(&lock_); }

  PmfFormat register_format(const gchar *nick, const gchar *description) {
    pmf::MutexGuard guard(&lock_);
    if (const PmfFormatDefinition *known = find_nick(nick))
      return known->value;
    return append(nick, description).value;
  }

  const PmfFormatDefinition *by_nick(const gchar *nick) {
    pmf::MutexGuard guard(&lock_);
    return find_nick(nick);
  }

  const PmfFormatDefinition *by_value(PmfFormat format) {
    pmf::MutexGuard guard(&lock_);
    return at(static_cast<std::size_t>(format));
  }

  // A walk over the definitions in the order of their values. Definitions are only ever
  // appended, so a walk needs no resync: it also sees those registered while it runs.
  PmfIterator *iterate() {
    pmf::MutexGuard guard(&lock_);
    PmfIterator *it = pmf_iterator_new(sizeof(DefinitionWalk), G_TYPE_POINTER, &lock_, nullptr,
                                       walk_next, nullptr, walk_resync, nullptr);
    reinterpret_cast<DefinitionWalk *>(it)->table = this;
    return it;
  }

 private:
  struct DefinitionWalk {
    PmfIterator parent;
    FormatTable *table;
    std::size_t index;  // of the next definition
  };

  // Called by the iterator with lock_ held.
  static PmfIteratorResult walk_next(PmfIterator *it, gpointer *result) noexcept {
    auto *walk = reinterpret_cast<DefinitionWalk *>(it);
    const PmfFormatDefinition *definition = walk->table->at(walk->index);
    if (!definition)
      return PMF_ITERATOR_DONE;
    walk->index++;
    *result = const_cast<PmfFormatDefinition *>(definition);
    return PMF_ITERATOR_OK;
  }

  static void walk_resync(PmfIterator *it) noexcept {
    reinterpret_cast<DefinitionWalk *>(it)->index = 0;
  }

  const PmfFormatDefinition *at(std::size_t index) PMF_REQUIRES(lock_) {
    return index < definitions_.size() ? &definitions_[index] : nullptr;
  }

  const PmfFormatDefinition *find_nick(const gchar *nick) PMF_REQUIRES(lock_) {
    GQuark quark = g_quark_try_string(nick);
    if (!quark)
      return nullptr;
    for (const PmfFormatDefinition &definition : definitions_) {
      if (definition.quark == quark)
        return &definition;
    }
    return nullptr;
  }

  const PmfFormatDefinition &append(const gchar *nick, const gchar *description)
      PMF_REQUIRES(lock_) {
    auto value = static_cast<PmfFormat>(definitions_.size());
    definitions_.push_back({value, g_intern_string(nick), g_intern_string(description),
                            g_quark_from_string(nick)});
    return definitions_.back();
  }

  // Guards definitions_. A deque keeps the addresses of its elements when it grows, so
  // definitions handed out stay valid without the lock.
  GMutex lock_;
  std::deque<PmfFormatDefinition> definitions_ PMF_GUARDED_BY(lock_);
};

// Built on first use and kept for the life of the process: definitions handed out must
// outlive every caller, including those running from exit handlers.
FormatTable &format_table() {
  static FormatTable *table = new FormatTable;
  return *table;
}

}  // namespace

GType pmf_format_get_type(void) {
  static gsize type_id = 0;
  if (g_once_init_enter(&type_id)) {
    static constexpr auto values = standard_enum_values();
    g_once_init_leave(&type_id, g_enum_register_static(g_intern_static_string("PmfFormat"),
                                                       values.data()));
  }
  return type_id;
}

PmfFormat pmf_format_register(const gchar *nick, const gchar *description) {
  g_return_val_if_fail(nick != nullptr, PMF_FORMAT_UNDEFINED);
  g_return_val_if_fail(description != nullptr, PMF_FORMAT_UNDEFINED);
  return format_table().register_format(nick, description);
}

PmfFormat pmf_format_get_by_nick(const gchar *nick) {
  g_return_val_if_fail(nick != nullptr, PMF_FORMAT_UNDEFINED);
  const PmfFormatDefinition *definition = format_table().by_nick(nick);
  return definition ? definition->value : PMF_FORMAT_UNDEFINED;
}

const gchar *pmf_format_get_name(PmfFormat format) {
  const PmfFormatDefinition *definition = format_table().by_value(format);
  return definition ? definition->nick : nullptr;
}

GQuark pmf_format_to_quark(PmfFormat format) {
  const PmfFormatDefinition *definition = format_table().by_value(format);
  return definition ? definition->quark : 0;
}

const PmfFormatDefinition *pmf_format_get_details(PmfFormat format) {
  return format_table().by_value(format);
}

PmfIterator *pmf_format_iterate_definitions(void) {
  return format_table().iterate();
}

gboolean pmf_formats_contains(const PmfFormat *formats, PmfFormat format) {
  if (!formats)
    return FALSE;
  for (; *formats; ++formats) {
    if (*formats == format)
      return TRUE;
  }
  return FALSE;
}
