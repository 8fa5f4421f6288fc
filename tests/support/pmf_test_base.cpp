// Test subclasses of PmfPushSrc, PmfBaseSrc and PmfBaseSink.

#include "tests/support/pmf_test_base.h"
#include "tests/support/pmf_test_bound.h"
#include "tests/support/pmf_test_stream.h"

#include <pmf/cxx/lock.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Registers four GObject element types that let a test steer and observe the base source and sink
// classes, and joins one source to one sink in a pipeline. The sources make numbered bytes whose
// content follows from their offset alone; the sinks log what reaches them instead of playing it.
// Properties set the sources' behaviour, and the base classes call the slots installed in
// class_init from their streaming thread. The test thread meets that thread through two heap
// objects, Blocker and SinkLog, each with its own mutex and condition variable. The functions at
// the end wait on those objects or copy from them.
PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// --- testpushsrc ---------------------------------------------------------------------------

// A create blocked until the base class unlocks the source.
struct Blocker {
  std::mutex mutex;  // guards the fields below
  // Signalled in both directions: create tells the test that it blocks, and unlock tells create to
  // go on. Waiters therefore check their own flag after waking, and signals use notify_all.
  std::condition_variable changed;
  bool blocked = false;   // create waits
  // Stays set between the two calls, so a create that reaches its blocking buffer after the unlock
  // returns at once instead of hanging.
  bool unlocked = false;  // unlock asked, unlock_stop not yet
  // Counts over the life of the element; neither start nor a seek resets it.
  guint unlock_stops = 0;
};

struct PmfTestPushSrc {
  // The parent instance must be the first member, since GObject casts treat a pointer to the
  // object as a pointer to its parent.
  PmfPushSrc parent;
  // Under the object lock:
  guint buffer_size;
  PmfClockTime buffer_duration;
  gint fail_at;
  gint block_at;
  gboolean timestamped;
  // Streaming thread:
  guint64 index;  // number of the next buffer
  // Held by pointer because GObject hands out zeroed memory and runs no C++ constructors; a mutex
  // placed directly in the struct would never be constructed. Made in init, deleted in finalize.
  Blocker *blocker;
};
struct PmfTestPushSrcClass {
  PmfPushSrcClass parent_class;
};

enum {
  PUSH_PROP_0,
  PUSH_PROP_BUFFER_SIZE,
  PUSH_PROP_BUFFER_DURATION,
  PUSH_PROP_FAIL_AT,
  PUSH_PROP_BLOCK_AT,
  PUSH_PROP_TIMESTAMPED,
  PUSH_PROP_LIVE
};

GType pmf_test_push_src_get_type();
// Also defines pmf_test_push_src_parent_class, which finalize needs to chain up, and declares the
// init and class_init functions defined further down.
G_DEFINE_TYPE(PmfTestPushSrc, pmf_test_push_src, PMF_TYPE_PUSH_SRC)

PmfTestPushSrc *as_push_src(gpointer obj) {
  return G_TYPE_CHECK_INSTANCE_CAST(obj, pmf_test_push_src_get_type(), PmfTestPushSrc);
}

// Makes buffer number index and then advances it. The failing paths return before the increment
// and leave *buf alone, so another create without a start or a seek in between meets the same
// buffer number and fails again.
PmfFlowReturn push_src_create(PmfPushSrc *base, PmfBuffer **buf) noexcept {
  PmfTestPushSrc *src = as_push_src(base);
  guint size;
  PmfClockTime duration;
  gint fail_at, block_at;
  bool timestamped;
  {
    // Takes one consistent copy of the settings and drops the object lock before the wait below;
    // holding it there would stall property changes and anything else that needs the lock for as
    // long as create blocks.
    pmf::MutexGuard guard(pmf::object_lock(src));
    size = src->buffer_size;
    duration = src->buffer_duration;
    fail_at = src->fail_at;
    block_at = src->block_at;
    timestamped = src->timestamped;
  }
  // The sign is tested before the cast because -1 would turn into the largest guint64. Failing is
  // checked ahead of blocking, so with fail-at and block-at both 3, buffer 3 fails without a wait.
  if (fail_at >= 0 && src->index == static_cast<guint64>(fail_at))
    return PMF_FLOW_ERROR;
  if (block_at >= 0 && src->index == static_cast<guint64>(block_at)) {
    // Like a device read: only an unlock ends the wait, and the read fails.
    Blocker *blocker = src->blocker;
    std::unique_lock lock(blocker->mutex);
    // Set under the mutex that the wait releases, so once test_push_src_wait_blocked sees the
    // flag, create is already waiting and a following unlock reaches it.
    blocker->blocked = true;
    blocker->changed.notify_all();
    blocker->changed.wait(lock, [blocker] { return blocker->unlocked; });
    blocker->blocked = false;
    return PMF_FLOW_ERROR;
  }
  // The product is 64 bits wide because index is. With the defaults of 16 bytes and 10 ms, index 3
  // gives the stream's bytes 48 to 63, a timestamp of 30 ms and a duration of 10 ms.
  PmfBuffer *buffer = pmf::test::make_stream_buffer(src->index * size, size);
  if (timestamped) {
    PMF_BUFFER_TIMESTAMP(buffer) = src->index * duration;
    PMF_BUFFER_DURATION(buffer) = duration;
  }
  ++src->index;
  *buf = buffer;
  return PMF_FLOW_OK;
}

