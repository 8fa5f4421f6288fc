// PmfAdapter: the object around the byte queue. Checks the caller's arguments and forwards.

#include <pmf/base/pmfadapter.h>

#include <pmf/base/pmfbytequeue_private.h>

#include <pmf/cxx/private.h>

using pmf::detail::ByteQueue;

namespace {

// Forms the C interface of a GObject whose private memory holds the C++ byte queue that does the
// storing and scanning. Calls check the instance and their arguments, reach the queue through the
// untyped priv pointer and forward to it. Misuse, such as flushing more than is queued, logs a
// critical and returns early, whereas peeking or taking more than is queued is an ordinary miss
// that quietly returns null. The queue is made in instance init and deleted in finalize, and priv
// is valid between the two.
ByteQueue *queue_of(PmfAdapter *adapter) noexcept {
  return static_cast<ByteQueue *>(adapter->priv);
}

// True when [offset, offset + size) lies within |available| bytes.
bool in_range(guint offset, guint size, guint available) noexcept {
  // Subtracting avoids the wrap of offset + size: with 10 bytes available, offset 4 and size
  // 0xFFFFFFFE would add up to 2 and seem to fit. The first test must come first, since it keeps
  // the subtraction from wrapping. An empty range at the very end is accepted.
  return offset <= available && size <= available - offset;
}

}  // namespace

// G_DEFINE_TYPE_WITH_PRIVATE names the private structure PmfAdapterPrivate.
using PmfAdapterPrivate = ByteQueue;

// GLib only reserves zeroed memory for the private structure and runs no constructor, so init and
// finalize make and delete the C++ object themselves.
G_DEFINE_TYPE_WITH_PRIVATE(PmfAdapter, pmf_adapter, G_TYPE_OBJECT)
PMF_DEFINE_CXX_PRIVATE(PmfAdapter, pmf_adapter, PmfAdapterPrivate)

static void pmf_adapter_finalize(GObject *object) {
  PmfAdapter *adapter = PMF_ADAPTER_CAST(object);
  // Must precede the parent's finalize, while the instance and its private memory still exist.
  pmf_adapter_private_delete(adapter);
  adapter->priv = nullptr;
  G_OBJECT_CLASS(pmf_adapter_parent_class)->finalize(object);
}

// The type, once registered, for PMF_TYPE_ADAPTER: parsers check it on every call.
GType _pmf_adapter_type = 0;

static void pmf_adapter_class_init(PmfAdapterClass *klass) {
  // Class init runs once, before the first instance exists, so the cached type is set by the time
  // there is an adapter to check.
  _pmf_adapter_type = G_TYPE_FROM_CLASS(klass);
  G_OBJECT_CLASS(klass)->finalize = pmf_adapter_finalize;
}

static void pmf_adapter_init(PmfAdapter *adapter) {
  adapter->priv = pmf_adapter_private_new(adapter);
}

PmfAdapter *pmf_adapter_new(void) {
  return PMF_ADAPTER_CAST(g_object_new(PMF_TYPE_ADAPTER, nullptr));
}

void pmf_adapter_clear(PmfAdapter *adapter) {
  g_return_if_fail(PMF_IS_ADAPTER(adapter));
  queue_of(adapter)->clear();
}

void pmf_adapter_push(PmfAdapter *adapter, PmfBuffer *buf) {
  g_return_if_fail(PMF_IS_ADAPTER(adapter));
  g_return_if_fail(PMF_IS_BUFFER(buf));
  // A refused buffer still belongs to this function, which is why its size can be read for the
  // message and the reference is then dropped. The caller has given the buffer away in both cases.
  if (!queue_of(adapter)->push(buf)) {
    g_critical("%s: adapter %p cannot hold %u more bytes, dropping the buffer", G_STRFUNC,
               static_cast<void *>(adapter), buf->size);
    pmf_buffer_unref(buf);
  }
}

