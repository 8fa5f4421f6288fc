// Buffers: memory ownership (own memory, foreign memory with its free function, or a parent's
// memory), copies, metadata and qdata, sub-buffers and spans.

#include <pmf/pmfbuffer.h>

#include <pmf/pmfbuffer_private.h>
#include <pmf/pmfcaps_private.h>
#include <pmf/pmfminiobject_private.h>
#include <pmf/pmfminiobjectpool_private.h>
#include <pmf/pmfminiobjectsubtype_private.h>

#include <pmf/cxx/ref.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The flags that describe the media and travel with it from buffer to buffer.
constexpr guint kMediaFlags = PMF_BUFFER_FLAG_PREROLL | PMF_BUFFER_FLAG_DISCONT |
                              PMF_BUFFER_FLAG_IN_CAPS | PMF_BUFFER_FLAG_GAP |
                              PMF_BUFFER_FLAG_DELTA_UNIT | PMF_BUFFER_FLAG_MEDIA1 |
                              PMF_BUFFER_FLAG_MEDIA2 | PMF_BUFFER_FLAG_MEDIA3;

PmfMiniObjectClass *parent_class = nullptr;

// The qdata of a buffer: structures it owns, tied to its reference count, one per quark.
struct QDataEntry {
  GQuark quark;
  PmfStructure *data;
};
using QData = std::vector<QDataEntry>;

// Puts |data| (transfer full, or NULL to remove) under |quark|.
void store_qdata(PmfBuffer *buffer, GQuark quark, PmfStructure *data) {
  auto *qdata = static_cast<QData *>(buffer->qdata);
  if (!qdata) {
    if (!data)
      return;
    qdata = new QData();
    buffer->qdata = qdata;
  }
  pmf::detail::adopt_structure(&buffer->mini_object, data);
  auto entry = std::find_if(qdata->begin(), qdata->end(),
                            [quark](const QDataEntry &e) { return e.quark == quark; });
  if (entry == qdata->end()) {
    if (data)
      qdata->push_back({quark, data});
    return;
  }
  pmf::detail::release_structure(&entry->data);
  if (data)
    entry->data = data;
  else
    qdata->erase(entry);
}

void free_qdata(PmfBuffer *buffer) {
  auto *qdata = static_cast<QData *>(buffer->qdata);
  if (!qdata)
    return;
  for (QDataEntry &entry : *qdata)
    pmf::detail::release_structure(&entry.data);
  delete qdata;
  buffer->qdata = nullptr;
}

// The buffer class, once the framework is initialised: new buffers come from the instances
// the thread kept of it.
PmfMiniObjectClass *buffer_class = nullptr;

// What a new buffer holds after its type instance: one reference, no flags, no data, no
// caps, times and offsets unknown.
constexpr PmfBuffer kNewBuffer = [] {
  PmfBuffer buffer{};
  buffer.mini_object.refcount = 1;
  buffer.timestamp = PMF_CLOCK_TIME_NONE;
  buffer.duration = PMF_CLOCK_TIME_NONE;
  buffer.offset = PMF_BUFFER_OFFSET_NONE;
  buffer.offset_end = PMF_BUFFER_OFFSET_NONE;
  return buffer;
}();

// Without the checks of pmf_mini_object_new, which take the type system's lock: buffers are
// made for every packet that flows. A kept instance is set up by one copy of a fixed size.
PmfBuffer *new_buffer() {
  PmfMiniObject *kept = buffer_class ? pmf::detail::mini_object_pool_take(buffer_class) : nullptr;
  if (G_UNLIKELY(!kept))
    return reinterpret_cast<PmfBuffer *>(pmf::detail::mini_object_pool_new(PMF_TYPE_BUFFER));
  constexpr std::size_t kSkipped = sizeof(GTypeInstance);
  std::memcpy(reinterpret_cast<guint8 *>(kept) + kSkipped,
              reinterpret_cast<const guint8 *>(&kNewBuffer) + kSkipped,
              sizeof(PmfBuffer) - kSkipped);
  return reinterpret_cast<PmfBuffer *>(kept);
}

