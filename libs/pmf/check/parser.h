/* parser: the check driver of elementary-stream parser elements.
 *
 * A check program describes the parser under test once, through the context variables below
 * (factory name, test pad templates, caps, header chunks, output buffers to skip, whether
 * timestamps are verified), and then calls an entry point with one sample frame of its format.
 * The driver places the element between a test source pad and a test sink pad (libpmfcheck),
 * pushes a scripted sequence of buffers made from the frame, sends end of stream and checks
 * what came out: the number of frames, their bytes, caps, timestamps, durations and offsets,
 * or at least the total byte count. Every check is a Check assertion (fail_unless), which
 * records its message and position and ends the current check case; programs run their cases
 * in Check's fork mode.
 *
 * Threads: all pushes happen in the calling thread; the driver makes no threads. Data pointers
 * handed to the entry points are borrowed for the call. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* One chunk of input; data NULL ends a list of chunks. */
typedef struct {
  guint8 *data;
  guint size;
} datablob;

/* A scripted run: the element, its pads' templates and caps, the headers, and three series of
 * frames (the frames, garbage, the frames again). */
typedef struct {
  const gchar *factory;
  PmfStaticPadTemplate *sink_template;
  PmfStaticPadTemplate *src_template;
  PmfCaps *src_caps;  /* set on the test source pad, so on every input buffer; borrowed */
  PmfCaps *sink_caps; /* expected output caps, NULL skips every caps comparison; borrowed */
  datablob headers[10];
  guint discard; /* leading output buffers counted but not compared */
  struct {
    guint8 *data; /* NULL: the counting pattern 0, 1, ... 255, 0, ... */
    guint size;   /* bytes of one frame */
    guint fpb;    /* frames joined into one input buffer (0 counts as 1) */
    guint num;    /* input buffers of this series */
  } series[3];
  gboolean framed;      /* as many output buffers as frames pushed */
  guint dropped;        /* input bytes the element may drop (size-only check) */
  gboolean no_metadata; /* timestamps, durations and offsets are not verified */
} PmfParserTest;

/* The context, set by the check program before any entry point runs. */
extern const gchar *ctx_factory;
extern PmfStaticPadTemplate *ctx_sink_template;
extern PmfStaticPadTemplate *ctx_src_template;
extern PmfCaps *ctx_input_caps;
extern PmfCaps *ctx_output_caps;
extern guint ctx_discard;
extern datablob ctx_headers[10];
extern gboolean ctx_no_metadata;
/* A list position for the check programs' own use; the driver does not touch it. */
extern GList *current_buf;

/* Entry points, each a whole run from PLAYING to end of stream. */
void pmf_parser_test_normal(guint8 *data, guint size);
void pmf_parser_test_drain_single(guint8 *data, guint size);
void pmf_parser_test_drain_garbage(guint8 *data, guint size, guint8 *garbage, guint gsize);
void pmf_parser_test_split(guint8 *data, guint size);
void pmf_parser_test_skip_garbage(guint8 *data, guint size, guint8 *garbage, guint gsize);
/* |input_caps| and |output_caps| (may be NULL) replace the context's caps for the run. */
void pmf_parser_test_output_caps(guint8 *data, guint size, const gchar *input_caps,
                                 const gchar *output_caps);
/* The caps negotiated on the test sink pad (transfer full). */
PmfCaps *pmf_parser_test_get_output_caps(guint8 *data, guint size, const gchar *input_caps);

/* Building blocks for other sequences. */
void pmf_parser_test_init(PmfParserTest *ptest, guint8 *data, guint size, guint num);
/* Runs |test|; |out_caps| (may be NULL) receives the negotiated output caps (transfer full). */
void pmf_parser_test_run(PmfParserTest *test, PmfCaps **out_caps);

G_END_DECLS
