/* PmfBufferList: buffers pushed together, in groups. Each group is one unit of media split
 * over several buffers (an RTP header and its payload, for instance); a receiver that cannot
 * take lists merges each group into one buffer.
 *
 * A list is a mini-object: change it only while it is writable. It holds one reference to
 * each of its buffers.
 *
 * A PmfBufferListIterator walks a list group by group: pmf_buffer_list_iterator_next_group
 * enters the next group, pmf_buffer_list_iterator_next returns the group's buffers one by one.
 * The iterator has a cursor between buffers; remove, steal and take act on the buffer the last
 * pmf_buffer_list_iterator_next returned. */
#pragma once

#include <pmf/pmfbuffer.h>

G_BEGIN_DECLS

typedef struct _PmfBufferList PmfBufferList;
typedef struct _PmfBufferListClass PmfBufferListClass;
typedef struct _PmfBufferListIterator PmfBufferListIterator;

extern GType _pmf_buffer_list_type;
#define PMF_TYPE_BUFFER_LIST PMF_CACHED_TYPE(_pmf_buffer_list_type, pmf_buffer_list_get_type)
#define PMF_IS_BUFFER_LIST(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_BUFFER_LIST))
#define PMF_BUFFER_LIST(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_BUFFER_LIST, PmfBufferList))
#define PMF_BUFFER_LIST_CAST(obj) ((PmfBufferList *)(obj))

struct _PmfBufferList {
  PmfMiniObject mini_object;

  /*< private >*/
  gpointer groups;
  gpointer _pmf_reserved[2];
};

struct _PmfBufferListClass {
  PmfMiniObjectClass mini_object_class;
};

/* What a pmf_buffer_list_foreach function asks for next. */
typedef enum {
  PMF_BUFFER_LIST_CONTINUE = 0,   /* the next buffer */
  PMF_BUFFER_LIST_SKIP_GROUP = 1, /* the first buffer of the next group */
  PMF_BUFFER_LIST_END = 2         /* stop */
} PmfBufferListItem;

#define PMF_TYPE_BUFFER_LIST_ITEM (pmf_buffer_list_item_get_type())
GType pmf_buffer_list_item_get_type(void);

/* Called for the buffer at |idx| in |group|. |*buffer| is the list's reference: the function
 * may replace it with another buffer (dropping the old reference; the list takes over the new
 * one), or set it to NULL to take it out of the list (the function takes over the old
 * reference). */
typedef PmfBufferListItem (*PmfBufferListFunc)(PmfBuffer **buffer, guint group, guint idx,
                                               gpointer user_data);

GType pmf_buffer_list_get_type(void);

/* An empty list (transfer full). */
PmfBufferList *pmf_buffer_list_new(void);

static inline PmfBufferList *pmf_buffer_list_ref(PmfBufferList *list) {
  return (PmfBufferList *)pmf_mini_object_ref(PMF_MINI_OBJECT_CAST(list));
}
static inline void pmf_buffer_list_unref(PmfBufferList *list) {
  pmf_mini_object_unref(PMF_MINI_OBJECT_CAST(list));
}
/* A new list with the same groups, referencing the same buffers (transfer full). */
static inline PmfBufferList *pmf_buffer_list_copy(const PmfBufferList *list) {
  return (PmfBufferList *)pmf_mini_object_copy((const PmfMiniObject *)list);
}
#define pmf_buffer_list_is_writable(list) pmf_mini_object_is_writable(PMF_MINI_OBJECT_CAST(list))
#define pmf_buffer_list_make_writable(list) \
  PMF_BUFFER_LIST_CAST(pmf_mini_object_make_writable(PMF_MINI_OBJECT_CAST(list)))

/* The number of groups, empty ones included. */
guint pmf_buffer_list_n_groups(PmfBufferList *list);
/* Calls |func| for each buffer, group by group, as it asks. */
void pmf_buffer_list_foreach(PmfBufferList *list, PmfBufferListFunc func, gpointer user_data);
/* The buffer at |idx| in |group| (transfer none), or NULL when there is none. */
PmfBuffer *pmf_buffer_list_get(PmfBufferList *list, guint group, guint idx);

/* An iterator before the first group of |list| (borrowed: the list must outlive it). */
PmfBufferListIterator *pmf_buffer_list_iterate(PmfBufferList *list);
void pmf_buffer_list_iterator_free(PmfBufferListIterator *it);

/* The number of buffers after the cursor in the current group. */
guint pmf_buffer_list_iterator_n_buffers(const PmfBufferListIterator *it);
/* The buffer after the cursor in the current group (transfer none), moving the cursor past it;
 * NULL at the end of the group. */
PmfBuffer *pmf_buffer_list_iterator_next(PmfBufferListIterator *it);
/* Enters the next group, with the cursor before its first buffer; FALSE when there is none. */
gboolean pmf_buffer_list_iterator_next_group(PmfBufferListIterator *it);

/* Inserts |buffer| (transfer full) into the current group at the cursor; the cursor stays
 * after it. */
void pmf_buffer_list_iterator_add(PmfBufferListIterator *it, PmfBuffer *buffer);
/* Inserts an empty group after the current one and enters it. */
void pmf_buffer_list_iterator_add_group(PmfBufferListIterator *it);

/* Take the buffer last returned by pmf_buffer_list_iterator_next out of the list: remove
 * drops it, steal returns it (transfer full). */
void pmf_buffer_list_iterator_remove(PmfBufferListIterator *it);
PmfBuffer *pmf_buffer_list_iterator_steal(PmfBufferListIterator *it);
/* Replaces the buffer last returned by pmf_buffer_list_iterator_next with |buffer| (transfer
 * full). */
void pmf_buffer_list_iterator_take(PmfBufferListIterator *it, PmfBuffer *buffer);

/* One buffer holding the data of the buffers after the cursor in the current group and the
 * metadata of the first of them (transfer full), or NULL when there are none. The iterator
 * and the list are left as they are. */
PmfBuffer *pmf_buffer_list_iterator_merge_group(const PmfBufferListIterator *it);

G_END_DECLS
