// parser: runs an elementary-stream parser element over scripted buffers made from one sample
// frame and checks its output through the Check library's assertions.
//
// The expressions inside the assertions are written as the messages they record say, spaces
// included: fail_unless and fail_unless_equals_int quote them as written, so the formatter
// leaves this file as it is.
// clang-format off
#include <pmf/check/parser.h>

#include <check.h>
#include <pmf/check/pmfcheck.h>

#include <cstring>

// Pushes copies of a sample frame, optionally with garbage among them, through one parser element
// and checks what comes out. The ctx_ globals describe the parser under test; pmf_parser_test_init
// copies them into a PmfParserTest, the small test functions adjust its three series, and
// pmf_parser_test_run sets up, pushes, ends the stream, checks and tears down. Output is read from
// the global buffer list, while counters shared across this code carry the expected timestamp and
// offset from one buffer to the next, so runs must follow one another and not overlap.
#define PMF_CAT_DEFAULT check_debug

// Check's fail_unless ends its arguments with a NULL that the printf check counts as extra.
#pragma GCC diagnostic ignored "-Wformat-extra-args"

const gchar *ctx_factory = NULL;
PmfStaticPadTemplate *ctx_sink_template = NULL;
PmfStaticPadTemplate *ctx_src_template = NULL;
PmfCaps *ctx_input_caps = NULL;
// NULL leaves out the caps checks, both on the output buffers and on the sink pad.
PmfCaps *ctx_output_caps = NULL;
// How many leading output buffers, such as repeated stream headers, are left out of the frame
// count and the comparison.
guint ctx_discard = 0;
// Read up to the first entry without data, so a gap hides the entries after it.
datablob ctx_headers[10] = {};
gboolean ctx_no_metadata = FALSE;
GList *current_buf = NULL;

namespace {

// The state of a run: the test pads, the running input offset (never reset, so input offsets
// keep growing over the runs of a process) and the expected timestamp and offset of the next
// output buffer.
PmfPad *srcpad = NULL;
PmfPad *sinkpad = NULL;
guint dataoffset = 0;
PmfClockTime ts_counter = 0;
guint64 offset_counter = 0;
// Counts discarded buffers first, then starts again at 0 for the compared ones.
guint buffer_counter = 0;

typedef struct {
  guint discard;
  // Counts the pushes of series 0; when that many buffers have been compared, the expected offset
  // jumps by offset_skip_amount.
  guint buffers_before_offset_skip;
  guint offset_skip_amount;
  const guint8 *data_to_verify;
  guint data_to_verify_size;
  PmfCaps *caps;
  gboolean no_metadata;
} buffer_verify_data_s;

// One input chunk: |data| or the counting pattern, with the source pad's caps and the next
// input offset.
PmfBuffer *buffer_new(const guint8 *data, guint size) {
  PmfBuffer *buffer = pmf_buffer_new_and_alloc(size);
  if (data) {
    memcpy(PMF_BUFFER_DATA(buffer), data, size);
  } else {
    for (guint i = 0; i < size; i++) PMF_BUFFER_DATA(buffer)[i] = guint8(i % 256);
  }
  pmf_buffer_set_caps(buffer, PMF_PAD_CAPS(srcpad));
  // Expected output offsets restart at 0 in each run while these go on, so an element that merely
  // passed them through would fail the offset check in a second run.
  PMF_BUFFER_OFFSET(buffer) = dataoffset;
  dataoffset += size;
  return buffer;
}

void buffer_verify_data(gpointer buffer_ptr, gpointer user_data) {
  PmfBuffer *buffer = PMF_BUFFER(buffer_ptr);
  buffer_verify_data_s *vdata = static_cast<buffer_verify_data_s *>(user_data);
  if (!vdata) return;

  PMF_DEBUG("discard: %d", vdata->discard);
  // Discarded buffers advance neither the expected timestamp nor the offset. With discard 2, the
  // second buffer resets both counters and the third is compared as buffer 0.
  if (vdata->discard) {
    buffer_counter++;
    if (buffer_counter == vdata->discard) {
      buffer_counter = 0;
      vdata->discard = 0;
    }
    return;
  }

  // Each output buffer has to be exactly one sample frame, however many frames were pushed
  // together.
  fail_unless(PMF_BUFFER_SIZE (buffer) == vdata->data_to_verify_size);
  fail_unless(memcmp (PMF_BUFFER_DATA (buffer), vdata->data_to_verify,
                      vdata->data_to_verify_size) == 0);

  // Accounts for garbage the parser skipped: after ten frames of 100 bytes and 5 bytes of garbage,
  // the eleventh frame is expected at offset 1005, not 1000.
  if (vdata->buffers_before_offset_skip && vdata->buffers_before_offset_skip == buffer_counter)
    offset_counter += vdata->offset_skip_amount;
  if (!vdata->no_metadata) {
    fail_unless(PMF_BUFFER_TIMESTAMP (buffer) == ts_counter);
    fail_unless(PMF_BUFFER_DURATION (buffer) != 0);
    fail_unless(PMF_BUFFER_OFFSET (buffer) == offset_counter);
  }
  if (vdata->caps) {
    PMF_LOG("%" PMF_PTR_FORMAT " = %" PMF_PTR_FORMAT " ?", PMF_BUFFER_CAPS(buffer), vdata->caps);
    fail_unless(pmf_caps_is_equal (PMF_BUFFER_CAPS (buffer), vdata->caps));
  }
  // The next timestamp is expected where this buffer ends, by its own duration. Durations are thus
  // checked for being non-zero and for agreeing with the timestamps, not against a known value.
  ts_counter += PMF_BUFFER_DURATION(buffer);
  buffer_counter++;
  offset_counter += PMF_BUFFER_SIZE(buffer);
}

void buffer_count_size(gpointer buffer, gpointer sum) {
  *static_cast<gint *>(sum) += gint(PMF_BUFFER_SIZE(PMF_BUFFER(buffer)));
}

}  // namespace

