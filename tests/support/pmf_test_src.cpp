// "testsrc": pushes the test stream from a pad task, or serves it from getrange.

#include "tests/support/pmf_test_elements.h"
#include "tests/support/pmf_test_stream.h"

#include <pmf/cxx/lock.h>

#include <algorithm>

namespace {

// Produces a stream of numbered bytes in two ways, depending on how the source pad is activated.
// In push mode a pad task repeats push_loop(), which sends a segment, the buffers and then end of
// stream; in pull mode get_range() computes the requested bytes and keeps no position. The
// settings are shared between threads under the object lock, while the stream position belongs to
// the streaming thread and is reset by activate_push() before the task starts. For a live source,
// change_state() starts the task on the way to PLAYING and pauses it on the way back.
struct PmfTestSrc {
  PmfElement element;
  PmfPad *srcpad;

  // Under the object lock:
  gint num_buffers;  // -1: without end
  guint buffer_size;
  gboolean is_live;

  // Streaming thread, under the pad's stream lock:
  bool segment_sent;
  // The stream position of the next buffer's first byte; it moves only after a successful push.
  guint64 offset;
  // Buffers pushed successfully so far, which is also the next buffer's timestamp in milliseconds.
  gint sent;
};

struct PmfTestSrcClass {
  PmfElementClass parent_class;
};

// PROP_0 takes up the id 0, which GObject does not accept for a property.
enum { PROP_0, PROP_NUM_BUFFERS, PROP_BUFFER_SIZE, PROP_IS_LIVE };

PmfStaticPadTemplate src_template =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

GType pmf_test_src_get_type();
// Also defines pmf_test_src_parent_class, which change_state() needs to chain up.
G_DEFINE_TYPE(PmfTestSrc, pmf_test_src, PMF_TYPE_ELEMENT)

PmfTestSrc *as_src(gpointer element) {
  return G_TYPE_CHECK_INSTANCE_CAST(element, pmf_test_src_get_type(), PmfTestSrc);
}

struct Settings {
  gint num_buffers;
  guint buffer_size;
  gboolean is_live;
};

// Copies all three values under one lock, so that they belong together, and lets callers push or
// start tasks without holding it.
Settings settings_of(PmfTestSrc *src) {
  pmf::MutexGuard guard(pmf::object_lock(src));
  return {src->num_buffers, src->buffer_size, src->is_live};
}

void end_stream(PmfPad *pad) {
  pmf_pad_push_event(pad, pmf_event_new_eos());
}

// One pass of the pad task, which repeats it until it is paused. A pass sends at most one buffer
// and reads the settings afresh, so a changed property takes effect with the next pass.
void push_loop(gpointer data) noexcept {
  auto *pad = PMF_PAD(data);
  PmfTestSrc *src = as_src(PMF_PAD_PARENT(pad));
  Settings settings = settings_of(src);

  // The segment must precede the first buffer. It counts in bytes from 0, and its stop of -1
  // leaves the end open.
  if (!src->segment_sent) {
    pmf_pad_push_event(pad, pmf_event_new_new_segment(FALSE, 1.0, PMF_FORMAT_BYTES, 0, -1, 0));
    src->segment_sent = true;
  }
  // With num_buffers at 0 the first pass sends the segment and end of stream without a buffer; -1
  // never gets in here.
  if (settings.num_buffers >= 0 && src->sent >= settings.num_buffers) {
    end_stream(pad);
    pmf_pad_pause_task(pad);
    return;
  }

  PmfBuffer *buffer = pmf::test::make_stream_buffer(src->offset, settings.buffer_size);
  // A buffer lasts one millisecond whatever its size: the fourth one, with sent at 3, starts at 3
  // ms.
  PMF_BUFFER_TIMESTAMP(buffer) = static_cast<PmfClockTime>(src->sent) * PMF_MSECOND;
  PMF_BUFFER_DURATION(buffer) = PMF_MSECOND;
  PmfFlowReturn ret = pmf_pad_push(pad, buffer);
  if (ret == PMF_FLOW_OK) {
    // Counted apart from |sent| so that the bytes stay continuous when buffer-size changes: two
    // buffers of 100 bytes and one of 50 lead to offset 250.
    src->offset += settings.buffer_size;
    ++src->sent;
    return;
  }

  // Without the pause the task would call this function again and push after the failure.
  pmf_pad_pause_task(pad);
  // A fatal result posts an error and still ends the stream for the elements downstream.
  // UNEXPECTED only ends the stream, and other results stop the task silently.
  if (pmf::test::is_fatal_flow(ret)) {
    PMF_ELEMENT_ERROR(src, STREAM, FAILED, ("Internal data stream error."),
                      ("streaming stopped, reason %s", pmf_flow_get_name(ret)));
    end_stream(pad);
  } else if (ret == PMF_FLOW_UNEXPECTED) {
    end_stream(pad);
  }
}

// Writes the streaming thread's fields without a lock, so the task must not be running.
void restart_stream(PmfTestSrc *src) {
  src->segment_sent = false;
  src->offset = 0;
  src->sent = 0;
}

gboolean activate_push(PmfPad *pad, gboolean active) noexcept {
  PmfTestSrc *src = as_src(PMF_PAD_PARENT(pad));
  if (!active)
    return pmf_pad_stop_task(pad);
  restart_stream(src);
  // A live source produces only while PLAYING; its task starts then.
  return settings_of(src).is_live || pmf_pad_start_task(pad, push_loop, pad);
}

// There is nothing to set up or take down, because get_range() needs only its arguments and the
// settings.
gboolean activate_pull(PmfPad *, gboolean) noexcept {
  return TRUE;
}

gboolean check_get_range(PmfPad *) noexcept {
  return TRUE;
}

// Serves the stream as if it were a file. With 10 buffers of 100 bytes the total is 1000: 200
// bytes asked for at 900 come back as 100, and a request at 1000 gets UNEXPECTED.
PmfFlowReturn get_range(PmfPad *pad, guint64 offset, guint length, PmfBuffer **buffer) noexcept {
  Settings settings = settings_of(as_src(PMF_PAD_PARENT(pad)));
  // The cast before the multiplication keeps the product in 64 bits; 100000 buffers of 100000
  // bytes would not fit in 32.
  guint64 total = settings.num_buffers < 0
                      ? G_MAXUINT64
                      : static_cast<guint64>(settings.num_buffers) * settings.buffer_size;
  if (offset >= total)
    return PMF_FLOW_UNEXPECTED;
  // The check above keeps the subtraction from wrapping, and the result is at most |length|, so
  // the narrowing loses nothing.
  auto size = static_cast<guint>(std::min<guint64>(length, total - offset));
  *buffer = pmf::test::make_stream_buffer(offset, size);
  return PMF_FLOW_OK;
}

PmfStateChangeReturn change_state(PmfElement *element, PmfStateChange transition) noexcept {
  PmfTestSrc *src = as_src(element);
  bool live = settings_of(src).is_live;
  // The task starts before the parent class handles the transition; if it cannot start, the change
  // fails without chaining up.
  if (transition == PMF_STATE_CHANGE_PAUSED_TO_PLAYING && live &&
      !pmf_pad_start_task(src->srcpad, push_loop, src->srcpad))
    return PMF_STATE_CHANGE_FAILURE;

  PmfStateChangeReturn ret =
      PMF_ELEMENT_CLASS(pmf_test_src_parent_class)->change_state(element, transition);
  if (ret == PMF_STATE_CHANGE_FAILURE || !live)
    return ret;
  switch (transition) {
    case PMF_STATE_CHANGE_PLAYING_TO_PAUSED:
      // The task is paused and the position kept, so the next change to PLAYING goes on where the
      // stream stopped.
      pmf_pad_pause_task(src->srcpad);
      return PMF_STATE_CHANGE_NO_PREROLL;
    // A live source sends nothing in PAUSED, so NO_PREROLL tells the pipeline not to wait for a
    // first buffer.
    case PMF_STATE_CHANGE_READY_TO_PAUSED:
      return PMF_STATE_CHANGE_NO_PREROLL;
    default:
      return ret;
  }
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfTestSrc *src = as_src(object);
  pmf::MutexGuard guard(pmf::object_lock(src));
  switch (prop_id) {
    case PROP_NUM_BUFFERS:
      src->num_buffers = g_value_get_int(value);
      break;
    case PROP_BUFFER_SIZE:
      src->buffer_size = g_value_get_uint(value);
      break;
    case PROP_IS_LIVE:
      src->is_live = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfTestSrc *src = as_src(object);
  pmf::MutexGuard guard(pmf::object_lock(src));
  switch (prop_id) {
    case PROP_NUM_BUFFERS:
      g_value_set_int(value, src->num_buffers);
      break;
    case PROP_BUFFER_SIZE:
      g_value_set_uint(value, src->buffer_size);
      break;
    case PROP_IS_LIVE:
      g_value_set_boolean(value, src->is_live);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
}

void pmf_test_src_class_init(PmfTestSrcClass *klass) {
  GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  gobject_class->set_property = set_property;
  gobject_class->get_property = get_property;
  element_class->change_state = change_state;

  auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  g_object_class_install_property(
      gobject_class, PROP_NUM_BUFFERS,
      g_param_spec_int("num-buffers", "num-buffers", "Buffers to send (-1: without end)", -1,
                       G_MAXINT, 10, flags));
  // The minimum of 1 makes every buffer advance the stream.
  g_object_class_install_property(
      gobject_class, PROP_BUFFER_SIZE,
      g_param_spec_uint("buffer-size", "buffer-size", "Bytes in each buffer", 1, G_MAXUINT, 100,
                        flags));
  g_object_class_install_property(
      gobject_class, PROP_IS_LIVE,
      g_param_spec_boolean("is-live", "is-live", "Produce only in PLAYING", FALSE, flags));

  pmf_element_class_add_static_pad_template(element_class, &src_template);
  pmf_element_class_set_details_simple(element_class, "Test source", "Source/Test",
                                       "Produces numbered bytes", "Plumora developers");
}

// Repeats the defaults declared in class_init, since GObject does not apply those of ordinary
// properties by itself. The remaining fields rely on GObject clearing new instances, so is_live
// starts as FALSE.
void pmf_test_src_init(PmfTestSrc *src) {
  src->num_buffers = 10;
  src->buffer_size = 100;
  src->srcpad = pmf_pad_new_from_static_template(&src_template, "src");
  pmf_pad_set_activatepush_function(src->srcpad, activate_push);
  pmf_pad_set_activatepull_function(src->srcpad, activate_pull);
  pmf_pad_set_checkgetrange_function(src->srcpad, check_get_range);
  pmf_pad_set_getrange_function(src->srcpad, get_range);
  pmf_element_add_pad(PMF_ELEMENT(src), src->srcpad);
  PMF_OBJECT_FLAG_SET(src, PMF_ELEMENT_IS_SOURCE);
}

}  // namespace

namespace pmf::test {

GType test_src_get_type() {
  return pmf_test_src_get_type();
}

}  // namespace pmf::test