// Goes back to buffer 0, so a source that is stopped and started again repeats the same bytes and
// timestamps, and fail-at and block-at count from the new start.
gboolean push_src_start(PmfBaseSrc *base) noexcept {
  as_push_src(base)->index = 0;
  return TRUE;
}

// Called from another thread while create may be waiting. It only raises the flag and signals;
// create itself clears blocked once it has the mutex again.
gboolean push_src_unlock(PmfBaseSrc *base) noexcept {
  Blocker *blocker = as_push_src(base)->blocker;
  std::lock_guard lock(blocker->mutex);
  blocker->unlocked = true;
  blocker->changed.notify_all();
  return TRUE;
}

// Rearms the blocking: with unlocked left set, the next create at block-at would fall straight
// through its wait.
gboolean push_src_unlock_stop(PmfBaseSrc *base) noexcept {
  Blocker *blocker = as_push_src(base)->blocker;
  std::lock_guard lock(blocker->mutex);
  blocker->unlocked = false;
  ++blocker->unlock_stops;
  return TRUE;
}

// Needs nothing from the instance, which is why testrangesrc can install the same function.
gboolean push_src_is_seekable(PmfBaseSrc *) noexcept {
  return TRUE;
}

gboolean push_src_do_seek(PmfBaseSrc *base, PmfSegment *segment) noexcept {
  PmfTestPushSrc *src = as_push_src(base);
  pmf::MutexGuard guard(pmf::object_lock(src));
  // The integer division rounds down to the buffer that contains the position: with 10 ms buffers,
  // 25 ms gives index 2, whose buffer starts at 20 ms. The position is a time because init chose
  // the time format.
  src->index = static_cast<guint64>(segment->last_stop) / src->buffer_duration;
  return TRUE;
}

// A live source produces each buffer at its time; others as fast as they are asked.
void push_src_get_times(PmfBaseSrc *src, PmfBuffer *buffer, PmfClockTime *start,
                        PmfClockTime *end) noexcept {
  // Returning without writing leaves start and end as the caller set them. A live source with
  // "timestamped" off also ends here, as its buffers have no time to wait for.
  if (!pmf_base_src_is_live(src) || !PMF_BUFFER_TIMESTAMP_IS_VALID(buffer))
    return;
  *start = PMF_BUFFER_TIMESTAMP(buffer);
  // The end is optional: a buffer with a timestamp but no duration reports just its start.
  if (PMF_BUFFER_DURATION_IS_VALID(buffer))
    *end = *start + PMF_BUFFER_DURATION(buffer);
}

