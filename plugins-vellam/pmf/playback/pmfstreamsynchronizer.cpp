// PmfStreamSynchronizer: pad pairs made on request, and everything passed straight through
// each pair.

#include "plugins-vellam/pmf/playback/pmfstreamsynchronizer.h"

#include <pmf/cxx/lock.h>
#include <pmf/cxx/ref.h>

#include <new>

// Gives each stream a pair of linked pads and hands whatever arrives at one pad to the other. The
// data functions share one path: get_other_pad looks up the pair's record through the pad's
// element-private pointer and returns a referenced pad, and the call is then made on that pad with
// `lock` let go. request_new_pad makes a pair and its record. release_pad, the change from READY
// to NULL and dispose all end pairs through release_stream, after which the lookup yields NULL and
// each function answers for itself.
PMF_DEBUG_CATEGORY(pmf_stream_synchronizer_debug);
#define PMF_CAT_DEFAULT pmf_stream_synchronizer_debug

namespace {

// Source pads are "sometimes" pads: they cannot be asked for, and one appears as the partner of
// each requested sink pad.
PmfStaticPadTemplate srctemplate =
    PMF_STATIC_PAD_TEMPLATE("src_%d", PMF_PAD_SRC, PMF_PAD_SOMETIMES, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sinktemplate =
    PMF_STATIC_PAD_TEMPLATE("sink_%d", PMF_PAD_SINK, PMF_PAD_REQUEST, PMF_STATIC_CAPS("ANY"));

}  // namespace

// The macro also defines pmf_stream_synchronizer_parent_class, through which change_state, dispose
// and finalize below chain up.
G_DEFINE_TYPE(PmfStreamSynchronizer, pmf_stream_synchronizer, PMF_TYPE_ELEMENT)

namespace {

using pmf::kAdopt;
using pmf::ObjectRef;

// The other pad of |pad|'s pair (transfer full), or NULL once the pair is released. Any
// thread; takes `lock`.
PmfPad *get_other_pad(PmfPad *pad) {
  // The reference on the parent keeps the element, and with it the `lock` taken below, alive for
  // the lookup. A pad already removed from its element has no parent, and the result is NULL.
  ObjectRef<PmfObject> parent(kAdopt, pmf_object_get_parent(PMF_OBJECT(pad)));
  PmfPad *other = nullptr;
  if (parent) {
    auto *self = PMF_STREAM_SYNCHRONIZER_CAST(parent.get());
    pmf::MutexGuard guard(&self->lock);
    if (auto *stream = static_cast<PmfStream *>(pmf_pad_get_element_private(pad)))
      other =
          PMF_PAD_CAST(pmf_object_ref(pad == stream->sinkpad ? stream->srcpad : stream->sinkpad));
  }
  if (!other)
    PMF_WARNING_OBJECT(pad, "Trying to get other pad after releasing");
  return other;
}

// Streaming threads.
PmfIterator *iterate_internal_links(PmfPad *pad) noexcept {
  ObjectRef<PmfPad> other(kAdopt, get_other_pad(pad));
  if (!other)
    return nullptr;
  // The iterator is given the ref and unref functions for the pad, because the reference held in
  // `other` ends with this function.
  return pmf_iterator_new_single(PMF_TYPE_PAD, other.get(), pmf_object_ref, pmf_object_unref);
}

// Asks the peer of the other pad, so a query arriving at "sink_0" is answered by whatever is
// linked to "src_0", and the reverse. Without a pair it fails.
gboolean query(PmfPad *pad, PmfQuery *query) noexcept {
  ObjectRef<PmfPad> other(kAdopt, get_other_pad(pad));
  return other && pmf_pad_peer_query(other.get(), query);
}

// The element itself sets no limit on formats, so the caps are those of the element beyond the
// other pad. With no pair, or nothing linked there, ANY is returned and never NULL.
PmfCaps *getcaps(PmfPad *pad) noexcept {
  ObjectRef<PmfPad> other(kAdopt, get_other_pad(pad));
  PmfCaps *caps = other ? pmf_pad_peer_get_caps_reffed(other.get()) : nullptr;
  return caps ? caps : pmf_caps_new_any();
}

gboolean acceptcaps(PmfPad *pad, PmfCaps *caps) noexcept {
  ObjectRef<PmfPad> other(kAdopt, get_other_pad(pad));
  return other && pmf_pad_peer_accept_caps(other.get(), caps);
}

gboolean src_event(PmfPad *pad, PmfEvent *event) noexcept {
  ObjectRef<PmfPad> other(kAdopt, get_other_pad(pad));
  if (!other) {
    // An event function owns the event it is given, so it must be unreffed on the path that does
    // not push it on.
    pmf_event_unref(event);
    return FALSE;
  }
  return pmf_pad_push_event(other.get(), event);
}

gboolean sink_event(PmfPad *pad, PmfEvent *event) noexcept {
  PMF_LOG_OBJECT(pad, "Handling event %s", PMF_EVENT_TYPE_NAME(event));
  ObjectRef<PmfPad> other(kAdopt, get_other_pad(pad));
  if (!other) {
    pmf_event_unref(event);
    return FALSE;
  }
  return pmf_pad_push_event(other.get(), event);
}

PmfFlowReturn sink_bufferalloc(PmfPad *pad, guint64 offset, guint size, PmfCaps *caps,
                               PmfBuffer **buf) noexcept {
  *buf = nullptr;
  ObjectRef<PmfPad> other(kAdopt, get_other_pad(pad));
  // With no pair left this returns OK with *buf still NULL, which leaves the allocation to the
  // caller's default.
  if (!other)
    return PMF_FLOW_OK;
  return pmf_pad_alloc_buffer(other.get(), offset, static_cast<gint>(size), caps, buf);
}

PmfFlowReturn sink_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  ObjectRef<PmfPad> other(kAdopt, get_other_pad(pad));
  if (!other) {
    // The chain function owns the buffer and frees it here. The error return stops upstream from
    // going on with a pair that is gone.
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  // The push runs without `lock`, so a downstream element that blocks holds up this stream alone.
  // Its flow return goes back upstream unchanged.
  return pmf_pad_push(other.get(), buffer);
}

// Called with `lock` held; drops it while the pads go.
void release_stream(PmfStreamSynchronizer *self, PmfStream *stream) PMF_REQUIRES(self->lock) {
  PMF_DEBUG_OBJECT(self, "Releasing stream %u", stream->stream_number);
  g_assert(g_list_find(self->streams, stream));
  self->streams = g_list_remove(self->streams, stream);
  // Deactivating a pad waits for its streaming thread, and that thread may itself be waiting for
  // `lock` in get_other_pad. Holding the lock across the calls below could therefore deadlock.
  self->lock.unlock();

  pmf_pad_set_element_private(stream->srcpad, nullptr);
  pmf_pad_set_element_private(stream->sinkpad, nullptr);
  pmf_pad_set_active(stream->srcpad, FALSE);
  pmf_element_remove_pad(PMF_ELEMENT(self), stream->srcpad);
  pmf_pad_set_active(stream->sinkpad, FALSE);
  pmf_element_remove_pad(PMF_ELEMENT(self), stream->sinkpad);
  g_free(stream);

  // Taken again because the callers' guards unlock it when they end.
  self->lock.lock();
}

void release_streams(PmfStreamSynchronizer *self) PMF_REQUIRES(self->lock) {
  // Reads the head of the list anew each time, as release_stream lets go of `lock` and the list
  // may have changed by the time it returns.
  while (self->streams)
    release_stream(self, static_cast<PmfStream *>(self->streams->data));
}

// A pad of |stream|'s pair named after |name_format| and the stream's number, with the
// functions both pads of a pair have and |event|.
PmfPad *new_pair_pad(PmfStaticPadTemplate *templ, const char *name_format, PmfStream *stream,
                     PmfPadEventFunction event) {
  pmf::GCharPtr name(g_strdup_printf(name_format, stream->stream_number));
  PmfPad *pad = pmf_pad_new_from_static_template(templ, name.get());
  // Set before the pad is activated or added to the element, so that the functions installed below
  // find the record from the first call on.
  pmf_pad_set_element_private(pad, stream);
  pmf_pad_set_iterate_internal_links_function(pad, iterate_internal_links);
  pmf_pad_set_query_function(pad, query);
  pmf_pad_set_getcaps_function(pad, getcaps);
  pmf_pad_set_acceptcaps_function(pad, acceptcaps);
  pmf_pad_set_event_function(pad, event);
  return pad;
}

// Application thread.
PmfPad *request_new_pad(PmfElement *element, PmfPadTemplate *, const gchar *) noexcept {
  // The template and the name asked for are ignored; the number comes from current_stream_number.
  // The first request gives "sink_0" and "src_0", the second "sink_1" and "src_1". If pair 0 is
  // then released, the next request still gives number 2, since the count goes back to 0 only on
  // the change to NULL.
  PmfStreamSynchronizer *self = PMF_STREAM_SYNCHRONIZER_CAST(element);
  PmfStream *stream = nullptr;
  {
    pmf::MutexGuard guard(&self->lock);
    PMF_DEBUG_OBJECT(self, "Requesting new pad for stream %u", self->current_stream_number);
    stream = g_new0(PmfStream, 1);
    stream->transform = self;
    stream->stream_number = self->current_stream_number;

    stream->sinkpad = new_pair_pad(&sinktemplate, "sink_%u", stream, sink_event);
    pmf_pad_set_chain_function(stream->sinkpad, sink_chain);
    pmf_pad_set_bufferalloc_function(stream->sinkpad, sink_bufferalloc);
    stream->srcpad = new_pair_pad(&srctemplate, "src_%u", stream, src_event);

    pmf_segment_init(&stream->segment, PMF_FORMAT_UNDEFINED);
    self->streams = g_list_prepend(self->streams, stream);
    ++self->current_stream_number;
  }

  // The state lock keeps the element's state from changing between the test and the adding of the
  // pads. `lock` is already free here, because adding a pad emits a signal whose handlers may call
  // back into the element.
  PMF_STATE_LOCK(element);
  if (PMF_STATE(element) != PMF_STATE_NULL) {
    pmf_pad_set_active(stream->srcpad, TRUE);
    pmf_pad_set_active(stream->sinkpad, TRUE);
  }
  PmfPad *sinkpad = stream->sinkpad;
  // The source pad is added first, so whoever gets the sink pad back can already find its partner.
  pmf_element_add_pad(element, stream->srcpad);
  pmf_element_add_pad(element, stream->sinkpad);
  PMF_STATE_UNLOCK(element);
  return sinkpad;
}

// Application thread.
void release_pad(PmfElement *element, PmfPad *pad) noexcept {
  PmfStreamSynchronizer *self = PMF_STREAM_SYNCHRONIZER_CAST(element);
  pmf::MutexGuard guard(&self->lock);
  auto *stream = static_cast<PmfStream *>(pmf_pad_get_element_private(pad));
  // A pad whose pair has already been released has no record, and releasing it again does nothing.
  if (stream) {
    g_assert(stream->sinkpad == pad);
    release_stream(self, stream);
  }
}

// Application thread.
PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfStreamSynchronizer *self = PMF_STREAM_SYNCHRONIZER_CAST(element);
  switch (transition) {
    case PMF_STATE_CHANGE_NULL_TO_READY: {
      PMF_DEBUG_OBJECT(self, "State change NULL->READY");
      pmf::MutexGuard guard(&self->lock);
      self->shutdown = FALSE;
      break;
    }
    case PMF_STATE_CHANGE_READY_TO_PAUSED: {
      PMF_DEBUG_OBJECT(self, "State change READY->PAUSED");
      pmf::MutexGuard guard(&self->lock);
      self->group_start_time = 0;
      self->shutdown = FALSE;
      break;
    }
    case PMF_STATE_CHANGE_PAUSED_TO_READY: {
      PMF_DEBUG_OBJECT(self, "State change PAUSED->READY");
      pmf::MutexGuard guard(&self->lock);
      g_cond_broadcast(&self->stream_finish_cond);
      self->shutdown = TRUE;
      break;
    }
    default:
      break;
  }