// Gives |buffer| |size| bytes of its own, copied from |data|.
void take_copy_of(PmfBuffer *buffer, const guint8 *data, guint size) {
  if (size == 0)
    return;
  buffer->malloc_data = static_cast<guint8 *>(g_memdup2(data, size));
  buffer->data = buffer->malloc_data;
  buffer->size = size;
}

// A read-only buffer without metadata over |size| bytes at |data|, which lie in |root|'s
// memory; it keeps |root| (a buffer that is no sub-buffer) alive.
PmfBuffer *new_shared(PmfBuffer *root, guint8 *data, guint size) {
  PmfBuffer *buffer = new_buffer();
  // The caller holds |root|: the reference is the bare increment, without a call.
  g_atomic_int_inc(&root->mini_object.refcount);
  buffer->parent = root;
  buffer->data = data;
  buffer->size = size;
  PMF_BUFFER_FLAG_SET(buffer, PMF_BUFFER_FLAG_READONLY);
  return buffer;
}

PmfBuffer *root_of(PmfBuffer *buffer) {
  return buffer->parent ? buffer->parent : buffer;
}

PmfMiniObject *buffer_copy(const PmfMiniObject *obj) noexcept {
  const auto *src = reinterpret_cast<const PmfBuffer *>(obj);
  PmfBuffer *copy = new_buffer();
  take_copy_of(copy, src->data, src->size);
  pmf_buffer_copy_metadata(copy, src, PMF_BUFFER_COPY_ALL);
  return PMF_MINI_OBJECT_CAST(copy);
}

void buffer_finalize(PmfMiniObject *obj) noexcept {
  auto *buffer = PMF_BUFFER_CAST(obj);
  if (buffer->malloc_data) {
    if (buffer->free_func)
      buffer->free_func(buffer->malloc_data);
    else
      g_free(buffer->malloc_data);
  }
  if (buffer->parent)
    pmf::detail::mini_object_release(&buffer->parent->mini_object);
  if (buffer->caps)
    pmf::detail::caps_release(buffer->caps);
  free_qdata(buffer);
  parent_class->finalize(obj);
}

void instance_init(GTypeInstance *instance, gpointer) noexcept {
  auto *buffer = reinterpret_cast<PmfBuffer *>(instance);
  buffer->timestamp = kNewBuffer.timestamp;
  buffer->duration = kNewBuffer.duration;
  buffer->offset = kNewBuffer.offset;
  buffer->offset_end = kNewBuffer.offset_end;
}

constexpr pmf::detail::MiniObjectSubtype kBufferType = {
    "PmfBuffer",     sizeof(PmfBufferClass), sizeof(PmfBuffer), buffer_copy,
    buffer_finalize, &parent_class,          instance_init,
};

}  // namespace

namespace pmf::detail {

void init_buffer() {
  buffer_class = static_cast<PmfMiniObjectClass *>(g_type_class_ref(PMF_TYPE_BUFFER));
  register_buffer_value();
}

}  // namespace pmf::detail

GType _pmf_buffer_type = 0;

GType pmf_buffer_get_type(void) {
  static gsize type = 0;
  if (g_once_init_enter(&type)) {
    _pmf_buffer_type = pmf::detail::register_mini_object_subtype(kBufferType);
    g_once_init_leave(&type, _pmf_buffer_type);
  }
  return type;
}

PmfBuffer *pmf_buffer_new(void) {
  return new_buffer();
}

PmfBuffer *pmf_buffer_new_and_alloc(guint size) {
  PmfBuffer *buffer = new_buffer();
  buffer->malloc_data = static_cast<guint8 *>(g_malloc(size));
  buffer->data = buffer->malloc_data;
  buffer->size = size;
  return buffer;
}

