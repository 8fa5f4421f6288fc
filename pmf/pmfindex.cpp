// The index base: writer ids and their resolvers, groups and certainty, the entry filter, and
// adding entries and asking for associations through the subclass's slots.

#include <pmf/pmfindex.h>

#include <pmf/cxx/private.h>
#include <pmf/pmfindex_private.h>

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <cstdarg>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

using pmf::detail::IndexEntryPtr;

namespace {

// A callback with the data it is called with and what releases that data.
template <typename Fn>
struct Callback {
  Fn fn = nullptr;
  gpointer data = nullptr;
  GDestroyNotify destroy = nullptr;

  // Copies of a callback share one data pointer, so just one copy may be released. The copies
  // add_entry and resolve_writer take for a call are simply dropped; release is for the copy that
  // leaves the index's fields, in the setters and in finalize. Fields are not cleared here.
  void release() {
    if (destroy)
      destroy(data);
  }
};

// A writer the index has given an id, known by a weak reference so that another object that
// comes to live at the same address is not taken for it.
struct WriterSlot {
  // The weak reference registers the slot's own address with the writer, so a slot must not move
  // in memory once built. That is why copying is deleted and why the map holds slots through
  // unique_ptr.
  explicit WriterSlot(PmfObject *writer, gint writer_id) : id(writer_id) {
    g_weak_ref_init(&object, writer);
  }
  WriterSlot(const WriterSlot &) = delete;
  WriterSlot &operator=(const WriterSlot &) = delete;
  ~WriterSlot() { g_weak_ref_clear(&object); }

  // A dead writer yields NULL from the weak reference and so never equals |writer|, even if
  // |writer| now lives at the dead one's address. The reference g_weak_ref_get hands out is
  // dropped at once, since only the address is compared; the caller must keep |writer| alive
  // itself.
  bool holds(PmfObject *writer) {
    gpointer alive = g_weak_ref_get(&object);
    if (alive)
      g_object_unref(alive);
    return alive == writer;
  }

  GWeakRef object;
  gint id;
};

// GObject reserves property id 0, so the real ids start at 1.
enum {
  PROP_0,
  PROP_RESOLVER,
};

enum {
  SIGNAL_ENTRY_ADDED,
  LAST_SIGNAL,
};

guint signals[LAST_SIGNAL];

// The index's state, guarded by its object lock.
struct IndexFields {
  // The certainty of each group; a group's number is its place here. Never empty.
  std::vector<PmfIndexCertainty> groups{PMF_INDEX_UNKNOWN};
  // Always a valid place in groups: the vector starts with one group and never shrinks, and
  // pmf_index_set_group rejects numbers out of range. The certainty functions index with it
  // unchecked.
  gint current_group = 0;
  PmfIndexResolverMethod method = PMF_INDEX_RESOLVER_PATH;
  Callback<PmfIndexResolver> resolver;
  Callback<PmfIndexFilter> filter;
  // The highest writer id given or announced.
  gint last_id = 0;
  // Keyed by bare address, which proves nothing by itself: a hit counts only when the slot's
  // holds() agrees. The slot of a dead writer stays until a new writer at that address overwrites
  // it or the index is finalized.
  std::unordered_map<PmfObject *, std::unique_ptr<WriterSlot>> writers;
  // Every entry the index made, kept until it is finalized.
  std::vector<IndexEntryPtr> entries;
};

}  // namespace

struct _PmfIndexPrivate {
  pmf::ObjectLocked<IndexFields> locked;
};

namespace {

// The reference is good only while the caller holds the object lock. Code that needs a field after
// unlocking copies it out first, as add_entry does with the filter.
IndexFields &fields_of(PmfIndex *index) PMF_REQUIRES(pmf::object_lock(index)) {
  return index->priv->locked.get(index);
}

}  // namespace

G_DEFINE_TYPE_WITH_PRIVATE(PmfIndex, pmf_index, PMF_TYPE_OBJECT)
PMF_DEFINE_CXX_PRIVATE(PmfIndex, pmf_index, PmfIndexPrivate)