  const PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_stream_synchronizer_parent_class)->change_state(element, transition);
  PMF_DEBUG_OBJECT(self, "Base class state changed returned: %d", ret);
  if (ret == PMF_STATE_CHANGE_FAILURE)
    return ret;

  switch (transition) {
    // Reset only after the base class has made its change, which deactivates the pads and so ends
    // the streaming threads that could use these records.
    case PMF_STATE_CHANGE_PAUSED_TO_READY: {
      pmf::MutexGuard guard(&self->lock);
      self->group_start_time = 0;
      for (GList *l = self->streams; l; l = l->next) {
        auto *stream = static_cast<PmfStream *>(l->data);
        pmf_segment_init(&stream->segment, PMF_FORMAT_UNDEFINED);
        stream->wait = FALSE;
        stream->new_stream = FALSE;
        stream->drop_discont = FALSE;
        stream->is_eos = FALSE;
      }
      break;
    }
    // Pairs last until here even if they were requested in NULL. With the list empty the numbering
    // can start from 0 again without two pads sharing a name.
    case PMF_STATE_CHANGE_READY_TO_NULL: {
      pmf::MutexGuard guard(&self->lock);
      release_streams(self);
      self->current_stream_number = 0;
      break;
    }
    default:
      break;
  }
  return PMF_STATE_CHANGE_SUCCESS;
}