PmfBuffer *pmf_buffer_try_new_and_alloc(guint size) {
  auto *memory = static_cast<guint8 *>(g_try_malloc(size));
  if (!memory && size != 0)
    return nullptr;
  PmfBuffer *buffer = new_buffer();
  buffer->malloc_data = memory;
  buffer->data = memory;
  buffer->size = size;
  return buffer;
}

gboolean pmf_buffer_is_metadata_writable(PmfBuffer *buf) {
  g_return_val_if_fail(PMF_IS_BUFFER(buf), FALSE);

  return PMF_MINI_OBJECT_REFCOUNT_VALUE(buf) == 1;
}

PmfBuffer *pmf_buffer_make_metadata_writable(PmfBuffer *buf) {
  g_return_val_if_fail(PMF_IS_BUFFER(buf), nullptr);

  // Checked here, not through pmf_buffer_is_metadata_writable: sources call this for every
  // buffer, mostly on one that is writable already.
  if (PMF_MINI_OBJECT_REFCOUNT_VALUE(buf) == 1)
    return buf;
  PmfBuffer *shared = new_shared(root_of(buf), buf->data, buf->size);
  pmf_buffer_copy_metadata(shared, buf, PMF_BUFFER_COPY_ALL);
  pmf_buffer_unref(buf);
  return shared;
}

void pmf_buffer_copy_metadata(PmfBuffer *dest, const PmfBuffer *src, PmfBufferCopyFlags flags) {
  g_return_if_fail(PMF_IS_BUFFER(dest));
  g_return_if_fail(PMF_IS_BUFFER(src));
  g_return_if_fail(dest != src);

  if (flags & PMF_BUFFER_COPY_FLAGS)
    PMF_BUFFER_FLAGS(dest) =
        (PMF_BUFFER_FLAGS(dest) & ~kMediaFlags) | (PMF_BUFFER_FLAGS(src) & kMediaFlags);
  if (flags & PMF_BUFFER_COPY_TIMESTAMPS) {
    dest->timestamp = src->timestamp;
    dest->duration = src->duration;
    dest->offset = src->offset;
    dest->offset_end = src->offset_end;
  }
  if (flags & PMF_BUFFER_COPY_CAPS)
    pmf::replace_ref<pmf_caps_ref, pmf_caps_unref>(&dest->caps, src->caps);
  if ((flags & PMF_BUFFER_COPY_QDATA) && src->qdata) {
    for (const QDataEntry &entry : *static_cast<const QData *>(src->qdata))
      store_qdata(dest, entry.quark, pmf_structure_copy(entry.data));
  }
}

PmfCaps *pmf_buffer_get_caps(PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_IS_BUFFER(buffer), nullptr);

  PmfCaps *caps = buffer->caps;
  return caps ? pmf_caps_ref(caps) : nullptr;
}

void pmf_buffer_set_caps(PmfBuffer *buffer, PmfCaps *caps) {
  g_return_if_fail(PMF_IS_BUFFER(buffer));
  g_return_if_fail(caps == nullptr || PMF_IS_CAPS(caps));

  if (PMF_MINI_OBJECT_REFCOUNT_VALUE(buffer) == 1) {
    // Nobody else reads the caps of a buffer its caller alone holds, as a parser's new
    // packets are: no atomic swap is needed, and the caps, checked above and held by the
    // caller, take their reference by the bare increment.
    if (caps)
      g_atomic_int_inc(&caps->refcount);
    PmfCaps *old = std::exchange(buffer->caps, caps);
    if (old)
      pmf::detail::caps_release(old);
    return;
  }
  pmf::replace_ref<pmf_caps_ref, pmf_caps_unref>(&buffer->caps, caps);
}

void pmf_buffer_set_qdata(PmfBuffer *buffer, GQuark quark, PmfStructure *data) {
  g_return_if_fail(PMF_IS_BUFFER(buffer));
  g_return_if_fail(quark != 0);
  g_return_if_fail(pmf::detail::structure_is_unowned(data));
  g_return_if_fail(pmf_buffer_is_metadata_writable(buffer));

  store_qdata(buffer, quark, data);
}

