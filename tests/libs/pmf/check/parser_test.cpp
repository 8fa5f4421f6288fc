// The parser check driver against deliberately broken parsers: each check case runs an entry
// point in Check's fork mode, and the test reads back the message the failed check recorded.
// One element type breaks in the way its factory name says.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

// After the standard headers: Check's macros (fail among them) would clash with theirs.
#include <check.h>
#include <pmf/check/parser.h>
#include <pmf/check/pmfcheck.h>

namespace {

// --- the broken parser -----------------------------------------------------------------------

typedef struct {
  PmfElement element;
  PmfPad *sinkpad;
  PmfPad *srcpad;
  // Advances by one millisecond for each buffer that broken_chain stamps, in "-duration" and
  // "-offset" modes too, so these modes break a single field and leave the timestamps right.
  PmfClockTime next_ts;  // running timestamp of the stamped modes
  // Counts the payload bytes stamped so far. With buffers of 100 bytes the offsets handed out are
  // 0, 100, 200. It advances in "-offset" mode as well, where the value is kept but not used.
  guint64 next_offset;
} BrokenParse;
typedef struct {
  PmfElementClass parent_class;
} BrokenParseClass;

GType broken_parse_get_type(void);
G_DEFINE_TYPE(BrokenParse, broken_parse, PMF_TYPE_ELEMENT)

PmfStaticPadTemplate any_sink =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate any_src =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

// The mode is read from the end of the element's object name, not from its factory. An instance
// therefore has to carry the factory name unaltered: with a digit appended, the name would match
// no mode and the element would act like "brokenparse-good".
bool named(BrokenParse *self, const char *mode) {
  return g_str_has_suffix(PMF_OBJECT_NAME(self), mode);
}

// "-timestamp": passes buffers on untouched (no timestamps); "-bytes": flips the last byte;
// "-duration": stamps with duration 0; "-offset": wrong offsets; "-flow": refuses buffers;
// "-caps": other caps on its output; "-state": does not start.
PmfFlowReturn broken_chain(PmfPad *pad, PmfBuffer *buffer) noexcept {
  BrokenParse *self = reinterpret_cast<BrokenParse *>(PMF_PAD_PARENT(pad));
  if (named(self, "-flow")) {
    // A chain function owns the buffer it is given, so refusing it means releasing it here. The
    // error travels back to the pusher as the result of its pmf_pad_push, which refuses_buffers
    // expects to read as -5.
    pmf_buffer_unref(buffer);
    return PMF_FLOW_ERROR;
  }
  if (!named(self, "-timestamp")) {
    // A shared buffer is replaced by a copy, so the result has to be assigned back before the
    // fields and bytes below are written. Otherwise the writes would show through to other holders
    // of the buffer.
    buffer = pmf_buffer_make_writable(buffer);
    PMF_BUFFER_TIMESTAMP(buffer) = self->next_ts;
    PMF_BUFFER_DURATION(buffer) = named(self, "-duration") ? 0 : PMF_MSECOND;
    PMF_BUFFER_OFFSET(buffer) = named(self, "-offset") ? 12345 : self->next_offset;
    self->next_ts += PMF_MSECOND;
    self->next_offset += PMF_BUFFER_SIZE(buffer);
    // The index of the last byte needs a buffer of at least one byte. Flipping a byte in place
    // keeps the size, so the size comparison still passes and the memcmp is what fails.
    if (named(self, "-bytes"))
      PMF_BUFFER_DATA(buffer)[PMF_BUFFER_SIZE(buffer) - 1] ^= 0xff;
    if (named(self, "-caps")) {
      PmfCaps *caps = pmf_caps_from_string("audio/x-broken");
      pmf_buffer_set_caps(buffer, caps);
      pmf_caps_unref(caps);
    }
  }
  return pmf_pad_push(self->srcpad, buffer);
}

PmfStateChangeReturn broken_change_state(PmfElement *element, PmfStateChange transition) noexcept {
  // Failing a single upward step is enough to keep the element from PLAYING. The other transitions
  // still reach the parent class, so the element can be taken back down to NULL.
  if (named(reinterpret_cast<BrokenParse *>(element), "-state") &&
      transition == PMF_STATE_CHANGE_READY_TO_PAUSED)
    return PMF_STATE_CHANGE_FAILURE;
  return PMF_ELEMENT_CLASS(broken_parse_parent_class)->change_state(element, transition);
}

void broken_parse_class_init(BrokenParseClass *klass) {
  PmfElementClass *element_class = PMF_ELEMENT_CLASS(klass);
  element_class->change_state = broken_change_state;
  pmf_element_class_add_static_pad_template(element_class, &any_sink);
  pmf_element_class_add_static_pad_template(element_class, &any_src);
  pmf_element_class_set_details_simple(element_class, "Broken parser", "Codec/Parser",
                                       "Breaks as its name says", "Plumora developers");
}

// The two counters are not set here because GObject zero-fills instance memory: each new element
// starts at timestamp 0 and offset 0.
void broken_parse_init(BrokenParse *self) {
  self->sinkpad = pmf_pad_new_from_static_template(&any_sink, "sink");
  pmf_pad_set_chain_function(self->sinkpad, broken_chain);
  pmf_element_add_pad(PMF_ELEMENT(self), self->sinkpad);
  self->srcpad = pmf_pad_new_from_static_template(&any_src, "src");
  pmf_element_add_pad(PMF_ELEMENT(self), self->srcpad);
}

// --- the check cases ------------------------------------------------------------------------

PmfStaticPadTemplate sinktemplate =
    PMF_STATIC_PAD_TEMPLATE("sink", PMF_PAD_SINK, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));