void push_src_set_property(GObject *object, guint prop_id, const GValue *value,
                           GParamSpec *pspec) noexcept {
  PmfTestPushSrc *src = as_push_src(object);
  // Held over the whole switch, matching the copy that create takes under the same lock, so a
  // change made while streaming applies from the next create.
  pmf::MutexGuard guard(pmf::object_lock(src));
  switch (prop_id) {
    case PUSH_PROP_BUFFER_SIZE:
      src->buffer_size = g_value_get_uint(value);
      break;
    case PUSH_PROP_BUFFER_DURATION:
      src->buffer_duration = g_value_get_uint64(value);
      break;
    case PUSH_PROP_FAIL_AT:
      src->fail_at = g_value_get_int(value);
      break;
    case PUSH_PROP_BLOCK_AT:
      src->block_at = g_value_get_int(value);
      break;
    case PUSH_PROP_TIMESTAMPED:
      src->timestamped = g_value_get_boolean(value);
      break;
    case PUSH_PROP_LIVE:
      // Stored in the base class's own field, where pmf_base_src_is_live in get_times finds it;
      // the subclass keeps no copy.
      PMF_BASE_SRC_CAST(src)->is_live = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

// The Blocker goes first, while the instance is still whole, and chaining up lets the parent
// classes release what they hold.
void push_src_finalize(GObject *object) noexcept {
  delete as_push_src(object)->blocker;
  G_OBJECT_CLASS(pmf_test_push_src_parent_class)->finalize(object);
}

void pmf_test_push_src_class_init(PmfTestPushSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  gobject_class->set_property = push_src_set_property;
  // Write-only, so no get_property slot is needed. The static flag tells GObject not to copy the
  // strings, which holds because they are literals.
  auto flags = static_cast<GParamFlags>(G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PUSH_PROP_BUFFER_SIZE,
      g_param_spec_uint("buffer-size", "buffer-size", "Bytes per buffer", 1, G_MAXUINT, 16, flags));
  // The minimum of 1 matters: do_seek divides by this value, and GObject's range check keeps 0
  // from reaching the field.
  g_object_class_install_property(
      gobject_class, PUSH_PROP_BUFFER_DURATION,
      g_param_spec_uint64("buffer-duration", "buffer-duration", "Duration of a buffer", 1,
                          G_MAXUINT64, 10 * PMF_MSECOND, flags));
  g_object_class_install_property(
      gobject_class, PUSH_PROP_FAIL_AT,
      g_param_spec_int("fail-at", "fail-at", "Buffer at which create fails", -1, G_MAXINT, -1,
                       flags));
  g_object_class_install_property(
      gobject_class, PUSH_PROP_BLOCK_AT,
      g_param_spec_int("block-at", "block-at", "Buffer at which create blocks until unlocked", -1,
                       G_MAXINT, -1, flags));
  g_object_class_install_property(
      gobject_class, PUSH_PROP_TIMESTAMPED,
      g_param_spec_boolean("timestamped", "timestamped", "Timestamp the buffers", TRUE, flags));
  g_object_class_install_property(
      gobject_class, PUSH_PROP_LIVE,
      g_param_spec_boolean("live", "live", "A live source", FALSE, flags));

  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Test push source", "Source/Test",
                                       "Pushes numbered bytes in time", "Plumora developers");
  gobject_class->finalize = push_src_finalize;
  base_class->start = push_src_start;
  base_class->unlock = push_src_unlock;
  base_class->unlock_stop = push_src_unlock_stop;
  base_class->is_seekable = push_src_is_seekable;
  base_class->do_seek = push_src_do_seek;
  base_class->get_times = push_src_get_times;
  // Goes into the push source's class, not the base source's: this create gets no offset or size
  // and decides both from index, unlike range_src_create.
  PMF_PUSH_SRC_CLASS(klass)->create = push_src_create;
}

// The properties are not construct properties, so GObject does not apply the defaults of their
// specs. These values repeat them by hand and must change together with class_init.
void pmf_test_push_src_init(PmfTestPushSrc *src) {
  src->buffer_size = 16;
  src->buffer_duration = 10 * PMF_MSECOND;
  src->fail_at = -1;
  src->block_at = -1;
  src->timestamped = TRUE;
  src->blocker = new Blocker;
  // Makes segments count in nanoseconds, which do_seek relies on when it divides the position by
  // the buffer duration.
  pmf_base_src_set_format(PMF_BASE_SRC_CAST(src), PMF_FORMAT_TIME);
}

// --- testrangesrc --------------------------------------------------------------------------

struct PmfTestRangeSrc {
  PmfBaseSrc parent;
  guint64 size;  // under the object lock
};
struct PmfTestRangeSrcClass {
  PmfBaseSrcClass parent_class;
};

enum { RANGE_PROP_0, RANGE_PROP_SIZE };

GType pmf_test_range_src_get_type();
G_DEFINE_TYPE(PmfTestRangeSrc, pmf_test_range_src, PMF_TYPE_BASE_SRC)

PmfTestRangeSrc *as_range_src(gpointer obj) {
  return G_TYPE_CHECK_INSTANCE_CAST(obj, pmf_test_range_src_get_type(), PmfTestRangeSrc);
}

// Reads the size afresh on each call, so a test can change the length of the stream on an existing
// element.
gboolean range_src_get_size(PmfBaseSrc *base, guint64 *size) noexcept {
  PmfTestRangeSrc *src = as_range_src(base);
  pmf::MutexGuard guard(pmf::object_lock(src));
  *size = src->size;
  return TRUE;
}

// Keeps no position: the bytes depend only on the offset asked for, so reads may come in any order
// and repeat. It does not look at size; the stream's end is told to the base class through
// get_size alone.
PmfFlowReturn range_src_create(PmfBaseSrc *, guint64 offset, guint size, PmfBuffer **buf) noexcept {
  *buf = pmf::test::make_stream_buffer(offset, size);
  return PMF_FLOW_OK;
}

void range_src_set_property(GObject *object, guint prop_id, const GValue *value,
                            GParamSpec *pspec) noexcept {
  PmfTestRangeSrc *src = as_range_src(object);
  // With a single property, an unknown id is turned away before the lock is taken.
  if (prop_id != RANGE_PROP_SIZE) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  pmf::MutexGuard guard(pmf::object_lock(src));
  src->size = g_value_get_uint64(value);
}

void pmf_test_range_src_class_init(PmfTestRangeSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  PmfBaseSrcClass *base_class = PMF_BASE_SRC_CLASS(klass);
  gobject_class->set_property = range_src_set_property;
  g_object_class_install_property(
      gobject_class, RANGE_PROP_SIZE,
      g_param_spec_uint64("size", "size", "Bytes in the stream", 0, G_MAXUINT64, 1024,
                          static_cast<GParamFlags>(G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS)));
  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Test range source", "Source/Test",
                                       "Serves numbered bytes at random", "Plumora developers");
  base_class->is_seekable = push_src_is_seekable;
  base_class->get_size = range_src_get_size;
  base_class->create = range_src_create;
}