namespace {

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfIndex *index = PMF_INDEX(object);
  switch (prop_id) {
    case PROP_RESOLVER: {
      pmf::MutexGuard guard(pmf::object_lock(index));
      // A custom resolver stays stored when another method is chosen, so switching back to
      // PMF_INDEX_RESOLVER_CUSTOM uses it again. Writers that already have an id keep it, as their
      // string is not made anew.
      fields_of(index).method = static_cast<PmfIndexResolverMethod>(g_value_get_enum(value));
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfIndex *index = PMF_INDEX(object);
  switch (prop_id) {
    case PROP_RESOLVER: {
      pmf::MutexGuard guard(pmf::object_lock(index));
      g_value_set_enum(value, fields_of(index).method);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // No lock is needed: in finalize no one else holds a reference to the index. The callbacks' data
  // must be released before the private part goes, since that holds the callbacks, and the private
  // part must go before the parent class finalizes the object.
  IndexFields &fields = PMF_INDEX(object)->priv->locked.unshared();
  fields.resolver.release();
  fields.filter.release();
  pmf_index_private_delete(PMF_INDEX(object));
  G_OBJECT_CLASS(pmf_index_parent_class)->finalize(object);
}

// Passes |entry| through the filter, hands it to the subclass, keeps it and announces it.
// Returns the entry (owned by the index), or NULL when the index refuses it.
PmfIndexEntry *add_entry(PmfIndex *index, IndexEntryPtr entry) {
  // Three phases: check and copy under the lock, run the filter without it, then store under the
  // lock again. The filter is foreign code that may call back into the index, and those functions
  // take the same lock. Writability is tested only in the first phase. A refused entry is freed
  // with the |entry| parameter on return.
  Callback<PmfIndexFilter> filter;
  {
    pmf::MutexGuard guard(pmf::object_lock(index));
    if (!PMF_INDEX_IS_WRITABLE(index))
      return nullptr;
    filter = fields_of(index).filter;
    // Ids written to stay ahead of the ids new writers get.
    if (entry->id > fields_of(index).last_id)
      fields_of(index).last_id = entry->id;
  }
  // The highest id was raised before this point, so an id counts as taken even if its entry is
  // dropped: after an entry for id 7 is filtered out, the next new writer still gets 8.
  if (filter.fn && !filter.fn(index, entry.get(), filter.data))
    return nullptr;

  // Taken before the move below empties |entry|. It stays valid because entries are never removed
  // while the index lives.
  PmfIndexEntry *added = entry.get();
  {
    pmf::MutexGuard guard(pmf::object_lock(index));
    fields_of(index).entries.push_back(std::move(entry));
  }
  // The index owns the entry by now, so the subclass and the signal handlers may keep the pointer
  // as long as the index lives. The subclass comes first so that a handler can already look the
  // entry up.
  PmfIndexClass *klass = PMF_INDEX_GET_CLASS(index);
  if (klass->add_entry)
    klass->add_entry(index, added);
  g_signal_emit(index, signals[SIGNAL_ENTRY_ADDED], 0, added);
  return added;
}

// The writer string of |writer| by the index's resolver method (transfer full), or NULL.
gchar *resolve_writer(PmfIndex *index, PmfObject *writer) {
  // Method and resolver are copied in one locked step so that they belong together; the string is
  // then made without the lock, because a custom resolver may call the index.
  PmfIndexResolverMethod method;
  Callback<PmfIndexResolver> resolver;
  {
    pmf::MutexGuard guard(pmf::object_lock(index));
    method = fields_of(index).method;
    resolver = fields_of(index).resolver;
  }
  // The type name gives all writers of one type the same string, whereas a path tells them apart
  // by their place. Only the custom method goes on past the switch.
  switch (method) {
    case PMF_INDEX_RESOLVER_GTYPE:
      return g_strdup(G_OBJECT_TYPE_NAME(writer));
    case PMF_INDEX_RESOLVER_PATH:
      return pmf_object_get_path_string(writer);
    case PMF_INDEX_RESOLVER_CUSTOM:
      break;
  }
  gchar *writer_string = nullptr;
  // A resolver may have stored a string and still return FALSE; it is freed here. One that returns
  // TRUE without storing a string yields NULL, which callers treat as a refusal as well.
  if (!resolver.fn || !resolver.fn(index, writer, &writer_string, resolver.data)) {
    g_free(writer_string);
    return nullptr;
  }
  return writer_string;
}

// The id of |writer| when it already has one.
bool known_writer_id(PmfIndex *index, PmfObject *writer, gint *id)
    PMF_REQUIRES(pmf::object_lock(index)) {
  // The lookup finds a slot by address, then the weak reference confirms it is the same object. On
  // failure |*id| is left untouched.
  auto found = fields_of(index).writers.find(writer);
  if (found == fields_of(index).writers.end() || !found->second->holds(writer))
    return false;
  *id = found->second->id;
  return true;
}

}  // namespace

// The subclass slots stay NULL here, and each caller tests for that: a base index stores and
// announces entries but finds no association.
static void pmf_index_class_init(PmfIndexClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  // Not a construct property, so the default given here is never written to the fields; it has to
  // match the initial value of method in IndexFields.
  g_object_class_install_property(
      object_class, PROP_RESOLVER,
      g_param_spec_enum("resolver", "Resolver", "Select a predefined object to string mapper",
                        PMF_TYPE_INDEX_RESOLVER_METHOD, PMF_INDEX_RESOLVER_PATH,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

  // The static scope flag passes handlers the index's own entry instead of a boxed copy, so they
  // must not free it. With G_SIGNAL_RUN_LAST the class's entry_added runs after the handlers
  // connected the ordinary way.
  signals[SIGNAL_ENTRY_ADDED] =
      g_signal_new("entry-added", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST,
                   G_STRUCT_OFFSET(PmfIndexClass, entry_added), nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 1, PMF_TYPE_INDEX_ENTRY | G_SIGNAL_TYPE_STATIC_SCOPE);
}

static void pmf_index_init(PmfIndex *index) {
  index->priv = pmf_index_private_new(index);
  PMF_OBJECT_FLAG_SET(index, PMF_INDEX_WRITABLE | PMF_INDEX_READABLE);
}

PmfIndex *pmf_index_new(void) {
  return PMF_INDEX(g_object_new(PMF_TYPE_INDEX, nullptr));
}

void pmf_index_commit(PmfIndex *index, gint id) {
  g_return_if_fail(PMF_IS_INDEX(index));
  PmfIndexClass *klass = PMF_INDEX_GET_CLASS(index);
  if (klass->commit)
    klass->commit(index, id);
}

gint pmf_index_get_group(PmfIndex *index) {
  g_return_val_if_fail(PMF_IS_INDEX(index), 0);
  pmf::MutexGuard guard(pmf::object_lock(index));
  return fields_of(index).current_group;
}

// Group 0 exists from the start, so the first call returns 1, the second 2. The new group begins
// as PMF_INDEX_UNKNOWN whatever the certainty of the one before.
gint pmf_index_new_group(PmfIndex *index) {
  g_return_val_if_fail(PMF_IS_INDEX(index), -1);
  pmf::MutexGuard guard(pmf::object_lock(index));
  IndexFields &fields = fields_of(index);
  fields.groups.push_back(PMF_INDEX_UNKNOWN);
  fields.current_group = static_cast<gint>(fields.groups.size()) - 1;
  return fields.current_group;
}

gboolean pmf_index_set_group(PmfIndex *index, gint groupnum) {
  g_return_val_if_fail(PMF_IS_INDEX(index), FALSE);
  pmf::MutexGuard guard(pmf::object_lock(index));
  IndexFields &fields = fields_of(index);
  // The sign is tested first, because a negative number cast to gsize would become huge. With
  // three groups, 0 to 2 are accepted; 3 returns FALSE and leaves the current group as it was.
  if (groupnum < 0 || static_cast<gsize>(groupnum) >= fields.groups.size())
    return FALSE;
  fields.current_group = groupnum;
  return TRUE;
}

void pmf_index_set_certainty(PmfIndex *index, PmfIndexCertainty certainty) {
  g_return_if_fail(PMF_IS_INDEX(index));
  pmf::MutexGuard guard(pmf::object_lock(index));
  fields_of(index).groups[static_cast<gsize>(fields_of(index).current_group)] = certainty;
}

PmfIndexCertainty pmf_index_get_certainty(PmfIndex *index) {
  g_return_val_if_fail(PMF_IS_INDEX(index), PMF_INDEX_UNKNOWN);
  pmf::MutexGuard guard(pmf::object_lock(index));
  return fields_of(index).groups[static_cast<gsize>(fields_of(index).current_group)];
}

void pmf_index_set_filter(PmfIndex *index, PmfIndexFilter filter, gpointer user_data) {
  pmf_index_set_filter_full(index, filter, user_data, nullptr);
}

// Affects only entries added from now on; those already in the index are not filtered again.
void pmf_index_set_filter_full(PmfIndex *index, PmfIndexFilter filter, gpointer user_data,
                               GDestroyNotify user_data_destroy) {
  g_return_if_fail(PMF_IS_INDEX(index));
  Callback<PmfIndexFilter> old;
  {
    pmf::MutexGuard guard(pmf::object_lock(index));
    old = fields_of(index).filter;
    fields_of(index).filter = {filter, user_data, user_data_destroy};
  }
  // Released after the lock is dropped, since the destroy function is foreign code and may call
  // the index. It runs even when the same user data is set again.
  old.release();
}

void pmf_index_set_resolver(PmfIndex *index, PmfIndexResolver resolver, gpointer user_data) {
  pmf_index_set_resolver_full(index, resolver, user_data, nullptr);
}

void pmf_index_set_resolver_full(PmfIndex *index, PmfIndexResolver resolver, gpointer user_data,
                                 GDestroyNotify user_data_destroy) {
  g_return_if_fail(PMF_IS_INDEX(index));
  Callback<PmfIndexResolver> old;
  {
    pmf::MutexGuard guard(pmf::object_lock(index));
    old = fields_of(index).resolver;
    fields_of(index).resolver = {resolver, user_data, user_data_destroy};
    // Set in the same locked step as the resolver, so that no thread sees the new resolver with
    // the old method.
    fields_of(index).method = PMF_INDEX_RESOLVER_CUSTOM;
  }
  old.release();
  // The method changed without g_object_set, so the notification has to be sent by hand. It comes
  // after unlocking because a handler that reads "resolver" takes the lock in get_property.
  g_object_notify(G_OBJECT(index), "resolver");
}

// Looks for a known id, then makes the writer string, asks the subclass for an earlier id and only
// then hands out a new one. String and subclass work happen without the lock, so the known id is
// checked again before anything is stored.
gboolean pmf_index_get_writer_id(PmfIndex *index, PmfObject *writer, gint *id) {
  g_return_val_if_fail(PMF_IS_INDEX(index), FALSE);
  g_return_val_if_fail(PMF_IS_OBJECT(writer), FALSE);
  g_return_val_if_fail(id != nullptr, FALSE);
  *id = PMF_INDEX_ID_INVALID;
  {
    pmf::MutexGuard guard(pmf::object_lock(index));
    if (!PMF_INDEX_IS_WRITABLE(index))
      return FALSE;
    if (known_writer_id(index, writer, id))
      return TRUE;
  }

  pmf::GCharPtr writer_string(resolve_writer(index, writer));
  if (!writer_string)
    return FALSE;

  gint new_id = PMF_INDEX_ID_INVALID;
  PmfIndexClass *klass = PMF_INDEX_GET_CLASS(index);
  const bool restored =
      klass->get_writer_id && klass->get_writer_id(index, &new_id, writer_string.get());
  {
    pmf::MutexGuard guard(pmf::object_lock(index));
    // Another thread may have named the same writer meanwhile: its id stands.
    if (known_writer_id(index, writer, id))
      return TRUE;
    if (!restored) {
      if (fields_of(index).last_id == G_MAXINT)
        return FALSE;  // every id is taken
      // The highest id starts at 0, so the first new writer of an empty index gets 1. If an entry
      // with id 5 was added before, it gets 6.
      new_id = ++fields_of(index).last_id;
    }
    // Replaces the slot of a dead writer that had the same address, if there is one.
    fields_of(index).writers[writer] = std::make_unique<WriterSlot>(writer, new_id);
  }
  *id = new_id;
  if (!restored)
    pmf_index_add_id(index, new_id, writer_string.get());
  // The result of adding the ID entry is not looked at: a filter may drop that entry, and the
  // writer keeps its id all the same. A restored id adds no entry.
  return TRUE;
}

PmfIndexEntry *pmf_index_add_id(PmfIndex *index, gint id, const gchar *description) {
  g_return_val_if_fail(PMF_IS_INDEX(index), nullptr);
  g_return_val_if_fail(id >= 0, nullptr);
  g_return_val_if_fail(description != nullptr, nullptr);
  IndexEntryPtr entry = pmf::detail::new_index_entry(PMF_INDEX_ENTRY_ID, id);
  // The entry gets its own copy, so the caller keeps |description|; pmf_index_get_writer_id frees
  // its string right after.
  entry->data.id.description = g_strdup(description);
  return add_entry(index, std::move(entry));
}

PmfIndexEntry *pmf_index_add_format(PmfIndex *index, gint id, PmfFormat format) {
  g_return_val_if_fail(PMF_IS_INDEX(index), nullptr);
  g_return_val_if_fail(id >= 0, nullptr);
  const PmfFormatDefinition *definition = pmf_format_get_details(format);
  g_return_val_if_fail(definition != nullptr, nullptr);
  IndexEntryPtr entry = pmf::detail::new_index_entry(PMF_INDEX_ENTRY_FORMAT, id);
  entry->data.format.format = format;
  // Borrowed from the format's definition, unlike the copied description of an ID entry.
  entry->data.format.key = definition->nick;
  return add_entry(index, std::move(entry));
}

PmfIndexEntry *pmf_index_add_associationv(PmfIndex *index, gint id, PmfAssocFlags flags, gint n,
                                          const PmfIndexAssociation *list) {
  g_return_val_if_fail(PMF_IS_INDEX(index), nullptr);
  g_return_val_if_fail(id >= 0, nullptr);
  g_return_val_if_fail(n > 0, nullptr);
  g_return_val_if_fail(list != nullptr, nullptr);
  IndexEntryPtr entry = pmf::detail::new_index_entry(PMF_INDEX_ENTRY_ASSOCIATION, id);
  entry->data.assoc.nassocs = n;
  entry->data.assoc.flags = flags;
  // The list is copied, so the caller may reuse or free its own; pmf_index_add_association passes
  // a local vector that is gone when it returns.
  entry->data.assoc.assocs = static_cast<PmfIndexAssociation *>(
      g_memdup2(list, sizeof(PmfIndexAssociation) * static_cast<gsize>(n)));
  return add_entry(index, std::move(entry));
}

PmfIndexEntry *pmf_index_add_association(PmfIndex *index, gint id, PmfAssocFlags flags,
                                         PmfFormat format, gint64 value, ...) {
  g_return_val_if_fail(PMF_IS_INDEX(index), nullptr);
  g_return_val_if_fail(format != PMF_FORMAT_UNDEFINED, nullptr);
  // The named pair comes first, so the list is never empty and passes the n > 0 check. Arguments
  // A, 2000, B, 4096, 0 make two associations: {A, 2000} and {B, 4096}.
  std::vector<PmfIndexAssociation> list{{format, value}};
  va_list args;
  va_start(args, value);
  for (;;) {
    // Formats are read as int, the type enum arguments are passed as here. Each value is read as
    // gint64, so callers must cast plain int constants, and the closing 0 must be there, as
    // nothing else ends the loop.
    const auto next = static_cast<PmfFormat>(va_arg(args, int));
    if (next == PMF_FORMAT_UNDEFINED)
      break;
    list.push_back({next, va_arg(args, gint64)});
  }
  va_end(args);
  return pmf_index_add_associationv(index, id, flags, static_cast<gint>(list.size()), list.data());
}

PmfIndexEntry *pmf_index_get_assoc_entry(PmfIndex *index, gint id, PmfIndexLookupMethod method,
                                         PmfAssocFlags flags, PmfFormat format, gint64 value) {
  g_return_val_if_fail(PMF_IS_INDEX(index), nullptr);
  // An invalid id is an ordinary miss, not a programming error, so a caller may pass on the id of
  // a writer that never got one.
  if (id == PMF_INDEX_ID_INVALID)
    return nullptr;
  {
    pmf::MutexGuard guard(pmf::object_lock(index));
    if (!PMF_INDEX_IS_READABLE(index))
      return nullptr;
  }
  PmfIndexClass *klass = PMF_INDEX_GET_CLASS(index);
  if (!klass->get_assoc_entry)
    return nullptr;
  // Called after the lock is dropped, so a subclass has to guard its own storage against entries
  // being added meanwhile.
  return klass->get_assoc_entry(index, id, method, flags, format, value);
}
