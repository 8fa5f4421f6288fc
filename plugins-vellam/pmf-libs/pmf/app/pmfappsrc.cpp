// PmfAppSrc: the application's source.

#include <pmf/app/pmfappsrc.h>

#include <pmf/cxx/enumtype.h>
#include <pmf/cxx/lock.h>
#include <pmf/cxx/private.h>
#include <pmf/cxx/ref.h>

#include <deque>

// Feeds a pipeline from a queue that the application fills. The base source calls create for each
// buffer; when the queue is dry, create emits need-data without the lock and then sleeps until a
// push, an end of stream or a flush wakes it. Pushing never blocks: once the queued bytes reach
// the limit, enough-data tells the application, which decides for itself whether to pause. The
// source refuses data until start has run and again from stop on, because the flushing flag is set
// in those times. Seeks are passed to the application, and the queue is emptied only if it accepts
// them.
PMF_DEBUG_CATEGORY(pmf_app_src_debug);
#define PMF_CAT_DEFAULT pmf_app_src_debug

namespace {

// The zeroed entry ends the table. GLib keeps pointing at the values after registration, so they
// need static storage.
constexpr GEnumValue kStreamTypeValues[] = {
    {PMF_APP_STREAM_TYPE_STREAM, "PMF_APP_STREAM_TYPE_STREAM", "stream"},
    {PMF_APP_STREAM_TYPE_SEEKABLE, "PMF_APP_STREAM_TYPE_SEEKABLE", "seekable"},
    {PMF_APP_STREAM_TYPE_RANDOM_ACCESS, "PMF_APP_STREAM_TYPE_RANDOM_ACCESS", "random-access"},
    {0, nullptr, nullptr},
};

// In bytes; it is both the initial value of max_bytes and the default that the property reports,
// so the two cannot drift apart.
constexpr guint64 kDefaultMaxBytes = 200000;

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

enum { PROP_0, PROP_CAPS, PROP_SIZE, PROP_STREAM_TYPE, PROP_MAX_BYTES, PROP_FORMAT, N_PROPERTIES };
GParamSpec *properties[N_PROPERTIES];

enum {
  SIGNAL_NEED_DATA,
  SIGNAL_ENOUGH_DATA,
  SIGNAL_SEEK_DATA,
  SIGNAL_PUSH_BUFFER,
  SIGNAL_END_OF_STREAM,
  N_SIGNALS
};
guint signals[N_SIGNALS];

}  // namespace

// The static variable keeps the registered type between calls, starting at 0 for not yet
// registered.
GType pmf_app_stream_type_get_type(void) {
  static gsize type = 0;
  return pmf::register_enum_once(&type, "PmfAppStreamType", kStreamTypeValues);
}

struct _PmfAppSrcPrivate {
  // Guards everything below.
  pmf::Mutex lock;
  GCond cond;  // signalled when a buffer or end of stream was queued, or flushing began

  std::deque<pmf::MiniObjectRef<PmfBuffer>> queue PMF_GUARDED_BY(lock);
  // The sum of PMF_BUFFER_SIZE over the queue. It changes with each push, pop and flush under the
  // same lock; if one of them missed it, enough-data would fire at the wrong level.
  guint64 queued_bytes PMF_GUARDED_BY(lock) = 0;
  // While set, create returns PMF_FLOW_WRONG_STATE and pushes are refused. Both stop and unlock
  // set it, so unlock_stop needs started to know whether it may be cleared.
  bool flushing PMF_GUARDED_BY(lock) = true;  // until the source starts
  bool started PMF_GUARDED_BY(lock) = false;
  // Once set, further pushes are refused, but create still hands out what is queued before it
  // reports the end.
  bool is_eos PMF_GUARDED_BY(lock) = false;

  pmf::CapsRef caps PMF_GUARDED_BY(lock);
  gint64 size PMF_GUARDED_BY(lock) = -1;
  PmfAppStreamType stream_type PMF_GUARDED_BY(lock) = PMF_APP_STREAM_TYPE_STREAM;
  guint64 max_bytes PMF_GUARDED_BY(lock) = kDefaultMaxBytes;
  PmfFormat format PMF_GUARDED_BY(lock) = PMF_FORMAT_BYTES;
  // Random access: the byte offset that follows the data handed out last.
  guint64 next_offset PMF_GUARDED_BY(lock) = 0;