const guint8 *pmf_adapter_peek(PmfAdapter *adapter, guint size) {
  g_return_val_if_fail(PMF_IS_ADAPTER(adapter), nullptr);
  g_return_val_if_fail(size > 0, nullptr);
  ByteQueue *queue = queue_of(adapter);
  if (size > queue->size())
    return nullptr;
  return queue->peek(size);
}

void pmf_adapter_copy(PmfAdapter *adapter, guint8 *dest, guint offset, guint size) {
  g_return_if_fail(PMF_IS_ADAPTER(adapter));
  // A null destination is accepted only for an empty copy.
  g_return_if_fail(dest != nullptr || size == 0);
  g_return_if_fail(in_range(offset, size, queue_of(adapter)->size()));
  queue_of(adapter)->copy(dest, offset, size);
}

void pmf_adapter_flush(PmfAdapter *adapter, guint flush) {
  g_return_if_fail(PMF_IS_ADAPTER(adapter));
  g_return_if_fail(flush <= queue_of(adapter)->size());
  queue_of(adapter)->flush(flush);
}

guint8 *pmf_adapter_take(PmfAdapter *adapter, guint nbytes) {
  g_return_val_if_fail(PMF_IS_ADAPTER(adapter), nullptr);
  g_return_val_if_fail(nbytes > 0, nullptr);
  ByteQueue *queue = queue_of(adapter);
  if (nbytes > queue->size())
    return nullptr;
  return queue->take(nbytes);
}

PmfBuffer *pmf_adapter_take_buffer(PmfAdapter *adapter, guint nbytes) {
  g_return_val_if_fail(PMF_IS_ADAPTER(adapter), nullptr);
  g_return_val_if_fail(nbytes > 0, nullptr);
  ByteQueue *queue = queue_of(adapter);
  if (nbytes > queue->size())
    return nullptr;
  return queue->take_buffer(nbytes);
}

// Unlike the other two take calls, this one lets a size of zero through to the queue.
GList *pmf_adapter_take_list(PmfAdapter *adapter, guint nbytes) {
  g_return_val_if_fail(PMF_IS_ADAPTER(adapter), nullptr);
  ByteQueue *queue = queue_of(adapter);
  if (nbytes > queue->size())
    return nullptr;
  return queue->take_list(nbytes);
}

guint pmf_adapter_available(PmfAdapter *adapter) {
  g_return_val_if_fail(PMF_IS_ADAPTER(adapter), 0);
  return queue_of(adapter)->size();
}

guint pmf_adapter_available_fast(PmfAdapter *adapter) {
  g_return_val_if_fail(PMF_IS_ADAPTER(adapter), 0);
  return queue_of(adapter)->size_fast();
}

PmfClockTime pmf_adapter_prev_timestamp(PmfAdapter *adapter, guint64 *distance) {
  g_return_val_if_fail(PMF_IS_ADAPTER(adapter), PMF_CLOCK_TIME_NONE);
  return queue_of(adapter)->prev_timestamp(distance);
}

guint pmf_adapter_masked_scan_uint32_peek(PmfAdapter *adapter, guint32 mask, guint32 pattern,
                                          guint offset, guint size, guint32 *value) {
  g_return_val_if_fail(PMF_IS_ADAPTER(adapter), G_MAXUINT);
  // A pattern bit outside the mask could never match: mask 0xFFFFFF00 accepts pattern 0x00000100
  // but rejects 0x00000101.
  g_return_val_if_fail((~mask & pattern) == 0, G_MAXUINT);
  g_return_val_if_fail(in_range(offset, size, queue_of(adapter)->size()), G_MAXUINT);
  auto match = queue_of(adapter)->masked_scan(mask, pattern, offset, size);
  if (!match)
    return G_MAXUINT;
  // The word is written only on a match, so the caller's variable keeps its old content when
  // nothing is found.
  if (value)
    *value = match->word;
  return match->offset;
}

guint pmf_adapter_masked_scan_uint32(PmfAdapter *adapter, guint32 mask, guint32 pattern,
                                     guint offset, guint size) {
  return pmf_adapter_masked_scan_uint32_peek(adapter, mask, pattern, offset, size, nullptr);
}
