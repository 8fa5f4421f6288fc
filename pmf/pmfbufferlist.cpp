// Buffer lists: groups of buffer references, walked by foreach or by an iterator with a
// cursor, and merged group by group for receivers that take single buffers.

#include <pmf/pmfbufferlist.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/pmfbuffer_private.h>
#include <pmf/pmfminiobjectsubtype_private.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

// One group: the list's references to its buffers, in order.
using Group = std::vector<PmfBuffer *>;
using Groups = std::vector<Group>;

// The public struct is shared with C and keeps the groups behind a gpointer, so all access to them
// is cast here. The reference stays good until list_finalize deletes the vector.
Groups &groups_of(PmfBufferList *list) {
  return *static_cast<Groups *>(list->groups);
}

// list_finalize calls through this, so it must be set before the first list dies; kListType hands
// its address to the type registration.
PmfMiniObjectClass *parent_class = nullptr;

PmfMiniObject *list_copy(const PmfMiniObject *obj) noexcept {
  const auto *src = reinterpret_cast<const PmfBufferList *>(obj);
  PmfBufferList *copy = pmf_buffer_list_new();
  Groups &groups = groups_of(copy);
  // Assigning the vectors copies only the buffer pointers; the loop below then takes the one
  // reference per buffer that the copy will drop in list_finalize.
  groups = *static_cast<const Groups *>(src->groups);
  for (Group &group : groups) {
    for (PmfBuffer *buffer : group)
      pmf_buffer_ref(buffer);
  }
  return PMF_MINI_OBJECT_CAST(copy);
}

void list_finalize(PmfMiniObject *obj) noexcept {
  auto *list = PMF_BUFFER_LIST_CAST(obj);
  Groups *groups = &groups_of(list);
  for (Group &group : *groups) {
    for (PmfBuffer *buffer : group)
      pmf_buffer_unref(buffer);
  }
  delete groups;
  list->groups = nullptr;
  // Chained to last, once the list's own references and vector are gone.
  parent_class->finalize(obj);
}

// Type instances are set up without C++ constructors, so the vector is allocated here and deleted
// in list_finalize.
void instance_init(GTypeInstance *instance, gpointer) noexcept {
  reinterpret_cast<PmfBufferList *>(instance)->groups = new Groups();
}

constexpr pmf::detail::MiniObjectSubtype kListType = {
    "PmfBufferList",       sizeof(PmfBufferListClass),
    sizeof(PmfBufferList), list_copy,
    list_finalize,         &parent_class,
    instance_init,
};

// GLib reads an enum table up to an all-zero entry, so the last row must stay.
constexpr std::array<GEnumValue, 4> kItemValues{{
    {PMF_BUFFER_LIST_CONTINUE, "PMF_BUFFER_LIST_CONTINUE", "continue"},
    {PMF_BUFFER_LIST_SKIP_GROUP, "PMF_BUFFER_LIST_SKIP_GROUP", "skip-group"},
    {PMF_BUFFER_LIST_END, "PMF_BUFFER_LIST_END", "end"},
    {0, nullptr, nullptr},
}};

constexpr gsize kNone = G_MAXSIZE;

}  // namespace

// Positions are indexes, not pointers, so they survive a vector reallocating. While last is set it
// is below cursor, and cursor never passes the group's size as long as changes go through this
// iterator; changes made by other means do not adjust it.
struct _PmfBufferListIterator {
  PmfBufferList *list;
  gsize group = kNone;  // the current group, kNone before the first
  gsize cursor = 0;     // index in the current group of the buffer next returns
  gsize last = kNone;   // index of the buffer next returned last, kNone when there is none

  Group *current() const { return group == kNone ? nullptr : &groups_of(list)[group]; }
};

namespace pmf::detail {

void init_buffer_list() {
  // These class references are not dropped here, so both classes stay alive after start-up.
  g_type_class_ref(PMF_TYPE_BUFFER_LIST);
  g_type_class_ref(PMF_TYPE_BUFFER_LIST_ITEM);
}

}  // namespace pmf::detail

