// Process-wide tables of definitions known by number and by nick (formats, query types): the
// standard definitions come first, numbered from 0, and run-time registrations append the next
// numbers, so a definition's number is its index. Internal to the core.
#pragma once

#include <pmf/cxx/lock.h>
#include <pmf/pmfiterator.h>

#include <array>
#include <cstddef>
#include <deque>

namespace pmf::detail {

// |Definition| is a C record with the members value (an enumeration), nick, description (both
// interned strings) and quark (of the nick). Definitions live as long as the table.
template <typename Definition>
class NickTable {
 public:
  using Value = decltype(Definition::value);

  // |standard| is a sequence of records with nick and description members, in number order.
  template <typename StandardDefinitions>
  explicit NickTable(const StandardDefinitions &standard) {
    pmf::MutexGuard guard(&lock_);
    for (const auto &definition : standard)
      append(definition.nick, definition.description);
  }
  NickTable(const NickTable &) = delete;
  NickTable &operator=(const NickTable &) = delete;
  ~NickTable() = default;

  // Registers |nick| and returns its number; a known nick keeps its number and description.
  Value register_nick(const gchar *nick, const gchar *description) PMF_EXCLUDES(lock_) {
    pmf::MutexGuard guard(&lock_);
    if (const Definition *known = find_nick(nick))
      return known->value;
    return append(nick, description).value;
  }

  const Definition *by_nick(const gchar *nick) PMF_EXCLUDES(lock_) {
    pmf::MutexGuard guard(&lock_);
    return find_nick(nick);
  }

  const Definition *by_value(Value value) PMF_EXCLUDES(lock_) {
    pmf::MutexGuard guard(&lock_);
    return at(static_cast<std::size_t>(value));
  }

  // The number of |nick|, or 0 (the undefined number) when it is not known.
  Value value_of_nick(const gchar *nick) {
    const Definition *definition = by_nick(nick);
    return definition ? definition->value : Value{};
  }
  // The nick (NULL) and its quark (0) of |value|, when it is known.
  const gchar *nick_of(Value value) {
    const Definition *definition = by_value(value);
    return definition ? definition->nick : nullptr;
  }
  GQuark quark_of(Value value) {
    const Definition *definition = by_value(value);
    return definition ? definition->quark : 0;
  }

  // A walk over the definitions in number order (items are borrowed const Definition
  // pointers). Definitions are only ever appended, so a walk needs no resync: it also sees
  // those registered while it runs.
  PmfIterator *iterate() PMF_EXCLUDES(lock_) {
    pmf::MutexGuard guard(&lock_);
    PmfIterator *it = pmf_iterator_new(sizeof(DefinitionWalk), G_TYPE_POINTER, lock_.native(),
                                       nullptr, walk_next, nullptr, walk_resync, nullptr);
    reinterpret_cast<DefinitionWalk *>(it)->table = this;
    return it;
  }

 private:
  struct DefinitionWalk {
    PmfIterator parent;
    NickTable *table;
    std::size_t index;  // of the next definition
  };

  // Called by the iterator with lock_ held, which the analysis cannot see.
  static PmfIteratorResult walk_next(PmfIterator *it,
                                     gpointer *result) noexcept PMF_NO_THREAD_SAFETY_ANALYSIS {
    auto *walk = reinterpret_cast<DefinitionWalk *>(it);
    const Definition *definition = walk->table->at(walk->index);
    if (!definition)
      return PMF_ITERATOR_DONE;
    walk->index++;
    *result = const_cast<Definition *>(definition);
    return PMF_ITERATOR_OK;
  }

  static void walk_resync(PmfIterator *it) noexcept {
    reinterpret_cast<DefinitionWalk *>(it)->index = 0;
  }

  const Definition *at(std::size_t index) PMF_REQUIRES(lock_) {
    return index < definitions_.size() ? &definitions_[index] : nullptr;
  }

  const Definition *find_nick(const gchar *nick) PMF_REQUIRES(lock_) {
    GQuark quark = g_quark_try_string(nick);
    if (!quark)
      return nullptr;
    for (const Definition &definition : definitions_) {
      if (definition.quark == quark)
        return &definition;
    }
    return nullptr;
  }

  const Definition &append(const gchar *nick, const gchar *description) PMF_REQUIRES(lock_) {
    Definition definition{};
    definition.value = static_cast<Value>(definitions_.size());
    definition.nick = g_intern_string(nick);
    definition.description = g_intern_string(description);
    definition.quark = g_quark_from_string(nick);
    definitions_.push_back(definition);
    return definitions_.back();
  }

  // Guards definitions_. A deque keeps the addresses of its elements when it grows, so
  // definitions handed out stay valid without the lock.
  pmf::Mutex lock_;
  std::deque<Definition> definitions_ PMF_GUARDED_BY(lock_);
};

// A table of standard definitions is a C array of records with value, value_name, nick and
// description members; these check it and turn it into the values of its GEnum type.
template <typename Standard, std::size_t N>
constexpr bool numbered_in_order(const Standard (&standard)[N]) {
  for (std::size_t index = 0; index < N; index++) {
    if (static_cast<std::size_t>(standard[index].value) != index)
      return false;
  }
  return true;
}

template <typename Standard, std::size_t N>
constexpr std::array<GEnumValue, N + 1> enum_values(const Standard (&standard)[N]) {
  std::array<GEnumValue, N + 1> values{};
  for (std::size_t index = 0; index < N; index++)
    values[index] = {standard[index].value, standard[index].value_name, standard[index].nick};
  return values;
}

// Whether the zero-terminated array |values| (may be NULL) holds |value|.
template <typename Value>
gboolean zero_terminated_contains(const Value *values, Value value) {
  if (!values)
    return FALSE;
  for (; *values; ++values) {
    if (*values == value)
      return TRUE;
  }
  return FALSE;
}

}  // namespace pmf::detail