void pmf_parser_test_init(PmfParserTest *ptest, guint8 *data, guint size, guint num) {
  fail_unless(ctx_factory != NULL);
  fail_unless(ctx_src_template != NULL);
  fail_unless(ctx_sink_template != NULL);

  // Leaves series 1 and 2 with num 0, so they push nothing unless a test fills them in.
  memset(ptest, 0, sizeof *ptest);
  ptest->framed = TRUE;
  ptest->factory = ctx_factory;
  ptest->sink_template = ctx_sink_template;
  ptest->src_template = ctx_src_template;
  // The caps are borrowed, here and below: whoever puts caps into the struct keeps the reference
  // and drops it after the run.
  ptest->src_caps = ctx_input_caps;
  ptest->sink_caps = ctx_output_caps;
  memcpy(ptest->headers, ctx_headers, sizeof ptest->headers);
  ptest->discard = ctx_discard;
  ptest->no_metadata = ctx_no_metadata;
  ptest->series[0].data = data;
  ptest->series[0].size = size;
  ptest->series[0].fpb = 1;
  ptest->series[0].num = num;
  ptest->series[1].fpb = 1;
  ptest->series[2].fpb = 1;
}

void pmf_parser_test_run(PmfParserTest *test, PmfCaps **out_caps) {
  PmfElement *element = pmf_check_setup_element(test->factory);
  srcpad = pmf_check_setup_src_pad(element, test->src_template, test->src_caps);
  sinkpad = pmf_check_setup_sink_pad(element, test->sink_template, NULL);
  pmf_pad_set_active(srcpad, TRUE);
  pmf_pad_set_active(sinkpad, TRUE);
  PmfBus *bus = pmf_bus_new();
  pmf_element_set_bus(element, bus);
  fail_unless(pmf_element_set_state (element, PMF_STATE_PLAYING) != PMF_STATE_CHANGE_FAILURE,
              "could not set to playing");

  // Clears what an earlier run left behind, since the counters and the buffer list outlive a run.
  buffer_counter = 0;
  pmf_check_drop_buffers();
  offset_counter = 0;
  ts_counter = 0;
  buffer_verify_data_s vdata;
  memset(&vdata, 0, sizeof vdata);
  gint frames = 0, size = 0;

  // Headers are not added to the expected frames or size, so a parser that sends them on as
  // buffers needs a matching discard count.
  for (guint i = 0; i < G_N_ELEMENTS(test->headers) && test->headers[i].data; i++) {
    PmfBuffer *buffer = buffer_new(test->headers[i].data, test->headers[i].size);
    fail_unless_equals_int(pmf_pad_push (srcpad, buffer), PMF_FLOW_OK);
  }

  for (guint j = 0; j < G_N_ELEMENTS(test->series); j++) {
    guint fpb = test->series[j].fpb ? test->series[j].fpb : 1;
    for (guint i = 0; i < test->series[j].num; i++) {
      PmfBuffer *buffer = buffer_new(test->series[j].data, test->series[j].size);
      for (guint k = 1; k < fpb; k++) {
        // The join replaces the buffer the caps were read from, so a reference of our own keeps
        // them alive until they are set on the joined buffer.
        PmfCaps *caps = PMF_BUFFER_CAPS(buffer) ? pmf_caps_ref(PMF_BUFFER_CAPS(buffer)) : NULL;
        buffer = pmf_buffer_join(buffer, buffer_new(test->series[j].data, test->series[j].size));
        if (caps) {
          buffer = pmf_buffer_make_metadata_writable(buffer);
          pmf_buffer_set_caps(buffer, caps);
          pmf_caps_unref(caps);
        }
      }
      fail_unless_equals_int(pmf_pad_push (srcpad, buffer), PMF_FLOW_OK);
      // Series 0 and 2 are expected back in full; series 1 is garbage that should vanish, so it
      // adds no frames or bytes and only shifts the later offsets.
      if (j == 0) {
        vdata.buffers_before_offset_skip++;
        frames += gint(fpb);
        size += gint(fpb * test->series[j].size);
      } else if (j == 1) {
        vdata.offset_skip_amount += fpb * test->series[j].size;
      } else {
        frames += gint(fpb);
        size += gint(fpb * test->series[j].size);
      }
    }
  }

  // Makes the parser give out what it still holds, so the counts below come after it.
  pmf_pad_push_event(srcpad, pmf_event_new_eos());

  // Ten pushes of two frames each, for example, must give 20 buffers on top of the discarded ones.
  if (test->framed) fail_unless_equals_int(g_list_length (buffers) - test->discard, frames);

  // Comparing buffer by buffer works only when all expected frames are alike, that is when series
  // 2 is empty or repeats series 0. Otherwise just the total number of bytes is compared.
  if (test->series[0].data &&
      (!test->series[2].size ||
       (test->series[2].size == test->series[0].size && test->series[2].data &&
        memcmp(test->series[2].data, test->series[0].data, test->series[0].size) == 0))) {
    vdata.discard = test->discard;
    vdata.data_to_verify = test->series[0].data;
    vdata.data_to_verify_size = test->series[0].size;
    vdata.caps = test->sink_caps;
    vdata.no_metadata = test->no_metadata;
    g_list_foreach(buffers, buffer_verify_data, &vdata);
  } else {
    gint datasum = 0;
    g_list_foreach(buffers, buffer_count_size, &datasum);
    // dropped is in bytes: ten frames of 100 and ten of 60 make 1600, and with dropped at 60 the
    // output must total 1540.
    size -= gint(test->dropped);
    fail_unless_equals_int(datasum, size);
  }

  // Read while the pads are still active and linked. The reference goes to the caller through
  // out_caps or is dropped below.
  PmfCaps *src_caps = pmf_pad_get_negotiated_caps(sinkpad);
  PMF_LOG("output caps: %" PMF_PTR_FORMAT, src_caps);
  if (test->sink_caps) {
    PMF_LOG("%" PMF_PTR_FORMAT " = %" PMF_PTR_FORMAT " ?", src_caps, test->sink_caps);
    fail_unless(pmf_caps_is_equal (src_caps, test->sink_caps));
  }
  if (out_caps)
    *out_caps = src_caps;
  else if (src_caps)
    pmf_caps_unref(src_caps);

  pmf_check_drop_buffers();
  pmf_bus_set_flushing(bus, TRUE);
  pmf_object_unref(bus);
  pmf_pad_set_active(srcpad, FALSE);
  pmf_pad_set_active(sinkpad, FALSE);
  pmf_check_teardown_src_pad(element);
  pmf_check_teardown_sink_pad(element);
  pmf_check_teardown_element(element);
  srcpad = NULL;
  sinkpad = NULL;
}