void pmf_test_range_src_init(PmfTestRangeSrc *src) {
  // The same value as the default in the property's spec, which GObject does not apply by itself.
  src->size = 1024;
}

// --- testbasesink --------------------------------------------------------------------------

struct SinkLog {
  // Streaming threads append while the test thread reads, so both sides take this lock even for a
  // short look.
  std::mutex mutex;  // guards the vectors
  // Signalled for records and events alike; a waiter for renders may wake for an event and has to
  // count again.
  std::condition_variable changed;
  std::vector<pmf::test::SinkRecord> records;
  std::vector<PmfEventType> events;
};

struct PmfTestBaseSink {
  PmfBaseSink parent;
  // A pointer for the same reason as the push source's Blocker: the members need their
  // constructors run.
  SinkLog *log;
};
struct PmfTestBaseSinkClass {
  PmfBaseSinkClass parent_class;
};

enum { SINK_PROP_0, SINK_PROP_CAN_ACTIVATE_PULL };

GType pmf_test_base_sink_get_type();
G_DEFINE_TYPE(PmfTestBaseSink, pmf_test_base_sink, PMF_TYPE_BASE_SINK)

PmfTestBaseSink *as_base_sink(gpointer obj) {
  return G_TYPE_CHECK_INSTANCE_CAST(obj, pmf_test_base_sink_get_type(), PmfTestBaseSink);
}

// The running time of the sink's clock now, or none without a clock.
PmfClockTime running_time_now(PmfBaseSink *sink) {
  // The getter returns a reference of our own, so the holder adopts it and drops it on return
  // without adding another.
  pmf::ObjectRef<PmfClock> clock(pmf::kAdopt, pmf_element_get_clock(PMF_ELEMENT_CAST(sink)));
  if (!clock)
    return PMF_CLOCK_TIME_NONE;
  // With the clock at 1050 ms and a base time of 1000 ms the result is 50 ms. It tells when the
  // sink was called, which a test can compare with the buffer's timestamp.
  return pmf_clock_get_time(clock.get()) - pmf_element_get_base_time(PMF_ELEMENT_CAST(sink));
}