PmfStaticPadTemplate srctemplate =
    PMF_STATIC_PAD_TEMPLATE("src", PMF_PAD_SRC, PMF_PAD_ALWAYS, PMF_STATIC_CAPS("ANY"));

guint8 frame[100];
guint8 garbage[7] = {1, 2, 3, 4, 5, 6, 7};

// Sets the driver's global context for one case. It does not touch ctx_headers or ctx_discard, so
// a case that changes those has to restore them itself.
void use(const char *factory) {
  ctx_factory = factory;
  ctx_sink_template = &sinktemplate;
  ctx_src_template = &srctemplate;
  ctx_input_caps = NULL;
  ctx_output_caps = NULL;
  ctx_no_metadata = FALSE;
}

START_TEST(no_factory) {
  use(NULL);
  pmf_parser_test_normal(frame, sizeof frame);
}
END_TEST

START_TEST(bad_caps_string) {
  use("brokenparse-timestamp");
  // The rate field has a type but no value, so the string does not parse to caps. The expected
  // failure is about src_caps, which makes the parser's mode irrelevant here.
  pmf_parser_test_output_caps(frame, sizeof frame, "audio/x-raw, rate=(int)", NULL);
}
END_TEST

START_TEST(does_not_start) {
  use("brokenparse-state");
  pmf_parser_test_normal(frame, sizeof frame);
}
END_TEST

START_TEST(refuses_buffers) {
  use("brokenparse-flow");
  pmf_parser_test_normal(frame, sizeof frame);
}
END_TEST

START_TEST(joins_frames) {
  use("brokenparse-good");
  // The parser passes each input buffer on as one output buffer, so frames that arrive joined stay
  // joined: 10 buffers come out where 20 frames are expected.
  pmf_parser_test_split(frame, sizeof frame);
}
END_TEST

START_TEST(keeps_garbage) {
  use("brokenparse-good");
  PmfParserTest ptest;
  pmf_parser_test_init(&ptest, frame, sizeof frame, 3);
  ptest.series[1].data = garbage;
  ptest.series[1].size = sizeof garbage;
  ptest.series[1].num = 1;
  // With framed set, the number of output buffers would be compared with the number of frames.
  // Clearing it leaves the per-buffer check to catch the 7 garbage bytes that this parser passes
  // on.
  ptest.framed = FALSE;
  pmf_parser_test_run(&ptest, NULL);
}
END_TEST