void pmf_parser_test_normal(guint8 *data, guint size) {
  PmfParserTest ptest;
  pmf_parser_test_init(&ptest, data, size, 10);
  pmf_parser_test_run(&ptest, NULL);
}

// With one frame and then the end of the stream, the parser has to give the frame out without a
// following one to confirm it.
void pmf_parser_test_drain_single(guint8 *data, guint size) {
  PmfParserTest ptest;
  pmf_parser_test_init(&ptest, data, size, 1);
  pmf_parser_test_run(&ptest, NULL);
}

// The garbage comes last, so exactly ten frames must come out and the offset jump is never
// reached.
void pmf_parser_test_drain_garbage(guint8 *data, guint size, guint8 *garbage, guint gsize) {
  PmfParserTest ptest;
  pmf_parser_test_init(&ptest, data, size, 10);
  ptest.series[1].data = garbage;
  ptest.series[1].size = gsize;
  ptest.series[1].num = 1;
  pmf_parser_test_run(&ptest, NULL);
}

// Each push carries two whole frames, which the parser has to separate into 20 output buffers.
void pmf_parser_test_split(guint8 *data, guint size) {
  PmfParserTest ptest;
  pmf_parser_test_init(&ptest, data, size, 10);
  ptest.series[0].fpb = 2;
  pmf_parser_test_run(&ptest, NULL);
}