const PmfStructure *pmf_buffer_get_qdata(PmfBuffer *buffer, GQuark quark) {
  g_return_val_if_fail(PMF_IS_BUFFER(buffer), nullptr);

  const auto *qdata = static_cast<const QData *>(buffer->qdata);
  if (!qdata)
    return nullptr;
  for (const QDataEntry &entry : *qdata) {
    if (entry.quark == quark)
      return entry.data;
  }
  return nullptr;
}

PmfBuffer *pmf_buffer_create_sub(PmfBuffer *parent, guint offset, guint size) {
  g_return_val_if_fail(PMF_IS_BUFFER(parent), nullptr);
  g_return_val_if_fail(offset <= parent->size, nullptr);
  g_return_val_if_fail(size <= parent->size - offset, nullptr);

  guint8 *data = parent->data ? parent->data + offset : nullptr;
  PmfBuffer *sub = new_shared(root_of(parent), data, size);
  if (offset == 0 && size == parent->size)
    pmf_buffer_copy_metadata(sub, parent, PMF_BUFFER_COPY_ALL);
  else if (offset == 0)
    sub->timestamp = parent->timestamp;
  return sub;
}

gboolean pmf_buffer_is_span_fast(PmfBuffer *buf1, PmfBuffer *buf2) {
  g_return_val_if_fail(PMF_IS_BUFFER(buf1), FALSE);
  g_return_val_if_fail(PMF_IS_BUFFER(buf2), FALSE);

  return buf1->parent && buf1->parent == buf2->parent && buf1->data &&
         buf1->data + buf1->size == buf2->data;
}

PmfBuffer *pmf_buffer_span(PmfBuffer *buf1, guint32 offset, PmfBuffer *buf2, guint32 len) {
  g_return_val_if_fail(PMF_IS_BUFFER(buf1), nullptr);
  g_return_val_if_fail(PMF_IS_BUFFER(buf2), nullptr);
  g_return_val_if_fail(offset <= buf1->size, nullptr);
  g_return_val_if_fail(guint64{len} <= guint64{buf1->size - offset} + buf2->size, nullptr);

  PmfBuffer *span;
  if (pmf_buffer_is_span_fast(buf1, buf2)) {
    span = new_shared(buf1->parent, buf1->data + offset, len);
  } else {
    span = pmf_buffer_new_and_alloc(len);
    guint from_first = MIN(len, buf1->size - offset);
    if (from_first > 0)
      std::memcpy(span->data, buf1->data + offset, from_first);
    if (len > from_first)
      std::memcpy(span->data + from_first, buf2->data, len - from_first);
  }

  if (offset == 0) {
    span->timestamp = buf1->timestamp;
    span->offset = buf1->offset;
    if (guint64{len} == guint64{buf1->size} + buf2->size) {
      if (PMF_BUFFER_DURATION_IS_VALID(buf1) && PMF_BUFFER_DURATION_IS_VALID(buf2))
        span->duration = buf1->duration + buf2->duration;
      span->offset_end = buf2->offset_end;
    }
  }
  return span;
}

PmfBuffer *pmf_buffer_merge(PmfBuffer *buf1, PmfBuffer *buf2) {
  g_return_val_if_fail(PMF_IS_BUFFER(buf1), nullptr);
  g_return_val_if_fail(PMF_IS_BUFFER(buf2), nullptr);
  g_return_val_if_fail(buf1->size <= G_MAXUINT32 - buf2->size, nullptr);

  return pmf_buffer_span(buf1, 0, buf2, buf1->size + buf2->size);
}

PmfBuffer *pmf_buffer_join(PmfBuffer *buf1, PmfBuffer *buf2) {
  PmfBuffer *joined = pmf_buffer_merge(buf1, buf2);
  if (PMF_IS_BUFFER(buf1))
    pmf_buffer_unref(buf1);
  if (PMF_IS_BUFFER(buf2))
    pmf_buffer_unref(buf2);
  return joined;
}
