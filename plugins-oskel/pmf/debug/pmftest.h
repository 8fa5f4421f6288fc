/* PmfTest ("testsink"): a sink that checks the stream it receives. It counts the buffers
 * ("buffer-count") and their bytes ("length"), computes the MD5 sum of all the data ("md5",
 * known at the end of the stream) and, when "allowed-timestamp-deviation" is 0 or more, counts
 * the buffers whose timestamp is further than that from the end of the previous buffer or
 * that lack a timestamp or duration ("timestamp-errors"). The results are read-only
 * properties; at the end of the stream they are also posted as an element message "testsink"
 * ("buffer-count", "length", "md5", "timestamp-errors"), and every result that differs from
 * its expectation ("expected-buffer-count", "expected-length", "expected-md5": -1 or NULL for
 * none; no timestamp error when checking them) is posted as a stream error.
 *
 * Threads: buffers and events arrive in the streaming thread; the properties are read and
 * written in any thread. The object lock guards the results and the expectations. */
#pragma once

#include <pmf/base/pmfbasesink.h>

G_BEGIN_DECLS

#define PMF_TYPE_TEST (pmf_test_get_type())
#define PMF_TEST(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PMF_TYPE_TEST, PmfTest))
#define PMF_IS_TEST(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PMF_TYPE_TEST))

typedef struct _PmfTest PmfTest;
typedef struct _PmfTestClass PmfTestClass;

struct _PmfTest {
  PmfBaseSink basesink;

  /*< private >*/
  /* Streaming thread; reset at start: */
  GChecksum *md5_sum;       /* the data so far */
  PmfClockTime expected_ts; /* where the next buffer should start, or NONE */

  /* Under the object lock: the results, reset at start ... */
  gint64 buffer_count;
  gint64 length;
  gchar *md5; /* NULL until the end of the stream */
  gint64 timestamp_errors;
  /* ... and the expectations. */
  gint64 expected_buffer_count;       /* -1: none */
  gint64 expected_length;             /* -1: none */
  gchar *expected_md5;                /* NULL: none */
  gint64 allowed_timestamp_deviation; /* -1: timestamps are not checked */
};

struct _PmfTestClass {
  PmfBaseSinkClass parent_class;
};

GType pmf_test_get_type(void);

/* The element's debug category, created by the module's init. */
PMF_DEBUG_CATEGORY_EXTERN(pmf_test_debug);

G_END_DECLS