// Copies plain numbers out of the buffer and takes no reference, so logging does not prolong a
// buffer's life. The entry, clock reading included, is complete before the lock is taken, so
// waiting for a reader does not shift the recorded time.
void record(PmfBaseSink *sink, PmfBuffer *buffer, bool preroll, guint list_length) {
  SinkLog *log = as_base_sink(sink)->log;
  pmf::test::SinkRecord entry;
  entry.preroll = preroll;
  entry.offset = PMF_BUFFER_OFFSET(buffer);
  entry.timestamp = PMF_BUFFER_TIMESTAMP(buffer);
  entry.running_time = running_time_now(sink);
  entry.list_length = list_length;
  std::lock_guard lock(log->mutex);
  log->records.push_back(entry);
  log->changed.notify_all();
}

// A buffer that is prerolled and later rendered leaves two entries, told apart by the preroll
// flag.
PmfFlowReturn sink_preroll(PmfBaseSink *sink, PmfBuffer *buffer) noexcept {
  record(sink, buffer, true, 0);
  return PMF_FLOW_OK;
}

PmfFlowReturn sink_render(PmfBaseSink *sink, PmfBuffer *buffer) noexcept {
  record(sink, buffer, false, 0);
  return PMF_FLOW_OK;
}

PmfFlowReturn sink_render_list(PmfBaseSink *sink, PmfBufferList *list) noexcept {
  guint length = 0;
  PmfBufferListIterator *it = pmf_buffer_list_iterate(list);
  // Adds up the buffers of all groups: a list with groups of 2 and 3 buffers is logged with length
  // 5.
  while (pmf_buffer_list_iterator_next_group(it))
    length += pmf_buffer_list_iterator_n_buffers(it);
  pmf_buffer_list_iterator_free(it);
  // Group 0, index 0 stands for the whole list in offset and timestamp. The list must have that
  // buffer, because record reads its fields.
  record(sink, pmf_buffer_list_get(list, 0, 0), false, length);
  return PMF_FLOW_OK;
}

// Keeps the type alone, in order of arrival, and reports success.
gboolean sink_event(PmfBaseSink *sink, PmfEvent *event) noexcept {
  SinkLog *log = as_base_sink(sink)->log;
  std::lock_guard lock(log->mutex);
  log->events.push_back(PMF_EVENT_TYPE(event));
  log->changed.notify_all();
  return TRUE;
}

void sink_set_property(GObject *object, guint prop_id, const GValue *value,
                       GParamSpec *pspec) noexcept {
  if (prop_id != SINK_PROP_CAN_ACTIVATE_PULL) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
    return;
  }
  PMF_BASE_SINK_CAST(object)->can_activate_pull = g_value_get_boolean(value);
}

void sink_finalize(GObject *object) noexcept {
  delete as_base_sink(object)->log;
  G_OBJECT_CLASS(pmf_test_base_sink_parent_class)->finalize(object);
}

void pmf_test_base_sink_class_init(PmfTestBaseSinkClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  PmfBaseSinkClass *base_class = PMF_BASE_SINK_CLASS(klass);
  gobject_class->set_property = sink_set_property;
  gobject_class->finalize = sink_finalize;
  g_object_class_install_property(
      gobject_class, SINK_PROP_CAN_ACTIVATE_PULL,
      g_param_spec_boolean("can-activate-pull", "can-activate-pull", "Pull when upstream can",
                           FALSE,
                           static_cast<GParamFlags>(G_PARAM_WRITABLE | G_PARAM_STATIC_STRINGS)));
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Test base sink", "Sink/Test",
                                       "Records what it renders", "Plumora developers");
  // No render_list slot is set here; PmfTestListSink adds it, so tests can compare a sink that
  // takes lists with one that does not.
  base_class->preroll = sink_preroll;
  base_class->render = sink_render;
  base_class->event = sink_event;
}

void pmf_test_base_sink_init(PmfTestBaseSink *sink) {
  // Instance init of a parent type runs before that of its subclass, so a list sink gets its log
  // here too and its own init can stay empty.
  sink->log = new SinkLog;
}