GType _pmf_buffer_list_type = 0;

GType pmf_buffer_list_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    // The global is written before g_once_init_leave, so a thread that gets past the once guard
    // finds both it and the static set.
    _pmf_buffer_list_type = pmf::detail::register_mini_object_subtype(kListType);
    g_once_init_leave(&type, _pmf_buffer_list_type);
  }
  return type;
}

GType pmf_buffer_list_item_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfBufferListItem", kItemValues);
}

PmfBufferList *pmf_buffer_list_new(void) {
  return PMF_BUFFER_LIST_CAST(pmf_mini_object_new(PMF_TYPE_BUFFER_LIST));
}

guint pmf_buffer_list_n_groups(PmfBufferList *list) {
  g_return_val_if_fail(PMF_IS_BUFFER_LIST(list), 0);

  return groups_of(list).size();
}

void pmf_buffer_list_foreach(PmfBufferList *list, PmfBufferListFunc func, gpointer user_data) {
  g_return_if_fail(PMF_IS_BUFFER_LIST(list));
  g_return_if_fail(func != nullptr);

  Groups &groups = groups_of(list);
  for (gsize g = 0; g < groups.size(); ++g) {
    Group &group = groups[g];
    for (gsize i = 0; i < group.size();) {
      PmfBufferListItem next = func(&group[i], g, i, user_data);
      // A slot set to NULL is erased and the index stays put: in [A, B, C], clearing B at index 1
      // makes the next call get C, also with index 1. This happens before the answer is looked at,
      // so a removal counts even with END or SKIP_GROUP. A group emptied this way remains in the
      // list.
      if (group[i])
        ++i;
      else
        group.erase(group.begin() + i);
      if (next == PMF_BUFFER_LIST_END)
        return;
      if (next == PMF_BUFFER_LIST_SKIP_GROUP)
        break;
    }
  }
}

PmfBuffer *pmf_buffer_list_get(PmfBufferList *list, guint group, guint idx) {
  g_return_val_if_fail(PMF_IS_BUFFER_LIST(list), nullptr);

  Groups &groups = groups_of(list);
  // The group is checked first because the second test indexes with it.
  if (group >= groups.size() || idx >= groups[group].size())
    return nullptr;
  return groups[group][idx];
}

PmfBufferListIterator *pmf_buffer_list_iterate(PmfBufferList *list) {
  g_return_val_if_fail(PMF_IS_BUFFER_LIST(list), nullptr);

  return new PmfBufferListIterator{list};
}

void pmf_buffer_list_iterator_free(PmfBufferListIterator *it) {
  g_return_if_fail(it != nullptr);

  delete it;
}

guint pmf_buffer_list_iterator_n_buffers(const PmfBufferListIterator *it) {
  g_return_val_if_fail(it != nullptr, 0);

  const Group *group = it->current();
  return group ? group->size() - it->cursor : 0;
}

PmfBuffer *pmf_buffer_list_iterator_next(PmfBufferListIterator *it) {
  g_return_val_if_fail(it != nullptr, nullptr);

  Group *group = it->current();
  if (!group || it->cursor >= group->size()) {
    // Reaching the end forgets the last buffer, so steal, remove and take refuse until next
    // returns another one.
    it->last = kNone;
    return nullptr;
  }
  it->last = it->cursor++;
  return (*group)[it->last];
}

gboolean pmf_buffer_list_iterator_next_group(PmfBufferListIterator *it) {
  g_return_val_if_fail(it != nullptr, FALSE);

  gsize next = it->group == kNone ? 0 : it->group + 1;
  // On failure nothing changes: the iterator stays in the last group with its cursor and last
  // buffer.
  if (next >= groups_of(it->list).size())
    return FALSE;
  it->group = next;
  it->cursor = 0;
  it->last = kNone;
  return TRUE;
}

