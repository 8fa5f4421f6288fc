/* libpmfcheck-0.10: the harness that element tests put an element under.
 *
 * A test places the element between a test source pad, linked to the element's sink pad, and
 * a test sink pad, linked to the element's source pad. It pushes buffers and events on the
 * test source pad from its own thread; every buffer that reaches the test sink pad is appended
 * to the global list `buffers`. After the run the test drops the collected buffers and tears
 * the pads and the element down again:
 *
 *   PmfElement *element = pmf_check_setup_element("identity");
 *   PmfPad *srcpad = pmf_check_setup_src_pad(element, &src_template, NULL);
 *   PmfPad *sinkpad = pmf_check_setup_sink_pad(element, &sink_template, NULL);
 *   pmf_pad_set_active(srcpad, TRUE);
 *   pmf_pad_set_active(sinkpad, TRUE);
 *   pmf_element_set_state(element, PMF_STATE_PLAYING);
 *   pmf_pad_push(srcpad, buffer);
 *   ... look at buffers ...
 *   pmf_check_drop_buffers();
 *   pmf_pad_set_active(srcpad, FALSE);
 *   pmf_pad_set_active(sinkpad, FALSE);
 *   pmf_check_teardown_src_pad(element);
 *   pmf_check_teardown_sink_pad(element);
 *   pmf_check_teardown_element(element);
 *
 * Misuse and failed set-ups (a factory that makes nothing, pads that do not link, an element
 * still referenced elsewhere at teardown) are reported as GLib criticals, which the project's
 * test main turns into test failures.
 *
 * Threads: the test pads and the list may be used from any thread; the list is guarded by
 * check_mutex, and check_cond is broadcast whenever a buffer is added, so that a test can wait
 * for buffers that a streaming thread of the element pushes. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* The category of the harness's log lines, "check". */
PMF_DEBUG_CATEGORY_EXTERN(check_debug);

/* The buffers the test sink pads received, oldest first; each element holds one reference.
 * Guarded by check_mutex while a streaming thread may add to it. */
extern GList *buffers;
extern GMutex check_mutex;
/* Broadcast, with check_mutex held, after each buffer added to the list. */
extern GCond check_cond;

/* A new element made by the factory |factory|, named after it (transfer full, the floating
 * reference sunk), or NULL with a critical when the factory makes none. */
PmfElement *pmf_check_setup_element(const gchar *factory);

/* Makes a test pad from |tmpl|, links it to the element's pad of the opposite direction named
 * "sink" (for the source pad) or "src" (for the sink pad), and sets |caps| (transfer none,
 * may be NULL) on it. The test pad belongs to the harness until its teardown; the caller
 * borrows the returned pointer. NULL with a critical when the element has no such pad or
 * the two do not link. */
PmfPad *pmf_check_setup_src_pad(PmfElement *element, PmfStaticPadTemplate *tmpl, PmfCaps *caps);
PmfPad *pmf_check_setup_sink_pad(PmfElement *element, PmfStaticPadTemplate *tmpl, PmfCaps *caps);
/* The same for an element pad of another name. */
PmfPad *pmf_check_setup_src_pad_by_name(PmfElement *element, PmfStaticPadTemplate *tmpl,
                                        const gchar *name);
PmfPad *pmf_check_setup_sink_pad_by_name(PmfElement *element, PmfStaticPadTemplate *tmpl,
                                         const gchar *name);

/* Unlinks the test pad linked to the element's "sink" (or "src") pad and releases it. */
void pmf_check_teardown_src_pad(PmfElement *element);
void pmf_check_teardown_sink_pad(PmfElement *element);
/* The same for the test pad linked to the element's pad |name|. */
void pmf_check_teardown_pad_by_name(PmfElement *element, const gchar *name);

/* Sets the element to NULL and drops the caller's reference, which must be the last one. */
void pmf_check_teardown_element(PmfElement *element);

/* Releases every buffer of the list and empties it. */
void pmf_check_drop_buffers(void);

/* For programs on the Check unit-test library (include <check.h> first): ends the check case
 * unless the integers |a| and |b| are equal, recording "Assertion 'first == second' failed"
 * and "'A' (a) is not equal to 'B' (b)" with both expressions as written and their values. */
/* (Check's fail_unless ends its arguments with a NULL that its printf check counts as extra.) */
#define fail_unless_equals_int(a, b)                                                         \
  G_STMT_START {                                                                             \
    int first = (int)(a);                                                                    \
    int second = (int)(b);                                                                   \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wformat-extra-args\"") \
        fail_unless(first == second, "'" #a "' (%d) is not equal to '" #b "' (%d)", first,   \
                    second);                                                                 \
    _Pragma("GCC diagnostic pop")                                                            \
  }                                                                                          \
  G_STMT_END

G_END_DECLS
