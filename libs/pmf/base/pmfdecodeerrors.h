/* Runs of undecodable packets: a decoder reports each bad packet as a stream decode warning and
 * carries on with the next, and gives up with a stream decode error once too many came in a
 * row, so that a damaged stream neither stops playback at its first fault nor spins on garbage
 * forever.
 *
 * Threads: a run belongs to the streaming thread of its decoder. */
#pragma once

#include <pmf/pmf.h>

G_BEGIN_DECLS

/* Bad packets in a row, and how many of them end the stream. */
typedef struct {
  guint count;
  guint max;
} PmfDecodeErrorRun;

/* Bad packets in a row after which decoders stop. */
#define PMF_DECODE_ERROR_RUN_DEFAULT_MAX 10

/* A run that ends the stream at |max| bad packets in a row. */
void pmf_decode_error_run_init(PmfDecodeErrorRun *run, guint max);

/* A packet decoded: the run is over. */
void pmf_decode_error_run_reset(PmfDecodeErrorRun *run);

/* A bad packet: posts the user text |text| and debug text |debug| (printf-formatted by the
 * caller, transfer full, either may be NULL) from |element| as a STREAM DECODE warning and
 * returns PMF_FLOW_OK, or, when it is the max-th in a row, as a STREAM DECODE error and returns
 * PMF_FLOW_ERROR. Used through PMF_DECODE_ERROR. */
PmfFlowReturn pmf_decode_error_run_add(PmfDecodeErrorRun *run, PmfElement *element, gchar *text,
                                       gchar *debug, const gchar *file, const gchar *function,
                                       gint line);

#define PMF_DECODE_ERROR(run, el, text, debug)                                     \
  pmf_decode_error_run_add((run), PMF_ELEMENT(el), _pmf_element_error_printf text, \
                           _pmf_element_error_printf debug, __FILE__, PMF_FUNCTION, __LINE__)

G_END_DECLS