void pmf_buffer_list_iterator_add(PmfBufferListIterator *it, PmfBuffer *buffer) {
  g_return_if_fail(it != nullptr);
  g_return_if_fail(PMF_IS_BUFFER(buffer));
  g_return_if_fail(it->current() != nullptr);
  g_return_if_fail(pmf_buffer_list_is_writable(it->list));

  Group *group = it->current();
  // With [A, B] and A just returned, the cursor is 1; adding X gives [A, X, B] and cursor 2, so
  // next returns B. The insertion lies after last, which still names A.
  group->insert(group->begin() + it->cursor, buffer);
  ++it->cursor;
}

void pmf_buffer_list_iterator_add_group(PmfBufferListIterator *it) {
  g_return_if_fail(it != nullptr);
  g_return_if_fail(pmf_buffer_list_is_writable(it->list));

  Groups &groups = groups_of(it->list);
  // Before the first group the new one goes to index 0. From group 1 of three it becomes index 2,
  // and the old group 2 moves to 3.
  gsize at = it->group == kNone ? 0 : it->group + 1;
  groups.insert(groups.begin() + at, Group());
  it->group = at;
  it->cursor = 0;
  it->last = kNone;
}

PmfBuffer *pmf_buffer_list_iterator_steal(PmfBufferListIterator *it) {
  g_return_val_if_fail(it != nullptr, nullptr);
  g_return_val_if_fail(it->last != kNone, nullptr);
  g_return_val_if_fail(pmf_buffer_list_is_writable(it->list), nullptr);

  Group *group = it->current();
  // The list's reference passes to the caller, so the count is left alone.
  PmfBuffer *buffer = (*group)[it->last];
  group->erase(group->begin() + it->last);
  it->cursor = it->last;
  // Each buffer returned by next can be stolen only once; a second call fails the check above.
  it->last = kNone;
  return buffer;
}

void pmf_buffer_list_iterator_remove(PmfBufferListIterator *it) {
  PmfBuffer *buffer = pmf_buffer_list_iterator_steal(it);
  // NULL means steal refused and the list is unchanged.
  if (buffer)
    pmf_buffer_unref(buffer);
}

void pmf_buffer_list_iterator_take(PmfBufferListIterator *it, PmfBuffer *buffer) {
  g_return_if_fail(it != nullptr);
  g_return_if_fail(PMF_IS_BUFFER(buffer));
  g_return_if_fail(it->last != kNone);
  g_return_if_fail(pmf_buffer_list_is_writable(it->list));

  // Only the slot's content changes, so cursor and last stay valid and a later steal returns the
  // new buffer.
  PmfBuffer *&slot = (*it->current())[it->last];
  pmf_buffer_unref(slot);
  slot = buffer;
}

PmfBuffer *pmf_buffer_list_iterator_merge_group(const PmfBufferListIterator *it) {
  g_return_val_if_fail(it != nullptr, nullptr);

  const Group *group = it->current();
  if (!group || it->cursor >= group->size())
    return nullptr;
  // Summed in 64 bits because buffer sizes are 32-bit: two buffers of 3 GiB would wrap to 2 GiB,
  // and the copy below would overrun the allocation.
  guint64 total = 0;
  for (gsize i = it->cursor; i < group->size(); ++i)
    total += (*group)[i]->size;
  g_return_val_if_fail(total <= G_MAXUINT32, nullptr);

  PmfBuffer *merged = pmf_buffer_new_and_alloc(total);
  guint8 *out = merged->data;
  for (gsize i = it->cursor; i < group->size(); ++i) {
    const PmfBuffer *buffer = (*group)[i];
    // An empty buffer may have NULL data, which memcpy must not be given even for zero bytes.
    if (buffer->size > 0) {
      std::memcpy(out, buffer->data, buffer->size);
      out += buffer->size;
    }
  }
  // The check at the top guarantees a buffer at the cursor. Its duration is copied as it is, not
  // summed over the group.
  pmf_buffer_copy_metadata(merged, (*group)[it->cursor], PMF_BUFFER_COPY_ALL);
  return merged;
}