START_TEST(drops_too_little) {
  use("brokenparse-good");
  PmfParserTest ptest;
  pmf_parser_test_init(&ptest, NULL, 50, 3);
  // Three buffers of 50 bytes give 150. Declaring 10 of them as dropped lowers the expected total
  // to 140, while the parser still passes on all 150.
  ptest.dropped = 10;
  pmf_parser_test_run(&ptest, NULL);
}
END_TEST

START_TEST(changes_bytes) {
  use("brokenparse-bytes");
  pmf_parser_test_normal(frame, sizeof frame);
}
END_TEST

START_TEST(no_timestamps) {
  use("brokenparse-timestamp");
  pmf_parser_test_normal(frame, sizeof frame);
}
END_TEST

START_TEST(no_durations) {
  use("brokenparse-duration");
  pmf_parser_test_normal(frame, sizeof frame);
}
END_TEST

START_TEST(wrong_offsets) {
  use("brokenparse-offset");
  pmf_parser_test_normal(frame, sizeof frame);
}
END_TEST

START_TEST(wrong_buffer_caps) {
  use("brokenparse-caps");
  pmf_parser_test_output_caps(frame, sizeof frame, "audio/x-good", "audio/x-good");
}
END_TEST

START_TEST(wrong_output_caps) {
  use("brokenparse-good");
  PmfParserTest ptest;
  pmf_parser_test_init(&ptest, NULL, 50, 3);
  // The parser leaves caps alone, so what arrives carries the input caps "audio/x-good" and cannot
  // equal the "audio/x-other" expected at the sink.
  ptest.src_caps = pmf_caps_from_string("audio/x-good");
  ptest.sink_caps = pmf_caps_from_string("audio/x-other");
  pmf_parser_test_run(&ptest, NULL);
}
END_TEST

START_TEST(good_parser_passes) {
  use("brokenparse-good");
  pmf_parser_test_normal(frame, sizeof frame);
  pmf_parser_test_drain_single(frame, sizeof frame);
  // Without data the counting pattern is pushed and only the total is compared.
  PmfParserTest ptest;
  pmf_parser_test_init(&ptest, NULL, 300, 2);
  ptest.series[0].fpb = 3;
  ptest.framed = FALSE;  // this parser passes joined frames on joined
  pmf_parser_test_run(&ptest, NULL);
  // A header list shorter than ten stops at its first empty entry.
  ctx_headers[0].data = garbage;
  ctx_headers[0].size = sizeof garbage;
  // The header comes out as a buffer of its own, and discard is subtracted from the length of the
  // list before it is compared with the frame count.
  ctx_discard = 1;
  // The header takes timestamp 0 and offset 0, so the first frame leaves with 1 ms and offset 7
  // instead of starting from zero.
  ctx_no_metadata = TRUE;  // this parser stamps the header too
  pmf_parser_test_normal(frame, sizeof frame);
  ctx_headers[0].data = NULL;
  ctx_discard = 0;
}
END_TEST

// A list left by an earlier run is released, not lost.
START_TEST(releases_earlier_buffers) {
  use("brokenparse-good");
  PmfBuffer *left = pmf_buffer_new_and_alloc(1);
  // The list gets a reference of its own, which makes two. If the run only forgot the old list the
  // count would stay at 2; releasing it brings the count back to 1.
  buffers = g_list_append(buffers, pmf_buffer_ref(left));
  pmf_parser_test_normal(frame, sizeof frame);
  fail_unless_equals_int(PMF_MINI_OBJECT_REFCOUNT_VALUE(left), 1);
  pmf_buffer_unref(left);
}
END_TEST