// Pairs requested and never released before the element goes (it never left NULL, or was
// never set back to it) are released here, so that their records do not outlive it.
void dispose(GObject *object) noexcept {
  PmfStreamSynchronizer *self = PMF_STREAM_SYNCHRONIZER_CAST(object);
  {
    // dispose may run more than once on an object; a second run finds an empty list and releases
    // nothing.
    pmf::MutexGuard guard(&self->lock);
    release_streams(self);
  }
  G_OBJECT_CLASS(pmf_stream_synchronizer_parent_class)->dispose(object);
}

void finalize(GObject *object) noexcept {
  PmfStreamSynchronizer *self = PMF_STREAM_SYNCHRONIZER_CAST(object);
  // The mutex was made by placement new in pmf_stream_synchronizer_init, so its destructor has to
  // be called by hand before the instance memory is freed.
  self->lock.~Mutex();
  g_cond_clear(&self->stream_finish_cond);
  G_OBJECT_CLASS(pmf_stream_synchronizer_parent_class)->finalize(object);
}

}  // namespace

static void pmf_stream_synchronizer_class_init(PmfStreamSynchronizerClass *klass) {
  PMF_DEBUG_CATEGORY_INIT(pmf_stream_synchronizer_debug, "streamsynchronizer", 0,
                          "Stream Synchronizer");
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  gobject_class->dispose = dispose;
  gobject_class->finalize = finalize;
  pmf_element_class_add_static_pad_template(element_class, &srctemplate);
  pmf_element_class_add_static_pad_template(element_class, &sinktemplate);
  pmf_element_class_set_details_simple(
      element_class, "Stream Synchronizer", "Generic",
      "Synchronizes a group of streams to have equal durations and starting points",
      "Plumora developers <dev@plumora.invalid>");
  element_class->request_new_pad = request_new_pad;
  element_class->release_pad = release_pad;
  element_class->change_state = change_state;
}

static void pmf_stream_synchronizer_init(PmfStreamSynchronizer *self) {
  // GObject hands out zeroed memory and runs no C++ constructors, so the mutex is constructed in
  // place.
  new (&self->lock) pmf::Mutex();
  g_cond_init(&self->stream_finish_cond);
}
