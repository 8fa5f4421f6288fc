/* Results of the streaming functions (chain, getrange, push, pull). */
#pragma once

#include <glib-object.h>

G_BEGIN_DECLS

/* Success is 0 or above, failure below 0. Elements may give values of their own from
 * PMF_FLOW_CUSTOM_SUCCESS up and from PMF_FLOW_CUSTOM_ERROR down. */
typedef enum {
  PMF_FLOW_CUSTOM_SUCCESS_2 = 102,
  PMF_FLOW_CUSTOM_SUCCESS_1 = 101,
  PMF_FLOW_CUSTOM_SUCCESS = 100,
  PMF_FLOW_RESEND = 1,
  PMF_FLOW_OK = 0,
  PMF_FLOW_NOT_LINKED = -1,
  PMF_FLOW_WRONG_STATE = -2,
  PMF_FLOW_UNEXPECTED = -3, /* end of stream */
  PMF_FLOW_NOT_NEGOTIATED = -4,
  PMF_FLOW_ERROR = -5,
  PMF_FLOW_NOT_SUPPORTED = -6,
  PMF_FLOW_CUSTOM_ERROR = -100,
  PMF_FLOW_CUSTOM_ERROR_1 = -101,
  PMF_FLOW_CUSTOM_ERROR_2 = -102
} PmfFlowReturn;

#define PMF_TYPE_FLOW_RETURN (pmf_flow_return_get_type())
GType pmf_flow_return_get_type(void);

/* A result that a streaming task answers with a stream error ("Internal data stream error.")
 * and end of stream before pausing: NOT_LINKED and every result below UNEXPECTED. UNEXPECTED
 * itself only ends the stream; WRONG_STATE (flushing or shutting down) pauses silently. */
#define PMF_FLOW_IS_FATAL(ret) ((ret) == PMF_FLOW_NOT_LINKED || (ret) < PMF_FLOW_UNEXPECTED)
/* OK, RESEND and every custom success. */
#define PMF_FLOW_IS_SUCCESS(ret) ((ret) >= PMF_FLOW_OK)

/* The nick of |ret| ("ok", "not-linked", "unexpected", ...), for log lines. Values above
 * PMF_FLOW_CUSTOM_SUCCESS read as "custom-success", below PMF_FLOW_CUSTOM_ERROR as
 * "custom-error"; any other value that is not a result gives "unknown". The string is
 * static. Any thread. */
const gchar *pmf_flow_get_name(PmfFlowReturn ret);

/* The quark of pmf_flow_get_name's nick for |ret|, or 0 where that name is "unknown". Any
 * thread. */
GQuark pmf_flow_to_quark(PmfFlowReturn ret);

G_END_DECLS