TEST(ParserCheckDriver, FailedChecksRecordTheirMessages) {
  // The pattern and the registrations below must be in place before srunner_run_all, because the
  // forked children work on a copy of this process's memory.
  for (guint i = 0; i < sizeof frame; i++)
    frame[i] = guint8(i * 7);
  for (const char *mode :
       {"good", "timestamp", "bytes", "duration", "offset", "flow", "caps", "state"}) {
    std::string name = std::string("brokenparse-") + mode;
    ASSERT_TRUE(
        pmf_element_register(nullptr, name.c_str(), PMF_RANK_NONE, broken_parse_get_type()));
  }

  struct Case {
    const char *name;
    const TTest *test;
    // The exact text the failed check records, or null for a case that has to pass.
    const char *message;
  };
  const Case cases[] = {
      {"no_factory", no_factory, "Assertion 'ctx_factory != NULL' failed"},
      {"bad_caps_string", bad_caps_string, "Assertion 'ptest.src_caps != NULL' failed"},
      {"does_not_start", does_not_start, "could not set to playing"},
      {"refuses_buffers", refuses_buffers,
       "'pmf_pad_push (srcpad, buffer)' (-5) is not equal to 'PMF_FLOW_OK' (0)"},
      {"joins_frames", joins_frames,
       "'g_list_length (buffers) - test->discard' (10) is not equal to 'frames' (20)"},
      {"keeps_garbage", keeps_garbage,
       "Assertion 'PMF_BUFFER_SIZE (buffer) == vdata->data_to_verify_size' failed"},
      {"drops_too_little", drops_too_little, "'datasum' (150) is not equal to 'size' (140)"},
      {"changes_bytes", changes_bytes,
       "Assertion 'memcmp (PMF_BUFFER_DATA (buffer), vdata->data_to_verify, "
       "vdata->data_to_verify_size) == 0' failed"},
      {"no_timestamps", no_timestamps,
       "Assertion 'PMF_BUFFER_TIMESTAMP (buffer) == ts_counter' failed"},
      {"no_durations", no_durations, "Assertion 'PMF_BUFFER_DURATION (buffer) != 0' failed"},
      {"wrong_offsets", wrong_offsets,
       "Assertion 'PMF_BUFFER_OFFSET (buffer) == offset_counter' failed"},
      {"wrong_buffer_caps", wrong_buffer_caps,
       "Assertion 'pmf_caps_is_equal (PMF_BUFFER_CAPS (buffer), vdata->caps)' failed"},
      {"wrong_output_caps", wrong_output_caps,
       "Assertion 'pmf_caps_is_equal (src_caps, test->sink_caps)' failed"},
      {"good_parser_passes", good_parser_passes, nullptr},
      {"releases_earlier_buffers", releases_earlier_buffers, nullptr},
  };

  Suite *suite = suite_create("parser");
  // Each case gets a TCase of its own because the results are looked up by the TCase name, so the
  // names in the table have to be unique.
  for (const Case &c : cases) {
    TCase *tc = tcase_create(c.name);
    tcase_add_test(tc, c.test);
    suite_add_tcase(suite, tc);
  }
  SRunner *runner = srunner_create(suite);
  // A failed check ends its child process, not this test, and changes to the ctx_ globals stay
  // within the child.
  srunner_set_fork_status(runner, CK_FORK);
  srunner_run_all(runner, CK_SILENT);

  std::map<std::string, std::pair<int, std::string>> results;
  TestResult **all = srunner_results(runner);
  for (int i = 0; i < srunner_ntests_run(runner); i++)
    results[tr_tcname(all[i])] = {tr_rtype(all[i]), tr_msg(all[i]) ? tr_msg(all[i]) : ""};
  // Frees just the array. The results and their strings belong to the runner, which is why they
  // were copied into the map before srunner_free.
  free(all);
  srunner_free(runner);

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the lookups below: operator[] would insert an empty entry for a case that did not
    // run, and that would hide the real cause.
    ASSERT_TRUE(results.count(c.name));
    if (c.message) {
      EXPECT_EQ(results[c.name].first, CK_FAILURE);
      EXPECT_EQ(results[c.name].second, c.message);
    } else {
      EXPECT_EQ(results[c.name].first, CK_PASS) << results[c.name].second;
    }
  }
}

}  // namespace
