// "testsink": checks the length, timestamps and MD5 sum of the stream it receives.

#include "plugins-oskel/pmf/debug/pmftest.h"

#include <pmf/cxx/ref.h>

#include <string>

// Created by the module's init (plugin.cpp).
PMF_DEBUG_CATEGORY(pmf_test_debug);
#define PMF_CAT_DEFAULT pmf_test_debug

namespace {

PmfStaticPadTemplate sink_template =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// Ids for three kinds of property: read-only results, the expected values they are compared with,
// and the timestamp tolerance, which also switches the timestamp check on.
enum {
  PROP_0,
  PROP_BUFFER_COUNT,
  PROP_EXPECTED_BUFFER_COUNT,
  PROP_LENGTH,
  PROP_EXPECTED_LENGTH,
  PROP_MD5,
  PROP_EXPECTED_MD5,
  PROP_TIMESTAMP_ERRORS,
  PROP_ALLOWED_TIMESTAMP_DEVIATION,
};

}  // namespace

G_DEFINE_TYPE(PmfTest, pmf_test, PMF_TYPE_BASE_SINK)

namespace {

// State change (application thread).
gboolean start(PmfBaseSink *sink) noexcept {
  PmfTest *test = PMF_TEST(sink);
  // A GChecksum cannot be updated once its digest has been read, which finish does, so each run
  // needs a new one.
  if (test->md5_sum != nullptr)
    g_checksum_free(test->md5_sum);
  test->md5_sum = g_checksum_new(G_CHECKSUM_MD5);
  // With no expected time, the first buffer has nothing to follow on from. This field and the
  // checksum are used without the lock, unlike the results below, which get_property may read at
  // any moment.
  test->expected_ts = PMF_CLOCK_TIME_NONE;
  PMF_OBJECT_LOCK(test);
  test->buffer_count = 0;
  test->length = 0;
  // "md5" reads as NULL from here until the end of the stream. The expectations are not touched,
  // so they hold for every run until they are set again.
  g_clear_pointer(&test->md5, g_free);
  test->timestamp_errors = 0;
  PMF_OBJECT_UNLOCK(test);
  return TRUE;
}

// Whether |buffer| starts where the previous one ended, within |deviation|; the first
// buffer only needs a timestamp. Streaming thread.
bool timestamp_ok(PmfTest *test, PmfBuffer *buffer, gint64 deviation) {
  const PmfClockTime ts = PMF_BUFFER_TIMESTAMP(buffer);
  const PmfClockTime duration = PMF_BUFFER_DURATION(buffer);
  const PmfClockTime expected = test->expected_ts;
  // The expectation is moved on before any return, and from this buffer's own times, not from an
  // ideal timeline. One gap therefore counts as one error, and the buffers after it are measured
  // from the new position.
  test->expected_ts = PMF_CLOCK_TIME_IS_VALID(ts) && PMF_CLOCK_TIME_IS_VALID(duration)
                          ? ts + duration
                          : PMF_CLOCK_TIME_NONE;
  // A buffer without a timestamp or a duration is an error, even as the first one. It also leaves
  // no expectation, so the next buffer passes if it has both.
  if (!PMF_CLOCK_TIME_IS_VALID(ts) || !PMF_CLOCK_TIME_IS_VALID(duration))
    return false;
  if (!PMF_CLOCK_TIME_IS_VALID(expected))
    return true;
  // The times are unsigned, so they are converted before subtracting: a buffer at 39 with 40
  // expected gives -1, not a huge number. If a buffer at 0 lasts 40 ms and the next starts at 41
  // ms, the difference of 1000000 ns passes with a deviation of 1000000 but not with 0.
  const gint64 off = static_cast<gint64>(ts) - static_cast<gint64>(expected);
  return ABS(off) <= deviation;
}

// Streaming thread, preroll lock held.
PmfFlowReturn render(PmfBaseSink *sink, PmfBuffer *buffer) noexcept {
  PmfTest *test = PMF_TEST(sink);
  // The sum runs over the bytes of all buffers in order, so it does not depend on how the stream
  // is cut into buffers.
  g_checksum_update(test->md5_sum, PMF_BUFFER_DATA(buffer), PMF_BUFFER_SIZE(buffer));
  PMF_OBJECT_LOCK(test);
  // The tolerance is copied so that the check itself runs without the lock. It is read for each
  // buffer, so a change applies from the next one.
  const gint64 deviation = test->allowed_timestamp_deviation;
  PMF_OBJECT_UNLOCK(test);
  // A negative deviation turns the check off and timestamp_ok is not called at all; 0 demands an
  // exact match.
  const bool bad_timestamp = deviation >= 0 && !timestamp_ok(test, buffer, deviation);
  if (bad_timestamp)
    PMF_DEBUG_OBJECT(test, "buffer at %" PMF_TIME_FORMAT " does not follow on",
                     PMF_TIME_ARGS(PMF_BUFFER_TIMESTAMP(buffer)));
  PMF_OBJECT_LOCK(test);
  // The 64-bit counters change under the lock so that a reader in another thread does not see a
  // half-written value.
  test->buffer_count++;
  test->length += PMF_BUFFER_SIZE(buffer);
  if (bad_timestamp)
    test->timestamp_errors++;
  PMF_OBJECT_UNLOCK(test);
  // A bad timestamp does not stop the stream. It is only counted, and the verdict comes at the end
  // of the stream, so all results cover the whole input.
  return PMF_FLOW_OK;
}

// A copy of the results taken under the lock, so that event can notify and post messages from it
// after the lock is released.
struct Results {
  gint64 buffer_count;
  gint64 length;
  std::string md5;
  gint64 timestamp_errors;
  std::string failures;  // one line per failed check
};

// Numbers are compared as text too, so one function serves every check. A length of 990 where 1000
// was expected adds "test length failed: is 990, expected 1000" and a newline; equal values add
// nothing.
void check(std::string &failures, const char *name, const std::string &is,
           const std::string &expected) {
  if (is != expected)
    failures += std::string("test ") + name + " failed: is " + is + ", expected " + expected + "\n";
}

// Finishes the MD5 sum and compares the results with the expectations. Streaming thread,
// takes the object lock.
Results finish(PmfTest *test) {
  // Reading the digest closes the checksum, so no data may be added until start makes a new one.
  // The returned text belongs to the checksum, hence the copy.
  const std::string md5 = g_checksum_get_string(test->md5_sum);
  PMF_OBJECT_LOCK(test);
  g_free(test->md5);
  test->md5 = g_strdup(md5.c_str());
  // Taken in one locked section together with the expectations compared below, so a property set
  // at the same time cannot mix old and new values within one report.
  Results r{test->buffer_count, test->length, md5, test->timestamp_errors, {}};
  // A negative expectation means that the value is not checked. Each check runs on its own, so one
  // report can name several failures.
  if (test->expected_buffer_count >= 0)
    check(r.failures, "buffer-count", std::to_string(r.buffer_count),
          std::to_string(test->expected_buffer_count));
  if (test->expected_length >= 0)
    check(r.failures, "length", std::to_string(r.length), std::to_string(test->expected_length));
  // GLib writes the digest in lower-case hexadecimal and the comparison is exact, so an expected
  // sum in capitals does not match.
  if (test->expected_md5 != nullptr)
    check(r.failures, "md5", md5, test->expected_md5);
  // The tolerance was already applied to each buffer; here the rule is simply that no errors were
  // counted.
  if (test->allowed_timestamp_deviation >= 0)
    check(r.failures, "timestamp-errors", std::to_string(r.timestamp_errors), "0");
  PMF_OBJECT_UNLOCK(test);
  return r;
}

// Streaming thread.
gboolean event(PmfBaseSink *sink, PmfEvent *event) noexcept {
  // Only the end of the stream matters here; other events are accepted without action.
  if (PMF_EVENT_TYPE(event) != PMF_EVENT_EOS)
    return TRUE;
  PmfTest *test = PMF_TEST(sink);
  const Results r = finish(test);
  // Notified after finish has released the object lock, because a handler that reads one of these
  // properties takes that same lock in get_property.
  for (const char *name : {"buffer-count", "length", "md5", "timestamp-errors"})
    g_object_notify(G_OBJECT(test), name);
  PmfStructure *structure =
      pmf_structure_new("testsink", "buffer-count", G_TYPE_INT64, r.buffer_count, "length",
                        G_TYPE_INT64, r.length, "md5", G_TYPE_STRING, r.md5.c_str(),
                        "timestamp-errors", G_TYPE_INT64, r.timestamp_errors, nullptr);
  // The results are posted whether or not the checks passed, and before any error, so an
  // application that stops at the error has already been sent the figures.
  pmf_element_post_message(PMF_ELEMENT(test), pmf_message_new_element(PMF_OBJECT(test), structure));
  // All failures travel in one error message. They are passed as an argument to "%s" because they
  // contain text from a property, in which a percent sign must not be read as a format.
  if (!r.failures.empty())
    PMF_ELEMENT_ERROR(test, STREAM, FORMAT, ("The stream failed its checks."),
                      ("%s", r.failures.c_str()));
  return TRUE;
}

void set_property(GObject *object, guint prop_id, const GValue *value, GParamSpec *pspec) noexcept {
  PmfTest *test = PMF_TEST(object);
  // Only writable properties have a case: GObject itself refuses writes to the read-only results.
  // Counts, length and sum are compared at the end of the stream, so they may still be set while
  // data flows.
  PMF_OBJECT_LOCK(test);
  switch (prop_id) {
    case PROP_EXPECTED_BUFFER_COUNT:
      test->expected_buffer_count = g_value_get_int64(value);
      break;
    case PROP_EXPECTED_LENGTH:
      test->expected_length = g_value_get_int64(value);
      break;
    case PROP_EXPECTED_MD5:
      // The old text is freed under the lock that finish holds while comparing with it. Setting
      // NULL switches the check off.
      g_free(test->expected_md5);
      test->expected_md5 = g_value_dup_string(value);
      break;
    case PROP_ALLOWED_TIMESTAMP_DEVIATION:
      test->allowed_timestamp_deviation = g_value_get_int64(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(test);
}

void get_property(GObject *object, guint prop_id, GValue *value, GParamSpec *pspec) noexcept {
  PmfTest *test = PMF_TEST(object);
  PMF_OBJECT_LOCK(test);
  switch (prop_id) {
    case PROP_BUFFER_COUNT:
      g_value_set_int64(value, test->buffer_count);
      break;
    case PROP_EXPECTED_BUFFER_COUNT:
      g_value_set_int64(value, test->expected_buffer_count);
      break;
    case PROP_LENGTH:
      g_value_set_int64(value, test->length);
      break;
    case PROP_EXPECTED_LENGTH:
      g_value_set_int64(value, test->expected_length);
      break;
    case PROP_MD5:
      // The value receives a copy, made under the lock because start and finish free this string.
      g_value_set_string(value, test->md5);
      break;
    case PROP_EXPECTED_MD5:
      g_value_set_string(value, test->expected_md5);
      break;
    case PROP_TIMESTAMP_ERRORS:
      g_value_set_int64(value, test->timestamp_errors);
      break;
    case PROP_ALLOWED_TIMESTAMP_DEVIATION:
      g_value_set_int64(value, test->allowed_timestamp_deviation);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
      break;
  }
  PMF_OBJECT_UNLOCK(test);
}

void finalize(GObject *object) noexcept {
  PmfTest *test = PMF_TEST(object);
  // The checksum is missing if the element was never started; g_free accepts NULL for the two
  // strings.
  if (test->md5_sum != nullptr)
    g_checksum_free(test->md5_sum);
  g_free(test->md5);
  g_free(test->expected_md5);
  G_OBJECT_CLASS(pmf_test_parent_class)->finalize(object);
}

// Describes a result that cannot be written from outside; counters start at 0 and do not go below
// it.
GParamSpec *result_int64(const char *name, const char *nick, const char *blurb) {
  return g_param_spec_int64(name, nick, blurb, 0, G_MAXINT64, 0,
                            static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
}

// Describes a setting for which -1, the lowest value and the default, means "not checked". The
// timestamp tolerance uses it too, so 0 stays free to mean an exact match.
GParamSpec *expected_int64(const char *name, const char *nick, const char *blurb) {
  return g_param_spec_int64(name, nick, blurb, -1, G_MAXINT64, -1,
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
}

}  // namespace

static void pmf_test_class_init(PmfTestClass *klass) {
  GObjectClass *object_class = G_OBJECT_CLASS(klass);
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  object_class->finalize = finalize;

  g_object_class_install_property(
      object_class, PROP_BUFFER_COUNT,
      result_int64("buffer-count", "buffer count", "number of buffers received so far"));
  g_object_class_install_property(
      object_class, PROP_EXPECTED_BUFFER_COUNT,
      expected_int64("expected-buffer-count", "expected buffer count",
                     "number of buffers the stream must have (-1: not checked)"));
  g_object_class_install_property(
      object_class, PROP_LENGTH,
      result_int64("length", "length", "number of bytes received so far"));
  g_object_class_install_property(
      object_class, PROP_EXPECTED_LENGTH,
      expected_int64("expected-length", "expected length",
                     "number of bytes the stream must have (-1: not checked)"));
  g_object_class_install_property(
      object_class, PROP_MD5,
      g_param_spec_string("md5", "md5", "MD5 sum of the data, known at the end of the stream",
                          nullptr,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_EXPECTED_MD5,
      g_param_spec_string("expected-md5", "expected md5",
                          "MD5 sum the data must have (NULL: not checked)", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_object_class_install_property(
      object_class, PROP_TIMESTAMP_ERRORS,
      result_int64("timestamp-errors", "timestamp errors",
                   "buffers that did not start where the previous one ended"));
  g_object_class_install_property(
      object_class, PROP_ALLOWED_TIMESTAMP_DEVIATION,
      expected_int64("allowed-timestamp-deviation", "allowed timestamp deviation",
                     "nanoseconds a buffer may start away from the end of the previous one "
                     "(-1: timestamps are not checked)"));

  PmfBaseSinkClass *sink_class = PMF_BASE_SINK_CLASS(klass);
  sink_class->start = start;
  // The base class drives the order the checks rely on: start resets the state, render collects
  // from each buffer, and event draws the conclusion.
  sink_class->event = event;
  sink_class->render = render;

  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  pmf_element_class_add_static_pad_template(element_class, &sink_template);
  pmf_element_class_set_details_simple(element_class, "Test plugin", "Testing",
                                       "perform a number of tests", "Plumora developers");
}

static void pmf_test_init(PmfTest *test) {
  test->md5_sum = nullptr;
  test->expected_ts = PMF_CLOCK_TIME_NONE;
  test->buffer_count = 0;
  test->length = 0;
  test->md5 = nullptr;
  test->timestamp_errors = 0;
  // These values repeat the defaults declared in class_init, which GObject does not write into the
  // instance by itself. With them, a new element measures the stream but cannot fail it.
  test->expected_buffer_count = -1;
  test->expected_length = -1;
  test->expected_md5 = nullptr;
  test->allowed_timestamp_deviation = -1;
  // Without synchronisation, buffers are taken as soon as they arrive instead of at their time on
  // the clock, so a test runs as fast as the data comes.
  pmf_base_sink_set_sync(PMF_BASE_SINK(test), FALSE);
}