  _PmfAppSrcPrivate() { g_cond_init(&cond); }
  ~_PmfAppSrcPrivate() { g_cond_clear(&cond); }
  _PmfAppSrcPrivate(const _PmfAppSrcPrivate &) = delete;
  _PmfAppSrcPrivate &operator=(const _PmfAppSrcPrivate &) = delete;

  // Only the data goes; the end-of-stream mark and next_offset are left to the caller, since stop
  // and an accepted seek treat them differently.
  void flush_queue_locked() PMF_REQUIRES(lock) {
    queue.clear();
    queued_bytes = 0;
  }
};

namespace {
// Declared ahead because the type definition below names it, while its body needs functions that
// come later.
void uri_handler_init(gpointer g_iface, gpointer) noexcept;
}

G_DEFINE_TYPE_WITH_CODE(PmfAppSrc, pmf_app_src, PMF_TYPE_BASE_SRC,
                        G_ADD_PRIVATE(PmfAppSrc)
                            G_IMPLEMENT_INTERFACE(PMF_TYPE_URI_HANDLER, uri_handler_init))
PMF_DEFINE_CXX_PRIVATE(PmfAppSrc, pmf_app_src, PmfAppSrcPrivate)

namespace {

// --- the URI handler: "appsrc://" ---------------------------------------------------------

PmfURIType uri_get_type() noexcept {
  return PMF_URI_SRC;
}

gchar **uri_get_protocols() noexcept {
  // Static, since the caller receives a pointer to the array itself; the cast only fits it to the
  // interface's type, and the strings must not be written to or freed.
  static const gchar *protocols[] = {"appsrc", nullptr};
  return const_cast<gchar **>(protocols);
}

const gchar *uri_get_uri(PmfURIHandler *) noexcept {
  return "appsrc";
}

gboolean uri_set_uri(PmfURIHandler *, const gchar *uri) noexcept {
  // Only the protocol is compared, case-sensitively, and nothing from the URI is stored. A string
  // with no protocol is refused.
  pmf::GCharPtr protocol(pmf_uri_get_protocol(uri));
  return protocol && g_strcmp0(protocol.get(), "appsrc") == 0;
}

void uri_handler_init(gpointer g_iface, gpointer) noexcept {
  auto *iface = static_cast<PmfURIHandlerInterface *>(g_iface);
  iface->get_type = uri_get_type;
  iface->get_protocols = uri_get_protocols;
  iface->get_uri = uri_get_uri;
  iface->set_uri = uri_set_uri;
}

// --- signals --------------------------------------------------------------------------------

// push-buffer (source, buffer) -> flow; written out because the generic marshaller cannot
// pass mini-objects.
void marshal_push_buffer(GClosure *closure, GValue *return_value, guint, const GValue *params,
                         gpointer, gpointer marshal_data) noexcept {
  using Handler = PmfFlowReturn (*)(gpointer src, gpointer buffer, gpointer data);
  // The parameters are the source and then the buffer. The buffer stays in the middle, while a
  // swapped closure exchanges the source and the user data around it.
  gpointer src = g_value_peek_pointer(&params[0]);
  gpointer first = G_CCLOSURE_SWAP_DATA(closure) ? closure->data : src;
  gpointer last = G_CCLOSURE_SWAP_DATA(closure) ? src : closure->data;
  gpointer callback =
      marshal_data ? marshal_data : reinterpret_cast<GCClosure *>(closure)->callback;
  // The buffer is lent to the handler for the call; a handler that keeps it must take its own
  // reference, as push_buffer_action does.
  PmfFlowReturn ret =
      reinterpret_cast<Handler>(callback)(first, pmf_value_get_mini_object(&params[1]), last);
  if (return_value)
    g_value_set_enum(return_value, ret);
}

// The class handler of "push-buffer": the signal's caller keeps its reference.
PmfFlowReturn push_buffer_action(PmfAppSrc *src, PmfBuffer *buffer) noexcept {
  // Checked here because the reference below is taken before pmf_app_src_push_buffer makes its own
  // checks.
  g_return_val_if_fail(buffer != nullptr, PMF_FLOW_ERROR);
  // pmf_app_src_push_buffer uses up one reference, so it gets an extra one. A buffer with count 1
  // goes to 2: one for the queue and one still with the emitter, who drops it as usual.
  return pmf_app_src_push_buffer(src, pmf_buffer_ref(buffer));
}

PmfFlowReturn end_of_stream_action(PmfAppSrc *src) noexcept {
  return pmf_app_src_end_of_stream(src);
}

// --- properties ------------------------------------------------------------------------------

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfAppSrc *src = PMF_APP_SRC(object);
  PmfAppSrcPrivate *priv = src->priv;
  switch (prop_id) {
    case PROP_CAPS: {
      const auto *caps = static_cast<const PmfCaps *>(g_value_get_boxed(value));
      // The copy is made before the lock is taken. After the swap this variable holds the old caps
      // and, being declared before the guard, is destroyed after it, so they are released outside
      // the lock too.
      pmf::CapsRef updated(pmf::kAdopt, caps ? pmf_caps_copy(caps) : nullptr);
      pmf::MutexGuard guard(&priv->lock);
      std::swap(priv->caps, updated);
      break;
    }
    case PROP_SIZE: {
      pmf::MutexGuard guard(&priv->lock);
      priv->size = g_value_get_int64(value);
      break;
    }
    case PROP_STREAM_TYPE: {
      pmf::MutexGuard guard(&priv->lock);
      priv->stream_type = static_cast<PmfAppStreamType>(g_value_get_enum(value));
      break;
    }
    case PROP_MAX_BYTES: {
      pmf::MutexGuard guard(&priv->lock);
      // No wake-up is needed, as no thread waits for room; the new limit counts from the next
      // push.
      priv->max_bytes = g_value_get_uint64(value);
      break;
    }
    case PROP_FORMAT: {
      const auto format = static_cast<PmfFormat>(g_value_get_enum(value));
      {
        // The lock covers only the source's own copy and is dropped before the base source is
        // called, so no foreign code runs while it is held.
        pmf::MutexGuard guard(&priv->lock);
        priv->format = format;
      }
      pmf_base_src_set_format(PMF_BASE_SRC(src), format);
      break;
    }
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfAppSrcPrivate *priv = PMF_APP_SRC(object)->priv;
  pmf::MutexGuard guard(&priv->lock);
  switch (prop_id) {
    case PROP_CAPS:
      g_value_set_boxed(value, priv->caps.get());
      break;
    case PROP_SIZE:
      g_value_set_int64(value, priv->size);
      break;
    case PROP_STREAM_TYPE:
      g_value_set_enum(value, priv->stream_type);
      break;
    case PROP_MAX_BYTES:
      g_value_set_uint64(value, priv->max_bytes);
      break;
    case PROP_FORMAT:
      g_value_set_enum(value, priv->format);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void finalize(GObject *object) noexcept {
  // Must come before the parent's finalize, after which the instance is gone; buffers still queued
  // are released with the private part.
  pmf_app_src_private_delete(PMF_APP_SRC(object));
  G_OBJECT_CLASS(pmf_app_src_parent_class)->finalize(object);
}

// --- the base source's functions -------------------------------------------------------------

PmfCaps *get_caps(PmfBaseSrc *base) noexcept {
  PmfAppSrcPrivate *priv = PMF_APP_SRC(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  return priv->caps ? pmf_caps_ref(priv->caps.get()) : nullptr;
}

gboolean start(PmfBaseSrc *base) noexcept {
  PmfAppSrcPrivate *priv = PMF_APP_SRC(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  // The queue needs no clearing: stop emptied it, and pushes were refused as long as the source
  // was not started.
  priv->started = true;
  priv->flushing = false;
  priv->is_eos = false;
  // A first random-access read at offset 0 therefore matches and causes no seek-data.
  priv->next_offset = 0;
  return TRUE;
}

gboolean stop(PmfBaseSrc *base) noexcept {
  PmfAppSrcPrivate *priv = PMF_APP_SRC(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  priv->started = false;
  // Set before the broadcast, so a create that wakes finds it and returns instead of asking for
  // more data.
  priv->flushing = true;
  priv->is_eos = false;
  priv->flush_queue_locked();
  g_cond_broadcast(&priv->cond);
  return TRUE;
}

gboolean get_size(PmfBaseSrc *base, guint64 *size) noexcept {
  PmfAppSrcPrivate *priv = PMF_APP_SRC(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  // A negative size means unknown; the output is then left untouched.
  if (priv->size < 0)
    return FALSE;
  *size = static_cast<guint64>(priv->size);
  return TRUE;
}

gboolean is_seekable(PmfBaseSrc *base) noexcept {
  PmfAppSrcPrivate *priv = PMF_APP_SRC(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  return priv->stream_type != PMF_APP_STREAM_TYPE_STREAM;
}

gboolean check_get_range(PmfBaseSrc *base) noexcept {
  PmfAppSrcPrivate *priv = PMF_APP_SRC(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  // Random access works on byte offsets, so with another format the source is not offered for
  // reads by range, whatever its stream type.
  return priv->stream_type == PMF_APP_STREAM_TYPE_RANDOM_ACCESS && priv->format == PMF_FORMAT_BYTES;
}

// Asks the application to move to |offset|; on success the queued data, which belongs to
// the old position, goes.
bool seek_application(PmfAppSrc *src, guint64 offset) {
  // Stays FALSE if nothing handles the signal, so an application that ignores seek-data refuses
  // the seek.
  gboolean accepted = FALSE;
  PMF_DEBUG_OBJECT(src, "seek-data to %" G_GUINT64_FORMAT, offset);
  // Emitted without the lock, since the handler may call back into the source, and its calls and
  // property accesses take the same lock.
  g_signal_emit(src, signals[SIGNAL_SEEK_DATA], 0, offset, &accepted);
  if (accepted) {
    PmfAppSrcPrivate *priv = src->priv;
    // Reached only after an accepted seek; a refused one leaves the queue, the mark and the offset
    // as they were. Clearing the mark lets a source that had ended deliver data again.
    pmf::MutexGuard guard(&priv->lock);
    priv->flush_queue_locked();
    priv->is_eos = false;
    priv->next_offset = offset;
  }
  return accepted;
}

gboolean do_seek(PmfBaseSrc *base, PmfSegment *segment) noexcept {
  PmfAppSrc *src = PMF_APP_SRC(base);
  PmfAppStreamType type;
  {
    // The type is copied out so that the lock is free again when seek_application emits its
    // signal.
    pmf::MutexGuard guard(&src->priv->lock);
    type = src->priv->stream_type;
  }
  // A stream cannot move; random access moves at the next read.
  if (type != PMF_APP_STREAM_TYPE_SEEKABLE)
    return TRUE;
  // A negative position is raised to 0 before the cast, which would otherwise turn -1 into the
  // largest unsigned value.
  return seek_application(src, static_cast<guint64>(MAX(segment->last_stop, G_GINT64_CONSTANT(0))));
}

gboolean unlock(PmfBaseSrc *base) noexcept {
  PmfAppSrcPrivate *priv = PMF_APP_SRC(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  // Frees a create that waits for data. Until unlock_stop, pushes and end-of-stream calls get
  // PMF_FLOW_WRONG_STATE as well, but buffers already queued are kept.
  priv->flushing = true;
  g_cond_broadcast(&priv->cond);
  return TRUE;
}

gboolean unlock_stop(PmfBaseSrc *base) noexcept {
  PmfAppSrcPrivate *priv = PMF_APP_SRC(base)->priv;
  pmf::MutexGuard guard(&priv->lock);
  // After a stop the source has to go on refusing data, so the flag is cleared only while it is
  // started.
  priv->flushing = !priv->started;
  return TRUE;
}

PmfFlowReturn create(PmfBaseSrc *base, guint64 offset, guint size, PmfBuffer **buf) noexcept {
  PmfAppSrc *src = PMF_APP_SRC(base);
  PmfAppSrcPrivate *priv = src->priv;

  // Both values are read in one hold of the lock and then used without it, because the seek below
  // emits a signal.
  bool random_access;
  guint64 expected;
  {
    pmf::MutexGuard guard(&priv->lock);
    random_access =
        priv->stream_type == PMF_APP_STREAM_TYPE_RANDOM_ACCESS && priv->format == PMF_FORMAT_BYTES;
    expected = priv->next_offset;
  }
  // Only a read that does not continue the last one asks for a seek. After a start and one buffer
  // of 4096 bytes next_offset is 4096: a read at 4096 goes straight to the queue, while a read at
  // 1000 emits seek-data and, if accepted, sets next_offset to 1000. An offset of G_MAXUINT64
  // never causes a seek.
  if (random_access && offset != G_MAXUINT64 && offset != expected &&
      !seek_application(src, offset))
    return PMF_FLOW_ERROR;

  pmf::MutexLock lock(&priv->lock);
  while (true) {
    // Checked before the queue, so buffers that survived an unlock are not handed out while the
    // source is being stopped or flushed.
    if (priv->flushing)
      return PMF_FLOW_WRONG_STATE;
    if (!priv->queue.empty()) {
      // One queued buffer is handed out whole, whatever its size; the size argument only goes to
      // the application with need-data, and buffers are neither split nor joined.
      pmf::MiniObjectRef<PmfBuffer> buffer = std::move(priv->queue.front());
      priv->queue.pop_front();
      priv->queued_bytes -= PMF_BUFFER_SIZE(buffer.get());
      priv->next_offset += PMF_BUFFER_SIZE(buffer.get());
      // Caps that the application put on a buffer win; the property fills in only where there are
      // none.
      if (priv->caps && !PMF_BUFFER_CAPS(buffer.get())) {
        // The application may still hold a reference to this buffer, so its metadata is made
        // writable first. That can give a different buffer, so the old reference is released into
        // the call and the result taken back.
        buffer.reset(pmf_buffer_make_metadata_writable(buffer.release()));
        pmf_buffer_set_caps(buffer.get(), priv->caps.get());
      }
      *buf = buffer.release();
      return PMF_FLOW_OK;
    }
    // Comes after the queue check, so data pushed before the end of stream is delivered first.
    if (priv->is_eos)
      return PMF_FLOW_UNEXPECTED;
    // Dry: ask the application, then wait for what it pushes.
    lock.unlock();
    // The handler may push from within the signal, which takes the lock, so holding it here would
    // deadlock.
    PMF_DEBUG_OBJECT(src, "need-data %u", size);
    g_signal_emit(src, signals[SIGNAL_NEED_DATA], 0, size);
    lock.lock();
    // The state is checked again because a push or a flush may have come during the signal, and
    // its broadcast would have found nobody waiting. A plain if is enough, as the outer loop
    // rechecks everything; a wake-up that brings nothing leads to another need-data, so one create
    // can emit it several times.
    if (priv->queue.empty() && !priv->is_eos && !priv->flushing)
      g_cond_wait(&priv->cond, lock.native());
  }
}

}  // namespace

PmfFlowReturn pmf_app_src_push_buffer(PmfAppSrc *appsrc, PmfBuffer *buffer) {
  g_return_val_if_fail(PMF_IS_APP_SRC(appsrc), PMF_FLOW_ERROR);
  g_return_val_if_fail(PMF_IS_BUFFER(buffer), PMF_FLOW_ERROR);
  // From here on the reference belongs to this function: the refusals below drop it, and success
  // moves it into the queue. The caller must not use its reference again in either case.
  pmf::MiniObjectRef<PmfBuffer> owned(pmf::kAdopt, buffer);
  PmfAppSrcPrivate *priv = appsrc->priv;
  bool enough;
  {
    pmf::MutexGuard guard(&priv->lock);
    if (priv->flushing) {
      PMF_DEBUG_OBJECT(appsrc, "refusing buffer %p: flushing", buffer);
      return PMF_FLOW_WRONG_STATE;
    }
    if (priv->is_eos) {
      PMF_DEBUG_OBJECT(appsrc, "refusing buffer %p: end of stream", buffer);
      return PMF_FLOW_UNEXPECTED;
    }
    priv->queued_bytes += PMF_BUFFER_SIZE(buffer);
    priv->queue.push_back(std::move(owned));
    // With a limit of 200000, a push of 150000 bytes stays quiet and a further 60000 makes 210000
    // and sets this. The buffer is queued all the same, and each later push that leaves the level
    // at or above the limit reports again. A limit of 0 never does.
    enough = priv->max_bytes && priv->queued_bytes >= priv->max_bytes;
    g_cond_broadcast(&priv->cond);
  }
  // Emitted in the pushing thread after the lock is released; the flag was worked out under the
  // lock, so the level may have dropped by now.
  if (enough) {
    PMF_DEBUG_OBJECT(appsrc, "enough-data");
    g_signal_emit(appsrc, signals[SIGNAL_ENOUGH_DATA], 0);
  }
  return PMF_FLOW_OK;
}

PmfFlowReturn pmf_app_src_end_of_stream(PmfAppSrc *appsrc) {
  g_return_val_if_fail(PMF_IS_APP_SRC(appsrc), PMF_FLOW_ERROR);
  PmfAppSrcPrivate *priv = appsrc->priv;
  pmf::MutexGuard guard(&priv->lock);
  // An end of stream sent before start or during a flush is refused and leaves no mark, so the
  // application has to send it again later.
  if (priv->flushing)
    return PMF_FLOW_WRONG_STATE;
  // Sending it twice is harmless. The broadcast wakes a create that waits on an empty queue, which
  // then returns PMF_FLOW_UNEXPECTED.
  priv->is_eos = true;
  g_cond_broadcast(&priv->cond);
  return PMF_FLOW_OK;
}

static void pmf_app_src_class_init(PmfAppSrcClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_app_src_debug, "appsrc", 0, "appsrc element");

  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  gobject_class->finalize = finalize;

  // These are not construct properties, so the defaults below are only reported; the private
  // structure's initial values have to match them.
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  properties[PROP_CAPS] =
      g_param_spec_boxed("caps", "Caps", "The allowed caps for the src pad", PMF_TYPE_CAPS, flags);
  properties[PROP_SIZE] = g_param_spec_int64(
      "size", "Size", "The size of the data stream (-1 if unknown)", -1, G_MAXINT64, -1, flags);
  properties[PROP_STREAM_TYPE] =
      g_param_spec_enum("stream-type", "Stream Type", "the type of the stream",
                        PMF_TYPE_APP_STREAM_TYPE, PMF_APP_STREAM_TYPE_STREAM, flags);
  properties[PROP_MAX_BYTES] = g_param_spec_uint64(
      "max-bytes", "Max bytes", "The maximum number of bytes to queue internally (0 = unlimited)",
      0, G_MAXUINT64, kDefaultMaxBytes, flags);
  properties[PROP_FORMAT] =
      g_param_spec_enum("format", "Format", "The format of the segment events and seek",
                        PMF_TYPE_FORMAT, PMF_FORMAT_BYTES, flags);
  g_object_class_install_properties(gobject_class, N_PROPERTIES, properties);

  const GType type = G_TYPE_FROM_CLASS(klass);
  signals[SIGNAL_NEED_DATA] =
      g_signal_new("need-data", type, G_SIGNAL_RUN_LAST, G_STRUCT_OFFSET(PmfAppSrcClass, need_data),
                   nullptr, nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_UINT);
  signals[SIGNAL_ENOUGH_DATA] = g_signal_new("enough-data", type, G_SIGNAL_RUN_LAST,
                                             G_STRUCT_OFFSET(PmfAppSrcClass, enough_data), nullptr,
                                             nullptr, nullptr, G_TYPE_NONE, 0);
  // Returns a boolean that seek_application reads as the application's consent.
  signals[SIGNAL_SEEK_DATA] =
      g_signal_new("seek-data", type, G_SIGNAL_RUN_LAST, G_STRUCT_OFFSET(PmfAppSrcClass, seek_data),
                   nullptr, nullptr, nullptr, G_TYPE_BOOLEAN, 1, G_TYPE_UINT64);
  // Static scope makes GObject pass the buffer without taking a reference of its own for the
  // emission, so the count is not raised by the signal itself and the emitter must keep the buffer
  // alive until the call returns.
  signals[SIGNAL_PUSH_BUFFER] = g_signal_new(
      "push-buffer", type, static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
      G_STRUCT_OFFSET(PmfAppSrcClass, push_buffer), nullptr, nullptr, marshal_push_buffer,
      PMF_TYPE_FLOW_RETURN, 1, PMF_TYPE_BUFFER | G_SIGNAL_TYPE_STATIC_SCOPE);
  signals[SIGNAL_END_OF_STREAM] = g_signal_new(
      "end-of-stream", type, static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
      G_STRUCT_OFFSET(PmfAppSrcClass, end_of_stream), nullptr, nullptr, nullptr,
      PMF_TYPE_FLOW_RETURN, 0);
  // These do the work when the application emits the action signals. push_buffer gets the wrapper,
  // since a signal lends its buffer while the public function takes it over.
  klass->push_buffer = push_buffer_action;
  klass->end_of_stream = end_of_stream_action;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "AppSrc", "Generic/Source",
                                       "Allow the application to feed buffers to a pipeline",
                                       "Plumora developers");

  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  base_class->get_caps = get_caps;
  base_class->start = start;
  base_class->stop = stop;
  base_class->get_size = get_size;
  base_class->is_seekable = is_seekable;
  base_class->check_get_range = check_get_range;
  base_class->do_seek = do_seek;
  base_class->unlock = unlock;
  base_class->unlock_stop = unlock_stop;
  base_class->create = create;
}

static void pmf_app_src_init(PmfAppSrc *src) {
  // Built here because the base source's functions and the property code use priv unchecked from
  // the moment the instance exists.
  src->priv = pmf_app_src_private_new(src);
}