// The frames after the garbage equal those before it, so all 20 are compared one by one, including
// the offset jump at the eleventh.
void pmf_parser_test_skip_garbage(guint8 *data, guint size, guint8 *garbage, guint gsize) {
  PmfParserTest ptest;
  pmf_parser_test_init(&ptest, data, size, 10);
  ptest.series[1].data = garbage;
  ptest.series[1].size = gsize;
  ptest.series[1].num = 1;
  ptest.series[2].data = data;
  ptest.series[2].size = size;
  ptest.series[2].num = 10;
  pmf_parser_test_run(&ptest, NULL);
}

void pmf_parser_test_output_caps(guint8 *data, guint size, const gchar *input_caps,
                                 const gchar *output_caps) {
  PmfParserTest ptest;
  pmf_parser_test_init(&ptest, data, size, 10);
  // A NULL string keeps the caps taken from the context, which is why the unref after the run
  // depends on the same test.
  if (input_caps) {
    ptest.src_caps = pmf_caps_from_string(input_caps);
    fail_unless(ptest.src_caps != NULL);
  }
  if (output_caps) {
    ptest.sink_caps = pmf_caps_from_string(output_caps);
    fail_unless(ptest.sink_caps != NULL);
  }
  pmf_parser_test_run(&ptest, NULL);
  if (input_caps) pmf_caps_unref(ptest.src_caps);
  if (output_caps) pmf_caps_unref(ptest.sink_caps);
}

PmfCaps *pmf_parser_test_get_output_caps(guint8 *data, guint size, const gchar *input_caps) {
  PmfParserTest ptest;
  pmf_parser_test_init(&ptest, data, size, 10);
  if (input_caps) {
    ptest.src_caps = pmf_caps_from_string(input_caps);
    fail_unless(ptest.src_caps != NULL);
  }
  // Receives the reference to the negotiated caps, which passes on to the caller.
  PmfCaps *out_caps = NULL;
  pmf_parser_test_run(&ptest, &out_caps);
  if (input_caps) pmf_caps_unref(ptest.src_caps);
  return out_caps;
}
// clang-format on