struct PmfTestListSink {
  // Embedding the base sink makes as_base_sink valid for this type, so both sinks share the log,
  // the record functions and the finalize.
  PmfTestBaseSink parent;
};
struct PmfTestListSinkClass {
  PmfTestBaseSinkClass parent_class;
};

GType pmf_test_list_sink_get_type();
G_DEFINE_TYPE(PmfTestListSink, pmf_test_list_sink, pmf_test_base_sink_get_type())

void pmf_test_list_sink_class_init(PmfTestListSinkClass *klass) {
  PMF_BASE_SINK_CLASS(klass)->render_list = sink_render_list;
}

void pmf_test_list_sink_init(PmfTestListSink *) {}

}  // namespace

namespace pmf::test {

GType test_push_src_get_type() {
  return pmf_test_push_src_get_type();
}

// The element must be a testpushsrc. The flag falls back to false once create is released, so call
// this before the unlock; false means the scaled bound ran out.
bool test_push_src_wait_blocked(PmfElement *src) {
  Blocker *blocker = as_push_src(src)->blocker;
  std::unique_lock lock(blocker->mutex);
  return blocker->changed.wait_for(lock, bound(std::chrono::seconds(5)),
                                   [blocker] { return blocker->blocked; });
}

guint test_push_src_unlock_stops(PmfElement *src) {
  Blocker *blocker = as_push_src(src)->blocker;
  std::lock_guard lock(blocker->mutex);
  return blocker->unlock_stops;
}

GType test_range_src_get_type() {
  return pmf_test_range_src_get_type();
}

GType test_base_sink_get_type() {
  return pmf_test_base_sink_get_type();
}

GType test_list_sink_get_type() {
  return pmf_test_list_sink_get_type();
}

// Returns a copy made under the lock, so the caller can walk it while the sink goes on recording.
std::vector<SinkRecord> test_base_sink_records(PmfElement *sink) {
  SinkLog *log = as_base_sink(sink)->log;
  std::lock_guard lock(log->mutex);
  return log->records;
}

std::vector<PmfEventType> test_base_sink_events(PmfElement *sink) {
  SinkLog *log = as_base_sink(sink)->log;
  std::lock_guard lock(log->mutex);
  return log->events;
}

bool test_base_sink_wait_renders(PmfElement *sink, guint count) {
  SinkLog *log = as_base_sink(sink)->log;
  std::unique_lock lock(log->mutex);
  // Recounts the log on each wake; wait_for runs the predicate with the mutex held. One preroll
  // and two renders count as 2, and a rendered list counts as one however many buffers it has.
  auto rendered = [log] {
    guint n = 0;
    for (const SinkRecord &entry : log->records)
      n += entry.preroll ? 0 : 1;
    return n;
  };
  // Satisfied by at least count renders, and records are never removed, so renders from before
  // this call count as well.
  return log->changed.wait_for(lock, bound(std::chrono::seconds(5)),
                               [&] { return rendered() >= count; });
}

// The new pipeline's floating reference is turned into one the holder adopts. Source and sink are
// born floating and the bin takes them over, so the raw pointers stay good as long as the pipeline
// keeps them.
SrcSinkPipeline::SrcSinkPipeline(GType src_type, GType sink_type)
    : pipeline_(kAdopt, PMF_ELEMENT(pmf_object_ref_sink(pmf_pipeline_new("pipeline")))),
      src_(PMF_ELEMENT(g_object_new(src_type, "name", "src", nullptr))),
      sink_(PMF_ELEMENT(g_object_new(sink_type, "name", "sink", nullptr))),
      bus_(kAdopt, pmf_pipeline_get_bus(PMF_PIPELINE(pipeline_.get()))) {
  // Adding comes before linking, since both elements need the same parent for their pads to be
  // linked.
  pmf_bin_add_many(PMF_BIN(pipeline_.get()), src_, sink_, nullptr);
  pmf_element_link(src_, sink_);
}

SrcSinkPipeline::~SrcSinkPipeline() {
  // Runs before the members are destroyed, so streaming has been shut down by the time the bus and
  // pipeline references are dropped.
  pmf_element_set_state(pipeline(), PMF_STATE_NULL);
}

PmfStateChangeReturn SrcSinkPipeline::wait_state(PmfState *state) {
  return pmf_element_get_state(pipeline(), state, nullptr, bound(5 * PMF_SECOND));
}

}  // namespace pmf::test
